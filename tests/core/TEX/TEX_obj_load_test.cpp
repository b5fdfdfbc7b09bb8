// The load pipeline on the recording device: which file a name stands for,
// how files are recognised and reduced, the fatal checks, and what the
// request's flag word makes of the image and its descriptions.
#include "core/TEX/TEX_ktx2_transcoder.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/TEX_utils.h"
#include "ktx2_test_files.h"
#include "support/log_capture.h"
#include "tex_object_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace tex_test {
namespace {

// The default flag word for load_file.
constexpr std::uint32_t rgba_full = 0x02000002; // rgba8, the manager's factor ignored

// The completion's result with its pixel pointer set to null, plus a copy of the bytes it pointed
// at, so the test can read them after load_texture_data returns.
struct loaded {
    TEX_obj_load_result result;
    bytes pixels; // the whole image the completion saw
};

// Runs load_texture_data with a completion that captures the result; the returned status must be 1
// exactly when the completion ran and 0 otherwise, and nullopt means the load failed.
std::optional<loaded> load(TEX_obj_load_data& request)
{
    std::optional<loaded> out;
    const int status = TEX_obj::load_texture_data(request, [&](const TEX_obj_load_result& result) {
        out.emplace();
        out->result = result;
        // Copies the image's data size times the layer count; a layer count of 0 counts as one
        // layer.
        const std::uint64_t size =
                TEX_image_data_size(result.image) * static_cast<std::uint64_t>(std::max(1, result.layers));
        out->pixels.assign(result.pixels, result.pixels + size);
        out->result.pixels = nullptr;
    });
    EXPECT_EQ(status, out ? 1 : 0);
    return out;
}

// Builds a request from a file name; keep sets keep_orientation, which the ASTC test uses to avoid
// the upside-down warning.
std::optional<loaded> load_file(const std::string& name, std::uint32_t flags = rgba_full, bool keep = false)
{
    TEX_obj_load_data request;
    request.name = name;
    request.flags = flags;
    request.keep_orientation = keep;
    return load(request);
}

// Builds an in-memory request: the pixels are copied into a malloc'd block held by request.pixels,
// and the buffer and source sizes are both set to width and height.
std::optional<loaded> load_buffer(std::uint32_t flags, bytes pixels, int width, int height, int layers = 1)
{
    TEX_obj_load_data request;
    request.name = "buffer";
    request.from_file = false;
    request.flags = flags;
    request.pixels.reset(static_cast<std::uint8_t*>(std::malloc(pixels.size())));
    std::copy(pixels.begin(), pixels.end(), request.pixels.get());
    request.buffer_width = request.source_width = width;
    request.buffer_height = request.source_height = height;
    request.layers = layers;
    return load(request);
}

// Byte i is seed + i, wrapping modulo 256, so seed 1 gives 1, 2, 3, ... This lets each level or
// block be told apart by its first byte.
bytes numbered(std::size_t size, std::uint8_t seed = 1)
{
    bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(seed + i);
    return out;
}

// The candidates' files, told apart by their widths: PNG 4, BMP 8, DDS 16, KTX2 2.
bytes bmp8()
{
    // An 8 x 8, three-channel BMP in which every byte is 0x40.
    bmp_spec spec;
    spec.width = spec.height = 8;
    spec.pixels.assign(8 * 8 * 3, 0x40);
    return bmp_file(spec);
}
// Sizes a BC1 chain by summing TEX_level_data_size over the levels, halving the side down to a
// minimum of 1, then fills it with numbered bytes. For example, 16 with 5 levels gives 128 + 32 +
// 8 + 8 + 8 = 184 bytes.
bytes dds_chain(int side, int levels, std::uint8_t seed = 1)
{
    dds_spec spec;
    spec.width = spec.height = side;
    dds_with_mips(spec, static_cast<std::uint32_t>(levels));
    for (int level = 0, s = side; level < levels; ++level, s = std::max(1, s / 2))
        spec.data.resize(spec.data.size() + TEX_level_data_size(fmt::rgb_bc1, s, s));
    spec.data = numbered(spec.data.size(), seed);
    return dds_file(spec);
}
// RGBA levels from side down to 1, each numbered from a seed equal to its side; side 4 gives
// levels of 64, 16 and 4 bytes. The loop ends only when s reaches 1.
bytes ktx2_rgba(std::uint32_t side, std::vector<std::pair<std::string, std::string>> key_values = {})
{
    ktx2_spec spec;
    spec.width = spec.height = side;
    spec.level_count = 0;
    for (std::uint32_t s = side;; s /= 2) {
        spec.levels.push_back(numbered(s * s * 4, static_cast<std::uint8_t>(s)));
        ++spec.level_count;
        if (s == 1)
            break;
    }
    spec.key_values = std::move(key_values);
    return ktx2_file(spec);
}

class TexLoad : public object_test {};

TEST_F(TexLoad, TheFileANameStandsFor)
{
    const struct {
        std::vector<const char*> files;
        const char* name;
        int compressed_textures;
        std::uint32_t flags;
        int width; // of the file used; 0: the load fails
    } cases[] = {
            {{"b.png"}, "b.png", 0, rgba_full, 4},
            {{"b.png", "b.ktx2"}, "b.png", 0, rgba_full, 2},
            {{"b.png", "b.dds", "b.bmp"}, "b.png", 0, rgba_full, 4},     // K, P, D, B
            {{"b.png", "b.dds"}, "b.png", 1, rgba_full, 16},             // K, D, P, B
            {{"b.png", "b.dds"}, "b.png", 1, rgba_full | 0x2000, 4},    // bit 13 keeps P before D
            {{"b.dds", "b.bmp"}, "b.tga", 0, rgba_full, 16},
            {{"b.bmp"}, "b.png", 0, rgba_full, 8},
            {{"dir.ktx2", "dir.x/"}, "dir.x/tex", 0, rgba_full, 2}, // K cuts at the last '.' anywhere
            {{"dir.x/tex.png"}, "dir.x/tex", 0, rgba_full, 4},
            {{}, "b.png", 0, rgba_full, 0},
    };
    // Each case writes into its own "caseN/" folder, so files left by earlier cases cannot be
    // picked up.
    int index = 0;
    for (const auto& c : cases) {
        const std::string base = "case" + std::to_string(index++) + "/";
        // The dir.x folder is created for every case; entries ending in '/' name that folder
        // itself, so they are skipped when files are written.
        std::filesystem::create_directories(folder / (base + "dir.x"));
        for (const std::string file : c.files) {
            const std::string ext = file.substr(file.find_last_of('.') + 1);
            if (file.back() == '/')
                continue;
            // The file kind follows the extension: PNG 4 wide, BMP 8, DDS 16, and anything else a
            // KTX2 file 2 wide. The width of the result therefore shows which file was loaded.
            write(base + file, ext == "png" ? solid_png(4, 4, 10, 20, 30)
                               : ext == "bmp" ? bmp8()
                               : ext == "dds" ? dds_chain(16, 5)
                                              : ktx2_rgba(2));
        }
        // Sets the compressed-textures setting for this case; with 0 and 1, the same files resolve
        // to different candidates.
        compressed_textures().set(c.compressed_textures);
        const std::optional<loaded> got = load_file(folder / (base + c.name), c.flags);
        // A width of 0 in the table means the load must fail.
        ASSERT_EQ(got.has_value(), c.width != 0) << c.name << " in case " << index - 1;
        if (got) {
            EXPECT_EQ(got->result.source_width, c.width) << c.name << " in case " << index - 1;
        }
    }
}

TEST_F(TexLoad, ResourceNamesAreUsedUnchanged)
{
    // A file beside the working folder of that name must not stand in.
    const std::optional<loaded> got = load_file("RESOURCE:white.png");
    // The resource loads as rgba8, and its first byte is expected to be 255.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->result.image.format, fmt::rgba8);
    EXPECT_EQ(got->pixels[0], 255);
    // A resource name that does not exist must fail rather than fall back to another file.
    EXPECT_FALSE(load_file("RESOURCE:new_HUD.png"));
}

TEST_F(TexLoad, AnAstcVariantOnlyOnDevicesThatTakeIt)
{
    // A 4 x 4 ASTC file with three levels, each a single 16-byte block numbered from seeds 1, 2
    // and 3.
    ktx2_spec astc;
    astc.vk_format = 157; // ASTC 4x4 unorm
    astc.width = astc.height = 4;
    astc.level_count = 3;
    astc.levels = {numbered(16, 1), numbered(16, 2), numbered(16, 3)};
    write("x.png", solid_png(4, 4, 1, 2, 3));
    // The ASTC file sits beside x.png under the name x.astc.ktx2; every load below asks for x.png.
    write("x.astc.ktx2", ktx2_file(astc));

    // Without ASTC on the device, the PNG itself is loaded.
    device.astc_avail = false;
    std::optional<loaded> got = load_file(folder / "x.png");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->result.image.format, fmt::rgba8);

