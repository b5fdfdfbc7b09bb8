/*
 * Tests choosing a machine id from network adapters: a pure chooser over made-up adapter lists, a
 * parser from colon-separated hex text to a number, and a live run on this machine. The live run
 * checks that the candidate, number and string calls agree with each other. The chooser cases
 * expect six-byte wired or wireless adapters only, real ones before those with a virtual prefix,
 * wired before wireless, and the smallest upper-case text among equals.
 */
#include "core/utils/UTL_machine_id.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using platform::net_adapter;

// The name defaults to "if" because no case depends on it; only type and address matter to the
// chooser.
net_adapter adapter(int type, std::vector<std::uint8_t> address, std::string name = "if")
{
    return net_adapter{std::move(name), type, std::move(address)};
}

constexpr int wired = platform::net_adapter_ethernet;
constexpr int wireless = platform::net_adapter_wireless;
constexpr int loopback = platform::net_adapter_loopback;
constexpr int tunnel = platform::net_adapter_tunnel;

// Expected outcome of one chooser call: chosen is the return value, id is checked only when
// chosen, and all is the full candidate list in preference order, chosen one first.
struct choice_case {
    const char* what;
    std::vector<net_adapter> adapters;
    bool chosen;
    std::string id;
    std::vector<std::string> all;
};

} // namespace

TEST(MachineId, ChoiceOverAdapterLists)
{
    // In the prefix case, 10:08:00:27:00:01 holds the virtual 08:00:27 bytes but not at the start,
    // so it counts as real and wins as the smaller text over 20:00:....
    const std::vector<choice_case> cases = {
        {"wired beats wireless listed first",
         {adapter(wireless, {0x00, 0x11, 0x22, 0x33, 0x44, 0x01}), adapter(wired, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF})},
         true,
         "AA:BB:CC:DD:EE:FF",
         {"AA:BB:CC:DD:EE:FF", "00:11:22:33:44:01"}},
        {"wired beats wireless listed last",
         {adapter(wired, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}), adapter(wireless, {0x00, 0x11, 0x22, 0x33, 0x44, 0x01})},
         true,
         "AA:BB:CC:DD:EE:FF",
         {"AA:BB:CC:DD:EE:FF", "00:11:22:33:44:01"}},
        {"virtual wired adapter loses to a real wireless one",
         {adapter(wired, {0x08, 0x00, 0x27, 0x01, 0x02, 0x03}), adapter(wireless, {0x5C, 0x00, 0x00, 0x00, 0x00, 0x09})},
         true,
         "5C:00:00:00:00:09",
         {"5C:00:00:00:00:09", "08:00:27:01:02:03"}},
        {"only virtual adapters: smallest wired one",
         {adapter(wireless, {0x00, 0x05, 0x69, 0x00, 0x00, 0x01}), adapter(wired, {0x00, 0x50, 0x56, 0x00, 0x00, 0x02}),
          adapter(wired, {0x00, 0x0C, 0x29, 0x00, 0x00, 0x03})},
         true,
         "00:0C:29:00:00:03",
         {"00:0C:29:00:00:03", "00:50:56:00:00:02", "00:05:69:00:00:01"}},
        {"two wired adapters: smallest text, lower-case hex never appears",
         {adapter(wired, {0xAB, 0x00, 0x00, 0x00, 0x00, 0x02}), adapter(wired, {0x9F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
         true,
         "9F:FF:FF:FF:FF:FF",
         {"9F:FF:FF:FF:FF:FF", "AB:00:00:00:00:02"}},
        {"five-character prefix 00:FF marks a virtual adapter",
         {adapter(wired, {0x00, 0xFF, 0x12, 0x00, 0x00, 0x01}), adapter(wired, {0xF0, 0x00, 0x00, 0x00, 0x00, 0x01})},
         true,
         "F0:00:00:00:00:01",
         {"F0:00:00:00:00:01", "00:FF:12:00:00:01"}},
        {"a prefix must match at the start only",
         {adapter(wired, {0x10, 0x08, 0x00, 0x27, 0x00, 0x01}), adapter(wired, {0x20, 0x00, 0x00, 0x00, 0x00, 0x01})},
         true,
         "10:08:00:27:00:01",
         {"10:08:00:27:00:01", "20:00:00:00:00:01"}},
        {"loopback, tunnel and other types are never candidates",
         {adapter(loopback, {0, 0, 0, 0, 0, 0}), adapter(tunnel, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}),
          adapter(platform::net_adapter_other, {0x01, 0x02, 0x03, 0x04, 0x05, 0x07})},
         false,
         "",
         {}},
        {"hardware addresses that are not 6 bytes long are ignored",
         {adapter(wired, {0x01, 0x02, 0x03, 0x04, 0x05}), adapter(wired, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}),
          adapter(wireless, {})},
         false,
         "",
         {}},
        {"no adapters", {}, false, "", {}},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Presetting id shows a failed choice leaves it as it was.
        std::string id = "untouched";
        // The stale entry shows all is replaced, and emptied when nothing qualifies, rather than
        // appended to.
        std::vector<std::string> all = {"stale"};
        EXPECT_EQ(UTL_machine_id_choose(c.adapters, id, all), c.chosen);
        EXPECT_EQ(id, c.chosen ? c.id : "untouched");
        EXPECT_EQ(all, c.all);
    }
}

// Zero marks rejected text: the wrong field count, trailing characters or non-hex digits.
// Lower-case hex is accepted, e.g. "aa:bb:cc:dd:ee:ff" gives 0xAABBCCDDEEFF.
TEST(MachineId, TextToNumber)
{
    const struct {
        const char* text;
        std::uint64_t number;
    } cases[] = {
        {"00:1A:2B:3C:4D:5E", 0x001A2B3C4D5Eull},
        {"FF:FF:FF:FF:FF:FF", 0xFFFFFFFFFFFFull},
        {"aa:bb:cc:dd:ee:ff", 0xAABBCCDDEEFFull},
        {"00:1A:2B:3C:4D", 0},        // five fields
        {"00:1A:2B:3C:4D:5E:", 0},    // text left over
        {"00:1A:2B:3C:4D:5E ", 0},
        {"zz:1A:2B:3C:4D:5E", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UTL_machine_id_text_to_number(c.text), c.number);
    }
}

// The result depends on the host's adapters, so the test checks only that the calls agree, not
// which address wins.
TEST(MachineId, ThisMachineGivesAnAddressOrFailsCleanly)
{
    std::string id;
    std::vector<std::string> all;
    const bool chosen = UTL_machine_id_candidates(id, all);
    // The 0x1234 sentinel shows a failing number call does not write its output.
    std::uint64_t number = 0x1234;
    const bool numbered = UTL_machine_id_number(number);
    EXPECT_EQ(chosen, numbered);
    if (!chosen) {
        EXPECT_TRUE(all.empty());
        EXPECT_EQ(number, 0x1234u);
        return;
    }
    // Six upper-case hex pairs joined by colons, the same form the chooser cases expect.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{2}(:[0-9A-F]{2}){5}"))) << id;
    ASSERT_FALSE(all.empty());
    EXPECT_NE(std::find(all.begin(), all.end(), id), all.end());
    // The number must be the parse of the chosen text, tying the numeric and string forms
    // together.
    EXPECT_EQ(number, UTL_machine_id_text_to_number(id));
    std::string again;
    EXPECT_TRUE(UTL_machine_id_string(again));
    EXPECT_EQ(again, id);
}
