/*
 * Builds and applies the legacy fixed-function render states and the programs behind them, plus
 * the texels of the "aa-lines" texture. The state objects register themselves at static
 * initialisation into a 2D list and a 3D list. queue_build creates the flat and depth shader
 * modules and asks, per state, for pipelines on the render passes of its categories. At draw time
 * apply binds a shader variant chosen from the state and the current colour format, records that
 * choice in last_chosen, and binds the legacy constant block, which bind_descriptor_set builds
 * from that choice; apply therefore needs queue_build to have run first, and release clears all
 * three shared statics.
 */
#include "core/OGL/OGL_legacy.h"

#include "core/TEX/tman.h"

#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/exce_class.h"
#include "core/utils/UTL_mem_reserve.h"
#include "resources/shader_mapping_digests.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Passed to assert_failed so failures name this source.
const char* const source_name = "core/OGL/OGL_legacy";

// ---- The render-state lists -------------------------------------------------------------------------

OGL_render_state* list_2d = nullptr;
// Both heads are constant-initialised to null before the arrays' constructors run, so every list
// ends at null.
OGL_render_state* list_3d = nullptr;

using S = OGL_render_state;
// Pass-category bits, combined with | into a state's pass_categories mask.
constexpr int ui = OGL_pass_category::ui;
constexpr int tonemap = OGL_pass_category::tonemap;
constexpr int hdr = OGL_pass_category::hdr_3d_solid;

// In order of registration (each pushes itself at its list's head).
OGL_render_state states_2d[] = {
        {list_2d, 2, S::blended, 0, S::triangles, ui},
        {list_2d, 0, S::blended, 0, S::triangles_and_lines, ui | tonemap},
        {list_2d, 0, S::opaque, 0, S::triangles_and_lines, ui},
        {list_2d, 0, S::blended, 1, S::triangles_and_lines, ui},
        {list_2d, 0, S::blended, 0, S::points, ui},
        {list_2d, 1, S::blended, 0, S::triangles_and_lines, ui | tonemap},
        {list_2d, 1, S::opaque, 0, S::triangles, ui},
        {list_2d, 1, S::blended, 1, S::triangles, ui},
};
// Each constructor pushes its state at the head, so the list runs in reverse array order, while
// OGL_legacy_3d_state indexes the array itself.
OGL_render_state states_3d[] = {
        {list_3d, 0, S::blended, 0, S::triangles_and_lines, ui | hdr},
        {list_3d, 0, S::opaque, 0, S::triangles_and_lines, ui | hdr},
        {list_3d, 0, S::blended, 2, S::triangles, ui | hdr},
        {list_3d, 0, S::opaque, 2, S::triangles_and_lines, ui | hdr},
        {list_3d, 0, S::blended, 1, S::triangles_and_lines, ui | hdr},
        {list_3d, 0, S::blended, 0, S::points, ui | hdr},
        {list_3d, 1, S::blended, 0, S::triangles, ui | hdr},
};

// gfx_render_surface_format values the variants depend on.
namespace surface {
// Of these, r16f, rg16f and rgba16f are also the photometric formats, so photometric always comes
// with gamma.
constexpr std::uint8_t srgb8 = 12, srgba8 = 13, r16f = 18, rg16f = 19, rgba16f = 20, bridge_srgba = 31, sbgr8 = 35,
                       sbgra8 = 36;
} // namespace surface

// Pipeline-state values (gfx_state_word fields).
namespace blend_mode {
// Used both to allow pipeline states and to set the blend mode while drawing.
constexpr std::uint8_t none = 0, blend = 1, additive = 3, add = 5, night_vision = 6, replace_alpha = 7;
}
namespace stencil_op {
// The only four stencil operations the legacy pipelines are allowed.
constexpr std::uint8_t none = 0, write_zpass = 2, test_ref_is_eq = 7, test_ref_is_neq = 8;
}

// The legacy programs' descriptor sets: 0 the per-draw constants (the
// backend pushes it first), 1 the bound textures, 2 the legacy constant block.
constexpr std::uint32_t constants_set = 2;

// Bytes of the legacy constant block: four clip planes, then whether they hold.
constexpr std::size_t constants_bytes = 80;
// Four clip planes of four 4-byte floats take 4 * 4 * 4 = 64 bytes, so the plane count sits at 64
// and the block is padded to 80.
constexpr std::size_t constants_valid_offset = 64;

// ---- Modules and per-device objects ----------------------------------------------------------------