    device.astc_avail = true;
    {
        // An ASTC file that would be turned upside down loads as stored.
        log_capture log;
        // With ASTC available, the same name yields the ASTC variant, and its first block is
        // byte-for-byte level 0 as stored, not flipped.
        got = load_file(folder / "x.png");
        ASSERT_TRUE(got);
        EXPECT_EQ(got->result.image.format, fmt::astc_4x4);
        EXPECT_EQ(bytes(got->pixels.begin(), got->pixels.begin() + 16), numbered(16, 1));
        EXPECT_TRUE(log.contains("cannot be turned upside down")) << log.text();
    }
    {
        log_capture log;
        // When keep_orientation is set, no flip is requested, so the warning must not appear.
        got = load_file(folder / "x.png", rgba_full, true);
        ASSERT_TRUE(got);
        EXPECT_FALSE(log.contains("cannot be turned upside down"));
    }
}

TEST_F(TexLoad, KtxReaderResultsAreLoggedAndFail)
{
    const bytes good = ktx2_rgba(4);
    ktx2_spec basis;
    basis.width = basis.height = 4;
    // The three cases are a file cut to 60 bytes, a BasisLZ-scheme file and a single-level file.
    // The first two log a named error; the third fails without any "KTX file" message.
    basis.scheme = 1; // BasisLZ: not taken
    basis.levels = {numbered(64)};
    ktx2_spec single;
    single.levels = {numbered(64)}; // one level: no chain
    const struct {
        bytes file;
        const char* message; // null: none
    } cases[] = {
            {bytes(good.begin(), good.begin() + 60), "Invalid KTX file %s"},
            {ktx2_file(basis), "Unsupported KTX file %s"},
            {ktx2_file(single), nullptr},
    };
    for (const auto& c : cases) {
        const std::string path = write("t.ktx2", c.file);
        log_capture log;
        EXPECT_FALSE(load_file(path));
        if (c.message) {
            std::string expected = c.message;
            // Fills the path into the expected message in place of "%s".
            expected.replace(expected.find("%s"), 2, path);
            EXPECT_TRUE(log.contains(expected)) << log.text();
            EXPECT_TRUE(log.contains("KTX")) << log.text();
        } else {
            EXPECT_FALSE(log.contains("KTX file")) << log.text();
        }
    }
}

