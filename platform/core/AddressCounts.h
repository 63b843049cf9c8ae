#pragma once
// How many served connections each peer address holds, for a cap per
// address: one host (a phone left open in many tabs, a hostile peer) can take
// only its share, and bandmates on their own devices always get in. Loopback
// counts like any other address. Main thread only.
#include <QHash>
#include <QHostAddress>
#include <QString>

namespace vellor {

class AddressCounts {
public:
    // The address as one key: an IPv4 address reached through an IPv6
    // listener ("::ffff:10.0.0.5") is the IPv4 address.
    static QString keyOf(const QHostAddress& address);

    int count(const QString& key) const { return counts_.value(key); }
    // Whether one more connection from `key` stays within `cap` (0: no cap).
    bool hasRoom(const QString& key, int cap) const { return cap <= 0 || count(key) < cap; }
    void add(const QString& key) { ++counts_[key]; }
    void remove(const QString& key);
    void clear() { counts_.clear(); }

private:
    QHash<QString, int> counts_;
};

} // namespace vellor