struct legacy_programs {
    // Owned here; OGL_release_legacy_programs resets them.
    std::unique_ptr<gfx_shader_module> flat;
    std::unique_ptr<gfx_shader_module> depth;
    std::unique_ptr<gfx_shader_module> minify;
};

// A function-local static, made on first call.
legacy_programs& programs()
{
    static legacy_programs made;
    return made;
}

// The constant block and its set, made on first use for the device they
// are used on.
struct legacy_constants {
    // The device the buffer was made on; apply compares it with the current device to decide
    // whether to remake the buffer.
    gfx_logical_device* device = nullptr;
    std::unique_ptr<gfx_constant_buffer_streaming> buffer;
    std::unique_ptr<gfx_descriptor_set_streaming> set;
    // Guards only the creation of the set, not its updates.
    std::mutex made_lock; // the set is made once even when two threads ask
};

legacy_constants& constants()
{
    static legacy_constants made;
    return made;
}

// The variant apply chose last (its instance writes the constant set).
struct chosen_variant {
    // Read by OGL_legacy_bind_descriptor_set to find the instance whose template for the constants
    // set is used.
    OGL_legacy_key key;
    gfx_shader_module* module = nullptr;
};
chosen_variant& last_chosen()
{
    static chosen_variant chosen;
    return chosen;
}

// Reports through assert_failed when no device is current.
gfx_logical_device& current_device()
{
    gfx_logical_device* device = gfx_get_current_device();
    if (!device)
        assert_failed("gfx_get_current_device()", source_name, __LINE__);
    return *device;
}

// The output digest must hold at least 16 bytes.
void copy_digest(gfx_digest& out, const std::uint8_t (&digest)[16]) { std::memcpy(out.data(), digest, 16); }

} // namespace

// ---- Render states ----------------------------------------------------------------------------------

OGL_render_state::OGL_render_state(OGL_render_state*& list, std::int32_t texture_units, std::int32_t blend,
                                   std::int32_t depth, std::int32_t primitives, std::int32_t categories)
    : next(list), texture_units(texture_units), blend(blend), depth_mode(depth), primitives(primitives),
      pass_categories(categories)
{
    // Pushes this state at the list's head; next keeps the previous head.
    list = this;
}

// The head is the state registered last.
const OGL_render_state* OGL_legacy_2d_states() { return list_2d; }
const OGL_render_state* OGL_legacy_3d_states() { return list_3d; }

const OGL_render_state& OGL_legacy_2d_state(int number)
{
    // Numbers are 1-based, from 1 to the array size (8 states).
    if (number < 1 || number > static_cast<int>(std::size(states_2d)))
        assert_failed("number >= 1 && number <= 8", source_name, __LINE__);
    return states_2d[number - 1];
}

const OGL_render_state& OGL_legacy_3d_state(int number)
{
    // 1-based, from 1 to 7.
    if (number < 1 || number > static_cast<int>(std::size(states_3d)))
        assert_failed("number >= 1 && number <= 7", source_name, __LINE__);
    return states_3d[number - 1];
}

gfx_shader_variant_key OGL_legacy_key::variant_key() const
{
    gfx_shader_variant_key key;
    // Same order as the module's specialisations: NUM_TU, GAMMA, ALPHA_TEST, PHOTOMETRIC_AWARE;
    // the one spec constant is POINTS.
    key.specializations = {texture_units, gamma, alpha_test, photometric};
    key.spec_constants = {points ? 1 : 0};
    return key;
}

bool OGL_format_wants_gamma(std::uint8_t f)
{
    using namespace surface;
    return f == srgb8 || f == srgba8 || f == r16f || f == rg16f || f == rgba16f || f == bridge_srgba || f == sbgr8 ||
           f == sbgra8;
}

bool OGL_format_is_photometric(std::uint8_t f)
{
    return f == surface::r16f || f == surface::rg16f || f == surface::rgba16f;
}

OGL_legacy_key OGL_legacy_key_for(const OGL_render_state& state, bool gamma, bool photometric)
{
    OGL_legacy_key key;
    key.texture_units = state.texture_units;
    key.gamma = gamma ? 1 : 0;
    // Only the two alpha-tested blend kinds turn on the alpha test.
    key.alpha_test = state.blend == S::alpha_tested || state.blend == S::blended_alpha_tested ? 1 : 0;
    key.photometric = photometric ? 1 : 0;
    key.points = state.primitives == S::points;
    return key;
}

