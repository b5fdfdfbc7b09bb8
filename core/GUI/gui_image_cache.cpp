/*
 * Resolves image names to texture-manager entries and keeps them in a frame-stamped cache.
 * gui_resolve_image_name turns a name into a path and remembers each success in known_assets;
 * gui_get_image then keys the cache by that path, so names that resolve to the same path share one
 * entry. A name that fails is appended to the missing list, which later requests check before
 * anything else. Entries live in one function-local table, and release_entries hands back their
 * texture references, either for entries not stamped in the current frame or for all of them.
 */
#include "core/GUI/gui_image_cache.h"

#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_padded_image.h"
#include "core/TEX/TEX_image_file.h"
#include "core/TEX/tman.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_support_address.h"
#include "core/files/GUI_RES.h"
#include "core/ui/window_mgr.h"
#include "core/utils/UTL_named_var.h"
#include "core/utils/UTL_string.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// How strong the padded sheets' drop shadow is (0 to 1).
UTL_named_var button_drop_shadow_alpha("ui/button_drop_shadow/alpha", 5, 0.3f);

// One resolved name: the path to load (with the resource prefix when embedded), whether the
// variant found is for a scale above 1, and the scale computed for it.
struct resolution {
    std::string path;
    int high_resolution = 0;
    float scale = 1.0f;
};

struct image_tables {
    // Entries by resolved path; each holds one texture reference. Nodes do
    // not move, so an entry's address lasts until it is released.
    std::unordered_map<std::string, gui_image_entry> cache;
    // Names that were not found, one copy per report.
    std::vector<std::string> missing;
    // Every resolution made, by requested name; kept for the whole run.
    std::unordered_map<std::string, resolution> known_assets;
};

image_tables& tables()
{
    // The texture manager is made first, so that it outlives the tables.
    tman();
    static image_tables instance;
    return instance;
}

// Linear scan of the missing list; the list can hold duplicates because report_missing appends on
// every report.
bool is_missing(const std::string& name)
{
    for (const std::string& missing : tables().missing)
        if (missing == name)
            return true;
    return false;
}

void report_missing(const std::string& name, int report_level)
{
    UTL_log_printf(UTL_log_error, "GUI", "Missing resource: %s", name.c_str());
    tables().missing.push_back(name);
    // Any level below gui_report_log_only raises an alert, including negative ones;
    // gui_report_always uses alert level 4 and every other alerting level 3.
    if (report_level < gui_report_log_only)
        UTL_alert("Skyloom is missing a required resource:", name,
                  "Please report this to Skyloom technical support via " + FILE_support_address() + ".",
                  "Be sure to include the name of the file listed above in your report.",
                  report_level == gui_report_always ? 4 : 3, "core/GUI/GUI_utils", 769);
}

std::uint32_t load_flags(int load_type)
{
    switch (load_type) {
    case 1:
        return 0x221EC02;
    case 2:
        return 0x221EA02;
    default:
        return 0x221E802;
    }
}

// Candidate paths name the program's embedded resources.
constexpr const char* resource_prefix = "RESOURCE:";

// Half away from zero.
int round_half_away(float value) { return static_cast<int>(std::lround(value)); }

// The suffix of a scale variant: "@1.5x", "@2x" to "@10x", or none.
const char* scale_suffix(float t)
{
    // The 1.5 check comes before rounding because lround would turn 1.5 into 2. Otherwise the
    // nearest whole scale is used: 2.4 gives "@2x", 2.5 gives "@3x", and 1 or anything above 10
    // gives no suffix.
    if (std::fabs(t - 1.5f) < 0.01f)
        return "@1.5x";
    static const char* const whole[] = {"", "", "@2x", "@3x", "@4x", "@5x", "@6x", "@7x", "@8x", "@9x", "@10x"};
    const int n = round_half_away(t);
    return n >= 2 && n <= 10 ? whole[n] : "";
}

// The UI scale first, then the next whole scale up, then the whole scales
// below it down to 1.
std::vector<float> candidate_scales(float ui_scale)
{
    // For a UI scale of 3 this gives 3, 4, 2, 1; for 1.5 it gives 1.5, 2, 1; for 1 the loop skips
    // 1 itself, leaving 1, 2.
    std::vector<float> out{ui_scale, std::floor(ui_scale) + 1.0f};
    for (int n = std::max(static_cast<int>(ui_scale) - 1, 1); n >= 1; --n)
        if (static_cast<float>(n) != ui_scale)
            out.push_back(static_cast<float>(n));
    return out;
}

