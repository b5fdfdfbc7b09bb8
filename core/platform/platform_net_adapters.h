#pragma once
// The machine's network adapters and their hardware addresses. Any thread:
// every call asks the system afresh and keeps nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ifaddrs;

namespace platform {

// Interface types as the machine identifier classifies adapters (the IANA
// ifType numbers that Windows reports, so the rules read the same everywhere).
enum net_adapter_type : int {
    net_adapter_other = 1,
    net_adapter_ethernet = 6,
    net_adapter_loopback = 24,
    net_adapter_wireless = 71,
    net_adapter_tunnel = 131,
};

struct net_adapter {
    std::string name;                       // interface name ("eth0"), for logs and tests
    int type = net_adapter_other;           // net_adapter_type
    std::vector<std::uint8_t> hw_address;   // hardware address, any length
};

// True when the named interface is an IEEE 802.11 device.
using net_wireless_test = std::function<bool(const std::string& name)>;

// The link-layer (AF_PACKET) entries of a getifaddrs list, in list order, one
// adapter each. Entries of other families are skipped.
std::vector<net_adapter> net_adapters_from_ifaddrs(const ifaddrs* list, const net_wireless_test& is_wireless);

// Every adapter of the machine; false when the system query fails.
bool list_net_adapters(std::vector<net_adapter>& out);

} // namespace platform
