/*
 * Holds the process's single window manager and answers every request of the header from its
 * state: the window list (owned through unique_ptr, main window first), the offscreen targets, the
 * UI scale and the windows being drawn and announced active. Windows join and leave the list
 * themselves through wmgr_append_window and wmgr_remove_window, from their constructor and
 * destructor, so every creation and destruction path ends there. Layout works in pixels first and
 * divides by the UI scale last. Every look-up, bounds query and mapping reads the UI bounds that
 * the last layout stored, so anything that changes a size or the list lays out again.
 */
#include "core/ui/window_mgr.h"

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_output_pipe.h"
#include "core/OGL/OGL_render_target.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/wmgr_monitors.h"
#include "core/ui/wmgr_render_passes.h"
#include "core/utils/UTL_notifiable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The one window manager of the process.
struct window_mgr {
    std::vector<std::unique_ptr<skyloom_window>> windows; // the first is the main window
    std::vector<std::unique_ptr<wmgr_offscreen_target>> targets;
    wmgr_offscreen_target* current_target = nullptr; // never set in this program
    float ui_scale = 1.0f;
    skyloom_window* being_drawn = nullptr;
    skyloom_window* announced_active = nullptr;
    bool building = false; // a window is being constructed (not yet on the list)

    // The shell's UI state keeps a pointer to ui_scale, so every later wmgr_set_ui_scale is seen
    // there without being copied; the pointer stays valid because the instance lives until the
    // process ends.
    window_mgr() { app_shell_ui().ui_scale = &ui_scale; }
};

window_mgr& wm()
{
    // Made on the first call; every caller is on the main thread, so its construction needs
    // nothing more.
    static window_mgr instance;
    return instance;
}

