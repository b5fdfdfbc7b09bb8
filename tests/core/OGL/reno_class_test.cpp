// The render settings: their named variables are bound to the one settings
// block, and the start-up defaults follow the device.
#include "core/OGL/reno_class.h"

#include "core/gfx/gfx_recording_device.h"
#include "core/utils/UTL_named_var.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int named_int(const char* name)
{
    UTL_named_var* var = UTL_named_var_find(name);
    EXPECT_NE(var, nullptr) << name;
    return var && var->is_int() ? var->get_int() : -1;
}

float named_float(const char* name)
{
    UTL_named_var* var = UTL_named_var_find(name);
    EXPECT_NE(var, nullptr) << name;
    return var && !var->is_int() ? var->get_float() : -1.0f;
}

// Process-wide settings: each test leaves them as the program loads them.
class render_settings : public testing::Test {
protected:
    ~render_settings() override { reno_settings() = saved; }

    const reno_class saved = reno_settings();
};

TEST_F(render_settings, defaults_reach_the_named_variables)
{
    // At load the texture search keeps to its static order.
    EXPECT_EQ(named_int("reno/comp_texes"), 0);
    EXPECT_EQ(named_int("reno/default_view"), 2);
    reno_settings().tex_res = 3;
    render_settings_set_defaults(reno_settings());

    const std::pair<const char*, int> ints[] = {
        {"reno/default_view", 2},  {"reno/draw_objs_06", 1},       {"reno/draw_vecs_03", 1},
        {"reno/draw_detail_apt_03", 1}, {"reno/draw_cars_05", 0},  {"reno/draw_view_ind", 1},
        {"reno/draw_gload", 1},    {"reno/comp_texes", 1},         {"reno/draw_volume_fog01", 1},
        {"reno/draw_HDR", 0},      {"reno/draw_fft_water", 1},     {"reno/draw_water3d", 1},
        {"reno/use_bump_maps", 1}, {"reno/use_detail_textures", 1},
        {"reno/tex_res", 3}, // start-up's, left alone
    };
    for (const auto& [name, value] : ints)
        EXPECT_EQ(named_int(name), value) << name;
    EXPECT_EQ(named_float("reno/rcas_rat"), 0.0f);
    EXPECT_EQ(named_float("reno/LOD_bias_rat"), 1.0f);

    // A value set by name is what the block holds.
    UTL_named_var_find("reno/tex_res")->set(1);
    EXPECT_EQ(reno_settings().tex_res, 1);
}

TEST_F(render_settings, anisotropic_filtering_follows_the_device)
{
    struct device_case {
        std::int32_t bucket;
        float max_anisotropy;
        int level;
    };
    const device_case cases[] = {
        {gfx_bucket_vulkan_async_compute, 8.0f, 8},
        {gfx_bucket_vulkan_async_compute, 32.0f, 16},
        {gfx_bucket_vulkan, 8.0f, 4},
        {gfx_bucket_apple_silicon, 16.0f, 4},
        {gfx_bucket_vulkan, 2.9f, 2}, // truncated
        {gfx_bucket_vulkan_async_compute, 1.0f, 1},
    };
    for (const device_case& c : cases) {
        gfx_recording_device device;
        device.device_bucket = c.bucket;
        device.max_iso_filtering = c.max_anisotropy;
        device.make_current();
        render_settings_set_defaults(reno_settings());
        device.clear_current();
        EXPECT_EQ(named_int("reno/aniso_filter"), c.level) << c.bucket << " " << c.max_anisotropy;
    }

    // Without a device the level stays.
    render_settings_set_defaults(reno_settings());
    EXPECT_EQ(named_int("reno/aniso_filter"), 1);
}

} // namespace
