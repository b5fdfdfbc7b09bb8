// Every image reader fed damaged copies of its fixtures: each fixture cut at
// every length and 1,000 copies with a few bits flipped (fixed seed), each
// copy in a heap buffer of exactly its size, so that the sanitizers see any
// read past the end, any overflow and any leak. A copy must read or fail;
// copies cut inside their header (and KTX2 copies cut anywhere, PNG copies
// cut before their image data is complete) must fail.
#include "core/TEX/TEX_bmp.h"
#include "core/TEX/TEX_dds.h"
#include "core/TEX/TEX_jpeg.h"
#include "core/TEX/TEX_ktx2.h"
#include "core/TEX/TEX_png.h"
#include "core/TEX/TEX_utils.h"
#include "core/thread/job_test_support.h"
#include "ktx2_test_files.h"
#include "tex_fixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <bit>
#include <memory>
#include <random>

namespace tex_test {
namespace {

enum class reader { png, bmp, dds, ktx2, jpeg };

// Each fixture is one file and the reader it is meant for; must_fail_below is 54 bytes for
// bitmaps, 128 for DDS files, the whole size for KTX2 files and where the image data or header
// ends for PNG and JPEG files.
struct fixture {
    std::string name;
    reader kind;
    bytes file;
    std::size_t must_fail_below; // cut copies shorter than this never read
};

// Reads the bytes that a reader handed out, so that the sanitizers check
// that they are all there.
volatile std::uint32_t sink = 0;
// Adds up every byte so each one is loaded, and storing into the volatile sink keeps the loop from
// being dropped, so a buffer shorter than size shows up as a read past its end.
void touch(const std::uint8_t* data, std::uint64_t size)
{
    std::uint32_t sum = 0;
    for (std::uint64_t i = 0; i < size; ++i)
        sum += data[i];
    sink = sink + sum;
}

// Bytes the reader's pixel buffer must hold: rows times (width times bytes per pixel plus row
// padding), with the rows rounded up to a power of two when padded; at 4 bytes per pixel and no
// row padding, a 13x9 image gives 16 padded rows of 52 bytes, 832 bytes.
std::uint64_t buffer_bytes(const TEX_image_desc& desc, bool power_of_two)
{
    const std::uint64_t rows = power_of_two ? std::bit_ceil(static_cast<std::uint64_t>(desc.height))
                                            : static_cast<std::uint64_t>(desc.height);
    return rows * (static_cast<std::uint64_t>(desc.width) * static_cast<std::uint64_t>(TEX_bytes_per_pixel8(desc.format)) +
                   static_cast<std::uint64_t>(desc.row_padding));
}

// One copy through its reader; true when it read.
bool read_copy(reader kind, const bytes& file, std::size_t size, int variant)
{
    // Only the first size bytes of file go into the mapping, which is how a cut copy is made
    // without copying the vector.
    exact_mapping mapping("copy", file.data(), size);
    TEX_image_desc desc;
    switch (kind) {
    case reader::png: {
        TEX_pixel_destination pixels;
        int image_kind = 0;
        // The variant picks the options: even variants ask for padded rows, variants that are
        // multiples of 3 ask for rg8 matched to the asked format, and the rest ask for rgba8
        // matched to the file.
        const bool padded = variant % 2 == 0;
        if (!TEX_read_png("copy", mapping.map(), pixels, variant % 3 ? fmt::rgba8 : fmt::rg8, 0, padded,
                          variant % 3 ? TEX_png_match_file : TEX_png_match_asked, desc, &image_kind, true))
            return false;
        touch(pixels.data(), buffer_bytes(desc, padded));
        return true;
    }
    case reader::bmp: {
        TEX_pixel_destination pixels;
        const bool padded = variant % 2 == 0;
        if (!TEX_read_bmp("copy", mapping.map(), pixels, variant % 3 ? fmt::rgba8 : fmt::alpha8, 0, padded, desc))
            return false;
        touch(pixels.data(), buffer_bytes(desc, padded));
        return true;
    }
    case reader::dds: {
        const std::uint8_t* data = nullptr;
        if (!TEX_read_dds("copy", mapping.map(), data, desc))
            return false;
        // The loader reads the chain as far as the file holds it.
        const auto* end = reinterpret_cast<const std::uint8_t*>(mapping.map().end());
        touch(data, std::min<std::uint64_t>(TEX_image_data_size(desc), static_cast<std::uint64_t>(end - data)));
        return true;
    }
    case reader::ktx2: {
        TEX_ktx2_state state;
        if (TEX_read_ktx2(mapping.map(), variant % 2 == 0, desc, state) != TEX_ktx2_read)
            return false;
        const bool upright = TEX_ktx2_can_transcode_upright(state, 0);
        for (std::uint32_t level = 0; level < state.levels.size(); ++level) {
            const TEX_ktx2_level& entry = state.levels[level];
            // Levels that point into the file are touched in place; the others are transcoded into
            // a buffer of their own, but only up to 1 << 24 bytes, so a damaged size cannot ask
            // for a huge allocation.
            if (entry.data) {
                touch(entry.data, entry.size);
            } else if (entry.size <= (std::uint64_t(1) << 24)) {
                std::unique_ptr<std::uint8_t[]> decoded(new std::uint8_t[entry.size]);
                // A failed transcode does not make the copy fail; only TEX_read_ktx2's result
                // decides what this case returns.
                if (TEX_ktx2_transcode_level(state, level, {decoded.get(), static_cast<std::size_t>(entry.size)},
                                             upright))
                    touch(decoded.get(), entry.size);
            }
        }
        return true;
    }
    case reader::jpeg: {
        const TEX_pixel_buffer pixels = TEX_read_jpeg(mapping.map(), variant % 2 == 0, desc);
        if (!pixels)
            return false;
        // JPEG pixels are never padded, so the buffer holds exactly the rows the header gives.
        touch(pixels.get(), buffer_bytes(desc, false));
        return true;
    }
    }
    // Reached only for a value that is none of the enumerators.
    return false;
}

// Filler where byte i is i times step modulo 256; step 7 gives 0, 7, ..., 252 and then 3 at i =
// 37.
bytes counting(std::size_t size, int step)
{
    bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(i * static_cast<std::size_t>(step));
    return out;
}

// Builds every fixture anew on each call; both tests call it, and the per-reader test skips the
// fixtures of other readers.
std::vector<fixture> fixtures()
{
    std::vector<fixture> all;
    auto add_png = [&](const std::string& name, const png_spec& spec) {
        const bytes file = png_file(spec);
        all.push_back({name, reader::png, file, png_image_data_end(file)});
    };
    png_spec rgb = {13, 9, PNG_COLOR_TYPE_RGB, 8, false, counting(13 * 9 * 3, 7)};
    rgb.gamma = 1.0;
    rgb.texts = {{"Comment", "NORMAL_METALNESS"}};
    add_png("rgb with gamma and comment", rgb);
    add_png("interlaced rgba", {11, 10, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, counting(11 * 10 * 4, 3)});
    // A row of nine 2-bit pixels takes 3 bytes, hence 3 * 5; the 12 palette bytes are four RGB
    // entries, and tRNS gives alpha to the first two.
    png_spec palette = {9, 5, PNG_COLOR_TYPE_PALETTE, 2, false, counting(3 * 5, 37)};
    palette.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    palette.trns = bytes{0, 128};
    add_png("two-bit palette with tRNS", palette);
    add_png("16-bit grey", {6, 6, PNG_COLOR_TYPE_GRAY, 16, false, counting(6 * 6 * 2, 11)});
    // Seventeen 1-bit pixels round up to 3 bytes a row, 9 bytes for the 3 rows.
    add_png("one-bit grey alpha-less", {17, 3, PNG_COLOR_TYPE_GRAY, 1, false, counting(3 * 3, 91)});

    bmp_spec bmp = {5, 3, 24, 0, counting(5 * 3 * 3, 29)};
    all.push_back({"bottom-up bitmap", reader::bmp, bmp_file(bmp), 54});
    bmp.height = -3;
    all.push_back({"top-down bitmap", reader::bmp, bmp_file(bmp), 54});
    bmp.height = 3;
    // The 8-bit and compressed bitmaps keep the 24-bit pixel data, and the test expects neither to
    // read even whole.
    bmp.bits_per_pixel = 8;
    all.push_back({"8-bit bitmap", reader::bmp, bmp_file(bmp), 54});
    bmp.bits_per_pixel = 24;
    bmp.compression = 1;
    all.push_back({"compressed bitmap", reader::bmp, bmp_file(bmp), 54});

    dds_spec dxt1;
    dxt1.width = dxt1.height = 8;
    dds_with_mips(dxt1, 4);
    // An 8x8 DXT1 image is four 8-byte blocks at level 0 and one at each of the three smaller
    // levels: 7 blocks, 56 bytes.
    dxt1.data = counting(7 * 8, 5);
    all.push_back({"DXT1 chain", reader::dds, dds_file(dxt1), 128});
    dds_spec dxt5;
    dxt5.four_cc = "DXT5";
    dxt5.data = counting(16, 9);
    all.push_back({"DXT5", reader::dds, dds_file(dxt5), 128});
    dds_spec bgra;
    bgra.width = bgra.height = 2;
    bgra.pixel_flags = 0x41;
    bgra.data = counting(16, 3);
    all.push_back({"bgra8", reader::dds, dds_file(bgra), 128});

    auto add_ktx2 = [&](const std::string& name, const ktx2_spec& spec) {
        const bytes file = ktx2_file(spec);
        // Every cut copy of a KTX2 file must fail, so the bound is the whole file.
        all.push_back({name, reader::ktx2, file, file.size()});
    };
    ktx2_spec chain;
    chain.width = 8;
    chain.height = 4;
    chain.level_count = 4;
    // At 4 bytes a texel the levels are 8x4 = 128, 4x2 = 32, 2x1 = 8 and 1x1 = 4 bytes.
    chain.levels = {counting(128, 3), counting(32, 5), counting(8, 7), counting(4, 9)};
    chain.key_values = {{"KTXwriter", "tests"}, {"KTXorientation", "ru"}};
    add_ktx2("rgba8 chain", chain);
    ktx2_spec bc1;
    bc1.vk_format = 131;
    bc1.width = bc1.height = 8;
    bc1.level_count = 4;
    bc1.levels = {counting(32, 3), counting(8, 5), counting(8, 7), counting(8, 9)};
    add_ktx2("BC1 chain", bc1);
    ktx2_spec astc;
    astc.vk_format = 172;
    astc.width = astc.height = 12;
    astc.levels = {counting(64, 13)};
    astc.key_values = {{"KTXorientation", "rd"}};
    add_ktx2("ASTC 8x8", astc);
    // The encoder's own files, small and with odd sides: the damaged copies
    // go through the BasisLZ and Zstandard readers and the transcoder.
    for (const char* name : {"etc1s_13x7", "uastc_zstd_13x7"}) {
        const bytes file = read_bytes(basis_path(std::string(name) + ".ktx2"));
        all.push_back({name, reader::ktx2, file, file.size()});
    }
    ktx2_spec basis_lz;
    basis_lz.vk_format = 0;
    basis_lz.scheme = 1;
    basis_lz.global_data = counting(40, 3);
    basis_lz.levels = {counting(20, 5)};
    // This and the UASTC fixture below are expected not to read as whole files (see whole_reads in
    // the test).
    add_ktx2("BasisLZ", basis_lz);
    ktx2_spec uastc;
    uastc.vk_format = 0;
    uastc.scheme = 2;
    uastc.levels = {counting(16, 6)};
    add_ktx2("UASTC", uastc);

    const bytes colour_file = jpeg_file(24, 32, 3, {200, 40, 60}, {30, 90, 220});
    all.push_back({"colour JPEG", reader::jpeg, colour_file, jpeg_header_end(colour_file)});
    const bytes grey_file = jpeg_file(16, 16, 1, {180}, {60});
    all.push_back({"grey JPEG", reader::jpeg, grey_file, jpeg_header_end(grey_file)});
    return all;
}

class ReaderRobustness : public testing::TestWithParam<reader> {
protected:
    // Alerts of the bitmap reader and of the scanner are recorded, not shown.
    job_test::alert_recorder alerts;
};

TEST_P(ReaderRobustness, CutAndBitFlippedCopiesReadOrFail)
{
    // A fixed seed makes the flips repeatable; one generator serves all fixtures of the reader, so
    // each fixture's flips depend on the fixtures before it.
    std::mt19937 random(38);
    int fixtures_seen = 0;
    for (const fixture& f : fixtures()) {
        if (f.kind != GetParam())
            continue;
        ++fixtures_seen;
        // A bound of zero would leave no cut copy that has to fail, not even the empty one.
        ASSERT_GT(f.must_fail_below, 0u) << f.name;
        // Fixtures are told apart by name: "bit bitmap" matches only "8-bit bitmap", and
        // "compressed" only the compressed bitmap.
        const bool whole_reads = f.name.find("bit bitmap") == std::string::npos &&
                                 f.name.find("compressed") == std::string::npos && f.name != "BasisLZ" &&
                                 f.name != "UASTC";
        EXPECT_EQ(read_copy(f.kind, f.file, f.file.size(), 0), whole_reads) << f.name;

        int cut_reads = 0;
        for (std::size_t size = 0; size < f.file.size(); ++size) {
            // The length doubles as the variant, so the reader options change from one cut to the
            // next.
            const bool read = read_copy(f.kind, f.file, size, static_cast<int>(size));
            if (size < f.must_fail_below) {
                ASSERT_FALSE(read) << f.name << " cut to " << size << " of " << f.file.size();
            }
            // Reads at or above the bound are only counted and reported, not checked.
            cut_reads += read;
        }

        int flipped_reads = 0;
        for (int copy = 0; copy < 1000; ++copy) {
            bytes damaged = f.file;
            // One to three flips anywhere in the file; two flips of the same bit cancel, so a copy
            // can equal its fixture.
            const int flips = 1 + static_cast<int>(random() % 3);
            for (int i = 0; i < flips; ++i) {
                const std::size_t bit = random() % (damaged.size() * 8);
                damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            }
            flipped_reads += read_copy(f.kind, damaged, damaged.size(), copy);
        }
        // The counts are recorded with the test's results; no assertion rests on them.
        RecordProperty(f.name, std::to_string(cut_reads) + " cut and " + std::to_string(flipped_reads) +
                                   " flipped copies read");
    }
    // Every reader has at least two fixtures, so fewer means the filter by reader matched too
    // little.
    EXPECT_GE(fixtures_seen, 2);
}

// The names follow the enumerators' order, since the table is indexed by the enumerator's value.
std::string reader_name(const testing::TestParamInfo<reader>& info)
{
    static const char* const names[] = {"Png", "Bmp", "Dds", "Ktx2", "Jpeg"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderRobustness,
                         testing::Values(reader::png, reader::bmp, reader::dds, reader::ktx2, reader::jpeg),
                         reader_name);

TEST(ReaderRobustnessAcross, EachReaderRefusesTheOtherFormats)
{
    job_test::alert_recorder alerts;
    for (const fixture& f : fixtures())
        for (reader kind : {reader::png, reader::bmp, reader::dds, reader::ktx2, reader::jpeg})
            if (kind != f.kind) {
                // Variant 1 asks for unpadded rgba8 matched to the file from PNG and BMP, and for
                // the other option of DDS, KTX2 and JPEG.
                EXPECT_FALSE(read_copy(kind, f.file, f.file.size(), 1)) << f.name;
            }
}

} // namespace
} // namespace tex_test
