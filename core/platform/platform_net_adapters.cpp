/*
 * Lists the machine's network adapters from getifaddrs, keeping only link-layer entries and giving
 * each a name, an interface type number and a hardware address. The list is walked by
 * net_adapters_from_ifaddrs, which is handed the wireless test so that tests can supply their own.
 * list_net_adapters owns the getifaddrs list and frees it after copying.
 */
#include "core/platform/platform_net_adapters.h"

#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Linux reports wireless devices as Ethernet at the link layer; sysfs tells
// them apart.
bool sysfs_is_wireless(const std::string& name)
{
    // A name holding '/' could lead the built path out of /sys/class/net, so such names count as
    // not wireless.
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    struct stat info {};
    const std::string base = "/sys/class/net/" + name;
    return stat((base + "/wireless").c_str(), &info) == 0 || stat((base + "/phy80211").c_str(), &info) == 0;
}

int adapter_type(unsigned short hardware_type, bool wireless)
{
    switch (hardware_type) {
    case ARPHRD_ETHER: return wireless ? net_adapter_wireless : net_adapter_ethernet;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP: return net_adapter_wireless;
    case ARPHRD_LOOPBACK: return net_adapter_loopback;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE:
    case ARPHRD_NONE: return net_adapter_tunnel;
    default: return net_adapter_other;
    }
}

} // namespace

std::vector<net_adapter> net_adapters_from_ifaddrs(const ifaddrs* list, const net_wireless_test& is_wireless)
{
    std::vector<net_adapter> adapters;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        net_adapter adapter;
        adapter.name = entry->ifa_name ? entry->ifa_name : "";
        // The wireless test is asked only for Ethernet-type links, and only when a test was given.
        const bool wireless = link->sll_hatype == ARPHRD_ETHER && is_wireless && is_wireless(adapter.name);
        adapter.type = adapter_type(link->sll_hatype, wireless);
        // The reported length is clamped to the eight-byte address field so the copy never reads
        // past it.
        const std::size_t length = link->sll_halen <= sizeof(link->sll_addr) ? link->sll_halen : sizeof(link->sll_addr);
        adapter.hw_address.assign(link->sll_addr, link->sll_addr + length);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

bool list_net_adapters(std::vector<net_adapter>& out)
{
    // Clearing first means a failed query leaves the caller with no adapters.
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    out = net_adapters_from_ifaddrs(list, sysfs_is_wireless);
    freeifaddrs(list);
    return true;
}

} // namespace platform
