#pragma once
// The sheets that are open, for the one rule on edits not yet stored: a
// sheet (SheetFrame) with unsaved edits is never closed without asking.
// While such sheets are open, ending the application waits: holdQuit() asks
// the latest of them ("Save Changes?"), then the next once it has closed,
// saved or not; quitMayProceed() follows when none is left. "Cancel" (or a
// save that fails and keeps its sheet open) ends the wait and the
// application keeps running.
//
// It also knows which sheets lie under another one (isCovered): a sheet
// stops being modal while one is open above it, because a stack of modal
// popups keeps wheel events from the top one (the lower one's overlay takes
// them), so lists in a sheet over a sheet could not be scrolled by wheel.
// The top sheet's own backdrop still blocks everything under it.
//
// QML singleton "SheetGuard" of Vellor.Ui; every SheetFrame reports its own
// opening and closing. A sheet is asked through its requestClose() and says
// whether it holds edits through its property "hasUnsavedEdits".
//
// Main thread only.
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vellor::ui {

class SheetGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool quitting READ quitting NOTIFY quittingChanged)
    // The band at the window's top that lies over every sheet (the menu
    // bar): sheets keep clear of it.
    Q_PROPERTY(qreal topInset MEMBER topInset_ NOTIFY topInsetChanged)
    // The band at the window's foot that the save banner covers while it
    // shows (0 when it does not): tool tips keep clear of it, so that none
    // hides its buttons.
    Q_PROPERTY(qreal bottomInset MEMBER bottomInset_ NOTIFY bottomInsetChanged)
public:
    using QObject::QObject;

    Q_INVOKABLE void opened(QObject* sheet);
    // The sheet has begun to close (it fades out): it is open until
    // closed(), but no longer holds the stage keys.
    Q_INVOKABLE void closing(QObject* sheet);
    Q_INVOKABLE void closed(QObject* sheet);
    // The sheet's question was answered "Cancel", or its save failed.
    Q_INVOKABLE void declined(QObject* sheet);
    // Whether ending the application must wait for a sheet's question.
    Q_INVOKABLE bool holdQuit();
    // Whether a sheet opened after `sheet` is still open.
    Q_INVOKABLE bool isCovered(QObject* sheet) const;
    // Whether any sheet is open and not closing (the stage keys are then
    // the sheet's): a press right after a sheet's last button (Go Live) is
    // the stage's, not the fading sheet's.
    bool anyOpen() const;

    bool quitting() const { return quitting_; }
    // The open sheet, latest first, that holds unsaved edits; null for none.
    QObject* latestWithEdits() const;

signals:
    void quitMayProceed();
    void quittingChanged();
    void topInsetChanged();
    void bottomInsetChanged();
    // A sheet opened or closed: which ones are covered may have changed.
    void stackChanged();

private:
    void setQuitting(bool on);

    std::vector<QPointer<QObject>> open_;
    std::vector<QPointer<QObject>> closing_; // of open_
    bool quitting_ = false;
    qreal topInset_ = 0;
    qreal bottomInset_ = 0;
};

} // namespace vellor::ui
