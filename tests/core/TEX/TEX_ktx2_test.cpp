/*
 * Checks TEX_read_ktx2 and TEX_ktx2_transcode_level. Plain files come from ktx2_file and are
 * damaged with patched, which overwrites little-endian header or index fields at fixed offsets;
 * basis-universal files are read from disk by name. Each read goes through load_ktx2, which
 * returns a result such as TEX_ktx2_read, TEX_ktx2_invalid or TEX_ktx2_unsupported and fills a
 * TEX_image_desc and a TEX_ktx2_state. For plain formats the state points at each level's bytes in
 * the mapping. For basis-universal files a level is produced later, one at a time, from the state,
 * so the mapping must outlive the state.
 */
#include "core/TEX/TEX_ktx2.h"

#include "core/TEX/TEX_utils.h"
#include "support/log_capture.h"
#include "ktx2_test_files.h"
#include "tex_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {

using fmt = gfx_render_surface_format;
using tex_test::bytes;
using tex_test::exact_mapping;
using tex_test::ktx2_file;
using tex_test::ktx2_spec;

// Members are destroyed in reverse order, so state goes before mapping. Holding the mapping
// through unique_ptr keeps its address fixed when a ktx2_read is returned or moved.
struct ktx2_read {
    std::unique_ptr<exact_mapping> mapping; // the transcoder reads it until the state goes
    int result = -1;
    TEX_image_desc desc;
    TEX_ktx2_state state;
};

ktx2_read load_ktx2(const bytes& file, bool astc = false, const std::string& name = "tex.ktx2")
{
    ktx2_read out;
    out.mapping = std::make_unique<exact_mapping>(name, file);
    out.result = TEX_read_ktx2(out.mapping->map(), astc, out.desc, out.state);
    return out;
}

bytes level_bytes(std::size_t size, std::uint8_t seed)
{
    // Byte i is seed + 13 i modulo 256, so levels with different seeds differ and a level read
    // from the wrong place shows.
    bytes level(size);
    for (std::size_t i = 0; i < size; ++i)
        level[i] = static_cast<std::uint8_t>(seed + i * 13);
    return level;
}

// rgba8 8 x 4 with its four levels (8 x 4, 4 x 2, 2 x 1, 1 x 1).
ktx2_spec rgba_chain()
{
    ktx2_spec spec;
    spec.width = 8;
    spec.height = 4;
    spec.level_count = 4;
    // 4 bytes per pixel: 8 x 4 = 128, 4 x 2 = 32, 2 x 1 = 8 and 1 x 1 = 4 bytes.
    spec.levels = {level_bytes(128, 1), level_bytes(32, 2), level_bytes(8, 3), level_bytes(4, 4)};
    return spec;
}

// Offsets of the header fields and of level i's index entry.
constexpr std::size_t vk_format_at = 12, depth_at = 28, layers_at = 32, faces_at = 36, scheme_at = 44, kvd_at = 56;
// Each 24-byte index entry holds 8-byte fields: the offset at +0, the length at +8 and the
// uncompressed length at +16.
std::size_t level_at(std::size_t level) { return 80 + 24 * level; }

bytes patched(bytes file, std::size_t at, std::uint64_t value, int size = 4)
{
    for (int i = 0; i < size; ++i)
        file.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
    return file;
}

// Reads size bytes starting at at as a little-endian number, from the highest byte down.
std::uint64_t field(const bytes& file, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | file.at(at + static_cast<std::size_t>(i));
    return value;
}

