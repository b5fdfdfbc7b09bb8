/*
 * Checks TEX_read_dds on files built by dds_file. The tests cover which header flags and
 * four-character codes give which format, when a mip chain is reported, and which short or
 * malformed files are refused. A successful read returns a pointer into the mapping itself, just
 * past the 128-byte header, rather than a copy.
 */
#include "core/TEX/TEX_dds.h"

#include "tex_fixtures.h"

#include <gtest/gtest.h>

namespace {

using fmt = gfx_render_surface_format;
using tex_test::bytes;
using tex_test::dds_file;
using tex_test::dds_spec;
using tex_test::exact_mapping;

TEST(TexReadDds, PixelFormatsFromFourCcOrTheRgbFlag)
{
    struct {
        std::uint32_t pixel_flags;
        const char* four_cc;
        bool read;
        fmt format;
    } const cases[] = {
        {0x4, "DXT1", true, fmt::rgb_bc1},
        {0x4, "DXT3", true, fmt::rgba_bc2},
        {0x4, "DXT5", true, fmt::rgba_bc3},
        {0x4, "DXT2", false, fmt::none},
        {0x4, "DXT4", false, fmt::none},
        {0x4, "ATI2", false, fmt::none},
        {0x40, "", true, fmt::bgr8},
        {0x41, "", true, fmt::bgra8},
        {0x44, "DXT5", true, fmt::bgr8}, // the RGB flag wins
        {0x0, "DXT1", false, fmt::none},
    };
    // 64 bytes of pixel data for each 8 x 4 case. A four-character code counts only when flag 0x4
    // is set, and DXT2, DXT4 and ATI2 are refused even then.
    for (const auto& c : cases) {
        dds_spec spec;
        spec.width = 8;
        spec.height = 4;
        spec.pixel_flags = c.pixel_flags;
        spec.four_cc = c.four_cc;
        spec.data = bytes(64, 7);
        exact_mapping mapping("tex.dds", dds_file(spec));
        const std::uint8_t* data = nullptr;
        TEX_image_desc desc;
        ASSERT_EQ(TEX_read_dds("tex.dds", mapping.map(), data, desc), c.read) << c.pixel_flags << c.four_cc;
        if (!c.read)
            continue;
        EXPECT_EQ(desc.format, c.format);
        EXPECT_EQ(desc.width, 8);
        EXPECT_EQ(desc.height, 4);
        EXPECT_EQ(desc.row_padding, 0);
        // The pointer is compared with the mapping's own bytes, so no separate buffer is handed
        // out.
        EXPECT_EQ(data, reinterpret_cast<const std::uint8_t*>(mapping.map().begin()) + 128);
    }
}

TEST(TexReadDds, AMipChainNeedsTheCountFlagTheCapsAndACount)
{
    struct {
        std::uint32_t flags, caps, count;
        bool mips;
    } const cases[] = {
        {0x21007, 0x401008, 4, true},
        {0x01007, 0x401008, 4, false},
        {0x21007, 0x001008, 4, false},
        {0x21007, 0x401008, 0, false},
    };
    // A chain needs flag 0x20000, cap 0x400000 and a nonzero count. Each case after the first
    // drops exactly one of these.
    for (const auto& c : cases) {
        dds_spec spec;
        spec.flags = c.flags;
        spec.caps = c.caps;
        spec.mip_count = c.count;
        exact_mapping mapping("tex.dds", dds_file(spec));
        const std::uint8_t* data = nullptr;
        TEX_image_desc desc;
        ASSERT_TRUE(TEX_read_dds("tex.dds", mapping.map(), data, desc));
        EXPECT_EQ(desc.has_mips != 0, c.mips) << std::hex << c.flags << " " << c.caps << " " << c.count;
    }
}

TEST(TexReadDds, ShortOrForeignFilesAndImpossibleSidesAreNotRead)
{
    const bytes good = dds_file({});
    bytes no_magic = good;
    no_magic[3] = 'X';
    bytes no_width = good;
    no_width[16] = 0;
    bytes too_wide = good;
    too_wide[16] = 0x01;
    too_wide[17] = 0x40; // 16385
    // Refused in turn: 127 bytes, one short of the header; a changed magic byte; a width of 0 at
    // offset 16; a width of 0x4001 = 16385 from bytes 16 and 17; and an empty file.
    for (const bytes& file : {bytes(good.begin(), good.begin() + 127), no_magic, no_width, too_wide, bytes{}}) {
        exact_mapping mapping("tex.dds", file);
        const std::uint8_t* data = nullptr;
        TEX_image_desc desc;
        EXPECT_FALSE(TEX_read_dds("tex.dds", mapping.map(), data, desc)) << file.size();
    }
    // A file of exactly the 128-byte header, with no pixel data at all, is still read.
    exact_mapping exact("tex.dds", bytes(good.begin(), good.begin() + 128));
    const std::uint8_t* data = nullptr;
    TEX_image_desc desc;
    EXPECT_TRUE(TEX_read_dds("tex.dds", exact.map(), data, desc));
}

} // namespace