// "wmgr force rebuild <int>": every window rebuilds its framebuffer in each of
// the next n frames.
void force_rebuild(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
{
    // The count is the fourth token, after "wmgr", "force" and "rebuild"; a shorter command does
    // nothing. atoi turns a non-numeric count into 0, which clears every countdown.
    if (tokens.size() < 4)
        return;
    int frames = std::atoi(tokens[3].c_str());
    CLI_printf(pipe, "Rebuilding %i\n", frames);
    for (const std::unique_ptr<skyloom_window>& window : wm().windows)
        window->set_rebuild_countdown(frames);
}

CLI_register_helper force_rebuild_command("wmgr force rebuild <int>", "Re-build window resources for consecutive frames",
                                          &force_rebuild);

// Strict comparisons: rectangles that only share an edge do not overlap, so a window placed
// exactly at the right edge of another stays where it is.
bool overlaps(const wmgr_ui_rect& a, const wmgr_ui_rect& b)
{
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// Half-open on both axes, matching the header's containment rule, so a point on a shared edge
// belongs to exactly one of two touching rectangles.
bool contains(const wmgr_ui_rect& r, float x, float y)
{
    return static_cast<float>(r.left) <= x && x < static_cast<float>(r.right) && static_cast<float>(r.bottom) <= y &&
           y < static_cast<float>(r.top);
}

void widen(wmgr_ui_rect& bounds, const wmgr_ui_rect& r)
{
    // Grows `bounds` to the union with `r`; `bounds` must already hold a real rectangle, since a
    // zero default would pull the union towards the origin.
    bounds.left = std::min(bounds.left, r.left);
    bounds.bottom = std::min(bounds.bottom, r.bottom);
    bounds.right = std::max(bounds.right, r.right);
    bounds.top = std::max(bounds.top, r.top);
}

wmgr_ui_rect ui_bounds_of(const skyloom_window& window)
{
    wmgr_ui_rect r;
    window.get_ui_bounds(r);
    return r;
}

// The rectangle a window occupies before placement, in pixels.
wmgr_ui_rect pixel_rect(const skyloom_window& window)
{
    switch (window.mode()) {
    case wmgr_mode_fullscreen: {
        gfx_window_rect frame = window.platform_window() ? window.platform_window()->get_frame() : gfx_window_rect{};
        // The screen frame is copied in the UI brace order (left, bottom, right, top), so the
        // screen top lands in `bottom`; with y downwards top is the smaller value, so bottom < top
        // still holds. Without a platform window the rectangle is empty.
        return {frame.left, frame.top, frame.right, frame.bottom};
    }
    case wmgr_mode_arbitrary: {
        const gfx_window_rect& a = window.arbitrary_bounds();
        return {a.left, a.top, a.right, a.bottom};
    }
    default: {
        int width = window.bounds().width(), height = window.bounds().height();
        wmgr_ui_rect r{0, 0, width, height};
        // Detached windows are pushed 100000 pixels right, away from the attached windows at the
        // origin; an 800x600 detached window becomes {100000, 0, 100800, 600}.
        if (window.detached()) {
            r.left += 100000;
            r.right += 100000;
        }
        return r;
    }
    }
}

// Truncates towards zero: 1001 at scale 2 gives 500, 1920 at 1.5 gives 1280.
int divide(int value, float scale) { return static_cast<int>(static_cast<float>(value) / scale); }

wmgr_ui_rect scaled(const wmgr_ui_rect& r, float scale)
{
    return {divide(r.left, scale), divide(r.bottom, scale), divide(r.right, scale), divide(r.top, scale)};
}

} // namespace

void wmgr_offscreen_target::resize(int new_width, int new_height)
{
    // An unchanged size returns before anything is rebuilt or laid out, even when the target has
    // no objects yet.
    if (new_width == width && new_height == height)
        return;
    width = new_width;
    height = new_height;
    // The old views and framebuffer go before the new ones are made; a zero size or missing device
    // leaves the target empty but still laid out.
    release_objects();
    gfx_logical_device* device = gfx_get_current_device();
    if (device && width > 0 && height > 0) {
        OGL_render_target_spec spec;
        spec.color_format = gfx_render_surface_format::bridge_rgba;
        spec.depth_format = device->get_depth_format();
        spec.width = width;
        spec.height = height;
        spec.clear = 1;
        OGL_render_pass_desc desc;
        OGL_make_render_pass_desc(desc, spec);
        // The colour image carries the levels the mip tree views, and may be
        // viewed in the sRGB form of its format.
        gfx_texture_desc& colour = desc.images.color[0].image;
        colour.mipmapped = 1;
        colour.usage |= gfx_texture_usage::mutable_format;
        gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
        framebuffer = device->create_framebuffer(desc.images, provider.get(), name);
        // Committed before the mip tree and views are made over the colour attachment, so the call
        // returns with the storage in place.
        provider->commit_immediately();
        if (gfx_bindable_image* image = framebuffer->get_color_attachment(0)) {
            mip_tree = gfx_object_handle<gfx_texture_mip_tree>(new gfx_texture_mip_tree(
                    image, gfx_render_surface_format::none, 0, 1, false, 0, mip_levels));
            level0_view = gfx_create_image_view(image, gfx_render_surface_format::bridge_srgba, 0, 0, 1, 0, 1,
                                                false, 0);
            all_levels_view = gfx_create_image_view(image, gfx_render_surface_format::bridge_srgba, 0, 0, -1, 0,
                                                    1, false, 0);
        }
    }
    // The target's width moves every target after it, so the whole layout is redone.
    wmgr_layout_windows();
}

void wmgr_offscreen_target::release_objects()
{
    level0_view = {};
    all_levels_view = {};
    mip_tree = {};
    framebuffer = {};
}

skyloom_window* wmgr_create_window(int mode, int usage, const gfx_window_rect& bounds, int monitor,
                                   std::uintptr_t owner_data, int detached, int min_width, int min_height,
                                   int max_width, int max_height, bool resizable, const std::string& title)
{
    window_mgr& m = wm();
    const bool first = m.windows.empty();
    // The first window gets kind 0 and every later one -1; `bounds` doubles as the arbitrary
    // bounds. The constructor has already put the window on the list when it returns.
    auto* window = new skyloom_window(first ? 0 : -1, bounds, monitor, bounds, mode, usage, min_width, min_height,
                                      max_width, max_height, resizable, nullptr, title);
    window->set_owner_data(owner_data);
    // Set before laying out, since pixel_rect reads the detached flag.
    window->set_detached(detached);
    wmgr_layout_windows();
    // Render passes are made once, with the first window, and only when a device is current.
    if (first && gfx_get_current_device())
        wmgr_create_render_passes();
    return window;
}

void wmgr_append_window(skyloom_window* window) { wm().windows.emplace_back(window); }

void wmgr_remove_window(skyloom_window* window)
{
    auto& windows = wm().windows;
    // Only the first match goes; a pointer that is not on the list leaves it unchanged.
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->get() == window) {
            it->release(); // the window is being destroyed by its owner
            windows.erase(it);
            return;
        }
    }
}