// The sheet read as 8-bit RGBA, rows bottom first; false when unreadable.
bool read_rgba(const std::string& path, gui_rgba_pixels& out)
{
    TEX_pixel_destination pixels;
    TEX_image_desc desc;
    if (!TEX_read_image_file(path, pixels, gfx_render_surface_format::rgba8, 0, 0, desc) || !pixels.data())
        return false;
    // Each source row is width * 4 bytes plus desc.row_padding; the copy drops the padding, so
    // out.bytes is packed at width * height * 4 bytes.
    const std::size_t row = static_cast<std::size_t>(desc.width) * 4;
    out.width = desc.width;
    out.height = desc.height;
    out.bytes.resize(row * static_cast<std::size_t>(desc.height));
    for (int y = 0; y < desc.height; ++y)
        std::memcpy(&out.bytes[row * static_cast<std::size_t>(y)],
                    pixels.data() + (row + static_cast<std::size_t>(desc.row_padding)) * static_cast<std::size_t>(y),
                    row);
    return true;
}

// A padded sheet's texture (null when the file cannot be read); the file's
// own size is written out.
TEX_obj* make_padded_texture(const std::string& path, std::uint32_t flags, int across, int down,
                             gui_join_side join, int& width, int& height)
{
    gui_rgba_pixels sheet;
    if (!read_rgba(path, sheet))
        return nullptr;
    // The size written out is the unpadded sheet's, taken before gui_pad_image_cells grows it.
    width = sheet.width;
    height = sheet.height;
    const float strength = button_drop_shadow_alpha.get_float();
    gui_rgba_pixels padded = gui_pad_image_cells(sheet, across, down, strength, join);
    // The padded pixels are copied into a malloc buffer whose ownership moves to the texture
    // manager; a failed allocation returns null, as an unreadable file does.
    TEX_pixel_buffer buffer(static_cast<std::uint8_t*>(std::malloc(padded.bytes.size())));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer.get(), padded.bytes.data(), padded.bytes.size());
    return tman().create_texture_from_buffer(flags, std::move(buffer), padded.width, padded.height, 1, false, path,
                                             0);
}

} // namespace

bool gui_resolve_image_name(const std::string& name, std::string& path, int& high_resolution, float& scale)
{
    image_tables& t = tables();
    // A name resolved before answers from the memo; failures are not stored, so a missing name is
    // searched again on each direct call.
    if (auto known = t.known_assets.find(name); known != t.known_assets.end()) {
        path = known->second.path;
        high_resolution = known->second.high_resolution;
        scale = known->second.scale;
        return true;
    }
    // A name that is itself a cache key (a resolved path) maps to itself without touching the
    // memo.
    if (auto cached = t.cache.find(name); cached != t.cache.end()) {
        path = name;
        high_resolution = 0;
        scale = cached->second.scale;
        return true;
    }
    const std::size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    float f = 1.0f;
    // A trailing "2x" is taken off the base only when something precedes it: "icon2x.png" becomes
    // base "icon", extension "png", factor 0.5, while "2x.png" keeps its base.
    if (base.size() >= 3 && base.compare(base.size() - 2, 2, "2x") == 0) {
        base.resize(base.size() - 2);
        f = 0.5f;
    }
    resolution found;
    bool resolved = false;
    for (float candidate : candidate_scales(wmgr_get_ui_scale())) {
        const std::string path = string_printf("%s%s%s.%s", resource_prefix, base.c_str(), scale_suffix(candidate),
                                               extension.c_str());
        std::string resource = path;
        GUI_RES_strip_prefix(resource);
        if (GUI_RES_exists(resource)) {
            found = {path, candidate > 1.0f ? 1 : 0, std::min(f, 1.0f / candidate)};
            resolved = true;
            break;
        }
    }
    // The disk fallback uses the requested name unchanged, with the factor from the "2x" check.
    if (!resolved && FILE_file_exists(name)) {
        found = {name, 0, f};
        resolved = true;
    }
    if (!resolved)
        return false;
    path = found.path;
    high_resolution = found.high_resolution;
    scale = found.scale;
    t.known_assets.insert({name, std::move(found)});
    return true;
}

