// The transcoder on the encoder's own files: our texels against the
// encoder's lossless transcodes (an ETC1S file's colour is its ETC1
// transcode; a UASTC file's texels are its ASTC 4x4 transcode), our ASTC
// blocks, decoded by ARM's codec, against the texels, and levels made with
// their rows reversed.
#include "core/TEX/TEX_ktx2_transcoder.h"
#include "core/TEX/TEX_utils.h"

#include "ktx2_test_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace tex_test {
namespace {

struct opened {
    std::vector<std::uint8_t> bytes;
    TEX_ktx2_transcoder transcoder;
};

std::unique_ptr<opened> open(const basis_file& file)
{
    auto out = std::make_unique<opened>();
    out->bytes = read_bytes(basis_path(std::string(file.name) + ".ktx2"));
    EXPECT_TRUE(out->transcoder.init(out->bytes)) << file.name;
    EXPECT_TRUE(out->transcoder.start_transcoding()) << file.name;
    return out;
}

std::uint32_t side(std::uint32_t size, std::uint32_t level) { return std::max(size >> level, 1u); }

rgba_image transcoded_rgba(TEX_ktx2_transcoder& transcoder, const basis_file& file, std::uint32_t level)
{
    rgba_image image(static_cast<int>(side(file.width, level)), static_cast<int>(side(file.height, level)));
    if (!transcoder.transcode_level(level, TEX_transcode_target::rgba8, image.pixels))
        return {};
    return image;
}

TEST(TexKtx2Transcoder, EveryFileAndLevelDecodesAsTheEncoderTranscodesIt)
{
    for (const basis_file& file : basis_files()) {
        const auto o = open(file);
        TEX_ktx2_transcoder& transcoder = o->transcoder;
        EXPECT_EQ(transcoder.width(), file.width) << file.name;
        EXPECT_EQ(transcoder.height(), file.height) << file.name;
        ASSERT_EQ(transcoder.level_count(), file.levels) << file.name;
        EXPECT_EQ(transcoder.is_etc1s(), file.etc1s) << file.name;
        for (std::uint32_t level = 0; level < file.levels; ++level) {
            SCOPED_TRACE(std::string(file.name) + " level " + std::to_string(level));
            const rgba_image got = transcoded_rgba(transcoder, file, level);
            ASSERT_FALSE(got.empty());
            if (file.etc1s) {
                // The colour is exact; ETC2's alpha blocks approximate the
                // ETC1S alpha slice's levels (11 off at most in these files).
                rgba_image colour = got, expected = basis_reference(file, "etc1", level);
                for (std::size_t i = 3; i < colour.pixels.size(); i += 4)
                    colour.pixels[i] = 255;
                EXPECT_EQ(first_differing_block(expected, colour), "");
                if (file.alpha)
                    EXPECT_EQ(first_differing_block(basis_reference(file, "etc2", level), got, 12, true), "");
                else
                    EXPECT_EQ(first_differing_block(expected, got), "") << "opaque";
            } else {
                EXPECT_EQ(first_differing_block(basis_lossless(file, level), got), "");
            }
        }
    }
}

std::vector<std::uint8_t> transcoded(TEX_ktx2_transcoder& transcoder, std::uint32_t level, TEX_transcode_target target,
                                     bool rows_reversed = false)
{
    std::vector<std::uint8_t> out(transcoder.level_size(level, target));
    if (!transcoder.transcode_level(level, target, out, rows_reversed))
        return {};
    return out;
}

// How an ASTC block is laid out: partitions, planes and endpoint mode.
struct astc_layout {
    int partitions = 0;
    bool dual_plane = false;
    int cem = 0;
    auto operator<=>(const astc_layout&) const = default;
};

astc_layout layout_of(const std::uint8_t* block)
{
    const unsigned bits = block[0] | block[1] << 8 | block[2] << 16 | unsigned(block[3]) << 24;
    astc_layout layout;
    layout.partitions = static_cast<int>((bits >> 11) & 3) + 1;
    layout.dual_plane = (bits >> 10) & 1;
    // One endpoint mode for every partition: in bits 13..16, or in bits
    // 25..28 after a selector of 0 with several partitions.
    layout.cem = static_cast<int>(layout.partitions == 1 ? (bits >> 13) & 15 : (bits >> 23) & 3 ? -1 : (bits >> 25) & 15);
    return layout;
}

// ETC1S blocks are rewritten as ASTC blocks of their texels: every level of
// every file decodes close to the exact texels, and the files hold each
// layout the mapping writes (opaque blocks of one and two partitions, blocks
// with alpha of one plane, two planes and two partitions). UASTC blocks map
// one to one.
TEST(TexKtx2Transcoder, AstcBlocksDecodeCloseToTheReference)
{
    std::set<astc_layout> etc1s_layouts;
    for (const basis_file& file : basis_files()) {
        const auto o = open(file);
        for (std::uint32_t level = 0; level < file.levels; ++level) {
            SCOPED_TRACE(std::string(file.name) + " level " + std::to_string(level));
            const std::vector<std::uint8_t> blocks = transcoded(o->transcoder, level, TEX_transcode_target::astc_4x4);
            ASSERT_FALSE(blocks.empty());
            const rgba_image decoded =
                    decode_astc_4x4(blocks.data(), blocks.size(), side(file.width, level), side(file.height, level));
            ASSERT_FALSE(decoded.empty());
            if (file.etc1s) {
                EXPECT_GE(psnr(transcoded_rgba(o->transcoder, file, level), decoded), 36.0);
                for (std::size_t b = 0; b < blocks.size(); b += 16)
                    etc1s_layouts.insert(layout_of(&blocks[b]));
            } else {
                EXPECT_GE(psnr(basis_lossless(file, level), decoded), 40.0);
            }
        }
    }
    const std::set<astc_layout> written = {{1, false, 8}, {2, false, 8}, {1, false, 12}, {1, true, 12}, {2, false, 12}};
    for (const astc_layout& layout : written)
        EXPECT_TRUE(etc1s_layouts.count(layout)) << layout.partitions << " partitions, dual plane " << layout.dual_plane
                                                 << ", mode " << layout.cem;
    for (const astc_layout& layout : etc1s_layouts)
        EXPECT_TRUE(written.count(layout)) << "unexpected " << layout.partitions << " partitions, dual plane "
                                           << layout.dual_plane << ", mode " << layout.cem;
}

// Reversed rows: the level turned upside down, exactly in RGBA8 and as
// closely as the level's own blocks in BC3 at every height; in ASTC 4x4 for
// ETC1S levels whose blocks keep their own rows (heights that are multiples
// of 4 or below 4), refused otherwise.
TEST(TexKtx2Transcoder, ReversedRowsAreTheLevelUpsideDown)
{
    for (const basis_file& file : basis_files()) {
        const auto o = open(file);
        TEX_ktx2_transcoder& transcoder = o->transcoder;
        for (std::uint32_t level = 0; level < file.levels; ++level) {
            SCOPED_TRACE(std::string(file.name) + " level " + std::to_string(level));
            const std::uint32_t width = side(file.width, level), height = side(file.height, level);
            const rgba_image texels = transcoded_rgba(transcoder, file, level);
            rgba_image reversed(static_cast<int>(width), static_cast<int>(height));
            ASSERT_TRUE(transcoder.transcode_level(level, TEX_transcode_target::rgba8, reversed.pixels, true));
            EXPECT_EQ(first_differing_block(upside_down(texels), reversed), "");

            // BC3: where whole blocks change places, as close as the level in
            // its own order. Elsewhere each block takes rows of two: BC3's
            // four colours a block hold them less closely, but the picture
            // is still nearer to the upright level than the level turned by
            // blocks (rows off by the height's remainder, or not turned at
            // all under 8 rows).
            std::vector<std::uint8_t> bc3 = transcoded(transcoder, level, TEX_transcode_target::bc3);
            const std::vector<std::uint8_t> bc3_reversed = transcoded(transcoder, level, TEX_transcode_target::bc3, true);
            ASSERT_FALSE(bc3_reversed.empty());
            const rgba_image upright = upside_down(texels);
            const double reversed_psnr =
                    psnr(upright, decode_bc3(bc3_reversed.data(), bc3_reversed.size(), width, height));
            const bool whole_blocks = height % 4 == 0 || height < 4;
            if (whole_blocks) {
                EXPECT_GE(reversed_psnr, psnr(texels, decode_bc3(bc3.data(), bc3.size(), width, height)) - 1.0);
            } else {
                TEX_flip_level(fmt::rgba_bc3, bc3.data(), static_cast<std::int32_t>(width),
                               static_cast<std::int32_t>(height), bc3.size());
                EXPECT_GT(reversed_psnr, psnr(upright, decode_bc3(bc3.data(), bc3.size(), width, height)) + 3.0);
                EXPECT_GE(reversed_psnr, 20.0);
            }

            EXPECT_EQ(transcoder.can_reverse_rows(level, TEX_transcode_target::astc_4x4), file.etc1s && whole_blocks);
            const std::vector<std::uint8_t> astc_reversed =
                    transcoded(transcoder, level, TEX_transcode_target::astc_4x4, true);
            if (!file.etc1s || !whole_blocks) {
                EXPECT_TRUE(astc_reversed.empty());
                continue;
            }
            ASSERT_FALSE(astc_reversed.empty());
            EXPECT_GE(psnr(upside_down(texels), decode_astc_4x4(astc_reversed.data(), astc_reversed.size(), width, height)),
                      36.0);
        }
    }
}

TEST(TexKtx2Transcoder, LevelsAreTranscodedOnlyIntoTheirExactSize)
{
    const basis_file& file = basis_files().front();
    const auto o = open(file);
    TEX_ktx2_transcoder& transcoder = o->transcoder;
    struct {
        TEX_transcode_target target;
        std::uint32_t level;
        std::uint64_t size;
    } const sizes[] = {
        {TEX_transcode_target::rgba8, 0, 64 * 48 * 4},  {TEX_transcode_target::bc3, 0, 16 * 12 * 16},
        {TEX_transcode_target::astc_4x4, 3, 2 * 2 * 16}, {TEX_transcode_target::bc3, 6, 16},
        {TEX_transcode_target::rgba8, 6, 4},            {TEX_transcode_target::bc3, 7, 0},
    };
    for (const auto& s : sizes) {
        EXPECT_EQ(transcoder.level_size(s.level, s.target), s.size) << s.level;
        std::vector<std::uint8_t> wrong(s.size + 1);
        EXPECT_FALSE(transcoder.transcode_level(s.level, s.target, wrong)) << s.level;
    }
    TEX_ktx2_transcoder not_started;
    std::vector<std::uint8_t> one(16);
    EXPECT_FALSE(not_started.transcode_level(0, TEX_transcode_target::bc3, one));
}

} // namespace
} // namespace tex_test