TEST_F(TexLoad, KtxOrientationDecidesTheFlip)
{
    const struct {
        std::vector<std::pair<std::string, std::string>> key_values;
        bool flipped;
    } cases[] = {{{{"KTXorientation", "ru"}}, false}, {{{"KTXorientation", "rd"}}, true}, {{}, true}};
    for (const auto& c : cases) {
        const std::optional<loaded> got = load_file(write("o.ktx2", ktx2_rgba(4, c.key_values)));
        ASSERT_TRUE(got);
        // Level 0 of a side-4 file is numbered from seed 4; each row is 4 pixels of 4 bytes, so a
        // flipped image begins with the stored last 16 bytes.
        const bytes stored = numbered(64, 4);
        const bytes top_row(stored.end() - 16, stored.end());
        EXPECT_EQ(bytes(got->pixels.begin(), got->pixels.begin() + 16), c.flipped ? top_row : bytes(stored.begin(), stored.begin() + 16));
        // The three stored levels load as a mip chain.
        EXPECT_EQ(got->result.image.has_mips, 1u);
    }
}

TEST_F(TexLoad, BasisFilesLoadTheirTranscodedChainFromTheFirstKeptLevel)
{
    for (const basis_file& file : basis_files()) {
        const bytes data = read_bytes(basis_path(std::string(file.name) + ".ktx2"));
        const std::string path = write(std::string(file.name) + ".ktx2", data);
        // A basis file with one level is refused under flag word 0x02.
        if (file.levels == 1) {
            EXPECT_FALSE(load_file(path, 0x02)) << file.name << ": one level is no chain";
            continue;
        }
        TEX_ktx2_transcoder transcoder;
        ASSERT_TRUE(transcoder.init(data) && transcoder.start_transcoding()) << file.name;
        // An orientation whose second character is 'u' keeps the rows as stored; a file without
        // orientation gets flipped.
        const bool rows_run_up = file.orientation && file.orientation[1] == 'u';
        for (const bool astc : {false, true}) {
            device.astc_avail = astc;
            const fmt format = astc ? fmt::astc_4x4 : fmt::rgba_bc3;
            const TEX_transcode_target target = astc ? TEX_transcode_target::astc_4x4 : TEX_transcode_target::bc3;
            for (const std::uint32_t skip : {0u, 1u, 2u}) {
                SCOPED_TRACE(std::string(file.name) + (astc ? " astc" : " bc3") + " skipping " + std::to_string(skip));
                // The manager's factor 1/2^skip skips that many stored levels.
                texture_resolution().set(5 - static_cast<int>(skip));
                const std::optional<loaded> got = load_file(path, 0x02);
                texture_resolution().set(5);
                ASSERT_TRUE(got);
                // The expected size is the file's size shifted by skip and clamped to 1, matching
                // the first kept level.
                const std::int32_t width = std::max<std::int32_t>(file.width >> skip, 1),
                                   height = std::max<std::int32_t>(file.height >> skip, 1);
                EXPECT_EQ(got->result.image.format, format);
                EXPECT_EQ(got->result.image.width, width);
                EXPECT_EQ(got->result.image.height, height);
                EXPECT_EQ(got->result.target_width, width);
                EXPECT_EQ(got->result.image.has_mips, 1u);
                // Each kept level is the transcoded level, turned upside down
                // unless its rows run upwards (ASTC blocks stay as stored).
                std::size_t at = 0;
                // The loaded bytes are the kept levels back to back, from level skip to the last
                // level; at tracks the offset, and the check after the loop requires no bytes left
                // over.
                for (std::uint32_t level = skip; level < file.levels; ++level) {
                    bytes expected(transcoder.level_size(level, target));
                    ASSERT_TRUE(transcoder.transcode_level(level, target, expected));
                    // Only BC3 levels are flipped, and only when rows do not run up; ASTC blocks
                    // are compared as stored.
                    if (!astc && !rows_run_up)
                        TEX_flip_level(format, expected.data(), std::max<std::int32_t>(file.width >> level, 1),
                                       std::max<std::int32_t>(file.height >> level, 1), expected.size());
                    ASSERT_LE(at + expected.size(), got->pixels.size());
                    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got->pixels.begin() + static_cast<std::ptrdiff_t>(at)))
                            << "level " << level;
                    at += expected.size();
                }
                EXPECT_EQ(at, got->pixels.size());
            }
        }
    }
}

