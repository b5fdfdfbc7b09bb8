/*
 * Parses the program's command line into a map from option names to values and answers questions
 * about it. Tokenizing splits on blanks into a name and an optional value after '=', with double
 * quotes allowed around a whole token or around a value; later duplicates overwrite earlier ones.
 * After tokenizing, a set of early options (command listing, version queries, the frame-rate test
 * precondition and help) print their text to standard output and end the process at once.
 * Named-command lists and completions come from two hooks that other code fills in.
 */
#include "core/utils/UTL_cmdline.h"

#include "core/platform/platform_exit.h"
#include "core/types/app_info.h"

#include <algorithm>
#include <cstdio>

// The process-wide options, filled by UTL_cmdline_parse and read through the functions below.
UTL_cmdline_options UTL_cmdline;

namespace {

// The C locale's white space; bytes of 0x80 and above never count.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}


bool has_any(const UTL_cmdline_options& options, std::initializer_list<const char*> names)
{
    // True when at least one of the names is present, whatever its value.
    return std::any_of(names.begin(), names.end(),
                       [&](const char* name) { return UTL_cmdline_has_option(options, name); });
}

bool automation_options_present(const UTL_cmdline_options& options)
{
    // Any of these options marks the run as automated; the option's value does not matter.
    return has_any(options, {"--fps_test", "--qa_script", "--script", "--ui_script", "--make_previews"});
}

std::string listed_commands(const std::string& value)
{
    std::string out;
    char line[512];
    // For "all", every named command is listed with its name padded to 50 columns, followed by its
    // description. Any other value lists the sorted completions of that text, one per line.
    if (value == "all") {
        for (const UTL_cmdline_named_command& command : UTL_cmdline_named_commands()) {
            const std::string& name = command.name;
            const std::string& description = command.description;
            int n = std::snprintf(line, sizeof line, "%-50s %s\n", name.c_str(), description.c_str());
            // snprintf returns the full length even when it truncates, so a line of 512 bytes or
            // more is rebuilt by string concatenation with the same padding. Example: a
            // 60-character name gets no padding, only one space.
            if (n >= static_cast<int>(sizeof line))
                out += name + std::string(name.size() < 50 ? 50 - name.size() : 0, ' ') + " " + description + "\n";
            else if (n > 0)
                out.append(line, static_cast<std::size_t>(n));
        }
        return out;
    }
    std::vector<std::string> completions = UTL_cmdline_complete_command(value);
    std::sort(completions.begin(), completions.end());
    for (const std::string& name : completions)
        out += name + "\n";
    return out;
}

// Printed by --help, in this order, joined with blank lines.
const char* const help_blocks[] = {
    "Usage: Skyloom [options...]",
    "Skyloom can take a number of command-line flags, in the form of --flag or\n--flag=value.  OpenGL options are "
    "available for all Skyloom-related\napplications; the frame-rate test is only for Skyloom itself.  Here is a list "
    "of current flags:",
    "--help\n-h\n\tPrints this message listing all command-line options, then quits.",
    "--no_sound\n\tRuns without initializing sound - can help identify a problem with sound hardware.",
    "--no_joysticks\n\tRuns without initializing joysticks, yokes, pedals, or other USB hardware.",
    "--missing_strings\n\tCauses Skyloom to output to the log file any string that it cannot find a localization\n\tto "
    "the current language for.  Since the sim runs natively in English, this option does\n\tnothing unless you change "
    "languages.",
    "--lang=<lang code>\n\tRuns the sim in a specific language (if available).\n\tBypasses the regular system-language "
    "detection.",
    "--disable_networking\n\tPrevents Skyloom from sending or receiving data over the network, regardless of\n\tyour "
    "in-sim preferences.",
    "--allow_rosetta\n\tNormally Skyloom will not run under Rosetta PPC emulation.  Pass this flag to allow\n\tppc "
    "execution on an x86 machine.  NOTE: running under Rosetta is storngly discouraged\n\tfor performance reasons; this "
    "option is only provided so that plugin developers can\n\ttest PPC plugins on an x86 Macintosh.",
    "OPTIONS TO AUTO-CONFIGURE SKYLOOM",
    "--pref:<key>=<value>\n\tThis command line option can be used more than one time, and sets an individual "
    "preference\n\tto the overloaded value specified on the command line.",
    "--dref:<ref>=<value>\n\tThis command line option sets a dataref to a value at startup.  Note: because this command "
    "line\n\truns early in the sim's life-cycle, it is only appropriate for datarefs created by the sim.",
    "OPTIONS TO DISABLE HARDWARE ACCELERATION\nNormally Skyloom uses all available hardware capabilities to maximize "
    "framerate.\nThese options force Skyloom not to use some aspects of hardware acceleration.\nThis hurts framerate, "
    "but can sometimes allow you to work around driver bugs.",
    "--no_vbos\n\tThis disables the use of vertex buffer objects, as defined by\n\tGL_ARB_vertex_buffer_object.  VBOs "
    "are used to accelerate all aspects of Skyloom\n\tdrawing.",
    "--no_fbos\n\tDisable the use of framebuffer obects, even if the hardware supports them.",
    "--no_pbos\n\tDisable the use of pixelbuffer obects, even if the hardware supports them.",
    "--no_sprites\n\tThis disables the use of point sprites, as defined by GL_ARB_point_sprite.\n\tPoint sprites are "
    "used to accelerate runway lights, among other things.",
    "--no_pixel_counters\n\tThis disables pixel counters, as defined by GL_ARB_occlusion_query.  Pixel\n\tcounters are "
    "used to calculate sun glare, among other things.",
    "--no_aniso_filtering\n\tThis disables anisotropic filtering of textures, as defined by\n\t"
    "GL_EXT_texture_filter_anisotropic.  Anisotropic filtering is used to make\n\trunways look better.",
    "--no_hw_mipmap\n\tThis disables hardware accelerated mipmap-creation, as defined by\n\tGL_SGIS_generate_mipmap.  "
    "Skyloom will still use mipmapping, but it will\n\tcreate the mipmap images on the CPU instead of the GPU.",
    "--no_fshaders\n\tDisable the use of fragment shaders, even on hardware that reports having them.",
    "--no_vshaders\n\tDisable the use of vertex shaders, even on hardware that reports having them.",
    "--no_glsl\n\tDisable the use of GLSL, even on hardware theat supports it.",
    "--limited_glsl\n\tForce shaders to act as if the graphics hardware has the most limited GLSL, e.g. R300 or NV25.",
    "--unlimited_glsl\n\tOverride the detection of first-gen graphics hw to run advanced shaders on old "
    "machines.\n\tWARNING: this may cause Skyloom to crash if it exceeds the maximum fragment program length.",
    "--no_threaded_ogl\n\tDisable the use of OpenGL via multiple threads.",
    "OPTIONS TO ENABLE INCOMPATIBLE HARDWARE ACCELERATION\nSkyloom will in a few cases intentionally disable hardware "
    "acceleration\nto work around known driver compatibility bugs.  You can force Skyloom\nto use the feature anyway "
    "(if the card supports it) with these options,\nbut they may cause the sim to crash.",
    "--use_vbos\n\tForces the use of VBOs, even on drivers where we at one point found\n\tthem to be unstable.",
    "--use_sprites\n\tForces the use of point sprites, even on drivers where they cause bugs.",
    "--use_fshaders\n\tForce the use of fragment shaders, even if they would not normally be used.",
    "--use_vshaders\n\tForce the use of vertex shaders, even if they would not be used.",
    "--use_glsl\n\tForce the use of GLSL even on cards where we would avoid it due to driver compatibility problems.",
    "--use_fbos\n\tForce the use of FBOs even on hardware where it would not be used due to compatibility problems.",
    "--force_run\n\tSkyloom will not run on a machine that does not appear to have some\n\tminimum requirements, like at "
    "least two texture units.  This will allow\n\tSkyloom to run no matter what the hardware looks like.  Please note "
    "that\n\tmost of the time if Skyloom out-right refuses to run, it will probably\n\tcrash later if --force_run is "
    "used.",
    "--fake_vr\n\tNormally, Skyloom will not allow enabling VR unless your computer has\n\ta VR headset attached, plus "
    "the proper driver support. In \"fake VR\" mode,\n\tthough, you can enable VR from the settings and see on your "
    "normal, 2-D monitor\n\twhat would be drawn on a VR headset.",
    "WINDOWING OPTIONS",
    "--full=<width>x<height>\n\tLaunches the simulator in full-screen mode, with your monitor\n\tresolution set to the "
    "specified width & height. (Requires hardware support).",
    "--window=<width>x<height>\n\tLaunches the simulator in a window with the specified width & height.",
    "OPTIONS FOR IMPROVING REPRODUCIBILITY",
    "--weather_seed=<number>\n\tSeeds the random number generator used in the weather system.\n\tUse this to get "
    "reproducible weather across runs of the simulator.",
    "--time_seed=<number>\n\tSeeds the random number generator used in non-weather systems.\n\tUse this to make the "
    "simulator more deterministic across runs.",
    "--safe_mode=[GFX|PLG|SCN|ART|UI]\n\tRuns Skyloom in a safe mode that disables certain features that may be\n\t"
    "causing crashes.  Pass one or more of the following options to use safe mode in\n\tthe corresponding subsystems: "
    "GFX (graphics), PLG (plugins), SCN (scenery),\n\tART (art controls), UI (user interface).\n\tOptions should be "
    "separated by a comma (,). If no options are given,\n\tall safe mode options are enabled.",
    "FRAMERATE TEST",
    "--fps_test=n\n\tThis runs Skyloom in frame-rate test mode.  The number indicates a framerate\n\ttest number, which "
    "is 3 digits indicating a combination of camera angle,\n\tscenery complexity, and weather settings.  Skyloom will "
    "run for 90 seconds\n\tand quit, outputting 3 framerates to the Log.txt file for panel view,\n\tno-panel view, and "
    "paused no-panel view.  This can be used to get repeatable\n\tperformance measurements without changing "
    "preferences.  (The preferences\n\tfile is ignored when the framerate test is in effect).\n\tSee "
    "https://www.skyloom.example/support/framerate-test for the list of test numbers.",
    "--verbose\n\tCauses the summary printed at the end of the FPS test to include detailed\n\ttiming information for "
    "every frame, rather than just the average frame rate\n\tsummary.",
    "--require_fps=n\n\tWhen used after --fps_test this puts Skyloom into a pass-fail mode.  The\n\tsim will run only "
    "one 30 second test with the flight model paused.  The\n\tsim will then exit with 0 if the measured fps is higher "
    "than N or 1\n\tif the fps is lower.  This can be used to create a shell script that will\n\tautomatically detect "
    "whether Skyloom performance is as expected.",
    "--qa_script=<file>\n\tThis will use the specified text file to run some time-based commands to\n\tmonitor "
    "Skyloom's performance.  See the wiki for more info.",
};
// Compilation fails if the number of blocks changes from 47.
static_assert(std::size(help_blocks) == 47);

} // namespace