TEST(TexReadKtx2, AnUncompressedChainListsItsLevelsInsideTheFile)
{
    const ktx2_spec spec = rgba_chain();
    const bytes file = ktx2_file(spec);
    exact_mapping mapping("chain.ktx2", file);
    TEX_image_desc desc;
    TEX_ktx2_state state;
    // Uncompressed levels need no transcoder, and each level's data and size point at its own
    // bytes in the file.
    ASSERT_EQ(TEX_read_ktx2(mapping.map(), false, desc, state), TEX_ktx2_read);
    EXPECT_EQ(desc.format, fmt::rgba8);
    EXPECT_EQ(desc.width, 8);
    EXPECT_EQ(desc.height, 4);
    EXPECT_EQ(desc.row_padding, 0);
    EXPECT_EQ(desc.has_mips, 1u);
    EXPECT_EQ(state.level_count, 4u);
    EXPECT_FALSE(state.transcoder.has_value());
    ASSERT_EQ(state.levels.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(state.levels[i].size, spec.levels[i].size()) << i;
        EXPECT_EQ(bytes(state.levels[i].data, state.levels[i].data + state.levels[i].size), spec.levels[i]) << i;
    }
    // With no key/value data, all three orientation values are 0.
    EXPECT_EQ(state.orientation_x + state.orientation_y + state.orientation_z, 0);
}

TEST(TexReadKtx2, TheFormatTableAndTheAstcRule)
{
    struct {
        std::uint32_t vk_format;
        fmt format;
    } const table[] = {{23, fmt::rgb8},      {29, fmt::srgb8},     {37, fmt::rgba8},    {43, fmt::srgba8},
                       {131, fmt::rgb_bc1},  {133, fmt::rgba_bc1}, {135, fmt::rgba_bc2}, {137, fmt::rgba_bc3},
                       {139, fmt::r_bc4},    {141, fmt::rg_bc5},   {157, fmt::astc_4x4}, {158, fmt::astc_4x4_srgb},
                       {171, fmt::astc_8x8}, {184, fmt::astc_12x12_srgb}, {0, fmt::none}, {132, fmt::none},
                       {156, fmt::none},     {185, fmt::none}};
    // Values between the listed ones map to none, for example 132 between 131 and 133, 156 just
    // below 157, and 185 just past 184.
    for (const auto& row : table)
        EXPECT_EQ(TEX_ktx2_format(row.vk_format), row.format) << row.vk_format;

    // An ASTC 8 x 8 file of one 12 x 12 level (four blocks).
    ktx2_spec astc;
    astc.vk_format = 171;
    astc.width = astc.height = 12;
    astc.levels = {level_bytes(4 * 16, 9)};
    const bytes file = ktx2_file(astc);
    // Without the astc argument an ASTC file is unsupported; with it, the ASTC format is reported
    // as it is. 12 x 12 pixels in 8 x 8 blocks round up to 2 x 2 blocks of 16 bytes.
    EXPECT_EQ(load_ktx2(file, false).result, TEX_ktx2_unsupported);
    const ktx2_read taken = load_ktx2(file, true);
    ASSERT_EQ(taken.result, TEX_ktx2_read);
    EXPECT_EQ(taken.desc.format, fmt::astc_8x8);
}

TEST(TexReadKtx2, DamagedFilesAreInvalid)
{
    const bytes good = ktx2_file(rgba_chain());
    ktx2_spec with_key = rgba_chain();
    with_key.key_values = {{"KTXorientation", "rd"}};
    const bytes keyed = ktx2_file(with_key);
    // The key/value data's offset, taken from kvd_at. Its first 4 bytes are the first entry's
    // length.
    const std::size_t kv_offset = field(keyed, kvd_at, 4);

    struct {
        const char* name;
        bytes file;
        int result;
    } const cases[] = {
        {"under 48 bytes", bytes(good.begin(), good.begin() + 47), TEX_ktx2_invalid},
        {"no identifier", bytes(48, 0), TEX_ktx2_not_ktx2},
        {"index cut", bytes(good.begin(), good.begin() + 100), TEX_ktx2_invalid},
        {"cut anywhere in the data", bytes(good.begin(), good.end() - 1), TEX_ktx2_invalid},
        {"wrong level length", patched(good, level_at(1) + 8, 31, 8), TEX_ktx2_invalid},
        {"level past the end", patched(good, level_at(2), good.size() - 4, 8), TEX_ktx2_invalid},
        {"level offset wrapping", patched(good, level_at(3), ~std::uint64_t(0) - 2, 8), TEX_ktx2_invalid},
        {"more levels than the sides allow", patched(good, 40, 5), TEX_ktx2_invalid},
        {"key/value range outside", patched(keyed, kvd_at + 4, keyed.size()), TEX_ktx2_invalid},
        {"entry outside its range", patched(keyed, kv_offset, 200), TEX_ktx2_invalid},
        {"key without a zero byte", patched(keyed, kv_offset, 10), TEX_ktx2_invalid},
        {"zero width", patched(good, 20, 0), TEX_ktx2_invalid},
    };
    // Among the invalid cases: level 1's length set to 31 instead of 32, and level 2 starting 4
    // bytes before the end. Level 3's offset is so large that adding its length wraps. There are 5
    // levels where 8 x 4 allows 4, and the key/value range reaches past the end. The first entry
    // claims 200 bytes, or 10 bytes, which end inside the 14-character key before its zero byte.
    // 48 zero bytes lack the identifier and so are not KTX2 at all.
    for (const auto& c : cases)
        EXPECT_EQ(load_ktx2(c.file).result, c.result) << c.name;
}