TEST_F(TexLoad, DdsRules)
{
    {
        // The manager's factor 1/2 skips the first stored level.
        texture_resolution().set(4);
        // At resolution 4, the 1024-pixel, 11-level chain starts at its 512-pixel level. The
        // target width drops with it, while source_width keeps 1024.
        const std::optional<loaded> got = load_file(write("big.dds", dds_chain(1024, 11)), 0x02);
        texture_resolution().set(5);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->result.image.width, 512);
        EXPECT_EQ(got->result.target_width, 512);
        EXPECT_EQ(got->result.source_width, 1024);
    }
    {
        dds_spec spec;
        spec.width = 300;
        spec.height = 256;
        dds_with_mips(spec, 2);
        // BC1 data for 300 x 256 with two levels: 75 x 64 blocks, then 150 x 128 as 38 x 32
        // blocks, at 8 bytes per block. The sizes are consistent, but a side of 300 is refused.
        spec.data = numbered(75 * 64 * 8 + 38 * 32 * 8);
        const std::string path = write("wide.dds", dds_file(spec));
        log_capture log;
        EXPECT_FALSE(load_file(path));
        EXPECT_TRUE(log.contains("The texture " + path + " is DDS but its size is not power of 2")) << log.text();
    }
    {
        dds_spec spec;
        spec.width = spec.height = 16;
        // 128 bytes is exactly one 16 x 16 BC1 level; without dds_with_mips the file has no chain
        // and is refused.
        spec.data = numbered(128);
        const std::string path = write("flat.dds", dds_file(spec));
        log_capture log;
        EXPECT_FALSE(load_file(path));
        EXPECT_TRUE(log.contains("The texture " + path + " is DDS but does not have pre-generated mipmaps"));
    }
}

