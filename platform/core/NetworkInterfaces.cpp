/*
 * Lists the machine's IPv4 addresses and picks one to hand out. ipv4Interfaces asks Qt for the
 * interfaces, preferredAddress ranks whatever list it is given without asking the system, and
 * localIPv4 chains the two. No address is kept between calls, so a caller that stores the result
 * must ask again after a network change.
 */
#include "platform/core/NetworkInterfaces.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <array>
#include <functional>

namespace vellor::net {

bool isIgnoredInterface(const QString& name) {
    // Matched as prefixes. The hyphen in "br-" keeps "bridge100", the first choice in
    // preferredAddress, from being ignored.
    static const std::array<QLatin1String, 5> prefixes{
        QLatin1String("lo"), QLatin1String("docker"), QLatin1String("veth"), QLatin1String("virbr"),
        QLatin1String("br-")};
    for (const auto& p : prefixes)
        if (name.startsWith(p)) return true;
    return false;
}

std::vector<InterfaceAddress> ipv4Interfaces() {
    std::vector<InterfaceAddress> out;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : all) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)) continue;
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || isIgnoredInterface(iface.name())) continue;
        // An interface with several IPv4 addresses gives one element for each, all under the same
        // name.
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isLoopback()) continue;
            out.push_back({iface.name(), a.toString()});
        }
    }
    return out;
}

QString preferredAddress(const std::vector<InterfaceAddress>& candidates) {
    const std::array<std::function<bool(const QString&)>, 6> ranks{
        [](const QString& n) { return n == QLatin1String("bridge100"); },
        [](const QString& n) { return n == QLatin1String("en0"); },
        [](const QString& n) { return n == QLatin1String("en1"); },
        [](const QString& n) { return n.startsWith(QLatin1String("wl")); },
        [](const QString& n) { return n.startsWith(QLatin1String("en")) || n.startsWith(QLatin1String("eth")); },
        [](const QString&) { return true; },
    };
    // Ranks are the outer loop, so a better rank wins wherever it stands in the list: eth0
    // followed by wlp2s0 gives wlp2s0. Within a rank the earlier candidate wins. The ignore tests
    // are repeated because the candidates need not come from ipv4Interfaces.
    for (const auto& matches : ranks)
        for (const auto& c : candidates)
            if (!isIgnoredInterface(c.name) && !c.address.startsWith(QLatin1String("127.")) && matches(c.name))
                return c.address;
    return {};
}

QString localIPv4() {
    const QString a = preferredAddress(ipv4Interfaces());
    return a.isEmpty() ? QStringLiteral("localhost") : a;
}

} // namespace vellor::net
