#include "app/ui/StemOrder.h"

#include <set>

namespace vellor::ui {

bool moveOnDragEnter(QStringList& order, const QString& dragged, const QString& target) {
    if (dragged == target) return false;
    const qsizetype from = order.indexOf(dragged);
    const qsizetype to = order.indexOf(target);
    if (from < 0 || to < 0) return false;
    // Taking the element out and putting it at the target's index gives the
    // same list as inserting it before offset to + 1 (moving right) or to
    // (moving left) in the list that still holds it.
    order.move(from, to);
    return true;
}

QStringList arrangedNames(const Song& song, const QStringList& order) {
    const QStringList names = instrumentNames(song);
    QStringList out;
    std::set<QString> seen;
    for (const QString& name : order)
        if (names.contains(name) && seen.insert(name).second) out << name;
    for (const QString& name : names)
        if (!seen.count(name)) out << name;
    return out;
}

QString deleteStemMessage(const QString& name) {
    return QStringLiteral("Remove \"") + name + QStringLiteral("\" from this song? The audio file will be deleted.");
}

} // namespace vellor::ui
