// The drawing layer's named settings and counters that the installer's own
// drawing never reads. They are registered under the renderer's names, kinds
// and defaults all the same, so that the list of named variables (and what
// lists it) is the renderer's.
#include "core/utils/UTL_named_var.h"

namespace {

constexpr int counter = 2;
constexpr int setting = 5;

UTL_named_var xdl_num_draw("xdl/num_xdl_draw", counter, 0.0f);
UTL_named_var xdl_num_inst("xdl/num_xdl_inst", counter, 0.0f);
UTL_named_var xdl_num_vert("xdl/num_xdl_vert", counter, 0.0f);
UTL_named_var xdl_always_use_vram("xdl/always_use_vram", setting, 0.0f);
UTL_named_var shadow_extra_near("shadow/extra_near", setting, 0.0f);
UTL_named_var shadow_pad_near_const("shadow/csm/pad_near_const", setting, 100.0f);
UTL_named_var shadow_pad_near_ratio("shadow/csm/pad_near_ratio", setting, 1.0f);
UTL_named_var exposure_speed_down("exposure/speed_down", setting, 5.0f);
UTL_named_var exposure_speed_up("exposure/speed_up", setting, 3.0f);
UTL_named_var cube_map_extra_samples("cube_map/extra samples", setting, 1.0f);
UTL_named_var tone_map_filter_nan("tone_map/filter_nan", setting, 1.0f);
UTL_named_var ibl_filter_mip_limit("ibl/filter_mip_limit", setting, 6.0f);
UTL_named_var ibl_filter_specular("ibl/filter_specular", setting, 1.0f);
UTL_named_var vbo_stream_use_mbr("vbo_stream/use_mbr", setting, 0.0f);
UTL_named_var lighting_moon_lux("lighting/E_moon_lx", setting, 0.6f);
UTL_named_var lighting_sun_lux("lighting/E_sun_lx", setting, 133000.0f);

} // namespace
