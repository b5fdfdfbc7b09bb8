#include "core/TEX/TEX_ktx2.h"

#include "core/TEX/TEX_utils.h"
#include "support/log_capture.h"
#include "tex_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using fmt = gfx_render_surface_format;
using tex_test::bytes;
using tex_test::exact_mapping;
using tex_test::ktx2_file;
using tex_test::ktx2_spec;

struct ktx2_read {
    int result = -1;
    TEX_image_desc desc;
    TEX_ktx2_state state;
};

ktx2_read load_ktx2(const bytes& file, bool astc = false, const std::string& name = "tex.ktx2")
{
    exact_mapping mapping(name, file);
    ktx2_read out;
    out.result = TEX_read_ktx2(mapping.map(), astc, out.desc, out.state);
    return out;
}

bytes level_bytes(std::size_t size, std::uint8_t seed)
{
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
    spec.levels = {level_bytes(128, 1), level_bytes(32, 2), level_bytes(8, 3), level_bytes(4, 4)};
    return spec;
}

// Offsets of the header fields and of level i's index entry.
constexpr std::size_t vk_format_at = 12, depth_at = 28, layers_at = 32, faces_at = 36, scheme_at = 44, kvd_at = 56;
std::size_t level_at(std::size_t level) { return 80 + 24 * level; }

bytes patched(bytes file, std::size_t at, std::uint64_t value, int size = 4)
{
    for (int i = 0; i < size; ++i)
        file.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
    return file;
}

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
    for (const auto& row : table)
        EXPECT_EQ(TEX_ktx2_format(row.vk_format), row.format) << row.vk_format;

    // An ASTC 8 x 8 file of one 12 x 12 level (four blocks).
    ktx2_spec astc;
    astc.vk_format = 171;
    astc.width = astc.height = 12;
    astc.levels = {level_bytes(4 * 16, 9)};
    const bytes file = ktx2_file(astc);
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

TEST(TexKtx2Zstd, LevelsDecodeToTheirUncompressedTwin)
{
    ktx2_spec spec = rgba_chain();
    spec.scheme = 2;
    spec.key_values = {{"KTXorientation", "ru"}};
    const bytes file = ktx2_file(spec);
    exact_mapping mapping("packed.ktx2", file);
    TEX_image_desc desc;
    TEX_ktx2_state state;
    ASSERT_EQ(TEX_read_ktx2(mapping.map(), false, desc, state), TEX_ktx2_read);
    EXPECT_EQ(desc.format, fmt::rgba8);
    EXPECT_EQ(desc.has_mips, 1u);
    EXPECT_EQ(state.target_format, fmt::rgba8);
    EXPECT_EQ(state.level_count, 4u);
    EXPECT_EQ(state.orientation_y, 1);
    ASSERT_EQ(state.levels.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(state.levels[i].data, nullptr);
        ASSERT_EQ(state.levels[i].size, spec.levels[i].size());
        bytes decoded(state.levels[i].size);
        ASSERT_TRUE(TEX_ktx2_transcode_level(state, i, decoded)) << i;
        EXPECT_EQ(decoded, spec.levels[i]) << i;
        bytes wrong_size(state.levels[i].size + 1);
        EXPECT_FALSE(TEX_ktx2_transcode_level(state, i, wrong_size)) << i;
    }
    bytes beyond(4);
    EXPECT_FALSE(TEX_ktx2_transcode_level(state, 4, beyond));
    EXPECT_FALSE(TEX_ktx2_transcode_level(TEX_ktx2_state{}, 0, beyond));
}

TEST(TexKtx2Zstd, DataThatDoNotDecodeToTheLevelFail)
{
    log_capture log;
    ktx2_spec spec = rgba_chain();
    spec.scheme = 2;
    const bytes file = ktx2_file(spec);

    // Level 0's data decode to 128 bytes: claimed otherwise, transcoding cannot start.
    EXPECT_EQ(load_ktx2(patched(file, level_at(0) + 16, 64, 8), false, "claims.ktx2").result, TEX_ktx2_invalid);
    EXPECT_TRUE(log.contains(
        "E/KTX2: start_transcoding() failed. File [claims.ktx2] is not a supported KTX2 container.\n"));
    EXPECT_EQ(load_ktx2(bytes(file.begin(), file.end() - 1)).result, TEX_ktx2_invalid);

    // Level 1's data swapped for level 3's: they decode to 4 bytes, not 32.
    bytes swapped = patched(file, level_at(1), field(file, level_at(3), 8), 8);
    swapped = patched(swapped, level_at(1) + 8, field(file, level_at(3) + 8, 8), 8);
    exact_mapping mapping("swapped.ktx2", swapped);
    TEX_image_desc desc;
    TEX_ktx2_state state;
    ASSERT_EQ(TEX_read_ktx2(mapping.map(), false, desc, state), TEX_ktx2_read);
    bytes level(32);
    EXPECT_FALSE(TEX_ktx2_transcode_level(state, 1, level));
    bytes whole_level(128);
    EXPECT_TRUE(TEX_ktx2_transcode_level(state, 0, whole_level));
}

TEST(TexKtx2Zstd, BasisFilesAndAstcWithoutTheDeviceAreUnsupported)
{
    log_capture log;
    ktx2_spec basis_lz;
    basis_lz.vk_format = 0;
    basis_lz.scheme = 1;
    basis_lz.global_data = bytes(40, 3);
    basis_lz.levels = {level_bytes(20, 5)};
    ktx2_spec uastc;
    uastc.vk_format = 0;
    uastc.scheme = 2;
    uastc.levels = {level_bytes(16, 6)};
    ktx2_spec astc;
    astc.vk_format = 157;
    astc.scheme = 2;
    astc.levels = {level_bytes(16, 7)};

    EXPECT_EQ(load_ktx2(ktx2_file(basis_lz), true, "basislz.ktx2").result, TEX_ktx2_unsupported);
    EXPECT_TRUE(log.contains("D/KTX2: init() failed. File [basislz.ktx2] is not a basisu KTX2 container.\n"));
    EXPECT_EQ(load_ktx2(ktx2_file(uastc), true, "uastc.ktx2").result, TEX_ktx2_unsupported);
    EXPECT_TRUE(log.contains("D/KTX2: init() failed. File [uastc.ktx2] is not a basisu KTX2 container.\n"));
    EXPECT_EQ(load_ktx2(ktx2_file(astc), false, "astc.ktx2").result, TEX_ktx2_unsupported);
    const ktx2_read taken = load_ktx2(ktx2_file(astc), true);
    ASSERT_EQ(taken.result, TEX_ktx2_read);
    EXPECT_EQ(taken.state.target_format, fmt::astc_4x4);
}

} // namespace
