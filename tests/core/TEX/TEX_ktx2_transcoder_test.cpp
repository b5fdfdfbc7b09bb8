// The transcoder on the encoder's own files: our texels against the
// encoder's lossless transcodes (an ETC1S file's colour is its ETC1
// transcode; a UASTC file's texels are its ASTC 4x4 transcode), and our ASTC
// blocks, decoded by ARM's codec, against the same references.
#include "core/TEX/TEX_ktx2_transcoder.h"

#include "ktx2_test_files.h"

#include <gtest/gtest.h>

#include <memory>

namespace tex_test {
namespace {

// Holds the file's bytes together with the transcoder initialised from them; open hands the pair
// out behind a unique_ptr, so it is never moved after init.
struct opened {
    std::vector<std::uint8_t> bytes;
    TEX_ktx2_transcoder transcoder;
};

// Reads "<name>.ktx2", then calls init and start_transcoding in that order; a failure only records
// a non-fatal expectation, and the object is returned anyway.
std::unique_ptr<opened> open(const basis_file& file)
{
    auto out = std::make_unique<opened>();
    out->bytes = read_bytes(basis_path(std::string(file.name) + ".ktx2"));
    EXPECT_TRUE(out->transcoder.init(out->bytes)) << file.name;
    EXPECT_TRUE(out->transcoder.start_transcoding()) << file.name;
    return out;
}

// Side of a mip level, clamped to at least 1: a 48-pixel side at level 6 shifts to 0 and becomes
// 1.
std::uint32_t side(std::uint32_t size, std::uint32_t level) { return std::max(size >> level, 1u); }

// Allocates an RGBA image of the level's size for transcode_level to fill; on failure it returns
// an empty image, which callers catch with ASSERT_FALSE(got.empty()).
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
                // Sets every fourth byte, starting at index 3, to 255, so only the colour channels
                // are compared against the ETC1 reference.
                for (std::size_t i = 3; i < colour.pixels.size(); i += 4)
                    colour.pixels[i] = 255;
                EXPECT_EQ(first_differing_block(expected, colour), "");
                // Files with alpha are checked against the ETC2 transcode; opaque files must match
                // the ETC1 reference in all four channels, alpha included.
                if (file.alpha)
                    EXPECT_EQ(first_differing_block(basis_reference(file, "etc2", level), got, 12, true), "");
                else
                    EXPECT_EQ(first_differing_block(expected, got), "") << "opaque";
            } else {
                // UASTC files must match the encoder's lossless reference exactly.
                EXPECT_EQ(first_differing_block(basis_lossless(file, level), got), "");
            }
        }
    }
}

TEST(TexKtx2Transcoder, AstcBlocksDecodeCloseToTheReference)
{
    for (const basis_file& file : basis_files()) {
        const auto o = open(file);
        for (std::uint32_t level = 0; level < file.levels; ++level) {
            SCOPED_TRACE(std::string(file.name) + " level " + std::to_string(level));
            // The buffer takes exactly level_size bytes, because transcode_level refuses any other
            // size (see the last test).
            std::vector<std::uint8_t> blocks(o->transcoder.level_size(level, TEX_transcode_target::astc_4x4));
            ASSERT_TRUE(o->transcoder.transcode_level(level, TEX_transcode_target::astc_4x4, blocks));
            const rgba_image decoded =
                    decode_astc_4x4(blocks.data(), blocks.size(), side(file.width, level), side(file.height, level));
            ASSERT_FALSE(decoded.empty());
            // ETC1S sources are held to a lower PSNR bar (35 dB) than UASTC sources (40 dB).
            EXPECT_GE(psnr(basis_lossless(file, level), decoded), file.etc1s ? 35.0 : 40.0);
        }
    }
}

TEST(TexKtx2Transcoder, LevelsAreTranscodedOnlyIntoTheirExactSize)
{
    const basis_file& file = basis_files().front();
    const auto o = open(file);
    TEX_ktx2_transcoder& transcoder = o->transcoder;
    // Worked sizes for the first file, 64 x 48: rgba8 level 0 is 64*48*4 bytes; BC3 is 16 x 12
    // blocks of 16 bytes; level 3 is 8 x 6, which is 2 x 2 ASTC blocks; level 6 is 1 x 1, so one
    // 16-byte block or 4 RGBA bytes; level 7 lies past the chain, so its size is 0.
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
        // A buffer one byte too large must be refused; for the level past the chain, this is a
        // 1-byte buffer against a size of 0.
        std::vector<std::uint8_t> wrong(s.size + 1);
        EXPECT_FALSE(transcoder.transcode_level(s.level, s.target, wrong)) << s.level;
    }
    // A transcoder on which init was never called refuses to transcode.
    TEX_ktx2_transcoder not_started;
    std::vector<std::uint8_t> one(16);
    EXPECT_FALSE(not_started.transcode_level(0, TEX_transcode_target::bc3, one));
}

} // namespace
} // namespace tex_test