gfx_graphics_pipeline_allowed_state OGL_allowed_pipeline_states(const OGL_render_state& state)
{
    gfx_graphics_pipeline_allowed_state allowed;
    using P = gfx_primitive_type;
    auto allow_primitive = [&](P p) { allowed.allow_primitive_type(static_cast<std::uint8_t>(p)); };
    // triangles_and_lines, like any other value not listed, falls to the default and allows all
    // four primitive types.
    switch (state.primitives) {
    case S::points: allow_primitive(P::points); break;
    case S::lines:
        allow_primitive(P::lines);
        allow_primitive(P::line_strip);
        break;
    case S::triangles:
        allow_primitive(P::triangles);
        allow_primitive(P::triangle_strip);
        break;
    default:
        allow_primitive(P::triangles);
        allow_primitive(P::triangle_strip);
        allow_primitive(P::lines);
        allow_primitive(P::line_strip);
        break;
    }
    allowed.allow_cull_face(2); // back
    allowed.allow_cull_face(0); // none
    // blended and blended_alpha_tested fall to the default, which allows both blend and additive.
    switch (state.blend) {
    case S::opaque:
    case S::alpha_tested: allowed.allow_blend_mode(blend_mode::none); break;
    case S::night_vision: allowed.allow_blend_mode(blend_mode::night_vision); break;
    case S::replace_alpha: allowed.allow_blend_mode(blend_mode::replace_alpha); break;
    case S::add: allowed.allow_blend_mode(blend_mode::add); break;
    default:
        allowed.allow_blend_mode(blend_mode::blend);
        allowed.allow_blend_mode(blend_mode::additive);
        break;
    }
    // The depth mode is allowed exactly as the state names it.
    allowed.allow_depth_mode(static_cast<std::uint8_t>(state.depth_mode));
    for (std::uint8_t op : {stencil_op::none, stencil_op::test_ref_is_eq, stencil_op::test_ref_is_neq,
                            stencil_op::write_zpass})
        allowed.allow_stencil_op(op);
    allowed.allow_polygon_mode(0);
    allowed.allow_color_mask(15);
    allowed.allow_color_mask(0);
    allowed.allow_alpha_mode(0);
    return allowed;
}

// subscribe_list calls this once per state with its category mask and a builder that makes that
// state's pipelines.
UTL_hook<void(int mask, OGL_render_pass_builder builder, const std::string& label, UTL_continuation_group* group)>
        OGL_subscribe_render_passes{"OGL_subscribe_render_passes", UTL_hook_default::fatal};

// ---- Programs ---------------------------------------------------------------------------------------

gfx_shader_module_desc OGL_legacy_module_desc(const std::string& name)
{
    gfx_shader_module_desc desc;
    desc.name = name;
    // Any name other than "legacy_flat" gets the depth program's mapping digest.
    if (name == "legacy_flat")
        copy_digest(desc.mapping_hash, k_shader_mapping_digest_legacy_flat);
    else
        copy_digest(desc.mapping_hash, k_shader_mapping_digest_legacy_depth);
    desc.stages = {gfx_stage_vertex, gfx_stage_fragment};
    desc.specializations = {{"NUM_TU", 3}, {"GAMMA", 2}, {"ALPHA_TEST", 3}, {"PHOTOMETRIC_AWARE", 2}};
    desc.spec_constants = {{"POINTS", 0}};
    desc.attribute_groups = {{"IMM_GROUP0", {"a_color"}}};
    desc.force_key_flag = 1;
    return desc;
}

gfx_shader_module_desc OGL_minify_module_desc()
{
    gfx_shader_module_desc desc;
    desc.name = "minify";
    copy_digest(desc.mapping_hash, k_shader_mapping_digest_minify);
    desc.stages = {gfx_stage_compute};
    // The prebuild keys below follow this order, with USE_SUBGROUP_OPS always 1.
    desc.specializations = {{"MODE", 5}, {"CONFIG", 3}, {"FORMAT", 2}, {"COLOR", 4}, {"USE_SUBGROUP_OPS", 2}};
    return desc;
}