TEST_F(TexLoad, ATruncatedDdsReportsOnlyThePartialLevel)
{
    // 16 x 16 BC1: levels of 128, 32, 8, 8 and 8 bytes. The file ends 4
    // bytes into the 2 x 2 level; the 1 x 1 level is missing altogether.
    const bytes whole = dds_chain(16, 5);
    // Cutting 12 bytes removes the 8-byte 1 x 1 level and the last 4 bytes of the 2 x 2 level.
    const bytes cut(whole.begin(), whole.end() - 12);
    const std::string path = write("cut.dds", cut);
    log_capture log;
    const std::optional<loaded> got = load_file(path, 0x02000002);
    ASSERT_TRUE(got);
    const std::string text = log.text();
    const std::string warning = "The texture " + path + " appears to be truncated (expected 8 bytes of mip data, got 4)";
    EXPECT_NE(text.find(warning), std::string::npos) << text;
    // Only one truncation warning may appear; the missing 1 x 1 level adds none.
    EXPECT_EQ(text.find("truncated", text.find(warning) + warning.size()), std::string::npos) << text;
    // 184 = 128 + 32 + 8 + 8 + 8: the full chain is delivered even though the file holds only 172
    // data bytes.
    ASSERT_EQ(got->pixels.size(), 184u);
    // From the cut on, the bytes repeat the last complete level (the 4 x 4
    // one, bytes 160-167 of the data, numbered from 1); levels of one block
    // row are not turned.
    EXPECT_EQ(bytes(got->pixels.begin() + 172, got->pixels.end()),
              (bytes{161, 162, 163, 164, 165, 166, 167, 168, 161, 162, 163, 164}));
}

TEST_F(TexLoad, PngLimitsAndPadding)
{
    {
        // A 10000-pixel width is refused with a logged error.
        const std::string path = write("huge.png", solid_png(10000, 16, 1, 2, 3));
        log_capture log;
        EXPECT_FALSE(load_file(path));
        EXPECT_TRUE(log.contains("Too large a texture, Skyloom can't load file " + path)) << log.text();
    }
    {
        // 300 x 200 is padded to the next powers of two, 512 x 256, with a warning.
        const std::string path = write("odd.png", solid_png(300, 200, 9, 8, 7));
        log_capture log;
        const std::optional<loaded> got = load_file(path, rgba_full);
        ASSERT_TRUE(got);
        EXPECT_TRUE(log.contains("WARNING: texture " + path +
                                 " has a size that is not a power of 2; it may not render correctly."));
        EXPECT_EQ(got->result.image.width, 512);
        EXPECT_EQ(got->result.image.height, 256);
        EXPECT_EQ(got->result.source_width, 300);
        // Row 0 holds the picture, then zero bytes; rows 200 on are zero.
        EXPECT_EQ(got->pixels[299 * 4], 9);
        EXPECT_EQ(got->pixels[300 * 4], 0);
        EXPECT_EQ(got->pixels[200 * 512 * 4 + 4], 0);
    }
    {
        const std::string path = write("odd.png", solid_png(300, 200, 9, 8, 7));
        log_capture log;
        // With bit 21 set, neither the padding nor the warning happens, and the width stays 300.
        const std::optional<loaded> got = load_file(path, rgba_full | 0x200000);
        ASSERT_TRUE(got);
        EXPECT_FALSE(log.contains("power of 2"));
        EXPECT_EQ(got->result.image.width, 300);
    }
}