void wmgr_destroy_window(skyloom_window* window)
{
    if (!window)
        return;
    window_mgr& m = wm();
    // The main window object survives: it takes over the other window's usage, owner data,
    // detached flag, mode (unforced), bounds, monitor, arbitrary bounds and close callback, in
    // that order, and the other window is deleted in its place.
    if (!m.windows.empty() && m.windows.front().get() == window) {
        skyloom_window* other = nullptr;
        for (std::size_t i = 1; i < m.windows.size(); ++i) {
            if (m.windows[i]->detached() == 0) {
                other = m.windows[i].get();
                break;
            }
        }
        // With no attached window after the main one, nothing is destroyed.
        if (!other)
            return;
        window->set_usage(other->get_usage());
        window->set_owner_data(other->owner_data());
        window->set_detached(other->detached());
        window->set_mode(other->mode(), 0);
        window->set_bounds(other->bounds());
        window->set_monitor(other->monitor());
        window->set_arbitrary_bounds(other->arbitrary_bounds());
        window->set_close_callback(other->get_close_callback(), other->get_close_reference());
        window = other;
    }
    delete window; // the destructor takes it off the list
}

int wmgr_window_count() { return static_cast<int>(wm().windows.size()); }

skyloom_window* wmgr_window_at(int index) { return wm().windows[static_cast<std::size_t>(index)].get(); }

skyloom_window* wmgr_main_window() { return wm().windows.empty() ? nullptr : wm().windows.front().get(); }

void wmgr_present_other_windows()
{
    // Index 1 skips the main window; the count is read again on each pass.
    for (int index = 1; index < wmgr_window_count(); ++index) {
        skyloom_window* window = wmgr_window_at(index);
        skyloom_window::begin_frame(window);
        skyloom_window::end_frame(window);
    }
}

float wmgr_get_ui_scale() { return wm().ui_scale; }

void wmgr_set_ui_scale(float scale) { wm().ui_scale = scale; }

void wmgr_layout_windows()
{
    window_mgr& m = wm();
    int right_edge = 0;
    std::vector<wmgr_ui_rect> placed;
    // Each window is checked against those already placed; on its first overlap it moves to
    // right_edge, the largest right edge so far, so it cannot overlap any earlier one. Example: A
    // 1024x768 stays at {0,0,1024,768}; B 800x600 at the origin overlaps it and moves to
    // {1024,0,1824,600}.
    for (auto& window : m.windows) {
        wmgr_ui_rect r = pixel_rect(*window);
        for (const wmgr_ui_rect& p : placed) {
            if (overlaps(r, p)) {
                int width = r.right - r.left, height = r.top - r.bottom;
                r = {right_edge, 0, right_edge + width, height};
                break;
            }
        }
        placed.push_back(r);
        window->set_ui_bounds(r);
        right_edge = std::max(right_edge, r.right);
    }
    // Targets follow all windows in a row along y = 0: a 256x256 target after the example above
    // gets {1824,0,2080,256}.
    for (auto& target : m.targets) {
        target->ui_bounds = {right_edge, 0, right_edge + target->width, target->height};
        right_edge += target->width;
    }
    // Scaling runs only after all placement, so overlaps are decided in pixels; at scale 2 the
    // example gives A {0,0,512,384}, B {512,0,912,300}, target {912,0,1040,128}.
    for (auto& window : m.windows)
        window->set_ui_bounds(scaled(ui_bounds_of(*window), m.ui_scale));
    for (auto& target : m.targets)
        target->ui_bounds = scaled(target->ui_bounds, m.ui_scale);
}

void wmgr_desktop_bounds(wmgr_ui_rect& out)
{
    window_mgr& m = wm();
    // No windows leaves `out` as it was. The union starts from the main window even when it is
    // detached; targets are not counted.
    if (m.windows.empty())
        return;
    out = ui_bounds_of(*m.windows.front());
    for (auto& window : m.windows) {
        if (window->detached() == 0)
            widen(out, ui_bounds_of(*window));
    }
}

void wmgr_total_desktop_bounds(wmgr_ui_rect& out)
{
    // The union of every window and target: a target counts without any
    // window too. Nothing at all leaves `out` as it was.
    window_mgr& m = wm();
    bool any = false;
    auto add = [&](const wmgr_ui_rect& r) {
        if (any)
            widen(out, r);
        else
            out = r;
        any = true;
    };
    for (auto& window : m.windows)
        add(ui_bounds_of(*window));
    for (auto& target : m.targets)
        add(target->ui_bounds);
}

bool wmgr_fullscreen_bounds_for_monitor(int monitor, wmgr_ui_rect& out)
{
    for (auto& window : wm().windows) {
        // The first fullscreen window on that monitor, in list order, answers.
        if (window->mode() == wmgr_mode_fullscreen && window->monitor() == monitor) {
            out = ui_bounds_of(*window);
            return true;
        }
    }
    return false;
}