void OGL_build_render_state_pipelines(gfx_shader_module& module, const OGL_render_state& state,
                                      std::span<gfx_render_pass* const> passes, UTL_continuation_group* group)
{
    // Computed once per state and shared by every pass it is built for.
    const gfx_graphics_pipeline_allowed_state allowed = OGL_allowed_pipeline_states(state);
    for (gfx_render_pass* pass : passes) {
        // The first colour attachment's format decides gamma and photometric, as apply does at
        // draw time.
        const std::uint8_t format = pass->get_rendering_info().color_formats[0];
        gfx_shader_pipeline_desc desc;
        // The state's address identifies the pipeline's owner; the states live in static arrays,
        // so it stays fixed.
        desc.owner = reinterpret_cast<std::uintptr_t>(&state);
        // The variant writes its own texture set from the bound objects when
        // it samples any.
        desc.streaming_set_word = static_cast<std::uint32_t>(state.texture_units);
        desc.targets.push_back(pass->get_rendering_info());
        desc.key = OGL_legacy_key_for(state, OGL_format_wants_gamma(format), OGL_format_is_photometric(format))
                           .variant_key();
        // Each pass builds its own pipelines, tied to the group's continuation.
        module.build_pipelines(allowed, desc, group->as_continuation());
    }
}

namespace {

// Subscribes every state of the list (in list order) to the passes of its kinds.
void subscribe_list(gfx_shader_module* module, const OGL_render_state* list, const std::string& label,
                    UTL_continuation_group* group)
{
    // Walks from the head, so the last registered state subscribes first.
    for (const OGL_render_state* state = list; state; state = state->next)
        OGL_subscribe_render_passes(
                state->pass_categories,
                [module, state](int, std::span<gfx_render_pass* const> passes, UTL_continuation_group* built) {
                    // The lambda holds only the module and state pointers, so both must still be
                    // alive when the hook calls it.
                    OGL_build_render_state_pipelines(*module, *state, passes, built);
                },
                label, group);
}

} // namespace

void OGL_legacy_shader_2d::queue_build(UTL_continuation_group* group)
{
    // Replaces any earlier flat module, then subscribes the 2D states to build on it.
    programs().flat = current_device().create_shader_module(OGL_legacy_module_desc("legacy_flat"), {});
    subscribe_list(programs().flat.get(), list_2d, "legacy shader2d", group);
}

void OGL_legacy_shader_3d::queue_build(UTL_continuation_group* group)
{
    // The depth module serves the 3D states the same way.
    programs().depth = current_device().create_shader_module(OGL_legacy_module_desc("legacy_depth"), {});
    subscribe_list(programs().depth.get(), list_3d, "legacy shader3d", group);
}

void OGL_legacy_shaders_queue_build(UTL_continuation_group* group)
{
    OGL_legacy_shader_2d::queue_build(group);
    OGL_legacy_shader_3d::queue_build(group);
}

std::vector<gfx_shader_variant_key> OGL_minify_prebuild_keys()
{
    std::vector<gfx_shader_variant_key> keys;
    // 5 modes * 3 configs * 2 formats * 4 colours gives 120 keys.
    for (int mode = 0; mode < 5; ++mode)
        for (int config = 0; config < 3; ++config)
            for (int format = 0; format < 2; ++format)
                for (int color = 0; color < 4; ++color) {
                    gfx_shader_variant_key key;
                    key.specializations = {mode, config, format, color, 1};
                    keys.push_back(std::move(key));
                }
    return keys;
}

void OGL_minify_init(UTL_continuation_group* group)
{
    programs().minify = current_device().create_shader_module(OGL_minify_module_desc(), {});
    gfx_shader_module* module = programs().minify.get();
    // The hook prebuilds every prebuild key when the module's build runs in the group.
    module->add_build_hook(
            [module](UTL_continuation_group* built) {
                for (const gfx_shader_variant_key& key : OGL_minify_prebuild_keys())
                    module->prebuild_shader(key, built->as_continuation());
            },
            group);
}

gfx_shader_module* OGL_legacy_flat_module() { return programs().flat.get(); }
gfx_shader_module* OGL_legacy_depth_module() { return programs().depth.get(); }
gfx_shader_module* OGL_minify_module() { return programs().minify.get(); }

void OGL_release_legacy_programs()
{
    legacy_constants& c = constants();
    // The set goes before its buffer; clearing device makes the next update make both again.
    c.set.reset();
    c.buffer.reset();
    c.device = nullptr;
    // The last choice named a module that goes now.
    last_chosen() = {};
    legacy_programs& p = programs();
    p.flat.reset();
    p.depth.reset();
    p.minify.reset();
}

// ---- Drawing ----------------------------------------------------------------------------------------

void OGL_render_state::apply(const OGL_render_state& state)
{
    // apply always takes the flat module, whichever list the state comes from.
    gfx_shader_module* module = OGL_legacy_flat_module();
    if (!module)
        assert_failed("OGL_legacy_flat_module()", source_name, __LINE__);
    OGL_apply_render_state(state, *module);
}