TEST(TexReadKtx2, WhatTheTexturesDoNotTakeIsUnsupported)
{
    const bytes good = ktx2_file(rgba_chain());
    struct {
        const char* name;
        bytes file;
    } const cases[] = {
        {"unknown format", patched(good, vk_format_at, 100)},
        {"zlib supercompression", patched(good, scheme_at, 3)},
        {"a depth", patched(good, depth_at, 1)},
        {"layers", patched(good, layers_at, 2)},
        {"a cube", patched(good, faces_at, 6)},
        {"one-dimensional", patched(good, 24, 0)},
        {"too wide", patched(good, 20, TEX_max_image_side * 2)},
    };
    // Each case changes one field of a well-formed file: vkFormat 100, scheme 3, depth 1, 2
    // layers, 6 faces, height 0, or a width twice TEX_max_image_side. The result is unsupported,
    // not invalid.
    for (const auto& c : cases)
        EXPECT_EQ(load_ktx2(c.file).result, TEX_ktx2_unsupported) << c.name;
}

TEST(TexReadKtx2, OrientationFromTheKeyValueData)
{
    struct {
        std::vector<std::pair<std::string, std::string>> entries;
        int x, y, z;
    } const cases[] = {
        {{{"KTXorientation", "ru"}}, 0, 1, 0},
        {{{"KTXorientation", "ld"}}, 1, 0, 0},
        {{{"KTXwriter", "test"}, {"KTXorientation", "rdi"}}, 0, 0, 1},
        {{{"KTXorientation", "l"}}, 1, 0, 0},
        {{{"KTXwriter", "ru"}}, 0, 0, 0},
    };
    // Per the expectations, 'l' sets x, 'u' sets y and 'i' sets z, while 'r' and 'd' leave them 0.
    // A one-letter value is enough, and the value counts only under the KTXorientation key, also
    // after another entry.
    for (const auto& c : cases) {
        ktx2_spec spec = rgba_chain();
        spec.key_values = c.entries;
        const ktx2_read got = load_ktx2(ktx2_file(spec));
        ASSERT_EQ(got.result, TEX_ktx2_read);
        EXPECT_EQ(got.state.orientation_x, c.x) << c.entries.back().second;
        EXPECT_EQ(got.state.orientation_y, c.y) << c.entries.back().second;
        EXPECT_EQ(got.state.orientation_z, c.z) << c.entries.back().second;
    }
}