gui_image_entry* gui_get_image(const std::string& name, int cells_across, int cells_down, int report_level,
                               int load_type)
{
    // A name already reported missing returns null without a search; only gui_report_always
    // reports it again, which appends another copy to the missing list.
    if (is_missing(name)) {
        if (report_level == gui_report_always)
            report_missing(name, report_level);
        return nullptr;
    }
    gui_join_side join = gui_join_side::none;
    const bool padded = gui_is_padded_image_name(name, join);
    image_tables& t = tables();
    // A name seen before reads its stored resolution in place: a lookup
    // copies no string.
    resolution looked_up;
    const resolution* resolved = nullptr;
    // The pointer into known_assets stays valid for the rest of this call because nothing below
    // inserts into that map.
    if (auto known = t.known_assets.find(name); known != t.known_assets.end()) {
        resolved = &known->second;
    } else if (gui_resolve_image_name(name, looked_up.path, looked_up.high_resolution, looked_up.scale)) {
        resolved = &looked_up;
    } else {
        // Recording the failure makes later calls stop at the is_missing check.
        report_missing(name, report_level);
        return nullptr;
    }
    const std::string& path = resolved->path;
    const int high_resolution = resolved->high_resolution;
    const float scale = resolved->scale;
    // Because the key is the resolved path, the cell counts and padding of a shared entry come
    // from whichever request made it.
    if (auto cached = t.cache.find(path); cached != t.cache.end()) {
        cached->second.last_use = gui_frame_counter();
        return &cached->second;
    }
    gui_image_entry entry;
    const std::uint32_t flags = load_flags(load_type);
    // The padded branch builds its texture from the file's pixels and leaves the size at 0 when
    // the file is unreadable; the plain branch asks the texture manager and reads the source size
    // under the texture's lock.
    if (padded) {
        entry.texture = make_padded_texture(path, flags, cells_across, cells_down, join, entry.pixel_width,
                                            entry.pixel_height);
        entry.cell_padding = gui_padded_cell_margin;
    } else {
        entry.texture = tman().get_texture(0, flags, 0, path, 1, nullptr, 0);
        if (entry.texture) {
            UTL_spin_lock_guard guard(&entry.texture->image_lock());
            entry.pixel_width = entry.texture->source_width();
            entry.pixel_height = entry.texture->source_height();
        }
    }
    entry.cells_across = cells_across;
    entry.cells_down = cells_down;
    // A high-resolution entry uses the current UI scale, not the resolved scale, whichever variant
    // was found: an "@2x" sheet at UI scale 2 gives 2 pixels per GUI unit.
    entry.scale = high_resolution ? wmgr_get_ui_scale() : scale;
    entry.last_use = gui_frame_counter();
    // The returned address is the map node's copy of the entry, valid until release_entries erases
    // it.
    return &t.cache.insert({path, entry}).first->second;
}

int gui_get_image_width(const std::string& name, int cells_across, int cells_down, int report_level)
{
    const gui_image_entry* entry = gui_get_image(name, cells_across, cells_down, report_level, 0);
    // Truncated, so a 75-pixel sheet at scale 2 reports 37.
    return entry ? static_cast<int>(static_cast<float>(entry->pixel_width) / entry->scale) : 0;
}

int gui_get_image_height(const std::string& name, int cells_across, int cells_down, int report_level)
{
    const gui_image_entry* entry = gui_get_image(name, cells_across, cells_down, report_level, 0);
    return entry ? static_cast<int>(static_cast<float>(entry->pixel_height) / entry->scale) : 0;
}

namespace {

template <class Keep>
void release_entries(Keep keep)
{
    std::unordered_map<std::string, gui_image_entry>& cache = tables().cache;
    // erase returns the following iterator, so each pass advances either by ++ for a kept entry or
    // by erase, never both.
    for (auto it = cache.begin(); it != cache.end();) {
        if (keep(it->second)) {
            ++it;
            continue;
        }
        // The entry's one texture reference is given back before the entry goes; a null texture
        // from an unreadable padded sheet is skipped.
        if (it->second.texture)
            TEX_release(it->second.texture);
        it = cache.erase(it);
    }
}

} // namespace

void gui_evict_unused_images()
{
    // The counter is 8 bits, and only entries whose stamp equals its current value survive.
    const std::uint8_t now = gui_frame_counter();
    release_entries([now](const gui_image_entry& entry) { return entry.last_use == now; });
}

void gui_release_images()
{
    // Keeping nothing empties the cache; the memo and the missing list are left as they are.
    release_entries([](const gui_image_entry&) { return false; });
}

std::size_t gui_cached_image_count() { return tables().cache.size(); }
