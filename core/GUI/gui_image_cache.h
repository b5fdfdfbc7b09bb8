#pragma once
// The image cache: from an image name ("button_minor.png") to a texture of
// the texture manager with its size in GUI units. A name resolves once per
// run to an embedded resource (the variant for the UI scale, or the plain
// one) or a file on disk; the push-button sheets are padded by 7 pixels per
// cell and given a soft drop shadow when their entry is made. A name that
// cannot be found is logged ("Missing resource: %s") and, by the caller's
// report level, raised as an alert. Every lookup stamps its entry with the
// GUI frame counter; gui_frame_update releases the entries that were not
// looked up in the frame (gui_evict_unused_images).
// Main thread only (the texture object's size is read under its lock: its
// loading may finish on another thread).
#include <cstdint>
#include <string>

class TEX_obj;

struct gui_image_entry {
    TEX_obj* texture = nullptr; // one reference of the texture manager's; null for an unreadable padded sheet
    float scale = 1.0f;         // pixels per GUI unit
    int pixel_width = 0;        // the whole sheet as read, without padding
    int pixel_height = 0;
    int cells_across = 1;
    int cells_down = 1;
    int cell_padding = 0; // 7 for padded sheets
    std::uint8_t last_use = 0;
};

// Report levels of gui_get_image: 0 logs and alerts (level 4) on every
// request for a missing name, 1 logs and alerts (level 3) once, 2 or more
// only log once.
enum : int { gui_report_always = 0, gui_report_once = 1, gui_report_log_only = 2 };

// The entry for the name (made on first use), or null when the name is
// missing. The entry stays valid until the next gui_evict_unused_images that
// finds it unused. Load type 1 and 2 select the texture flags 0x221EC02 and
// 0x221EA02, anything else 0x221E802.
gui_image_entry* gui_get_image(const std::string& name, int cells_across, int cells_down, int report_level,
                               int load_type);
// The GUI size of the whole sheet (pixel size / scale, truncated), 0 when missing.
int gui_get_image_width(const std::string& name, int cells_across, int cells_down, int report_level);
int gui_get_image_height(const std::string& name, int cells_across, int cells_down, int report_level);

// Where the name's pixels come from: "RESOURCE:" + the embedded variant for
// the UI scale (the high-resolution flag set when that variant is for a scale
// above 1), else the name as a file on disk. A base name ending in "2x" is
// the same image at scale 0.5. The answer is remembered for the whole run.
bool gui_resolve_image_name(const std::string& name, std::string& path, int& high_resolution, float& scale);

// Releases every entry whose stamp is not the current GUI frame counter.
void gui_evict_unused_images();
// Releases every entry (shut-down; tests).
void gui_release_images();
// How many entries the cache holds.
std::size_t gui_cached_image_count();
