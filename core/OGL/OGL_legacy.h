#pragma once
// The legacy programs, which draw the whole user interface: "legacy_flat"
// (2D) and "legacy_depth" (depth-tested 3D), each variant chosen by its
// texture units, the target's gamma and photometric units and the alpha
// test; the render states (static records on two lists) that name the
// fixed-function state of each use; their pipeline builds for every render
// pass of the kinds each state serves, queued at start-up so that drawing
// never waits for a pipeline; the built-in "minify" compute program with its
// start-up pre-builds; and the "aa-lines" texels.
//
// The legacy programs read, per draw, the thread's transform constants and
// the global constants (the backend's per-draw set), the bound textures from
// the command buffer's table of bound objects (unit n at index n), and the
// legacy constant block through a streaming descriptor set.
//
// Threads: the render-state lists are built during static initialisation
// and only read afterwards. Modules are made on the main thread at start-up;
// the pipeline builds run on the workers of the start-up group. apply and
// the constant block run on the drawing thread.
#include "core/gfx/gfx_graphics_pipeline.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/platform/UTL_hook.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>

class gfx_bindable_image;
class tman_class;
class TEX_obj;
class UTL_continuation_group;

// The window manager's render-pass kinds that the legacy states serve.
namespace OGL_pass_category {
constexpr int ui = 1;
constexpr int tonemap = 16;
constexpr int hdr_3d_solid = 256;
} // namespace OGL_pass_category

// How a render state draws: texture units (the NUM_TU switch), blending,
// depth, which primitives it draws and the pass kinds it is built for.
struct OGL_render_state {
    enum blend_kind : std::int32_t {
        opaque = 0,
        blended = 1,
        alpha_tested = 2,
        blended_alpha_tested = 3,
        night_vision = 4,
        replace_alpha = 5,
        add = 6,
    };
    enum primitive_class : std::int32_t { points = 0, lines = 1, triangles = 2, triangles_and_lines = 3 };

    // Pushes the record at the head of `list` (static initialisation).
    OGL_render_state(OGL_render_state*& list, std::int32_t texture_units, std::int32_t blend, std::int32_t depth,
                     std::int32_t primitives, std::int32_t categories);
    OGL_render_state(const OGL_render_state&) = delete;
    OGL_render_state& operator=(const OGL_render_state&) = delete;

    // Selects and binds the legacy 2D variant and pipeline state of `state`
    // for the next draws on the current command buffer.
    static void apply(const OGL_render_state& state);

    OGL_render_state* next;
    std::int32_t texture_units;
    std::int32_t blend;
    std::int32_t depth_mode;
    std::int32_t primitives;
    std::int32_t pass_categories;
    std::int32_t reserved = 0;
};

// apply with a variant of `module` (the user interface always draws with
// "legacy_flat"; a 3D state draws with "legacy_depth").
void OGL_apply_render_state(const OGL_render_state& state, gfx_shader_module& module);

// The lists' heads (the most recently registered state first).
const OGL_render_state* OGL_legacy_2d_states();
const OGL_render_state* OGL_legacy_3d_states();
// A state by its number in order of registration: 2D 1-8, 3D 1-7.
const OGL_render_state& OGL_legacy_2d_state(int number);
const OGL_render_state& OGL_legacy_3d_state(int number);

// The switches of a legacy variant, in the modules' keyword order, and the
// points flag (the first specialisation constant) beside them.
struct OGL_legacy_key {
    int texture_units = 0;
    int gamma = 0;
    int alpha_test = 0;
    int photometric = 0;
    bool points = false;

    gfx_shader_variant_key variant_key() const;
    friend bool operator==(const OGL_legacy_key&, const OGL_legacy_key&) = default;
};
// GAMMA: the target stores linear values (sRGB or floating-point formats).
bool OGL_format_wants_gamma(std::uint8_t first_color_format);
// PHOTOMETRIC_AWARE: the target holds photometric units (floating point).
bool OGL_format_is_photometric(std::uint8_t first_color_format);
OGL_legacy_key OGL_legacy_key_for(const OGL_render_state& state, bool gamma, bool photometric);
// The pipeline states a render state's pipelines are built for.
gfx_graphics_pipeline_allowed_state OGL_allowed_pipeline_states(const OGL_render_state& state);