TEST_F(TexLoad, TheResultSaysWhetherEveryPixelIsOpaque)
{
    const bytes full = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 1, 1, 1, 255};
    bytes holed = full;
    // Byte 7 is the alpha of pixel 1.
    holed[7] = 0;
    bytes two_layers = full;
    two_layers.insert(two_layers.end(), full.begin(), full.end());
    const struct {
        const char* what;
        std::optional<loaded> got;
        bool want;
    } cases[] = {
        {"a colour PNG", load_file(write("solid.png", solid_png(4, 4, 9, 8, 7))), true},
        // Padded to 512 x 256 with transparent texels the texture samples too.
        {"a padded PNG", load_file(write("odd.png", solid_png(300, 200, 9, 8, 7))), false},
        {"a buffer at full alpha", load_buffer(rgba_full, full, 2, 2), true},
        {"a buffer with one transparent pixel", load_buffer(rgba_full, holed, 2, 2), false},
        {"two layers", load_buffer(rgba_full, two_layers, 2, 2, 2), false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.got) << c.what;
        EXPECT_EQ(c.got->result.opaque, c.want) << c.what;
    }
}

TEST_F(TexLoad, AGreyNormalMapGetsABufferOfItsOwn)
{
    // Colour mode 4 reads a grey file as alpha8: one byte here, where the
    // flat replacement needs eight.
    png_spec spec;
    // A 1 x 1 PNG of colour type 0, which is greyscale, with the single value 200.
    spec.width = spec.height = 1;
    spec.color_type = 0;
    spec.rows = {200};
    const std::optional<loaded> got = load_file(write("n.png", png_file(spec)), 0x02000084);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->result.image.format, fmt::rg8);
    EXPECT_EQ(got->result.image.width, 2);
    // The result is a 2 x 2 rg8 image whose 8 bytes are all 0x82; none of them comes from the
    // file's 200.
    EXPECT_EQ(got->pixels, bytes(8, 0x82));

    // An RGB normal map keeps its first two channels.
    const std::optional<loaded> rg = load_file(write("m.png", solid_png(2, 2, 10, 20, 30)), 0x02000084);
    ASSERT_TRUE(rg);
    EXPECT_EQ(rg->result.image.format, fmt::rg8);
    // Four pixels of the first two channels, 10 and 20.
    EXPECT_EQ(rg->pixels, (bytes{10, 20, 10, 20, 10, 20, 10, 20}));
}

TEST_F(TexLoad, ComputeScale)
{
    // The device maximum of 1024 drives the last case: 4096 halves twice to reach it, giving 0.25.
    device.max_texture_size = 1024;
    const struct {
        int resolution;
        std::uint32_t flags;
        float hook_scale;
        int width, height;
        float expected;
    } cases[] = {
            {5, 0, 1.0f, 256, 256, 1.0f},
            {2, 0, 1.0f, 256, 256, 0.125f},
            {2, 0x2000000, 1.0f, 256, 256, 1.0f},  // bit 25 ignores the factor
            {4, 0x800000, 1.0f, 256, 256, 1.0f},   // bit 23 doubles, at most 1
            {3, 0x800000, 1.0f, 256, 256, 0.5f},
            {5, 0x1000000, 1.0f, 256, 256, 0.5f},  // bit 24 halves
            {0, 0, 1.0f, 16, 64, 1.0f / 16.0f},    // at least one pixel a side
            {5, 0, 0.25f, 256, 256, 0.25f},        // the hook's scale when smaller
            {5, 0, 1.0f, 4096, 512, 0.25f},        // halved to the device's maximum
    };
    for (const auto& c : cases) {
        // The setting carries over from case to case; the last case leaves it at 5.
        texture_resolution().set(c.resolution);
        TEX_obj_load_data request;
        request.flags = c.flags;
        EXPECT_FLOAT_EQ(TEX_obj::compute_scale(request, c.hook_scale, c.width, c.height), c.expected)
                << c.resolution << " " << std::hex << c.flags << " " << std::dec << c.width << "x" << c.height;
    }
}