TEST(TexReadKtx2, OneLevelHasNoMipsAndTheLogNamesTheScheme)
{
    // The debug line gives width x height x depth, layer count, level count, face count and the
    // scheme name. The default spec is 4 x 4 with one 64-byte level.
    log_capture log;
    ktx2_spec single;
    single.levels = {level_bytes(64, 1)};
    const ktx2_read got = load_ktx2(ktx2_file(single), false, "single.ktx2");
    ASSERT_EQ(got.result, TEX_ktx2_read);
    EXPECT_EQ(got.desc.has_mips, 0u);
    EXPECT_EQ(got.state.level_count, 1u);
    EXPECT_TRUE(log.contains("D/KTX2: [single.ktx2] 4x4x0 0 layers 1 levels 1 faces none\n"));
    EXPECT_TRUE(log.contains("I/KTX: MipMaps may be generated regardless of levelCount\n"));

    ktx2_spec zstd = single;
    zstd.scheme = 2;
    // The results of this load and the next two are ignored. Only the logged names for scheme 2
    // (ZSTD), 1 (BASISLZ) and 9 ((unknown)) are checked.
    load_ktx2(ktx2_file(zstd), false, "zstd.ktx2");
    EXPECT_TRUE(log.contains("D/KTX2: [zstd.ktx2] 4x4x0 0 layers 1 levels 1 faces ZSTD\n"));
    ktx2_spec basis = single;
    basis.vk_format = 0;
    basis.scheme = 1;
    load_ktx2(ktx2_file(basis), false, "basis.ktx2");
    EXPECT_TRUE(log.contains("D/KTX2: [basis.ktx2] 4x4x0 0 layers 1 levels 1 faces BASISLZ\n"));
    load_ktx2(patched(ktx2_file(single), scheme_at, 9), false, "odd.ktx2");
    EXPECT_TRUE(log.contains("D/KTX2: [odd.ktx2] 4x4x0 0 layers 1 levels 1 faces (unknown)\n"));
}

// ---- Basis-universal files ----

using tex_test::basis_file;
using tex_test::basis_files;
using tex_test::basis_path;
using tex_test::read_bytes;

// Reads name.ktx2 from the basis test folder.
bytes test_file(const char* name) { return read_bytes(basis_path(std::string(name) + ".ktx2")); }

TEST(TexKtx2Basis, EveryTestFileIsReadWithItsTargetAndLevelSizes)
{
    // Each file is read twice, once targeting rgba_bc3 and once astc_4x4, each time with its own
    // log capture.
    for (const basis_file& file : basis_files()) {
        const bytes data = test_file(file.name);
        for (const bool astc : {false, true}) {
            SCOPED_TRACE(std::string(file.name) + (astc ? " astc" : " bc3"));
            log_capture log;
            const std::string path = std::string(file.name) + ".ktx2";
            ktx2_read got = load_ktx2(data, astc, path);
            ASSERT_EQ(got.result, TEX_ktx2_read);
            const std::uint32_t scheme = static_cast<std::uint32_t>(field(data, scheme_at, 4));
            const char* scheme_name = scheme == 1 ? "BASISLZ" : scheme == 2 ? "ZSTD" : "none";
            EXPECT_TRUE(log.contains("D/KTX2: [" + path + "] " + std::to_string(file.width) + "x" +
                                     std::to_string(file.height) + "x0 0 layers " + std::to_string(file.levels) +
                                     " levels 1 faces " + scheme_name + "\n"))
                    << log.text();
            const fmt target = astc ? fmt::astc_4x4 : fmt::rgba_bc3;
            EXPECT_EQ(got.desc.format, target);
            EXPECT_EQ(got.state.target_format, target);
            EXPECT_EQ(got.desc.width, static_cast<std::int32_t>(file.width));
            EXPECT_EQ(got.desc.height, static_cast<std::int32_t>(file.height));
            EXPECT_EQ(got.desc.row_padding, 0);
            EXPECT_EQ(got.desc.has_mips, file.levels > 1 ? 1u : 0u);
            EXPECT_EQ(got.state.level_count, file.levels);
            // Only files whose orientation string has 'u' as its second letter expect
            // orientation_y to be 1.
            EXPECT_EQ(got.state.orientation_y, file.orientation && file.orientation[1] == 'u' ? 1 : 0);
            ASSERT_EQ(got.state.levels.size(), file.levels);
            for (std::uint32_t level = 0; level < file.levels; ++level) {
                // Levels halve with a floor of 1, and both targets use 16-byte blocks of 4 x 4
                // pixels. Level 0 of a 64 x 48 file is 16 x 12 blocks, or 3072 bytes, and its
                // level 6 is 1 x 1 pixel, one 16-byte block.
                const std::uint32_t w = std::max(file.width >> level, 1u), h = std::max(file.height >> level, 1u);
                // Basis levels have no bytes in the file to point at; they exist only once
                // transcoded into the caller's buffer.
                EXPECT_EQ(got.state.levels[level].data, nullptr);
                EXPECT_EQ(got.state.levels[level].size, ((w + 3) / 4) * ((h + 3) / 4) * 16) << level;
                bytes level_data(got.state.levels[level].size);
                EXPECT_TRUE(TEX_ktx2_transcode_level(got.state, level, level_data)) << level;
            }
            // An index equal to the level count is out of range, and a default state that was
            // never read transcodes nothing.
            bytes beyond(16);
            EXPECT_FALSE(TEX_ktx2_transcode_level(got.state, file.levels, beyond));
        }
    }
    TEX_ktx2_state none;
    bytes block(16);
    EXPECT_FALSE(TEX_ktx2_transcode_level(none, 0, block));
}

