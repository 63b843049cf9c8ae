/*
 * Folds IPv4-mapped peers onto their IPv4 key and erases an address once its last connection goes,
 * so idle peers leave no entry.
 */
#include "platform/core/AddressCounts.h"

namespace vellor {

QString AddressCounts::keyOf(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

void AddressCounts::remove(const QString& key) {
    const auto it = counts_.find(key);
    if (it == counts_.end()) return;
    if (--*it <= 0) counts_.erase(it);
}

} // namespace vellor
