#pragma once
// The render settings: one process-wide block of renderer options, each
// field registered as a named variable under "reno/" (all 0 at load except
// "reno/default_view", 2), and their start-up defaults. Of these the
// installer only reads "reno/tex_res" (the texture resolution, set by
// start-up from "--tex_res") and "reno/comp_texes" (the texture loader's
// file search order); the others are there for whoever lists or sets named
// variables.
//
// Threads: main thread (start-up sets the defaults; readers read plain ints).
struct reno_class {
    int tex_res = 0;
    int aniso_filter = 0;
    int default_view = 2;
    float rcas_rat = 0;
    float LOD_bias_rat = 0;
    int draw_objs_06 = 0;
    int draw_vecs_03 = 0;
    int draw_detail_apt_03 = 0;
    int draw_cars_05 = 0;
    int draw_view_ind = 0;
    int draw_gload = 0;
    int comp_texes = 0;
    int unnamed = 0; // not registered
    int draw_volume_fog01 = 0;
    int draw_HDR = 0;
    int draw_fft_water = 0;
    int draw_water3d = 0;
    int use_bump_maps = 0;
    int use_detail_textures = 0;
};

// The one block, whose fields the "reno/" named variables are bound to.
reno_class& reno_settings();

// Everything but tex_res to its default. The anisotropic filtering level is
// the current device's maximum anisotropy (truncated), at most 16 on a device
// of the "Vulkan with async compute" bucket and at most 4 on any other; it
// stays as it is without a device.
void render_settings_set_defaults(reno_class& settings);
