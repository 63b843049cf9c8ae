/*
 * Works out solo from the mute set on each call and stores only the mutes that un-soloing gives
 * back.
 */
#include "engine/Transport/SoloMutes.h"

namespace vellor {

bool SoloMutes::isSoloed(const QStringList& instruments, const QString& name, const QSet<QString>& muted) {
    // Without the size test a lone unmuted stem would pass the loop below and count as soloed.
    if (instruments.size() < 2 || !instruments.contains(name) || muted.contains(name)) return false;
    for (const QString& other : instruments)
        if (other != name && !muted.contains(other)) return false;
    return true;
}

bool SoloMutes::anySoloed(const QStringList& instruments, const QSet<QString>& muted) {
    for (const QString& name : instruments)
        if (isSoloed(instruments, name, muted)) return true;
    return false;
}

QSet<QString> SoloMutes::press(const QStringList& instruments, const QString& name, bool on, const QSet<QString>& muted) {
    QSet<QString> after = muted;
    if (on) {
        // Moving a solo keeps what stood before the first one.
        if (!before_ || !anySoloed(instruments, muted)) {
            // With A, B, C and B muted, soloing A keeps {B}; moving the solo to C skips this
            // block, so {B} is still what comes back.
            QSet<QString> kept;
            for (const QString& n : instruments)
                if (muted.contains(n)) kept.insert(n);
            before_ = kept;
        }
        for (const QString& n : instruments) after.insert(n);
        after.remove(name);
        if (!anySoloed(instruments, after)) before_.reset(); // a one-stem song has no solo
        return after;
    }
    // Leaves before_ alone, so un-soloing some other stem does not lose the standing solo's mutes.
    if (!isSoloed(instruments, name, muted)) return after;
    // Clears the solo's own mutes first; names outside the list keep theirs.
    for (const QString& n : instruments) after.remove(n);
    if (before_)
        for (const QString& n : *before_) after.insert(n);
    before_.reset();
    return after;
}

void SoloMutes::mutesChanged(const QStringList& instruments, const QSet<QString>& muted) {
    if (before_ && !anySoloed(instruments, muted)) before_.reset();
}

void SoloMutes::keep(const QStringList& instruments, const QSet<QString>& muted, QSet<QString> before) {
    if (anySoloed(instruments, muted)) before_ = std::move(before);
    else before_.reset();
}

} // namespace vellor