wmgr_target wmgr_find_target_at_point(float x, float y, wmgr_ui_rect& out)
{
    // Windows are searched before targets and in list order, so the first hit wins.
    for (auto& window : wm().windows) {
        wmgr_ui_rect r = ui_bounds_of(*window);
        if (contains(r, x, y)) {
            out = r;
            return {window.get(), nullptr};
        }
    }
    for (auto& target : wm().targets) {
        if (contains(target->ui_bounds, x, y)) {
            out = target->ui_bounds;
            return {nullptr, target.get()};
        }
    }
    return {};
}

wmgr_target wmgr_find_target_at_rect_center(const wmgr_ui_rect& rect, wmgr_ui_rect& out)
{
    return wmgr_find_target_at_point(static_cast<float>(rect.left + rect.right) * 0.5f,
                                     static_cast<float>(rect.bottom + rect.top) * 0.5f, out);
}

wmgr_target wmgr_find_target_for_rect(const wmgr_ui_rect& rect, wmgr_ui_rect& out)
{
    wmgr_target found = wmgr_find_target_at_rect_center(rect, out);
    // Only when the centre lies in nothing does the search fall back to the largest overlap area.
    if (found.window || found.target)
        return found;
    struct edges {
        double left, bottom, right, top;
    };
    // Edges are put in order so that a rectangle given with swapped sides is measured the same
    // way; areas are in double so the product of two large extents cannot overflow int.
    auto ordered = [](const wmgr_ui_rect& r) {
        return edges{static_cast<double>(std::min(r.left, r.right)), static_cast<double>(std::min(r.bottom, r.top)),
                     static_cast<double>(std::max(r.left, r.right)), static_cast<double>(std::max(r.bottom, r.top))};
    };
    const edges a = ordered(rect);
    double best = 0;
    wmgr_ui_rect best_bounds;
    auto consider = [&](const wmgr_ui_rect& bounds, wmgr_target candidate) {
        edges b = ordered(bounds);
        if (!(a.right >= b.left && a.left <= b.right && a.top >= b.bottom && a.bottom <= b.top))
            return;
        double score = std::max(0.0, std::min(a.top, b.top) - std::max(a.bottom, b.bottom)) *
                       std::max(0.0, std::min(a.right, b.right) - std::max(a.left, b.left));
        // Strictly greater: rectangles that only touch pass the test above but score 0 and are
        // never chosen, and on a tie the earlier candidate stays.
        if (score > best) {
            best = score;
            found = candidate;
            best_bounds = bounds;
        }
    };
    for (auto& window : wm().windows)
        consider(ui_bounds_of(*window), {window.get(), nullptr});
    for (auto& target : wm().targets)
        consider(target->ui_bounds, {nullptr, target.get()});
    if (found.window || found.target)
        out = best_bounds;
    return found;
}

bool wmgr_ui_rect_to_screen(const wmgr_ui_rect& rect, gfx_window_rect& out)
{
    skyloom_window* chosen = nullptr;
    long best = 0;
    for (auto& window : wm().windows) {
        wmgr_ui_rect b = ui_bounds_of(*window);
        long width = std::min(rect.right, b.right) - std::max(rect.left, b.left);
        long height = std::min(rect.top, b.top) - std::max(rect.bottom, b.bottom);
        // At least one unit of overlap on each axis is needed; the window with the largest shared
        // area supplies the screen frame.
        if (width >= 1 && height >= 1 && width * height > best) {
            best = width * height;
            chosen = window.get();
        }
    }
    if (!chosen)
        return false;
    gfx_window_rect frame;
    switch (chosen->mode()) {
    case wmgr_mode_fullscreen:
        frame = skyloom_window::monitor_frame(chosen->monitor());
        break;
    case wmgr_mode_arbitrary:
        frame = chosen->arbitrary_bounds();
        break;
    default:
        frame = chosen->bounds();
        break;
    }
    wmgr_ui_rect ui = ui_bounds_of(*chosen);
    auto map = [](int value, int from1, int from2, int to1, int to2) {
        return static_cast<int>(interp_clamped(static_cast<float>(from1), static_cast<float>(to1),
                                               static_cast<float>(from2), static_cast<float>(to2),
                                               static_cast<float>(value)));
    };
    // Each edge is mapped linearly from the window's UI bounds onto its screen frame and clamped
    // to it. UI bottom maps to the frame's bottom, which flips y. Example: UI {0,0,512,384}, frame
    // {100,50,1124,818}: left 256 maps to 612, and bottom 0 maps to 818.
    out.left = map(rect.left, ui.left, ui.right, frame.left, frame.right);
    out.right = map(rect.right, ui.left, ui.right, frame.left, frame.right);
    out.bottom = map(rect.bottom, ui.bottom, ui.top, frame.bottom, frame.top);
    out.top = map(rect.top, ui.bottom, ui.top, frame.bottom, frame.top);
    return true;
}

