/*
 * Checks how adapters are built from a getifaddrs list. A hand-made list goes to
 * net_adapters_from_ifaddrs together with a predicate naming the wireless links. The result must
 * hold one adapter per link-layer entry, in list order, with its type from the hardware type and
 * its address length from sll_halen. The last test lists this machine's adapters.
 */
#include "core/platform/platform_net_adapters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/if_packet.h>
#include <netinet/in.h>

namespace {

// A hand-made getifaddrs list: link-layer entries with their hardware type,
// plus an address entry of another family that must be skipped.
struct fake_ifaddrs {
    // The entries point into these vectors, so add_link must not follow build: growing them would
    // move what is pointed at.
    std::vector<sockaddr_ll> links;
    sockaddr_in inet{};
    std::vector<ifaddrs> entries;
    std::vector<std::string> names;

    void add_link(const std::string& name, unsigned short hatype, std::vector<unsigned char> address)
    {
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_hatype = hatype;
        // The length is the byte count given, so tun0 with no bytes gets 0 and ib0 gets 8.
        link.sll_halen = static_cast<unsigned char>(address.size());
        if (!address.empty())
            std::memcpy(link.sll_addr, address.data(), address.size());
        links.push_back(link);
        names.push_back(name);
    }

    const ifaddrs* build()
    {
        inet.sin_family = AF_INET;
        // Two extra entries, one with an AF_INET address and one with none; neither may become an
        // adapter.
        entries.assign(links.size() + 2, ifaddrs{});
        // Pushed before any data() pointer is taken, since a reallocation would move the
        // characters of short strings.
        names.push_back("eth0");
        for (std::size_t i = 0; i < links.size(); ++i) {
            entries[i].ifa_name = names[i].data();
            entries[i].ifa_addr = reinterpret_cast<sockaddr*>(&links[i]);
        }
        entries[links.size()].ifa_name = names.back().data();
        entries[links.size()].ifa_addr = reinterpret_cast<sockaddr*>(&inet);
        entries[links.size() + 1].ifa_name = names.back().data(); // no address at all
        // The last entry keeps the null ifa_next it was value-initialised with, which ends the
        // list.
        for (std::size_t i = 0; i + 1 < entries.size(); ++i)
            entries[i].ifa_next = &entries[i + 1];
        return entries.data();
    }
};

} // namespace

TEST(NetAdapters, LinkEntriesBecomeTypedAdapters)
{
    fake_ifaddrs list;
    list.add_link("lo", ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0});
    list.add_link("eth0", ARPHRD_ETHER, {0x52, 0x54, 0x00, 0x12, 0x34, 0x56});
    list.add_link("wlan0", ARPHRD_ETHER, {0x5C, 0x00, 0x00, 0x00, 0x00, 0x09});
    list.add_link("tun0", ARPHRD_NONE, {});
    list.add_link("sit0", ARPHRD_SIT, {0, 0, 0, 0});
    // InfiniBand is no loopback, Ethernet or tunnel type and is expected as other.
    list.add_link("ib0", ARPHRD_INFINIBAND, std::vector<unsigned char>(8, 0x11));

    // Only the predicate tells wlan0 from eth0, which share ARPHRD_ETHER.
    const auto adapters =
        platform::net_adapters_from_ifaddrs(list.build(), [](const std::string& name) { return name == "wlan0"; });

    const struct {
        const char* name;
        int type;
        std::size_t address_length;
    } expected[] = {
        {"lo", platform::net_adapter_loopback, 6},     {"eth0", platform::net_adapter_ethernet, 6},
        {"wlan0", platform::net_adapter_wireless, 6},  {"tun0", platform::net_adapter_tunnel, 0},
        {"sit0", platform::net_adapter_tunnel, 4},     {"ib0", platform::net_adapter_other, 8},
    };
    ASSERT_EQ(adapters.size(), std::size(expected));
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(adapters[i].name, expected[i].name);
        EXPECT_EQ(adapters[i].type, expected[i].type);
        EXPECT_EQ(adapters[i].hw_address.size(), expected[i].address_length);
    }
    // The bytes themselves must be copied in order, not just their count.
    EXPECT_EQ(adapters[1].hw_address, (std::vector<std::uint8_t>{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}));
}

TEST(NetAdapters, ThisMachineListsItsLoopback)
{
    std::vector<platform::net_adapter> adapters;
    // Any entry of loopback type passes; nothing else about the machine's adapters is assumed.
    ASSERT_TRUE(platform::list_net_adapters(adapters));
    bool loopback = false;
    for (const auto& a : adapters)
        loopback = loopback || a.type == platform::net_adapter_loopback;
    EXPECT_TRUE(loopback);
}
