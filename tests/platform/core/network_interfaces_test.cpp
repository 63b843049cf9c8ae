/*
 * Checks the choice of the address to offer, first with made-up interface lists and then on the
 * real machine. The table fixes the ranking by name, so the second test needs only properties that
 * hold on any network.
 */
#include "platform/core/NetworkInterfaces.h"

#include <gtest/gtest.h>

using vellor::net::InterfaceAddress;
using vellor::net::preferredAddress;

TEST(NetworkInterfaces, PreferredAddressFollowsInterfacePreference) {
    struct Case {
        const char* what;
        std::vector<InterfaceAddress> candidates;
        QString expected;
    };
    // In the first five rows the winner is listed last, so simply taking the first candidate would
    // fail. An empty result means that nothing in the list may be offered.
    const Case cases[] = {
        {"hotspot bridge beats en0", {{"en0", "192.168.1.5"}, {"bridge100", "192.168.2.1"}}, "192.168.2.1"},
        {"en0 beats en1", {{"en1", "10.0.0.2"}, {"en0", "10.0.0.1"}}, "10.0.0.1"},
        {"wi-fi beats wired", {{"enp3s0", "192.168.1.7"}, {"wlp2s0", "192.168.1.8"}}, "192.168.1.8"},
        {"eth and en* are wired", {{"tun0", "10.8.0.2"}, {"eth0", "192.168.1.9"}}, "192.168.1.9"},
        {"any other interface last", {{"docker0", "172.17.0.1"}, {"tun0", "10.8.0.2"}}, "10.8.0.2"},
        {"virtual bridges never offered",
         {{"lo", "127.0.0.1"}, {"docker0", "172.17.0.1"}, {"veth12ab", "169.254.1.1"}, {"virbr0", "192.168.122.1"},
          {"br-0f3a", "172.18.0.1"}},
         ""},
        {"loopback address never offered", {{"eth0", "127.0.1.1"}}, ""},
        {"first of equals wins", {{"wlan0", "192.168.1.10"}, {"wlan1", "192.168.1.11"}}, "192.168.1.10"},
        {"nothing", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(preferredAddress(c.candidates), c.expected) << c.what;
}

TEST(NetworkInterfaces, LocalAddressIsOfferedOrLocalhost) {
    const QString a = vellor::net::localIPv4();
    // Must hold without any network too: there is still something to show, but never a 127
    // address.
    EXPECT_FALSE(a.isEmpty());
    EXPECT_FALSE(a.startsWith("127.")) << a.toStdString();
    for (const auto& c : vellor::net::ipv4Interfaces()) EXPECT_FALSE(vellor::net::isIgnoredInterface(c.name));
}
