/*
 * Probes the device, files it into a bucket, logs a capability dump and warns the user when
 * hardware support falls short. check_hardware fixes the order: detection fills the fields, the
 * bucket comes from the device's queues, the dump prints both, and the support status selects one
 * of three alerts or none. The file-local helpers format dump entries and translated alert lines.
 */
#include "core/gfx/gfx_device_capabilities.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_support_address.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_translation.h"

#include <cstdio>

namespace {

constexpr const char* source_name = "core/gfx/gfx_device_capabilities";

// One dump entry: the label left-aligned in 20 columns, a colon, the value.
void add_entry(std::string& text, const char* label, const std::string& value, char end)
{
    char prefix[64];
    // Labels shorter than 20 characters are padded with spaces: "tess_avail" (10 characters) gets
    // 10 spaces, then ": ". Longer labels print whole, and snprintf truncates anything past 61
    // characters.
    std::snprintf(prefix, sizeof prefix, "%-20s: ", label);
    text += prefix;
    text += value;
    text += end;
}

// Flags end with a tab, so each group shares one line until the explicit newline; limits end with
// a newline each.
void add_flag(std::string& text, const char* label, bool value) { add_entry(text, label, value ? "1" : "0", '\t'); }

void add_limit(std::string& text, const char* label, long long value, const char* after = "")
{
    add_entry(text, label, std::to_string(value) + after, '\n');
}

std::string translated(const char* english) { return translate_text(english, ""); }

// A translated line with the address in place of "%1:address%".
std::string translated_with_address(const char* english, const std::string& address)
{
    std::string line;
    // substitute_params_1 writes into line, filling the %1:address% placeholder of the translated
    // text with the address.
    substitute_params_1(line, translated(english), address);
    return line;
}

} // namespace

const char* gfx_device_bucket_name(std::int32_t bucket)
{
    switch (bucket) {
    case gfx_bucket_apple_silicon: return "Apple Silicon";
    case gfx_bucket_vulkan: return "Vulkan";
    case gfx_bucket_vulkan_async_compute: return "Vulkan with async compute";
    default: return "unknown";
    }
}

void gfx_device_capabilities::compute_device_bucket(gfx_logical_device& device)
{
    // Only the two Vulkan buckets are chosen here, depending on whether the device reports an
    // async compute queue.
    device_bucket = device.get_async_compute_queue() ? gfx_bucket_vulkan_async_compute : gfx_bucket_vulkan;
}

void gfx_device_capabilities::dump_capabilities()
{
    std::string text = "\n";
    add_flag(text, "anisotropic_avail", anisotropic_avail);
    add_flag(text, "coarse_timer_avail", coarse_timer_avail);
    add_flag(text, "precise_timer_avail", precise_timer_avail);
    add_flag(text, "tess_avail", tess_avail);
    add_flag(text, "geom_avail", geom_avail);
    text += '\n';
    add_flag(text, "viewport_arr", viewport_arr);
    add_flag(text, "layer_arr", layer_arr);
    add_flag(text, "native_reverse_z", native_reverse_z);
    add_flag(text, "has_reverse_z", has_reverse_z);
    text += '\n';
    add_flag(text, "persistent map", persistent_map);
    add_flag(text, "msaa shader write", msaa_shader_write);
    add_flag(text, "shader float16", shader_float16);
    add_flag(text, "shader int16", shader_int16);
    text += '\n';
    add_flag(text, "rebar_avail", rebar_avail);
    add_flag(text, "alpha_to_one_avail", alpha_to_one_avail);
    add_flag(text, "msaa_storage_image_avail", msaa_storage_image_avail);
    text += '\n';
    add_flag(text, "sparse bindings", has_sparse_bindings);
    // The page size ends with a tab like the flags, so the newline after it closes that line.
    add_entry(text, "sparse page size", std::to_string(sparse_page_size), '\t');
    text += '\n';
    add_limit(text, "max iso filtering", static_cast<long long>(max_iso_filtering));
    add_limit(text, "max samples", max_samples);
    add_limit(text, "max texture size", max_texture_size, " (hardware limit)");
    add_limit(text, "max tex units", max_tex_units);
    text += '\n';
    text += "This video card is bucketed as: ";
    // The bucket is printed here, so check_hardware must compute it before dumping.
    text += gfx_device_bucket_name(device_bucket);
    text += '\n';
    // Logged as one info message and flushed at once.
    UTL_log_printf(UTL_log_info, "GFX", "%s", text.c_str());
    UTL_log_flush();
}

void gfx_device_capabilities::check_hardware(gfx_logical_device& device)
{
    detect_capabilities(device);
    compute_device_bucket(device);
    dump_capabilities();

    gfx_device_check_result status = get_support_status();
    // Fetched before the fine check, although only the alert branches use it.
    const std::string& status_text = status.get_text(true);
    if (status.level == gfx_check_fine)
        return;
    // Levels are compared as ordered values. The force-run level with --force_run on the command
    // line gets the warning that the program runs anyway; without the option it falls through to
    // the next branch.
    if (status.level == gfx_check_force_run && UTL_cmdline_has_option(UTL_cmdline, "--force_run")) {
        UTL_alert(status_text, translated("Your system does not meet Skyloom's hardware requirements."),
                  translated("You have used the force-run command inline option to run Skyloom anyway, but it may "
                             "crash."),
                  translated_with_address("Go to %1:address% for system requirements and tech support information.",
                                          FILE_web_site_address()),
                  1, source_name, 124);
    } else if (status.level >= gfx_check_force_run) {
        // Every level at or above force-run not handled above, such as force-run without the
        // option, gets driver advice.
        UTL_alert(status_text, translated("First, try updating or re-installing your graphics drivers."),
                  translated("If this does not help, check your graphics card specifications."),
                  translated_with_address("For tech support go to %1:address%", FILE_support_address()), 4,
                  source_name, 124);
    } else {
        // Levels between fine and force-run tell the user the program may still run, but unstably.
        UTL_alert(translated("Failed to properly initialize the graphics system!"), status_text,
                  translated("You can still run the simulator, but it might be unstable or have graphical issues."),
                  translated_with_address("See %1:address% for the minimum system requirements for running Skyloom.",
                                          FILE_web_site_address()),
                  1, source_name, 132);
    }
}
