#include "core/ui/wmgr_capture.h"

#include "core/TEX/TEX_png.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_path_guard.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/types/UTL_time.h"
#include "core/types/app_info.h"
#include "core/thread/UTL_continuation.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

std::atomic<int> pending_screenshots{0};

// Formats whose 4-byte pixels carry an 8-bit alpha in their fourth byte.
bool has_alpha_byte(gfx_render_surface_format format)
{
    using fmt = gfx_render_surface_format;
    return format == fmt::rgba8 || format == fmt::rgba8s || format == fmt::srgba8 || format == fmt::bgra8 ||
           format == fmt::sbgra8;
}

// Formats that the device stores as another one.
bool stored_as_other_format(gfx_render_surface_format format)
{
    using fmt = gfx_render_surface_format;
    return format == fmt::depth32f || format == fmt::depth24_stencil8 || format == fmt::depth32f_stencil8 ||
           format == fmt::bridge_rgba || format == fmt::bridge_srgba;
}

} // namespace

screenshot_handler::screenshot_handler(const std::string& path) : m_path(capture_prepare_path(path, ".png"))
{
    pending_screenshots.fetch_add(1);
}

// A screenshot finished before it took its frame (its window's captures
// ended early) writes nothing; the command waiting on it must still end.
screenshot_handler::~screenshot_handler() { release_pending(); }

void screenshot_handler::release_pending()
{
    if (m_pending.exchange(false))
        pending_screenshots.fetch_sub(1);
}

void screenshot_handler::take_image(const wmgr_captured_image& image, int, void*, UTL_continuation_group*)
{
    gfx_render_surface_format format = image.format;
    if (stored_as_other_format(format)) {
        if (gfx_logical_device* device = gfx_process_device())
            format = device->resolve_bridge_format(format);
    }
    const std::uint64_t pixel_count = std::uint64_t(image.width) * std::uint64_t(image.height);
    if (!image.pixels) {
        // The read-back had no host memory: there is no picture to write.
    } else if (has_alpha_byte(format)) {
        if (image.size >= pixel_count * 4) {
            // The read-back buffer goes back to the capture: the opaque copy is ours.
            std::vector<std::uint8_t> opaque(image.pixels, image.pixels + pixel_count * 4);
            for (std::uint64_t i = 0; i < pixel_count; ++i)
                opaque[i * 4 + 3] = 255;
            TEX_write_png(m_path, {format, image.width, image.height, 0, 0}, opaque.data(), false);
        }
    } else {
        TEX_write_png(m_path, {format, image.width, image.height, 0, 0}, image.pixels, false);
    }
    release_pending();
}

bool capture_screenshot_pending() { return pending_screenshots.load() > 0; }

// The folder lies under the application data folder, where nothing else need
// have made "Output/" yet: it is made with its parents, so that the one-level
// creation of capture_prepare_path is enough inside it.
std::string capture_folder()
{
    std::string folder = FILE_resolve_output_path(get_app_info().screenshots_folder);
    if (!FILE_is_directory(folder))
        FILE_make_dir_tree(folder);
    return folder;
}

std::optional<std::string> capture_command_path(const std::string& path)
{
    return FILE_safe_join(capture_folder(), path, "capture path");
}

std::string capture_make_file_path_at(const std::string& prefix, const std::string& extension, std::time_t now)
{
    const std::string time = UTL_local_time_file_text(now);
    std::string stem = get_app_info().screenshots_folder + prefix;
    if (stem.size() > 100)
        stem.resize(100);
    stem += " - " + time;
    capture_folder();
    for (int n = 0;; ++n) {
        // Appended piecewise: GCC 12 at -O3 misreads `" " + std::to_string(n)`
        // inside the concatenation as an overlapping copy (-Werror=restrict).
        std::string name = stem;
        if (n > 0)
            name.append(" ").append(std::to_string(n));
        std::string path = FILE_resolve_output_path(name + extension);
        if (!FILE_file_exists(path))
            return capture_prepare_path(path, extension);
    }
}

std::string capture_make_file_path(const std::string& prefix, const std::string& extension)
{
    return capture_make_file_path_at(prefix, extension, std::time(nullptr));
}

std::string capture_prepare_path(const std::string& path, const std::string& extension)
{
    std::string prepared = path;
    if (!prepared.ends_with(extension))
        prepared += extension;
    const std::string folder = path_folder_part(prepared);
    if (!folder.empty() && folder != "./" && !FILE_is_directory(folder))
        FILE_make_dir(folder);
    return prepared;
}

bool capture_take_screenshot(const std::string& path, skyloom_window* window)
{
    std::optional<std::string> inside = capture_command_path(path);
    skyloom_window* target = window ? window : wmgr_main_window();
    if (!inside || !target)
        return false;
    return target->add_capture(std::make_unique<screenshot_handler>(*inside), 0, 0, 1);
}

void wmgr_finish_captures()
{
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    for (int index = 0; index < wmgr_window_count(); ++index)
        wmgr_window_at(index)->finish_captures(group.get());
    UTL_drain_until_group_done_and_release(std::move(group));
}
