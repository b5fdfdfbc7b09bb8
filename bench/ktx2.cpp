// Transcoding basis-universal KTX2 files of 2048 x 2048 with their mip chains
// (12 levels, 5.59 megapixels): ETC1S to BC3 and to ASTC 4x4, UASTC to BC3
// and to ASTC 4x4, every level from a new transcoder (as a load does);
// "Mpixel/s" counts the texels of all levels.
//
// The files are made when the program starts, by the Basis Universal encoder
// `basisu` (the SKYLOOM_BASISU environment variable names it, else it is
// looked for on PATH; README, Benchmarks, says how to get it) from a
// generated picture, in a temporary folder removed at the end. Without the
// encoder every benchmark is skipped with that message.
//
// For comparison the same run times `basisu -unpack` of the same files to
// the same formats (-format_only, single-threaded, no KTX output): that is
// the encoder tool's whole run, reading the file, transcoding every level
// and writing a PNG of each, so it is an upper bound of its transcoder's
// time.
#include "core/TEX/TEX_ktx2_transcoder.h"
#include "support/golden_image.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int side = 2048;

// A picture with smooth and detailed parts: a gradient under a disc, a band
// of fine stripes and a square of noise, with some translucency.
rgba_image picture()
{
    rgba_image image(side, side);
    std::uint32_t noise = 2048;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint8_t* p = image.at(x, y);
            const double dx = x - side / 2.0, dy = y - side / 2.0;
            p[0] = static_cast<std::uint8_t>(255 * x / side);
            p[1] = static_cast<std::uint8_t>(255 * y / side);
            p[2] = static_cast<std::uint8_t>(128 + 127 * std::sin(x / 37.0));
            p[3] = static_cast<std::uint8_t>(y < side / 8 ? 128 + y % 128 : 255);
            if (dx * dx + dy * dy < side * side / 16.0) {
                p[0] = 40, p[1] = 200, p[2] = 60;
            } else if (y > side * 3 / 4 && x < side / 4) {
                noise = noise * 1664525u + 1013904223u;
                p[0] = static_cast<std::uint8_t>(noise >> 24), p[1] = static_cast<std::uint8_t>(noise >> 16);
            } else if (y > side * 3 / 4) {
                p[2] = (x / 3) % 2 ? 255 : 0;
            }
        }
    return image;
}

std::string find_basisu()
{
    if (const char* named = std::getenv("SKYLOOM_BASISU"))
        return named;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / "basisu";
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// A word of a shell command, in single quotes.
std::string shell_word(const std::string& text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool run(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

// The encoder's files, made once.
struct made_files {
    std::string basisu, error;
    fs::path folder;
    fs::path etc1s, uastc;
    std::vector<std::uint8_t> etc1s_bytes, uastc_bytes;

    made_files()
    {
        basisu = find_basisu();
        if (basisu.empty()) {
            error = "basisu not found: set SKYLOOM_BASISU or put it on PATH (README, Benchmarks)";
            return;
        }
        folder = fs::temp_directory_path() / ("skyloom_bench_ktx2_" + std::to_string(getpid()));
        fs::create_directories(folder);
        const fs::path source = folder / "picture.png";
        etc1s = folder / "etc1s.ktx2";
        uastc = folder / "uastc.ktx2";
        const std::string encode = shell_word(basisu) + " -ktx2 -mipmap -file " + shell_word(source);
        if (!png_write_rgba(source, picture()) || !run(encode + " -output_file " + shell_word(etc1s)) ||
            !run(encode + " -uastc -uastc_level 1 -output_file " + shell_word(uastc))) {
            error = "basisu could not make the files";
            return;
        }
        auto read = [](const fs::path& path) {
            std::ifstream in(path, std::ios::binary);
            return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        etc1s_bytes = read(etc1s);
        uastc_bytes = read(uastc);
    }
    ~made_files()
    {
        if (!folder.empty()) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
};

made_files& files()
{
    static made_files made;
    return made;
}

double chain_pixels()
{
    double pixels = 0;
    for (int s = side; s >= 1; s /= 2)
        pixels += double(s) * s;
    return pixels;
}

void transcode(benchmark::State& state, bool etc1s, TEX_transcode_target target)
{
    made_files& made = files();
    if (!made.error.empty()) {
        state.SkipWithError(made.error.c_str());
        return;
    }
    const std::vector<std::uint8_t>& file = etc1s ? made.etc1s_bytes : made.uastc_bytes;
    std::vector<std::uint8_t> level(std::size_t(side) * side * 4);
    for (auto _ : state) {
        TEX_ktx2_transcoder transcoder;
        if (!transcoder.init(file) || !transcoder.start_transcoding()) {
            state.SkipWithError("the transcoder refused the file");
            return;
        }
        for (std::uint32_t i = 0; i < transcoder.level_count(); ++i) {
            const std::span<std::uint8_t> out(level.data(), transcoder.level_size(i, target));
            if (!transcoder.transcode_level(i, target, out)) {
                state.SkipWithError("a level did not transcode");
                return;
            }
        }
        benchmark::DoNotOptimize(level.data());
    }
    state.counters["Mpixel/s"] =
            benchmark::Counter(chain_pixels() * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// basisu's format numbers for -format_only: BC3 RGBA 3, ASTC 4x4 RGBA 10.
void basisu_unpack(benchmark::State& state, bool etc1s, int format)
{
    made_files& made = files();
    if (!made.error.empty()) {
        state.SkipWithError(made.error.c_str());
        return;
    }
    const fs::path out = made.folder / "unpacked";
    const std::string command = "cd " + shell_word(out) + " && " + shell_word(made.basisu) +
                                " -unpack -no_multithreading -no_ktx -format_only " + std::to_string(format) +
                                " -file " + shell_word(etc1s ? made.etc1s : made.uastc);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
        if (!run(command)) {
            state.SkipWithError("basisu -unpack failed");
            return;
        }
    }
    state.counters["Mpixel/s"] =
            benchmark::Counter(chain_pixels() * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_ktx2_etc1s_to_bc3(benchmark::State& state) { transcode(state, true, TEX_transcode_target::bc3); }
void BM_ktx2_etc1s_to_astc(benchmark::State& state) { transcode(state, true, TEX_transcode_target::astc_4x4); }
void BM_ktx2_uastc_to_bc3(benchmark::State& state) { transcode(state, false, TEX_transcode_target::bc3); }
void BM_ktx2_uastc_to_astc(benchmark::State& state) { transcode(state, false, TEX_transcode_target::astc_4x4); }
void BM_basisu_unpack_etc1s_to_bc3(benchmark::State& state) { basisu_unpack(state, true, 3); }
void BM_basisu_unpack_etc1s_to_astc(benchmark::State& state) { basisu_unpack(state, true, 10); }
void BM_basisu_unpack_uastc_to_bc3(benchmark::State& state) { basisu_unpack(state, false, 3); }
void BM_basisu_unpack_uastc_to_astc(benchmark::State& state) { basisu_unpack(state, false, 10); }

BENCHMARK(BM_ktx2_etc1s_to_bc3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ktx2_etc1s_to_astc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ktx2_uastc_to_bc3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ktx2_uastc_to_astc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_basisu_unpack_etc1s_to_bc3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_basisu_unpack_etc1s_to_astc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_basisu_unpack_uastc_to_bc3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_basisu_unpack_uastc_to_astc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
