// What the program's global construction leaves registered: its named
// variables, each with its kind, storage and default, and the legacy render
// states. The whole program is linked here, so every layer's declarations
// are present.
#include "core/OGL/OGL_legacy.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/utils/UTL_named_var.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// Where a variable's value lives, as storage_of infers it: own means the float sits in the
// variable's own value member, bound_float that it reads a float held elsewhere, and bound_int
// that the variable is an integer one.
enum class storage { own, bound_int, bound_float };
// The drawing layer's variables come in three parts: those of the drawing
// core (registered), the render settings and environment constants, and
// the fonts.
enum class owner { thread, utils, shell, gfx, vulkan, textures, drawing, render_settings, fonts, widgets };
using enum storage;
using enum owner;

// One expected registration: name is the lookup key, kind is compared with kind(), where with
// storage_of, and default_value with value_of.
struct declared_variable {
    const char* name;
    int kind;
    storage where;
    // Held as float even for integer variables, since value_of widens integers; the comparison is
    // exact, so a float default must equal the registered value bit for bit, e.g. 0.3f and not a
    // nearby value.
    float default_value;
    owner declared_by;
};

// Every variable registered before the program starts.
const declared_variable declared[] = {
        {"gfx/pipelines/total_jit_pipelines", 0, own, 0.0f, gfx},
        {"gfx/pipelines/total_pipelines", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/count", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/host/bytes", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/host/count", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/device/bytes", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/device/count", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/hot/bytes", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/hot/count", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/warm/bytes", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/warm/count", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/cold/bytes", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/cold/count", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/missed/bytes", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/missed/count", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/paging_arena_bytes", 0, own, 0.0f, gfx},
        {"gfx/managed_buffers/paging_enabled", 0, own, 1.0f, gfx},
        {"gfx/vulkan/command_buffers/count", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/command_pools/count", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/command_buffers/executing", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/dynamic/average_usage", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/dynamic/average_working_set", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/dynamic/num_pools", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/dynamic/num_sets", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/num_pool_containers", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/static/num_pools", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/static/sets/allocated", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/static/sets/total", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/static/sets/free", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/num_descriptor_layouts", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/num_descriptor_templates", 0, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/num_pipeline_layouts", 0, own, 0.0f, vulkan},
        {"test/mempool/arena", 0, own, 0.0f, gfx},
        {"test/mempool/available", 0, own, 0.0f, gfx},
        {"test/mempool/wasted", 0, own, 0.0f, gfx},
        {"test/mempool/wasted_large", 0, own, 0.0f, gfx},
        {"font/tex_mem", 0, own, 0.0f, fonts},
        {"gfx/stat/num_compute_passes", 2, own, 0.0f, gfx},
        {"gfx/stat/num_render_passes", 2, own, 0.0f, gfx},
        {"gfx/managed_buffers/agp/bytes", 2, own, 0.0f, gfx},
        {"gfx/managed_buffers/agp/count", 2, own, 0.0f, gfx},
        {"gfx/vulkan/descriptors/write/count", 2, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/write/count_no_set", 2, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/write/count_static", 2, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/bind_count/buffers", 2, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/bind_count/push", 2, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/bind_count/sets", 2, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/write/hit", 2, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/write/miss/compatible", 2, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/write/miss/fresh", 2, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/write/miss/generation", 2, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/write/miss/layout", 2, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/write/miss/set", 2, own, 0.0f, vulkan},
        {"gfx/vulkan/descriptors/write/miss/template", 2, own, 0.0f, vulkan},
        {"xdl/num_xdl_draw", 2, own, 0.0f, drawing},
        {"xdl/num_xdl_inst", 2, own, 0.0f, drawing},
        {"xdl/num_xdl_vert", 2, own, 0.0f, drawing},
        {"ubo/num_write/environment", 2, own, 0.0f, render_settings},
        {"time/thread_sync_wait", 4, own, 0.0f, thread},
        {"runloop/tasks_per_frame", 5, own, 15.0f, thread},
        {"runloop/time_per_frame_usec", 5, own, 5000.0f, thread},
        {"debug/log_2_printf", 5, own, 0.0f, shell},
        {"time/wait_workers", 5, own, 0.0f, thread},
        {"perf/kill_counters", 5, own, 0.0f, gfx},
        {"perf/kill_clip", 5, own, 0.0f, gfx},
        {"gfx/disable_async_compute", 5, own, 0.0f, gfx},
        {"gfx/dump_queries", 5, own, 0.0f, gfx},
        {"gfx/managed_buffers/max_movement_bytes", 5, own, 104857600.0f, gfx},
        {"gfx/managed_buffers/max_movement_count", 5, own, 40.0f, gfx},
        {"textures/good_minify", 5, own, 1.0f, textures},
        {"shadow/extra_near", 5, own, 0.0f, drawing},
        {"shadow/csm/pad_near_const", 5, own, 100.0f, drawing},
        {"shadow/csm/pad_near_ratio", 5, own, 1.0f, drawing},
        {"exposure/speed_down", 5, own, 5.0f, drawing},
        {"exposure/speed_up", 5, own, 3.0f, drawing},
        {"cube_map/extra samples", 5, own, 1.0f, drawing},
        {"tone_map/filter_nan", 5, own, 1.0f, drawing},
        {"ibl/filter_mip_limit", 5, own, 6.0f, drawing},
        {"ibl/filter_specular", 5, own, 1.0f, drawing},
        {"window_mgr/modal_opacity", 5, own, 0.3f, widgets},
        {"menus/close_menu_delay_seconds", 5, own, 0.5f, widgets},
        {"ui/button_drop_shadow/alpha", 5, own, 0.3f, widgets},
        {"vbo_stream/use_mbr", 5, own, 0.0f, drawing},
        {"xdl/always_use_vram", 5, own, 0.0f, drawing},
        {"translate/debug_hard_coded_strings", 5, own, 0.0f, utils},
        {"lighting/E_moon_lx", 5, own, 0.6f, drawing},
        {"lighting/E_sun_lx", 5, own, 133000.0f, drawing},
        {"photometric/light_storage_scale", 5, own, 1.0f, render_settings},
        {"reno/tex_res", 5, bound_int, 0.0f, render_settings},
        {"reno/aniso_filter", 5, bound_int, 0.0f, render_settings},
        {"reno/default_view", 5, bound_int, 2.0f, render_settings},
        {"reno/comp_texes", 5, bound_int, 0.0f, render_settings},
        {"reno/draw_objs_06", 5, bound_int, 0.0f, render_settings},
        {"reno/draw_vecs_03", 5, bound_int, 0.0f, render_settings},
        {"reno/draw_detail_apt_03", 5, bound_int, 0.0f, render_settings},
        {"reno/draw_cars_05", 5, bound_int, 0.0f, render_settings},
        {"reno/draw_view_ind", 5, bound_int, 0.0f, render_settings},
        {"reno/draw_gload", 5, bound_int, 0.0f, render_settings},
        {"reno/draw_volume_fog01", 5, bound_int, 0.0f, render_settings},
        {"reno/draw_HDR", 5, bound_int, 0.0f, render_settings},
        {"reno/draw_fft_water", 5, bound_int, 0.0f, render_settings},
        {"reno/draw_water3d", 5, bound_int, 0.0f, render_settings},
        {"reno/use_bump_maps", 5, bound_int, 0.0f, render_settings},
        {"reno/use_detail_textures", 5, bound_int, 0.0f, render_settings},
        {"reno/rcas_rat", 5, bound_float, 0.0f, render_settings},
        {"reno/LOD_bias_rat", 5, bound_float, 0.0f, render_settings},
};

// Every integer variable is reported as bound_int without looking at where it keeps its value; for
// a float variable, the address returned by float_value() is compared with the variable's own
// value member, so identical addresses mean own and any other address means the float lives
// outside the variable.
storage storage_of(UTL_named_var& var)
{
    if (var.is_int())
        return bound_int;
    return &var.float_value() == &var.value ? own : bound_float;
}

// Reads either kind as a float so one table column covers both; for reno/default_view, get_int
// gives 2 and the result is 2.0f.
float value_of(UTL_named_var& var) { return var.is_int() ? static_cast<float>(var.get_int()) : var.get_float(); }

// Reads the registry only; nothing here registers or changes a variable, so the values seen are
// those left by the program's construction.
TEST(StaticRegistrations, NamedVariablesHaveTheirKindStorageAndDefault)
{
    // Each name maps to every variable carrying it, kept as a vector rather than one pointer so a
    // name registered twice, even on two different kind lists, shows up as a size above one.
    std::map<std::string, std::vector<UTL_named_var*>> registered;
    // Walks each of the UTL_named_var_kind_count intrusive lists from its head in
    // UTL_named_var_lists through next() until null; an empty list contributes nothing.
    for (int kind = 0; kind < UTL_named_var_kind_count; ++kind)
        for (UTL_named_var* var = UTL_named_var_lists[kind]; var; var = var->next())
            registered[var->name()].push_back(var);

    // Pins the table's length, so adding or dropping a row means changing this count too; names
    // registered but absent from the table are not reported by this test.
    EXPECT_EQ(std::size(declared), 106u);
    for (const declared_variable& d : declared) {
        auto found = registered.find(d.name);
        // A missing name is recorded as a failure and the loop goes on, so one run lists every
        // unregistered name instead of stopping at the first.
        if (found == registered.end()) {
            ADD_FAILURE() << d.name << " is not registered";
            continue;
        }
        // Unlike the missing case, a duplicate ends the whole test here; only when exactly one
        // variable has the name is front() the one checked below.
        ASSERT_EQ(found->second.size(), 1u) << d.name << " is registered more than once";
        UTL_named_var& var = *found->second.front();
        // Each check carries the name in its message, since many rows share the same kind, storage
        // and default and the failing line alone would not say which variable differs.
        EXPECT_EQ(var.kind(), d.kind) << d.name;
        EXPECT_EQ(storage_of(var), d.where) << d.name;
        EXPECT_EQ(value_of(var), d.default_value) << d.name;
        // A variable reported as changed fails here even when its current value still equals the
        // expected default.
        EXPECT_FALSE(var.changed()) << d.name;
    }
}

// The legacy render states, as each list reads from its head (the state
// registered last first): texture units, blend kind, depth mode, primitive
// class and pass kinds.
TEST(StaticRegistrations, LegacyRenderStatesOnTheirLists)
{
    using row = std::array<int, 5>;
    // Follows next pointers from the given head until null, turning each state into a row of five
    // fields in list order; every state's reserved field must also be zero, checked as the list is
    // walked.
    auto list = [](const OGL_render_state* head) {
        std::vector<row> rows;
        for (const OGL_render_state* s = head; s; s = s->next) {
            rows.push_back({s->texture_units, s->blend, s->depth_mode, s->primitives, s->pass_categories});
            EXPECT_EQ(s->reserved, 0);
        }
        return rows;
    };
    // Bit values for pass_categories, combined with | in the expected rows: ui | tonemap is 17 and
    // ui | hdr is 257.
    const int ui = 1, tonemap = 16, hdr = 256;
    // Whole-vector equality, so the 2D list must hold exactly these eight states in this order; a
    // state added, dropped or registered in a different order fails.
    EXPECT_EQ(list(OGL_legacy_2d_states()), (std::vector<row>{{1, 1, 1, 2, ui},
                                                              {1, 0, 0, 2, ui},
                                                              {1, 1, 0, 3, ui | tonemap},
                                                              {0, 1, 0, 0, ui},
                                                              {0, 1, 1, 3, ui},
                                                              {0, 0, 0, 3, ui},
                                                              {0, 1, 0, 3, ui | tonemap},
                                                              {2, 1, 0, 2, ui}}));
    // The seven 3D states all carry the hdr bit alongside ui, which no 2D state does.
    EXPECT_EQ(list(OGL_legacy_3d_states()), (std::vector<row>{{1, 1, 0, 2, ui | hdr},
                                                              {0, 1, 0, 0, ui | hdr},
                                                              {0, 1, 1, 3, ui | hdr},
                                                              {0, 0, 2, 3, ui | hdr},
                                                              {0, 1, 2, 2, ui | hdr},
                                                              {0, 0, 0, 3, ui | hdr},
                                                              {0, 1, 0, 3, ui | hdr}}));
}

// The graphics memory code's two zone records exist before the program
// starts, in the gfx domain, and are not the profiler registry's.
TEST(StaticRegistrations, TheResourcePoolsProfilerZones)
{
    // Binds each expected record by reference to the global zone object itself, paired with the
    // flag and name it should hold.
    struct {
        const UTL_profiler_zone& zone;
        int flag;
        const char* name;
    } const zones[] = {{gfx_vk_zone_pool_fill_defrag, 1, "Resource Pool Fill Defrag"},
                       {gfx_vk_zone_pool_maintenance, 0, "Resource Pool Maintenance"}};
    for (const auto& z : zones) {
        EXPECT_EQ(z.zone.name, z.name);
        EXPECT_EQ(z.zone.flag, z.flag) << z.name;
        // Exact equality, so a zone that is also tagged with any other domain bit fails.
        EXPECT_EQ(z.zone.domains, UTL_pfx_gfx) << z.name;
    }
}

TEST(StaticRegistrations, TlsLibraryIsToldToLeaveTheShaExtensionsAlone)
{
    // std::getenv returns null when the variable is not set in the process environment, and the
    // ASSERT_NE below then stops the test before the string comparison would read through that
    // null pointer.
    const char* mask = std::getenv("OPENSSL_ia32cap");
    ASSERT_NE(mask, nullptr);
    // The whole string is compared, so any extra entries in the value fail just as a different
    // mask does.
    EXPECT_STREQ(mask, ":~0x20000000");
}

} // namespace