// The global data of a BasisLZ file: its offset, then per level an image
// description of 20 bytes after a 20-byte header.
constexpr std::size_t global_at = 64, global_length_at = 72;
std::size_t image_desc_at(const bytes& file, std::size_t level)
{
    // The global data's offset is the 8-byte field at global_at; adding 20 skips its header, then
    // come 20 bytes per level.
    return static_cast<std::size_t>(field(file, global_at, 8)) + 20 + 20 * level;
}

TEST(TexKtx2Basis, DamagedFilesFailAtTheirStep)
{
    const bytes etc1s = test_file("etc1s_rgb");   // 64 x 48, 7 levels, BasisLZ
    const bytes uastc = test_file("uastc_zstd");  // 96 x 64, 7 levels, Zstandard
    const std::size_t global = static_cast<std::size_t>(field(etc1s, global_at, 8));
    const std::uint64_t etc1s_level0 = field(etc1s, level_at(0) + 8, 8);

    // Level 1's index entry pointing at level 2's frame, with level 1's size.
    bytes swapped = patched(uastc, level_at(1), field(uastc, level_at(2), 8), 8);
    swapped = patched(swapped, level_at(1) + 8, field(uastc, level_at(2) + 8, 8), 8);

    // The BasisLZ cases are: the global data's length one short, or the file cut 30 bytes into it;
    // an endpoint section length of 100000; an endpoint count of 0 in the first 2 bytes; level 0's
    // slice one byte longer than its level, or empty; an alpha slice in an RGB file; a frame type
    // of 2; level 3 starting at the file's end; 8 levels where 64 x 48 allows 7; and a level count
    // of 0.
    struct {
        const char* name;
        bytes file;
        int result;           // of TEX_read_ktx2
        bool level0_decodes;  // when read: whether level 0 transcodes
    } const cases[] = {
        {"the global data one byte short", patched(etc1s, global_length_at, field(etc1s, global_length_at, 8) - 1, 8),
         TEX_ktx2_invalid, false},
        {"the file cut inside the global data", bytes(etc1s.begin(), etc1s.begin() + static_cast<std::ptrdiff_t>(global) + 30),
         TEX_ktx2_invalid, false},
        {"the endpoint section's length past the global data", patched(etc1s, global + 4, 100000), TEX_ktx2_invalid,
         false},
        {"no endpoints", patched(etc1s, global, 0, 2), TEX_ktx2_invalid, false},
        {"a slice past its level", patched(etc1s, image_desc_at(etc1s, 0) + 8, etc1s_level0 + 1), TEX_ktx2_invalid,
         false},
        {"a slice of no bytes", patched(etc1s, image_desc_at(etc1s, 0) + 8, 0), TEX_ktx2_invalid, false},
        {"an alpha slice in a file without alpha", patched(etc1s, image_desc_at(etc1s, 0) + 16, 4), TEX_ktx2_invalid,
         false},
        {"a predicted frame", patched(etc1s, image_desc_at(etc1s, 0), 2), TEX_ktx2_invalid, false},
        {"a level past the end of the file", patched(etc1s, level_at(3), etc1s.size(), 8), TEX_ktx2_invalid, false},
        {"more levels than the sides allow", patched(etc1s, 40, 8), TEX_ktx2_invalid, false},
        {"zero levels, seven image descriptions", patched(etc1s, 40, 0), TEX_ktx2_invalid, false},
        // Blocks refer to endpoints the codebook no longer has.
        {"a codebook index out of range", patched(etc1s, global, 1, 2), TEX_ktx2_read, false},
        {"a frame said to inflate to another size", patched(uastc, level_at(0) + 16, 16, 8), TEX_ktx2_invalid, false},
        {"a frame of another level", swapped, TEX_ktx2_invalid, false},
        {"a Zstandard level of no bytes", patched(uastc, level_at(0) + 8, 0, 8), TEX_ktx2_invalid, false},
        // Zero levels: one stored level, which the loader then refuses.
        {"zero levels of UASTC", patched(uastc, 40, 0), TEX_ktx2_read, true},
        {"intact", etc1s, TEX_ktx2_read, true},
    };
    // Every case uses the rgba_bc3 target. Invalid results must log the start_transcoding failure.
    // Files that do read have level 0 transcoded into a buffer of its reported size.
    for (const auto& c : cases) {
        log_capture log;
        ktx2_read got = load_ktx2(c.file, false, "bad.ktx2");
        EXPECT_EQ(got.result, c.result) << c.name;
        if (c.result == TEX_ktx2_invalid) {
            EXPECT_TRUE(log.contains(
                    "E/KTX2: start_transcoding() failed. File [bad.ktx2] is not a supported KTX2 container.\n"))
                    << c.name << log.text();
        }
        if (got.result != TEX_ktx2_read)
            continue;
        bytes level(got.state.levels[0].size);
        EXPECT_EQ(TEX_ktx2_transcode_level(got.state, 0, level), c.level0_decodes) << c.name;
    }
}

