#pragma once
// Solo as the mixer has it: no flag of its own. A stem is soloed while the
// song has at least two instruments, every other one is user-muted and it is
// not. Soloing mutes every other stem; un-soloing gives back the mutes that
// stood before the solo. Those are kept here while a solo made here stands
// (moving the solo to another stem keeps them); a mute changed otherwise
// that ends the solo, or another song, forgets them.
//
// Plain values; the engine holds the one in use, next to its mutes.
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vellor {

class SoloMutes {
public:
    static bool isSoloed(const QStringList& instruments, const QString& name, const QSet<QString>& muted);

    // The user mutes after soloing `name` (on) or un-soloing it (off), from
    // `muted`. Soloing also clears the stem's own mute; on a one-stem song it
    // does only that. Un-soloing gives back the mutes kept from before the
    // solo, or, for a solo made by muting the others by hand, unmutes every
    // stem; un-soloing a stem that is not soloed changes nothing.
    QSet<QString> press(const QStringList& instruments, const QString& name, bool on, const QSet<QString>& muted);
    // The mutes changed otherwise: unless they still are a solo, the mutes
    // kept from before it are forgotten.
    void mutesChanged(const QStringList& instruments, const QSet<QString>& muted);
    void forget() { before_.reset(); }

    // What un-soloing gives back, while a solo made here stands.
    const std::optional<QSet<QString>>& before() const { return before_; }
    // The solo in `muted` (restored from a saved mix) gives back `before`
    // when un-soloed; nothing is kept when `muted` is no solo.
    void keep(const QStringList& instruments, const QSet<QString>& muted, QSet<QString> before);

private:
    static bool anySoloed(const QStringList& instruments, const QSet<QString>& muted);
    std::optional<QSet<QString>> before_;
};

} // namespace vellor