float interp_clamped(float x1, float y1, float x2, float y2, float x)
{
    // Equal x gives the midpoint of the two y values instead of dividing by zero.
    if (x1 == x2)
        return (y1 + y2) * 0.5f;
    float y = y1 + (y2 - y1) / (x2 - x1) * (x - x1);
    // Clamped to the range of y1 and y2: interp_clamped(0, 100, 512, 1124, 600) computes 1300 and
    // returns 1124.
    return std::clamp(y, std::min(y1, y2), std::max(y1, y2));
}

int wmgr_monitor_for_rect(const gfx_window_rect& rect)
{
    const int count = win32_monitor_count();
    int best_monitor = -1;
    long best = 0;
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0, width = 0, height = 0;
        win32_monitor_frame(i, &x, &y, &width, &height);
        // Monitor frames are origin plus size, in screen space with y downwards, so the
        // rectangle's bottom is compared with y + height.
        long w = std::min(rect.right, x + width) - std::max(rect.left, x);
        long h = std::min(rect.bottom, y + height) - std::max(rect.top, y);
        if (w > 0 && h > 0 && w * h > best) {
            best = w * h;
            best_monitor = i;
        }
    }
    // The monitor sharing the largest area wins; only a rectangle that touches no monitor falls
    // through to the nearest monitor centre.
    if (best_monitor >= 0)
        return best_monitor;
    const double cx = (static_cast<double>(rect.left) + rect.right) / 2, cy = (static_cast<double>(rect.top) + rect.bottom) / 2;
    // A monitor centre 999999 or more away is never chosen, so this path, like having no monitors,
    // can return -1.
    double nearest = 999999;
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0, width = 0, height = 0;
        win32_monitor_frame(i, &x, &y, &width, &height);
        double mx = (static_cast<double>(x) + x + width) / 2, my = (static_cast<double>(y) + y + height) / 2;
        double distance = std::hypot(cx - mx, cy - my);
        if (distance < nearest) {
            nearest = distance;
            best_monitor = i;
        }
    }
    return best_monitor;
}

wmgr_offscreen_target* wmgr_create_offscreen_target(int width, int height, const std::string& name)
{
    auto target = std::make_unique<wmgr_offscreen_target>();
    // The name is set before resize, so the framebuffer is made under it.
    target->name = name;
    wmgr_offscreen_target* result = target.get();
    // The target is on the list before resize, so the layout inside resize already places it.
    wm().targets.push_back(std::move(target));
    result->resize(width, height);
    return result;
}

void wmgr_destroy_offscreen_target(wmgr_offscreen_target* target)
{
    window_mgr& m = wm();
    // The current target is never destroyed; an unknown pointer is ignored as well.
    if (target == m.current_target)
        return;
    auto it = std::find_if(m.targets.begin(), m.targets.end(), [&](const auto& t) { return t.get() == target; });
    if (it == m.targets.end())
        return;
    (*it)->release_objects();
    // Erasing destroys the target, so a pointer to it held elsewhere becomes invalid here.
    m.targets.erase(it);
    wmgr_layout_windows();
}

wmgr_offscreen_target* wmgr_active_offscreen_target() { return wm().current_target; }

skyloom_window* wmgr_window_being_drawn() { return wm().being_drawn; }

void wmgr_set_window_being_drawn(skyloom_window* window) { wm().being_drawn = window; }

void wmgr_update_active_window()
{
    window_mgr& m = wm();
    skyloom_window* active = nullptr;
    // The first window with its active flag, in list order, counts as active; with none, null is
    // the active window.
    for (auto& window : m.windows) {
        if (window->active()) {
            active = window.get();
            break;
        }
    }
    // Notifying happens only on a change, including a change to null.
    if (active == m.announced_active)
        return;
    m.announced_active = active;
    UTL_notifiable::notify_all(0, 17, active);
}

void wmgr_forget_announced(skyloom_window* window)
{
    // Only the announced window triggers a re-evaluation, which may announce another window or
    // null.
    if (wm().announced_active == window)
        wmgr_update_active_window();
}

void wmgr_destroy_all()
{
    window_mgr& m = wm();
    // Deleting the last window removes it from the list through its destructor, so the loop ends;
    // the main window goes last.
    while (!m.windows.empty())
        delete m.windows.back().get();
    m.targets.clear();
    m.being_drawn = nullptr;
    m.announced_active = nullptr;
    // The scale returns to 1; the UI state's pointer to it stays valid.
    m.ui_scale = 1.0f;
    wmgr_reset_render_passes();
}