UTL_hook<std::vector<UTL_cmdline_named_command>()> UTL_cmdline_named_commands{"UTL_cmdline_named_commands",
                                                                              UTL_hook_default::nothing};
UTL_hook<std::vector<std::string>(const std::string&)> UTL_cmdline_complete_command{"UTL_cmdline_complete_command",
                                                                                    UTL_hook_default::nothing};

const std::string& UTL_cmdline_help_text()
{
    // Built once, on first use. Initialization of a function-local static is thread-safe in C++,
    // and later calls return the same string.
    static const std::string text = [] {
        std::string joined;
        for (const char* block : help_blocks) {
            if (!joined.empty())
                joined += "\n\n";
            joined += block;
        }
        joined += "\n";
        return joined;
    }();
    return text;
}

void UTL_cmdline_parse(UTL_cmdline_options& options, const char* command_line)
{
    // Tokenizing comes first because the early options are looked up in the filled map. When one
    // of them is present, the process exits inside the second call.
    UTL_cmdline_tokenize(options, command_line);
    UTL_cmdline_early_options(options);
}

std::vector<UTL_cmdline_token> UTL_cmdline_tokens(const char* command_line)
{
    std::vector<UTL_cmdline_token> tokens;
    // A null command line is treated as empty and gives no tokens.
    const char* text = command_line ? command_line : "";
    const char* p = text;
    while (*p) {
        while (is_blank(*p))
            ++p;
        if (!*p)
            break;
        UTL_cmdline_token token;
        // begin and end are byte offsets into the command line, with end just past the value or
        // its closing quote.
        token.begin = static_cast<std::size_t>(p - text);
        // A token opening with a double quote has the quote left out of its name. If the token has
        // an '=', its value runs to the next double quote even without a quote after the '='.
        const bool quoted = *p == '"';
        const char* name_begin = quoted ? p + 1 : p;
        // The scan starts at the token's first byte, so an opening quote is passed over.
        const char* scan = p;
        // The name stops at a blank or at the first '='. So in --pref:key=value the name is
        // --pref:key and the value is value.
        while (*scan && !is_blank(*scan) && *scan != '=')
            ++scan;
        // A token starting with '=' has an empty name, and tokenize below skips it.
        if (scan > name_begin)
            token.name.assign(name_begin, scan);
        p = scan;
        if (*p == '=') {
            ++p;
            // Example: --lang="en us" gives the name --lang and the value en us; the quotes are
            // dropped and the blank stays in the value. An unclosed quote runs the value to the
            // end of the line.
            if (*p == '"' || quoted) {
                if (*p == '"')
                    ++p;
                const char* value_begin = p;
                while (*p && *p != '"')
                    ++p;
                token.value.assign(value_begin, p);
                if (*p == '"')
                    ++p;
            } else {
                const char* value_begin = p;
                // An unquoted value ends at the next blank and may contain '='.
                while (*p && !is_blank(*p))
                    ++p;
                token.value.assign(value_begin, p);
            }
        }
        token.end = static_cast<std::size_t>(p - text);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

void UTL_cmdline_tokenize(UTL_cmdline_options& options, const char* command_line)
{
    // Later duplicates overwrite earlier ones. An option without '=' is stored with an empty
    // value, so has_option still finds it.
    for (UTL_cmdline_token& token : UTL_cmdline_tokens(command_line))
        if (!token.name.empty())
            options.options[token.name] = std::move(token.value);
}

std::optional<std::string> UTL_cmdline_early_option_text(const UTL_cmdline_options& options)
{
    // Checked in this order, and only the first option present answers. Example: --version
    // together with --help prints only the version.
    if (UTL_cmdline_has_option(options, "--cmnds"))
        return listed_commands(UTL_cmdline_get_value(options, "--cmnds"));
    if (UTL_cmdline_has_option(options, "--version"))
        return std::string(app_installer_name) + "\n";
    if (UTL_cmdline_has_option(options, "--version_semantic"))
        return std::string(app_installer_version) + "\n";
    if (UTL_cmdline_has_option(options, "--version_numeric"))
        return std::to_string(app_installer_version_numeric) + "\n";
    if (UTL_cmdline_has_option(options, "--version_sha"))
        return get_app_info().commit_id + "\n";
    // --fps_test without --load_smo prints an explanation instead of running.
    if (UTL_cmdline_has_option(options, "--fps_test") && !UTL_cmdline_has_option(options, "--load_smo"))
        return std::string("FRAMERATE TEST\nA stationary framerate test is not meaningful. Therefore, an fps test "
                           "must\nbe done while using a replay file.\nSpecify a replay the --load_smo=X option, where X "
                           "is usually a file in\nOutput/replays/ or Output/movies/\n");
    if (UTL_cmdline_has_option(options, "-h") || UTL_cmdline_has_option(options, "--help"))
        return UTL_cmdline_help_text();
    return std::nullopt;
}

void UTL_cmdline_early_options(UTL_cmdline_options& options)
{
    std::optional<std::string> text = UTL_cmdline_early_option_text(options);
    if (!text)
        return;
    // Writes the raw bytes to stdout, then exits with status 0 without returning.
    std::fwrite(text->data(), 1, text->size(), stdout);
    platform::immediate_exit(0);
}

bool UTL_cmdline_has_option(const UTL_cmdline_options& options, const char* name)
{
    // A null name is reported as absent rather than being looked up.
    return name && options.options.find(name) != options.options.end();
}

std::string UTL_cmdline_get_value(const UTL_cmdline_options& options, const char* name)
{
    if (!name)
        return {};
    auto it = options.options.find(name);
    // An absent option and an option given without a value both give an empty string; has_option
    // tells them apart.
    return it == options.options.end() ? std::string() : it->second;
}

void UTL_cmdline_copy_options(const UTL_cmdline_options& options, std::map<std::string, std::string>& target)
{
    // Replaces the target's whole contents with a copy of the options map.
    target = options.options;
}

bool UTL_is_automation_run(const UTL_cmdline_options& options)
{
    // Passing --prefs keeps automation options from counting as an automation run.
    return automation_options_present(options) && !UTL_cmdline_has_option(options, "--prefs");
}

bool UTL_automation_query(const UTL_cmdline_options& options, int kind)
{
    switch (kind) {
    case 2:
        // For kind 2, --no_callout forces true, and --ui_script or --script forces false, before
        // the general check. Example: --fps_test alone gives true, while --script alone gives
        // false even though it is an automation option.
        if (UTL_cmdline_has_option(options, "--no_callout"))
            return true;
        if (UTL_cmdline_has_option(options, "--ui_script") || UTL_cmdline_has_option(options, "--script"))
            return false;
        break;
    case 9:
    case 11:
        // For kinds 9 and 11, only --ui_script forces false.
        if (UTL_cmdline_has_option(options, "--ui_script"))
            return false;
        break;
    default:
        break;
    }
    // Every other case, including unlisted kinds, comes down to whether any automation option is
    // present. Unlike UTL_is_automation_run, this check ignores --prefs.
    return automation_options_present(options);
}
