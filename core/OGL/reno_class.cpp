/*
 * Holds the one process-wide reno_class and binds each of its fields except unnamed to a named
 * variable under "reno/", all with the same setting value. The named variables take the addresses
 * of reno's fields, so writes through reno_settings() and through the named variables reach the
 * same storage. render_settings_set_defaults writes its fields directly, without going through the
 * named variables.
 */
#include "core/OGL/reno_class.h"

#include "core/gfx/gfx_logical_device.h"
#include "core/utils/UTL_named_var.h"

#include <algorithm>

namespace {

// The same value passed to every registration below.
constexpr int setting = 5;

// Defined before the registrations, so it is constructed before any of them within this file.
reno_class reno;

UTL_named_var tex_res(&reno.tex_res, "reno/tex_res", setting);
UTL_named_var aniso_filter(&reno.aniso_filter, "reno/aniso_filter", setting);
UTL_named_var default_view(&reno.default_view, "reno/default_view", setting);
UTL_named_var rcas_rat(&reno.rcas_rat, "reno/rcas_rat", setting);
UTL_named_var LOD_bias_rat(&reno.LOD_bias_rat, "reno/LOD_bias_rat", setting);
UTL_named_var draw_objs_06(&reno.draw_objs_06, "reno/draw_objs_06", setting);
UTL_named_var draw_vecs_03(&reno.draw_vecs_03, "reno/draw_vecs_03", setting);
UTL_named_var draw_detail_apt_03(&reno.draw_detail_apt_03, "reno/draw_detail_apt_03", setting);
UTL_named_var draw_cars_05(&reno.draw_cars_05, "reno/draw_cars_05", setting);
UTL_named_var draw_view_ind(&reno.draw_view_ind, "reno/draw_view_ind", setting);
UTL_named_var draw_gload(&reno.draw_gload, "reno/draw_gload", setting);
UTL_named_var comp_texes(&reno.comp_texes, "reno/comp_texes", setting);
UTL_named_var draw_volume_fog01(&reno.draw_volume_fog01, "reno/draw_volume_fog01", setting);
UTL_named_var draw_HDR(&reno.draw_HDR, "reno/draw_HDR", setting);
UTL_named_var draw_fft_water(&reno.draw_fft_water, "reno/draw_fft_water", setting);
UTL_named_var draw_water3d(&reno.draw_water3d, "reno/draw_water3d", setting);
UTL_named_var use_bump_maps(&reno.use_bump_maps, "reno/use_bump_maps", setting);
UTL_named_var use_detail_textures(&reno.use_detail_textures, "reno/use_detail_textures", setting);

} // namespace

reno_class& reno_settings() { return reno; }

void render_settings_set_defaults(reno_class& settings)
{
    if (gfx_logical_device* device = gfx_get_current_device()) {
        // The cast truncates toward zero. For example, a maximum of 8.0 on another bucket gives
        // min(4, 8) = 4, and 16.9 on the async-compute bucket gives min(16, 16) = 16.
        const int ceiling = device->device_bucket == gfx_bucket_vulkan_async_compute ? 16 : 4;
        settings.aniso_filter = std::min(ceiling, static_cast<int>(device->max_iso_filtering));
    }
    // tex_res is never written here, so a value start-up set earlier survives a call.
    settings.default_view = 2;
    settings.rcas_rat = 0.0f;
    settings.LOD_bias_rat = 1.0f;
    settings.draw_objs_06 = 1;
    settings.draw_vecs_03 = 1;
    settings.draw_detail_apt_03 = 1;
    settings.draw_cars_05 = 0;
    settings.draw_view_ind = 1;
    settings.draw_gload = 1;
    settings.comp_texes = 1;
    settings.unnamed = 0;
    settings.draw_volume_fog01 = 1;
    settings.draw_HDR = 0;
    settings.draw_fft_water = 1;
    settings.draw_water3d = 1;
    settings.use_bump_maps = 1;
    settings.use_detail_textures = 1;
}