// ---- Render-pass subscriptions (the window manager's) ----

using OGL_render_pass_builder =
        std::function<void(int category, std::span<gfx_render_pass* const> passes, UTL_continuation_group* group)>;

// The window manager's subscription, a hook core/ui fills: the builder hears
// at once of the passes registered under any of `mask`'s kinds, and of every
// such pass registered later; it joins its builds to the group it is handed.
// The program cannot draw without it (fatal until filled).
extern UTL_hook<void(int mask, OGL_render_pass_builder builder, const std::string& label,
                     UTL_continuation_group* group)>
        OGL_subscribe_render_passes;

// ---- Programs ----

// The module descriptions (name, stages, switches, the points constant, the
// colour attribute group and the mapping file's digest).
gfx_shader_module_desc OGL_legacy_module_desc(const std::string& name);
gfx_shader_module_desc OGL_minify_module_desc();

// The builds of one render state for a batch of passes: one request per pass.
void OGL_build_render_state_pipelines(gfx_shader_module& module, const OGL_render_state& state,
                                      std::span<gfx_render_pass* const> passes, UTL_continuation_group* group);

// Makes "legacy_flat" and "legacy_depth" on the current device and
// subscribes every state of the two lists to the passes of its kinds.
void OGL_legacy_shaders_queue_build(UTL_continuation_group* group);
struct OGL_legacy_shader_2d {
    static void queue_build(UTL_continuation_group* group);
};
struct OGL_legacy_shader_3d {
    static void queue_build(UTL_continuation_group* group);
};
// Makes "minify" and adds the build hook that pre-builds its 120 variants
// (every MODE, CONFIG, FORMAT and COLOR with USE_SUBGROUP_OPS 1), now and
// after every rebuild.
void OGL_minify_init(UTL_continuation_group* group);
// The keys the minify hook pre-builds, in order.
std::vector<gfx_shader_variant_key> OGL_minify_prebuild_keys();

// The modules (null before start-up made them).
gfx_shader_module* OGL_legacy_flat_module();
gfx_shader_module* OGL_legacy_depth_module();
gfx_shader_module* OGL_minify_module();
// Destroys the modules and the constant block's objects, for a device that
// is about to go away (the program keeps them to the end of the run).
void OGL_release_legacy_programs();

// ---- Drawing with them ----

// Writes the legacy constant block (no clip planes) into a fresh slice and
// binds its descriptor set.
void OGL_legacy_constants_update();
// Writes the block's set for the variant last chosen by apply and binds it.
void OGL_legacy_bind_descriptor_set();
// Binds `texture` as texture unit `unit` (0 or 1) of the next draws.
void OGL_bind_texture_unit(gfx_bindable_image* texture, std::uint32_t unit);

// ---- The "aa-lines" texels ----

constexpr int OGL_aa_lines_width = 256;
constexpr int OGL_aa_lines_height = 128;
constexpr int OGL_aa_lines_levels = 9;
constexpr std::size_t OGL_aa_lines_buffer_bytes = 512 * 1024;

struct OGL_free_deleter {
    void operator()(void* p) const { std::free(p); }
};
// RGBA texels of the 256 x 128 texture with its 9 levels, one after another,
// rows bottom first, in a 512 KiB buffer of UTL_mem_alloc (the texture that
// takes it over frees it); null when memory is out.
std::unique_ptr<std::uint8_t[], OGL_free_deleter> OGL_make_aa_lines_texels();
// The byte offset of a level in that buffer.
std::size_t OGL_aa_lines_level_offset(int level);
// The "aa-lines" texture of the manager (its start-up calls this through
// TEX_make_aa_lines_texture); null when memory is out.
TEX_obj* OGL_make_aa_lines_texture(tman_class& manager);
