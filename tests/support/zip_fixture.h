#pragma once
// Builds zip archives in tests, member by member, with control over what a
// real archive may carry: stored or deflated data, folder entries, Unix
// symbolic links, and a wrong CRC for damaged members. Test threads only.
#include <cstdint>
#include <string>
#include <vector>

struct zip_fixture_member {
    std::string name;
    std::string data;
    bool deflate = true;
    bool symlink = false;       // Unix symbolic link whose target is `data`
    bool wrong_crc = false;     // stored CRC does not match the data
    int unknown_method = 0;     // non-zero: stored raw under this compression method
    std::uint32_t claimed_size = 0; // non-zero: the uncompressed size the headers give instead of the true one
};

// The bytes of a zip archive holding the members in the given order.
std::vector<std::uint8_t> zip_fixture_build(const std::vector<zip_fixture_member>& members);
// An archive with no members at all (only the end record).
std::vector<std::uint8_t> zip_fixture_empty();