void OGL_apply_render_state(const OGL_render_state& state, gfx_shader_module& module)
{
    // Only opaque and alpha_tested draw without blending.
    const bool blending = state.blend == S::blended || state.blend == S::blended_alpha_tested ||
                          state.blend == S::night_vision || state.blend == S::replace_alpha || state.blend == S::add;
    gfx_cmd_set_blend_enable(blending);
    // Only three kinds set a mode here; blended and blended_alpha_tested keep whatever mode the
    // command stream already has.
    if (state.blend == S::night_vision)
        gfx_cmd_set_blend_mode(blend_mode::night_vision);
    else if (state.blend == S::replace_alpha)
        gfx_cmd_set_blend_mode(blend_mode::replace_alpha);
    else if (state.blend == S::add)
        gfx_cmd_set_blend_mode(blend_mode::add);
    gfx_cmd_set_depth_mode(static_cast<std::uint32_t>(state.depth_mode));

    // Outside a render pass gamma defaults on and photometric off. Inside, rgba16f (20) gives
    // gamma and photometric, and srgba8 (13) gives gamma only.
    bool gamma = true, photometric = false;
    if (gfx_cmd_in_render_pass()) {
        const std::uint8_t format = gfx_cmd_current_render_pipeline_info().color_formats[0];
        gamma = OGL_format_wants_gamma(format);
        photometric = OGL_format_is_photometric(format);
    }
    const OGL_legacy_key key = OGL_legacy_key_for(state, gamma, photometric);
    gfx_shader* shader = module.get_shader(key.variant_key(), nullptr).first;
    gfx_cmd_bind_shader(shader, module.get_name());
    // Recorded so the descriptor-set binding finds this variant's instance.
    last_chosen() = {key, &module};

    // Environment constant 2, 12 holds (1, 0, 0, 0) for photometric targets and (0, 1, 0, 0)
    // otherwise.
    if (photometric)
        gfx_set_env_constant(2, 12, 1.0f, 0.0f, 0.0f, 0.0f);
    else
        gfx_set_env_constant(2, 12, 0.0f, 1.0f, 0.0f, 0.0f);

    legacy_constants& c = constants();
    // The block is rewritten when there is no buffer, the device changed or the buffer is no
    // longer current; otherwise the set is only bound again.
    if (!c.buffer || c.device != gfx_get_current_device() || !c.buffer->is_current())
        OGL_legacy_constants_update();
    else
        OGL_legacy_bind_descriptor_set();
}

void OGL_legacy_constants_update()
{
    legacy_constants& c = constants();
    gfx_logical_device& device = current_device();
    // A new device needs a new buffer, and the set is dropped so that binding makes one for that
    // device.
    if (!c.buffer || c.device != &device) {
        c.buffer = std::make_unique<gfx_constant_buffer_streaming>(&device, gfx_buffer_usage::constant);
        c.set.reset();
        c.device = &device;
    }
    // Only the plane count at offset 64 is written, as 0.
    std::byte* block = c.buffer->map(constants_bytes);
    const std::int32_t no_clip_planes = 0;
    std::memcpy(block + constants_valid_offset, &no_clip_planes, sizeof no_clip_planes);
    c.buffer->unmap();
    OGL_legacy_bind_descriptor_set();
}

void OGL_legacy_bind_descriptor_set()
{
    legacy_constants& c = constants();
    gfx_logical_device& device = current_device();
    {
        std::lock_guard guard(c.made_lock);
        // Creation alone is locked; the update and bind below run unlocked.
        if (!c.set)
            c.set = std::make_unique<gfx_descriptor_set_streaming>(&device, device.get_root_queue());
    }
    const chosen_variant& chosen = last_chosen();
    // Nothing is bound before apply has chosen a variant or before a buffer exists.
    if (!chosen.module || !c.buffer)
        return;
    const gfx_shader_instance* instance = chosen.module->select_shader(chosen.key.variant_key(), nullptr);
    // A variant without a template for the constants set does not use the block, so nothing is
    // bound.
    if (!instance || !instance->templates[constants_set])
        return;
    gfx_command_buffer* command_buffer = gfx_current_command_buffer();
    gfx_buffer* bound[1] = {c.buffer.get()};
    // Writes the one constant buffer into set 2 for that instance, then binds it on the current
    // command buffer.
    c.set->update(command_buffer, *instance, bound, constants_set);
    c.set->bind(command_buffer);
}