TEST(TexKtx2Basis, WhatTheTranscoderDoesNotTakeIsUnsupported)
{
    const bytes etc1s = test_file("etc1s_rgb");
    const bytes uastc = test_file("uastc_zstd");
    ktx2_spec zstd_rgba = rgba_chain();
    zstd_rgba.scheme = 2; // Zstandard over a format the textures know: not a basis-universal file
    // The data format descriptor's offset is at byte 48, and its colour model byte lies 12 bytes
    // in.
    const std::size_t model_at = static_cast<std::size_t>(field(etc1s, 48, 4)) + 12;
    const struct {
        const char* name;
        bytes file;
    } cases[] = {
        {"Zstandard over rgba8", ktx2_file(zstd_rgba)},
        {"BasisLZ over a UASTC descriptor", patched(uastc, scheme_at, 1)},
        {"Zstandard over an ETC1S descriptor", patched(etc1s, scheme_at, 2)},
        {"BasisLZ over another colour model", patched(etc1s, model_at, 1, 1)},
        {"a vkFormat", patched(etc1s, vk_format_at, 37)},
        {"a cube", patched(etc1s, faces_at, 6)},
        {"layers", patched(uastc, layers_at, 2)},
        {"a depth", patched(uastc, depth_at, 4)},
        {"too wide", patched(etc1s, 20, TEX_max_image_side + 1)},
        {"no data format descriptor", patched(etc1s, 52, 0)},
    };
    // Every file is well formed but outside what the transcoder takes, so init() fails and the
    // result is unsupported rather than invalid.
    for (const auto& c : cases) {
        log_capture log;
        EXPECT_EQ(load_ktx2(c.file, true, "other.ktx2").result, TEX_ktx2_unsupported) << c.name;
        EXPECT_TRUE(log.contains("D/KTX2: init() failed. File [other.ktx2] is not a basisu KTX2 container.\n"))
                << c.name << log.text();
    }
    // Stored levels are UASTC only by their descriptor: another model stays
    // an unknown vkFormat.
    EXPECT_EQ(load_ktx2(patched(test_file("uastc"), static_cast<std::size_t>(field(uastc, 48, 4)) + 12, 1, 1)).result,
              TEX_ktx2_unsupported);
}

} // namespace
