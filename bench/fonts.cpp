// Fonts over the embedded font files, on the CPU: glyphs rasterised into
// the atlas per second (Latin, Cyrillic and CJK, in the body font and the
// outlined 42-point font), characters per second of measuring, wrap
// counting and run queueing once the glyphs are cached, and the atlas bytes
// of the text styles' fonts after every character of the eleven languages
// (counter "atlas_bytes").
#include "core/GUI/gui_text_style.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/files/GUI_RES.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_string.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const roboto = "RESOURCE:Roboto-Regular.ttf";
const char* const cjk = "RESOURCE:NotoSansCJK-SC-Regular.otf";

std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t last)
{
    std::vector<std::uint32_t> out;
    for (std::uint32_t c = first; c <= last; ++c)
        out.push_back(c);
    return out;
}

const std::vector<std::uint32_t>& script(int which)
{
    static const std::vector<std::uint32_t> latin = [] {
        std::vector<std::uint32_t> all = range(0x21, 0x7E);
        for (std::uint32_t c : range(0xC0, 0xFF))
            all.push_back(c);
        return all;
    }();
    static const std::vector<std::uint32_t> cyrillic = range(0x410, 0x44F);
    static const std::vector<std::uint32_t> han = range(0x4E00, 0x4E00 + 299);
    return which == 0 ? latin : which == 1 ? cyrillic : han;
}

// Rasterising: a font loaded with nothing rendered ahead (mode 3), then
// every code point of the script; the loads are not timed.
void rasterise(benchmark::State& state)
{
    const std::vector<std::uint32_t>& code_points = script(static_cast<int>(state.range(0)));
    const bool outlined = state.range(1) == 2;
    for (auto _ : state) {
        state.PauseTiming();
        OGL_font font(3);
        if (outlined)
            font.load(roboto, 1, 0.01f, 0.0f, 42.0f, 1.0f);
        else
            font.load(roboto, 0, 0.0f, 0.0f, 14.0f, 1.0f);
        font.add_fallback_face(cjk, outlined ? 42.0f : 14.0f);
        state.ResumeTiming();
        for (std::uint32_t c : code_points)
            benchmark::DoNotOptimize(font.get_glyph(c));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(code_points.size()));
}
// Arguments: script (0 Latin, 1 Cyrillic, 2 CJK), GUI font (5 body, 2 outlined).
BENCHMARK(rasterise)->ArgNames({"script", "font"})->ArgsProduct({{0, 1, 2}, {5, 2}})->Unit(benchmark::kMillisecond);

// A paragraph mixing the scripts, its glyphs cached before timing.
const std::string& paragraph()
{
    static const std::string text =
            "Skyloom 12 is installing the scenery of Europe into C:/Program Files/Skyloom 12/Custom Scenery. "
            "Установка займёт несколько минут. 安装程序正在下载文件，请稍候。 "
            "Déjà vu: the installer resumes where it stopped when the connection drops. ";
    return text;
}

OGL_font& body_font()
{
    static OGL_font* font = [] {
        auto* made = new OGL_font(2);
        made->load(roboto, 0, 0.0f, 0.0f, 14.0f, 1.0f);
        made->add_fallback_face(cjk, 14.0f);
        made->measure_string(paragraph());
        return made;
    }();
    return *font;
}

void measuring(benchmark::State& state)
{
    OGL_font& font = body_font();
    const std::string& text = paragraph();
    for (auto _ : state)
        benchmark::DoNotOptimize(font.measure_string(text));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(measuring);

void wrap_counting(benchmark::State& state)
{
    OGL_font& font = body_font();
    const std::string& text = paragraph();
    for (auto _ : state)
        benchmark::DoNotOptimize(font.count_wrapped_lines(text.data(), text.data() + text.size(), 180.0f));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(wrap_counting);

// Queuing the paragraph as runs of the 2D context (what widgets do each
// frame); a fresh context, made untimed, takes every 64 runs.
void run_queueing(benchmark::State& state)
{
    OGL_font& font = body_font();
    const std::string& text = paragraph();
    auto context = std::make_unique<OGL_draw_context>();
    int queued = 0;
    for (auto _ : state) {
        context->draw_string(1, &font, 51, 22, 10.0f, 10.0f, text, 0.0f, 9999.0f, 0, 1.0f);
        if (++queued == 64) {
            state.PauseTiming();
            context = std::make_unique<OGL_draw_context>();
            queued = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(run_queueing);

// Every character of the translations and the languages' names.
std::set<std::uint32_t> eleven_languages()
{
    std::set<std::uint32_t> all;
    auto add = [&](const char* p, const char* end) {
        const std::string_view text(p, static_cast<std::size_t>(end - p));
        for (std::size_t at = 0; at < text.size();)
            all.insert(utf8_next_code_point(text, at));
    };
    for (int i = 0; i < lang_count; ++i) {
        const char* name = lang_info_row(i).menu_name;
        add(name, name + std::strlen(name));
        if (!lang_info_row(i).translation_resource)
            continue;
        std::string resource = lang_info_row(i).translation_resource;
        GUI_RES_strip_prefix(resource);
        int size = 0;
        if (const unsigned char* bytes = GUI_RES_find(resource, &size))
            add(reinterpret_cast<const char*>(bytes), reinterpret_cast<const char*>(bytes) + size);
    }
    return all;
}

// The fonts the text styles name (GUI fonts 0-16; font 16, a file beside
// the program, is its embedded twin here) after every character.
void atlas_after_eleven_languages(benchmark::State& state)
{
    const std::set<std::uint32_t> code_points = eleven_languages();
    std::set<int> style_fonts;
    for (int style = 0; style < gui_text_style_count; ++style) {
        gui_text_style record;
        style_fonts.insert(gui_get_text_style(style, record).font);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (int index : style_fonts) {
            OGL_font twin(2);
            OGL_font* font = &twin;
            if (index == 16) {
                twin.load("RESOURCE:Roboto-Bold.ttf", 0, 0.0f, 0.0f, 16.0f, 1.0f);
                twin.add_fallback_face(cjk, 16.0f);
            } else {
                font = gui_get_font(index);
            }
            for (std::uint32_t c : code_points)
                font->get_glyph(c);
            bytes += font->atlas_bytes();
        }
    }
    state.counters["atlas_bytes"] = static_cast<double>(bytes);
    state.counters["fonts"] = static_cast<double>(style_fonts.size());
    state.counters["code_points"] = static_cast<double>(code_points.size());
}
BENCHMARK(atlas_after_eleven_languages)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