TEST_F(TexLoad, TheFlagWordMakesTheDescriptions)
{
    // 64 bytes: two layers of 4 x 2 rgba8.
    const bytes pixel4 = numbered(4 * 4 * 4);
    const struct {
        std::uint32_t flags;
        std::uint32_t type, usage, layers, depth, mipmapped, samples;
        std::uint32_t min_filter, edge_u, edge_v, edge_w;
        fmt format;
    } cases[] = {
            // Two layers of 4 x 2: every kind but the array takes them as its depth.
            {0x02, 0, 0x19, 1, 2, 0, 1, 1, 1, 1, 1, fmt::rgba8},
            {0x202, 0, 0x19, 1, 2, 1, 1, 2, 1, 1, 1, fmt::rgba8},
            {0x602, 0, 0x19, 1, 2, 1, 1, 0, 1, 1, 1, fmt::rgba8}, // nearest wins over mips
            {0x1C002, 0, 0x19, 1, 2, 0, 1, 1, 0, 0, 0, fmt::rgba8},
            {0x100002, 0, 0x1B, 1, 2, 0, 1, 1, 1, 1, 1, fmt::rgba8},
            {0x18000002, 0, 0x11D, 1, 2, 0, 1, 1, 1, 1, 1, fmt::rgba8},
            {0x80002, 0, 0x19, 1, 2, 0, 1, 1, 1, 1, 1, fmt::srgba8},
            {0x32, 1, 0x19, 2, 1, 0, 1, 1, 1, 1, 1, fmt::rgba8},  // array: the layers
            {0x12, 4, 0x19, 1, 2, 0, 1, 1, 1, 1, 1, fmt::rgba8},  // three-dimensional: the depth
            {0x42, 2, 0x19, 1, 2, 0, 4, 1, 1, 1, 1, fmt::rgba8},  // four samples
            {0x08, 0, 0x19, 1, 2, 0, 1, 1, 1, 1, 1, fmt::bgra8},
    };
    for (const auto& c : cases) {
        // Every case loads the same two-layer buffer; only the flag word changes.
        const std::optional<loaded> got = load_buffer(c.flags, pixel4, 4, 2, 2);
        ASSERT_TRUE(got) << std::hex << c.flags;
        const gfx_texture_desc& d = got->result.description;
        EXPECT_EQ(d.type, c.type) << std::hex << c.flags;
        EXPECT_EQ(d.usage, c.usage) << std::hex << c.flags;
        EXPECT_EQ(d.layers, c.layers) << std::hex << c.flags;
        EXPECT_EQ(d.depth, static_cast<std::int32_t>(c.depth)) << std::hex << c.flags;
        EXPECT_EQ(d.mipmapped, c.mipmapped) << std::hex << c.flags;
        EXPECT_EQ(d.samples, c.samples) << std::hex << c.flags;
        EXPECT_EQ(d.format, c.format) << std::hex << c.flags;
        EXPECT_EQ(d.width, 4);
        EXPECT_EQ(d.height, 2);
        const gfx_sampler_desc& s = got->result.sampler;
        EXPECT_EQ(s.min_filter, c.min_filter) << std::hex << c.flags;
        EXPECT_EQ(s.mag_filter, c.min_filter) << std::hex << c.flags;
        EXPECT_EQ(s.edge_u, c.edge_u) << std::hex << c.flags;
        EXPECT_EQ(s.edge_v, c.edge_v) << std::hex << c.flags;
        EXPECT_EQ(s.edge_w, c.edge_w) << std::hex << c.flags;
        EXPECT_EQ(s.compare, 0u);
        EXPECT_EQ(s.max_anisotropy, 1.0f);
    }
    // A depth colour mode samples with the comparison on.
    const std::optional<loaded> depth = load_buffer(0x07, numbered(4 * 4 * 3), 4, 4);
    ASSERT_TRUE(depth);
    EXPECT_EQ(depth->result.sampler.compare, 1u);
}

