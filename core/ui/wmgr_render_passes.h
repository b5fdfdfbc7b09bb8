#pragma once
// The window manager's registry of render passes that drawing can target,
// each tagged with the kinds of drawing it serves (offscreen_category bits),
// and the pipeline builders that subscribe to passes of some kinds. A
// subscriber hears of the passes that exist when it subscribes, of every pass
// registered later, and of all of them again on a forced rebuild; it queues
// its pipeline builds on the continuation group it is handed, and whoever
// registers or rebuilds waits for that group.
//
// Passes compatible with a registered one are not added again: the
// registered entry takes the new category bits instead, so pipelines are
// built once per compatible pass.
//
// Threads: subscribe and register may be called from any thread (the lists
// are guarded by one lock, released before callbacks run, so a callback may
// subscribe or register in turn). Forced rebuild, creation of the window
// passes and the listing run on the main thread while no subscription or
// registration is under way.
#include "core/OGL/OGL_legacy.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/utils/UTL_small_vector.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

class CLI_output_pipe;
class UTL_continuation_group;

// Kinds of drawing, as bits of a category set.
enum offscreen_category : int {
    offscreen_category_ui = 1,
    offscreen_category_annotate_video = 2,
    offscreen_category_gbuffer = 4,
    offscreen_category_shadows = 8,
    offscreen_category_tonemap = 16,
    offscreen_category_cube_3d = 32,
    offscreen_category_hdr_3d_solid = 256,
    offscreen_category_hdr_3d_zsample = 512,
    offscreen_category_clouds = 1024,
    offscreen_category_clouds_categorize = 2048,
    offscreen_category_weather_copy_water_data = 4096,
    offscreen_category_water_normals = 8192,
    offscreen_category_water_depth = 16384,
};

// The highest category bit.
inline constexpr int k_offscreen_category_last_bit = 16384;

// The font shader's mask: ui, annotate_video, tonemap, hdr_3d_solid, hdr_3d_zsample.
inline constexpr int k_font_shader_render_pass_mask = 787;

using wmgr_render_pass_list = UTL_small_vector<gfx_render_pass*, 8>;
// (category bits, the passes, the group to queue builds on).
using wmgr_render_pass_callback =
    std::function<void(int category, const wmgr_render_pass_list& passes, UTL_continuation_group* group)>;

// Adds the subscriber for good and calls it at once, outside the lock, once
// per distinct (registered category AND mask), in ascending order, with that
// category's registered passes in registration order.
void wmgr_subscribe_render_passes(int mask, wmgr_render_pass_callback callback, const std::string& label,
                                  UTL_continuation_group* group);

// Adds the passes under `category` and tells the subscribers. Without
// `exact`, a pass compatible with a registered one is not added: the
// registered entry gains the new bits and subscribers of those bits hear of
// it. Passes compatible with one added earlier in the same call are skipped.
// The label is not kept.
void wmgr_register_render_passes(int category, std::span<gfx_render_pass* const> passes, const std::string& label,
                                 UTL_continuation_group* group, bool exact);

// wmgr_subscribe_render_passes for the drawing layer's pipeline builders
// (what core/ui fills its subscription hook with).
void wmgr_subscribe_drawing_builder(int mask, OGL_render_pass_builder builder, const std::string& label,
                                    UTL_continuation_group* group);

// Calls every subscriber again for every registered pass it has a bit of,
// one pass at a time with the entry's full category, and returns when the
// queued builds are done. Main thread.
void wmgr_force_rebuild_render_passes();

// Makes "window direct present" (cleared colour in the window surface
// format, cleared and discarded depth-stencil) and "window final
// post-capture annotate" (loaded colour, no depth), registers them under ui
// and annotate_video, and waits for the subscribers' builds. Replaces the
// passes of an earlier call. Main thread, with the graphics device current.
void wmgr_create_render_passes();

// The window passes of the last wmgr_create_render_passes, or null before.
gfx_render_pass* wmgr_direct_present_pass();
gfx_render_pass* wmgr_post_capture_pass();

// The names of the set bits, lowest first, joined with "|"; empty when no
// named bit is set.
std::string wmgr_render_pass_category_name(int category);

// "show render_passes": for each category bit from 1 to 16384 a header line
// with its name, then each registered pass of that bit with its description.
void wmgr_print_render_passes(CLI_output_pipe* pipe, const std::vector<std::string>& arguments);

// One registry entry as the listing and tests see it.
struct wmgr_registered_render_pass {
    int category = 0;
    gfx_render_pass* pass = nullptr;
};
std::vector<wmgr_registered_render_pass> wmgr_registered_render_passes();

// Empties both lists and drops the window passes (tests; the program keeps
// them until exit).
void wmgr_reset_render_passes();