void OGL_bind_texture_unit(gfx_bindable_image* texture, std::uint32_t unit) { gfx_cmd_bind_texture(texture, unit); }

// ---- "aa-lines" -------------------------------------------------------------------------------------

std::size_t OGL_aa_lines_level_offset(int level)
{
    // Sums width * height * 4 bytes over the levels before `level`, halving width each time with
    // height = max(1, width / 2). With a width of 16, level 0 takes 16 * 8 * 4 = 512 bytes, level
    // 1 takes 8 * 4 * 4 = 128, so level 2 starts at 640.
    std::size_t offset = 0;
    int width = OGL_aa_lines_width;
    for (int l = 0; l < level; ++l) {
        const int height = std::max(1, width / 2);
        offset += static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        width = std::max(1, width / 2);
    }
    return offset;
}

std::unique_ptr<std::uint8_t[], OGL_free_deleter> OGL_make_aa_lines_texels()
{
    std::unique_ptr<std::uint8_t[], OGL_free_deleter> buffer(
            static_cast<std::uint8_t*>(UTL_mem_alloc(OGL_aa_lines_buffer_bytes)));
    // A failed allocation returns the empty pointer, which OGL_make_aa_lines_texture turns into
    // nullptr.
    if (!buffer)
        return buffer;
    // Zeroed so any texel left unwritten is transparent black.
    std::memset(buffer.get(), 0, OGL_aa_lines_buffer_bytes);
    int width = OGL_aa_lines_width;
    for (int level = 0; level < OGL_aa_lines_levels; ++level, width = std::max(1, width / 2)) {
        const int height = std::max(1, width / 2);
        std::uint8_t* texels = buffer.get() + OGL_aa_lines_level_offset(level);
        auto put = [&](int column, int row, std::uint8_t alpha) {
            std::uint8_t* t = texels + (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                                        static_cast<std::size_t>(column)) * 4;
            t[0] = t[1] = t[2] = 255;
            t[3] = alpha;
        };
        if (level >= 7) {
            // 2 x 1 and 1 x 1: too small for a shape.
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                    put(column, row, 128);
            continue;
        }
        // Each shaped level is two height-by-height squares side by side: a soft disc on the left,
        // a hard square on the right.
        const double h = height;
        const double t = 1.0 / h;
        // The soft edge is one texel wide, centred on radius 0.25. With height 4, t = 0.25, so
        // inner = 0.125 and outer = 0.375.
        const double inner = 0.25 - t / 2.0, outer = 0.25 + t / 2.0;
        for (int row = 0; row < height; ++row)
            for (int j = 0; j < height; ++j) {
                // Texel centres map to (j + 0.5) / h + 0.25. With height 4, texel (0, 0) has u = v
                // = 0.375, d ≈ 0.177 and alpha ≈ 255 − 0.052 * 1020 ≈ 202.
                const double u = (j + 0.5) / h + 0.25;
                const double v = (row + 0.5) / h + 0.25;
                // Left: a soft disc round (0.5, 0.5).
                double alpha = 127.0;
                // Alpha stays 127 only when the two radii coincide.
                if (inner != outer) {
                    const double d = std::hypot(u - 0.5, v - 0.5);
                    // Alpha falls linearly from 255 at the inner radius to 0 at the outer one,
                    // clamped to that range.
                    alpha = std::clamp(255.0 - (d - inner) * 255.0 / (outer - inner), 0.0, 255.0);
                }
                put(j, row, static_cast<std::uint8_t>(alpha));
                // Right: a hard square.
                const bool inside = u >= 0.25 && u <= 0.75 && v >= 0.25 && v <= 0.75;
                // The right square starts `height` columns in and is opaque exactly where u and v
                // both lie in [0.25, 0.75].
                put(height + j, row, inside ? 255 : 0);
            }
    }
    return buffer;
}

TEX_obj* OGL_make_aa_lines_texture(tman_class& manager)
{
    std::unique_ptr<std::uint8_t[], OGL_free_deleter> texels = OGL_make_aa_lines_texels();
    if (!texels)
        return nullptr;
    // release hands the texels' ownership to the pixel buffer, and the texture is created under
    // the name "aa-lines".
    return manager.create_texture_from_buffer(0x02002A02, TEX_pixel_buffer(texels.release()), OGL_aa_lines_width,
                                              OGL_aa_lines_height, 1, true, "aa-lines", 2);
}
