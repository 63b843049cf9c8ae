#pragma once
// Turns the stage keys (StageKeys.h) into transport actions for every window
// of the application: an application-wide filter that sees each key-down
// before the window delivers it to its items.
//
// It is the one place that decides whether the keys are the stage's: while
// a sheet is open (the file chooser, the import sheet, the song editor, any
// SheetFrame) or a text input has focus, Space and the arrows belong to
// them, in every screen, and the transport is left alone.
#include "app/window/StageKeys.h"

#include <QObject>
#include <QPointer>

class QWindow;

namespace vellor::ui {
class SheetGuard;
}

namespace vellor::window {

// What the stage keys act on.
class StageKeyTarget {
public:
    virtual ~StageKeyTarget() = default;
    virtual StageState stageState() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void play() = 0;
    virtual void stepToEntry(int index) = 0;
};

class StageKeyMonitor : public QObject {
    Q_OBJECT
public:
    // Starts watching at once; stops when destroyed. The target must outlive
    // it; `sheets` knows the open sheets of the window's QML (null: there
    // are none).
    StageKeyMonitor(StageKeyTarget& target, const ui::SheetGuard* sheets, QObject* parent = nullptr);
    ~StageKeyMonitor() override;

    // Whether the keys typed in `window` belong to an open sheet or a
    // focused text input rather than to the stage.
    bool keysHeld(QWindow* window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StageKeyTarget& target_;
    QPointer<const ui::SheetGuard> sheets_;
};

// Whether the window's focused item takes typed text (an editable text field
// or text area, in a sheet or not).
bool textInputHasFocus(QWindow* window);

} // namespace vellor::window
