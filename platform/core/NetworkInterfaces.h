#pragma once
// The machine's IPv4 addresses on the local network, and the one to offer to
// phones and other devices (the companion page's address, its QR code).
//
// Preference, first match wins: "bridge100", "en0", "en1" (macOS names kept
// for machines that use them), then Wi-Fi (wl*), then wired (en*, eth*), then
// any other interface. Loopback, container and virtual-machine bridges (lo*,
// docker*, veth*, virbr*, br-*) are never offered, nor 127.x addresses.
#include <QString>

#include <vector>

namespace vellor::net {

struct InterfaceAddress {
    QString name;    // interface name, e.g. "wlp2s0"
    QString address; // dotted IPv4 text, e.g. "192.168.1.20"
};

// True for interfaces whose addresses are never offered.
bool isIgnoredInterface(const QString& name);

// IPv4 addresses of interfaces that are up and running, in system order,
// without the ignored interfaces and loopback addresses.
std::vector<InterfaceAddress> ipv4Interfaces();

// The preferred address among candidates (see above); empty when there is none.
QString preferredAddress(const std::vector<InterfaceAddress>& candidates);

// preferredAddress(ipv4Interfaces()), or "localhost" when there is none.
QString localIPv4();

} // namespace vellor::net