TEST_F(TexLoad, MaterialSourcesChooseTheirComponentMapping)
{
    // Mip chains of the one-byte formats, as buffers with has_mips.
    auto chain = [](int bytes_per_pixel) { return numbered(static_cast<std::size_t>((16 + 4 + 1) * bytes_per_pixel)); };
    const struct {
        std::uint32_t flags;
        int bytes_per_pixel;
        fmt format;
        std::uint32_t mapping;
    } cases[] = {
            {0x400000C1, 3, fmt::r8, 0x100},  // rgb8 normal: byte 2, green reads one
            {0x400000C2, 4, fmt::rg8, 0},     // rgba8 normal: bytes 2 and 3
            {0x400000C3, 1, fmt::r8, 0x302},  // alpha8 normal: relabelled
            {0x400000C8, 4, fmt::bgra8, 0x605},
            {0x40000049, 1, fmt::r8, 0x302},  // r8 without the normal bit
            {0x4000004B, 3, fmt::rgb8, 0x302}, // colour mode 11 has bits 0 and 3
            {0x40000042, 4, fmt::rgba8, 0},
    };
    for (const auto& c : cases) {
        TEX_obj_load_data request;
        request.name = "material";
        request.from_file = false;
        request.flags = c.flags;
        const bytes pixels = chain(c.bytes_per_pixel);
        request.pixels.reset(static_cast<std::uint8_t*>(std::malloc(pixels.size())));
        std::copy(pixels.begin(), pixels.end(), request.pixels.get());
        // The buffer is 4 x 4 with has_mips set, so the bytes are read as the three-level chain.
        request.buffer_width = request.buffer_height = 4;
        request.has_mips = 1;
        const std::optional<loaded> got = load(request);
        ASSERT_TRUE(got) << std::hex << c.flags;
        EXPECT_EQ(got->result.image.format, c.format) << std::hex << c.flags;
        EXPECT_EQ(got->result.component_mapping, c.mapping) << std::hex << c.flags;
    }

    // A block format other than BC1 to BC3 cannot be a normal material.
    ktx2_spec bc4;
    // A BC4 file of three levels, each a single 8-byte block.
    bc4.vk_format = 139; // BC4 unorm
    bc4.width = bc4.height = 4;
    bc4.level_count = 3;
    bc4.levels = {numbered(8), numbered(8), numbered(8)};
    const std::string path = write("m.ktx2", ktx2_file(bc4));
    log_capture log;
    // It is refused with a message that names the path and the format.
    EXPECT_FALSE(load_file(path, 0x400000C2));
    EXPECT_TRUE(log.contains(path + ": r_bc4 cannot be used for TEXTURE_NORMAL")) << log.text();

    // BC1 to BC3 take the mapping with a warning.
    const std::optional<loaded> bc1 = load_file(write("n.dds", dds_chain(4, 3)), 0x400000C2); // not beside m.ktx2
    ASSERT_TRUE(bc1);
    // The BC1 DDS under the same flag word loads and takes mapping 0x605.
    EXPECT_EQ(bc1->result.component_mapping, 0x605u);
}

TEST_F(TexLoad, SoftwareMipsAndReduction)
{
    // 8 x 8 at the factor 1/2 with mips: levels 4 x 4, 2 x 2, 1 x 1 from the
    // full picture.
    texture_resolution().set(4);
    const std::string path = write("mip.png", solid_png(8, 8, 100, 50, 25));
    std::optional<loaded> got = load_file(path, 0x202);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->result.image.width, 4);
    EXPECT_EQ(got->result.image.has_mips, 1u);
    // With mips: 16 + 4 + 1 pixels of 4 bytes each.
    EXPECT_EQ(got->pixels.size(), (16u + 4u + 1u) * 4u);
    EXPECT_EQ(got->result.target_width, 4);

    // Without mips, the one level.
    got = load_file(path, 0x02);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->result.image.width, 4);
    EXPECT_EQ(got->result.image.has_mips, 0u);
    EXPECT_EQ(got->pixels.size(), 16u * 4u);
    // Reset so later tests start from resolution 5.
    texture_resolution().set(5);
}

using TexLoadDeathTest = TexLoad;

TEST_F(TexLoadDeathTest, FatalChecks)
{
    // Each fatal message ends with the request's name, and where a value is printed, that value is
    // in decimal.
    EXPECT_DEATH(load_file("x.png", 0x02000000),
                 "BAD color enum for tman - see tman for valid colors!  We cannot pass 0.\nx.png");
    // 0x80000002 printed in decimal is 2147483650.
    EXPECT_DEATH(load_file("x.png", 0x80000002), "Trying to bind an invalid filter type!\nx.png\nvalue:\n2147483650");
    // The printed value is the offending width: 0 below the lower bound and 32768 above the upper
    // one.
    EXPECT_DEATH(load_buffer(0x02, numbered(16), 0, 4),
                 "Trying to create a texture either less than 1 or greater than the hw size!\nbuffer\nvalue:\n0");
    EXPECT_DEATH(load_buffer(0x02, numbered(16), 32768, 1),
                 "Trying to create a texture either less than 1 or greater than the hw size!\nbuffer\nvalue:\n32768");
}

} // namespace
} // namespace tex_test
