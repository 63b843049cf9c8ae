/*
 * Keeps the open sheets in opening order and lets a quit wait for their edits, one sheet at a
 * time. closing_ marks sheets that are fading out: anyOpen() passes over them, while isCovered()
 * and latestWithEdits() still count them.
 */
#include "app/ui/SheetGuard.h"

#include <QVariant>

#include <algorithm>

namespace vellor::ui {

namespace {
// Drops `sheet` and every sheet already destroyed.
void drop(std::vector<QPointer<QObject>>& sheets, QObject* sheet) {
    std::erase_if(sheets, [sheet](const QPointer<QObject>& p) { return !p || p == sheet; });
}
} // namespace

void SheetGuard::opened(QObject* sheet) {
    if (!sheet) return;
    drop(closing_, sheet); // shown again before its fade ended
    // A sheet reported twice keeps its one entry and its place in the order.
    if (std::find(open_.begin(), open_.end(), sheet) != open_.end()) return;
    open_.emplace_back(sheet);
    emit stackChanged();
}

void SheetGuard::closing(QObject* sheet) {
    if (!sheet || std::find(open_.begin(), open_.end(), sheet) == open_.end()) return;
    if (std::find(closing_.begin(), closing_.end(), sheet) == closing_.end()) closing_.emplace_back(sheet);
}

void SheetGuard::closed(QObject* sheet) {
    // Must come before holdQuit() below, or a sheet closed without saving could still report edits
    // and be asked again.
    drop(open_, sheet);
    drop(closing_, sheet);
    emit stackChanged();
    // With no edits left, holdQuit() has also cleared quitting_, so later closings do not repeat
    // the signal.
    if (quitting_ && !holdQuit()) emit quitMayProceed();
}

void SheetGuard::declined(QObject*) { setQuitting(false); }

QObject* SheetGuard::latestWithEdits() const {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        if (*it && (*it)->property("hasUnsavedEdits").toBool()) return *it;
    return nullptr;
}

bool SheetGuard::isCovered(QObject* sheet) const {
    const auto it = std::find(open_.begin(), open_.end(), sheet);
    return it != open_.end() && std::any_of(std::next(it), open_.end(), [](const QPointer<QObject>& p) { return !p.isNull(); });
}

bool SheetGuard::anyOpen() const {
    return std::any_of(open_.begin(), open_.end(), [this](const QPointer<QObject>& p) {
        return !p.isNull() && std::find(closing_.begin(), closing_.end(), p) == closing_.end();
    });
}

bool SheetGuard::holdQuit() {
    QObject* sheet = latestWithEdits();
    // Set before the sheet is asked: on the same thread requestClose() runs at once and may come
    // back through closed() or declined().
    setQuitting(sheet != nullptr);
    if (sheet) QMetaObject::invokeMethod(sheet, "requestClose");
    return sheet != nullptr;
}

void SheetGuard::setQuitting(bool on) {
    if (on == quitting_) return;
    quitting_ = on;
    emit quittingChanged();
}

} // namespace vellor::ui
