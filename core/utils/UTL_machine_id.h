#pragma once
// The machine identifier: the hardware address of one network adapter, as
// text "XX:XX:XX:XX:XX:XX" and as a 48-bit number. Any thread; nothing is kept
// between calls, so the identifier follows the adapters present at the time.
#include "core/platform/platform_net_adapters.h"

#include <cstdint>
#include <string>
#include <vector>

struct UTL_machine_id_candidate {
    std::int8_t kind = 0;  // 0 wired Ethernet, 1 wireless
    std::string address;   // "%02X:%02X:%02X:%02X:%02X:%02X"
};

// The choice over a given adapter list: wired before wireless, real adapters
// before those of virtual machines, then the smallest address text. `id`
// receives the chosen address; `all` every candidate (preferred ones first,
// each group in its sorted order). False when no adapter qualifies.
bool UTL_machine_id_choose(const std::vector<platform::net_adapter>& adapters, std::string& id,
                           std::vector<std::string>& all);

// The choice over the machine's adapters; false also when the query fails.
bool UTL_machine_id_candidates(std::string& id, std::vector<std::string>& all);
bool UTL_machine_id_string(std::string& id);

// The address text as a number, the first byte the most significant of the
// low 48 bits; 0 when the text is not six hexadecimal fields and nothing else.
std::uint64_t UTL_machine_id_text_to_number(const std::string& text);

// False, with `number` untouched, when no identifier can be chosen.
bool UTL_machine_id_number(std::uint64_t& number);
