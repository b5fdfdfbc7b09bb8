#pragma once
// The graphics layer's own compute programs ("gstack", "in_place_blur",
// "single_pass_blur"): made at start-up with the pre-builds of their fixed
// instances joined to the start-up group, and kept for the rest of the run.
// Also the developer's graphics commands: "shader_module reload all",
// "shader_module stats" and the developer commands "Reload Pixel Shaders..."
// and "Dump shader stats" (registered statically).
//
// Threads: register_builtin_programs runs once on the main thread with the
// device current there; the pre-builds complete the group from worker
// threads. The commands run on the thread that runs them (the main thread).
#include "core/gfx/gfx_shader_module.h"

#include <vector>

class UTL_continuation_group;

// Held from register_builtin_programs to the end of the run.
extern gfx_shader_module* gstack_module;
extern gfx_shader_module* in_place_blur_module;
extern gfx_shader_module* single_pass_blur_module;

// Makes the three modules through the current device and adds each one's
// build hook, which pre-builds its fixed instances on `group` at once and
// again whenever the module's hooks run after a reload.
void register_builtin_programs(UTL_continuation_group* group);

// The "gstack" keys pre-built at start-up: every combination except COLOR 1
// with GSTACK_MODE 1 or 2 or with GAMMA 1 (84 of 144), GSTACK_MODE slowest.
std::vector<gfx_shader_variant_key> gfx_gstack_prebuild_keys();

// Destroys the three modules. For a device that is about to go away (its
// owner calls it first); the program keeps them to the end of the run.
void gfx_release_builtin_programs();
