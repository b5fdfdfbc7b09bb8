/*
 * Picks a stable machine identifier from the network adapters' hardware addresses. Only Ethernet
 * and wireless adapters with 6-byte addresses are kept, and each is written as "XX:XX:XX:XX:XX:XX"
 * in upper-case hex. Addresses in the virtual-machine blocks are moved to a fallback group. Each
 * group is sorted with Ethernet before wireless and then by address. The first preferred
 * candidate, or else the first fallback, becomes the id, and the text can be turned into a 48-bit
 * number.
 */
#include "core/utils/UTL_machine_id.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace {

// Address blocks of virtual machines' adapters (VMware, Parallels, Hyper-V,
// Xen, VirtualBox, ...): such an adapter comes and goes with its machine, so it
// is only taken when nothing else is there.
constexpr std::array<std::string_view, 10> virtual_prefixes = {
    "00:05:69", "00:0C:29", "00:50:56", "00:1C:42", "00:03:FF",
    "00:15:5D", "00:0F:4B", "00:16:3E", "08:00:27", "00:FF",
};

// The prefixes are upper case to match address_text's "%02X" output, so the comparison is a plain
// starts_with.
bool is_virtual(const std::string& address)
{
    return std::any_of(virtual_prefixes.begin(), virtual_prefixes.end(),
                       [&](std::string_view prefix) { return std::string_view(address).starts_with(prefix); });
}

std::string address_text(const std::vector<std::uint8_t>& bytes)
{
    // Seventeen characters plus the terminating NUL; the caller ensures the vector holds at least
    // six bytes.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    return text;
}

void sort_candidates(std::vector<UTL_machine_id_candidate>& list)
{
    // The text is fixed-width upper-case hex, so string order matches numeric order: "00:1A:..."
    // sorts before "08:00:...".
    std::sort(list.begin(), list.end(), [](const UTL_machine_id_candidate& a, const UTL_machine_id_candidate& b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return a.address < b.address;
    });
}

} // namespace

bool UTL_machine_id_choose(const std::vector<platform::net_adapter>& adapters, std::string& id,
                           std::vector<std::string>& all)
{
    std::vector<UTL_machine_id_candidate> preferred;
    std::vector<UTL_machine_id_candidate> fallback;
    for (const platform::net_adapter& adapter : adapters) {
        // Adapters without exactly six address bytes are skipped before address_text would read
        // them.
        if (adapter.hw_address.size() != 6)
            continue;
        UTL_machine_id_candidate candidate;
        if (adapter.type == platform::net_adapter_ethernet)
            candidate.kind = 0;
        else if (adapter.type == platform::net_adapter_wireless)
            candidate.kind = 1;
        else
            continue;
        candidate.address = address_text(adapter.hw_address);
        (is_virtual(candidate.address) ? fallback : preferred).push_back(std::move(candidate));
    }
    sort_candidates(preferred);
    sort_candidates(fallback);

    all.clear();
    // All candidates, preferred ones first, each group in its sorted order.
    for (const auto* list : {&preferred, &fallback})
        for (const UTL_machine_id_candidate& candidate : *list)
            all.push_back(candidate.address);

    const std::vector<UTL_machine_id_candidate>& source = preferred.empty() ? fallback : preferred;
    // With no usable adapter, `id` is left unchanged and false is returned.
    if (source.empty())
        return false;
    id = source.front().address;
    return true;
}

bool UTL_machine_id_candidates(std::string& id, std::vector<std::string>& all)
{
    std::vector<platform::net_adapter> adapters;
    // When the adapters cannot be listed, `all` is still cleared, so no earlier result remains in
    // it.
    if (!platform::list_net_adapters(adapters)) {
        all.clear();
        return false;
    }
    return UTL_machine_id_choose(adapters, id, all);
}

bool UTL_machine_id_string(std::string& id)
{
    std::vector<std::string> all;
    return UTL_machine_id_candidates(id, all);
}

std::uint64_t UTL_machine_id_text_to_number(const std::string& text)
{
    unsigned int field[6] = {};
    int consumed = 0;
    // "%n" records how many characters were parsed, so trailing text such as "00:11:22:33:44:55x"
    // makes the result 0.
    const int read = std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x%n", &field[0], &field[1], &field[2], &field[3],
                                 &field[4], &field[5], &consumed);
    if (read != 6 || static_cast<std::size_t>(consumed) != text.size())
        return 0;
    std::uint64_t number = 0;
    // Fields are shifted in from the most significant end: "00:1A:2B:3C:4D:5E" gives
    // 0x001A2B3C4D5E.
    for (unsigned int value : field)
        number = (number << 8) | value;
    return number;
}

bool UTL_machine_id_number(std::uint64_t& number)
{
    std::string id;
    if (!UTL_machine_id_string(id))
        return false;
    // The id always comes from address_text, so it is in the six-field form that the parser
    // accepts.
    number = UTL_machine_id_text_to_number(id);
    return true;
}
