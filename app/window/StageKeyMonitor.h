#pragma once
// Turns the stage keys (StageKeys.h) into transport actions for every window
// of the application, sheets included: an application-wide filter that sees
// each key-down before the window delivers it to its items.
#include "app/window/StageKeys.h"

#include <QObject>

class QWindow;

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
    // Starts watching at once; stops when destroyed. The target must outlive it.
    explicit StageKeyMonitor(StageKeyTarget& target, QObject* parent = nullptr);
    ~StageKeyMonitor() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StageKeyTarget& target_;
};

// Whether the window's focused item takes typed text (an editable text field
// or text area, in a sheet or not).
bool textInputHasFocus(QWindow* window);

} // namespace vellor::window
