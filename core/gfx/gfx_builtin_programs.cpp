/*
 * Creates the three built-in compute shader modules through the current device and registers the
 * shader commands. compute_program builds a description with only a compute stage, the 16-byte
 * mapping digest, and named switches with their value counts. make creates the module, stores it
 * in its global, and then adds a build hook that pre-builds fixed variant keys on the continuation
 * group. gfx_release_builtin_programs deletes the modules and sets the globals back to null.
 */
#include "core/gfx/gfx_builtin_programs.h"

#include "core/CLI/CLI_base.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/thread/UTL_continuation.h"
#include "core/CLI/UTL_dev_command.h"
#include "resources/shader_mapping_digests.h"

#include <cstring>

// These are null before register_builtin_programs and again after gfx_release_builtin_programs.
gfx_shader_module* gstack_module = nullptr;
gfx_shader_module* in_place_blur_module = nullptr;
gfx_shader_module* single_pass_blur_module = nullptr;

namespace {

gfx_shader_module_desc compute_program(const char* name, const std::uint8_t (&digest)[16],
                                       std::vector<gfx_shader_module_desc::specialization> specializations)
{
    gfx_shader_module_desc desc;
    desc.name = name;
    // The 16 digest bytes are copied as they are into the description's mapping hash.
    std::memcpy(desc.mapping_hash.data(), digest, 16);
    desc.stages = {gfx_stage_compute};
    desc.specializations = std::move(specializations);
    return desc;
}

// Builds one variant key from the switch values, given in the module's switch order, and joins its
// pre-build to the group through a continuation.
void prebuild(gfx_shader_module* module, UTL_continuation_group* group, std::vector<int> specializations)
{
    gfx_shader_variant_key key;
    key.specializations = std::move(specializations);
    module->prebuild_shader(key, group->as_continuation());
}

// The hook runs at once and reads the pointer: it is set first.
void make(gfx_shader_module*& pointer, const gfx_shader_module_desc& desc, gfx_shader_module::build_hook hook,
          UTL_continuation_group* group)
{
    // release takes the module out of the returned handle, so the raw global owns it until
    // gfx_release_builtin_programs deletes it.
    pointer = gfx_get_current_device()->create_shader_module(desc, {}).release();
    pointer->add_build_hook(std::move(hook), group);
}

// The arguments are ignored. Render passes are force-rebuilt after the reload, which the developer
// command "Reload Pixel Shaders..." does not do.
void reload_all_and_rebuild(CLI_output_pipe*, const std::vector<std::string>&)
{
    gfx_reload_all_shader_modules();
    gfx_force_rebuild_render_passes();
}

void print_counts(CLI_output_pipe*, const std::vector<std::string>&) { gfx_print_pipeline_counts(); }

// The counts go to the program's standard output, not to the command's pipe.
CLI_register_helper reload_all_command("shader_module reload all", "Reload all pixel shaders.",
                                       &reload_all_and_rebuild);
CLI_register_helper stats_command("shader_module stats", "Dump shader module stats.", &print_counts);

UTL_dev_command reload_pixel_shaders_command("Reload Pixel Shaders...", [] { gfx_reload_all_shader_modules(); });
UTL_dev_command dump_shader_stats_command("Dump shader stats", [] { gfx_print_pipeline_counts(); });

} // namespace

std::vector<gfx_shader_variant_key> gfx_gstack_prebuild_keys()
{
    std::vector<gfx_shader_variant_key> keys;
    // The loops nest from GSTACK_MODE, the slowest, to FILTER_NAN, the fastest. OUTPUT_FORMAT
    // loops before COLOR even though the key lists COLOR first.
    for (int mode = 0; mode < 3; ++mode)
        for (int format = 0; format < 3; ++format)
            for (int output_format = 0; output_format < 2; ++output_format)
                for (int color = 0; color < 2; ++color)
                    for (int gamma = 0; gamma < 2; ++gamma)
                        for (int filter_nan = 0; filter_nan < 2; ++filter_nan) {
                            // COLOR 1 is kept only with mode 0 and gamma 0. Of the 144
                            // combinations, 72 have COLOR 1, and only 12 of those remain, which
                            // leaves 84 keys.
                            if (color == 1 && (mode != 0 || gamma == 1))
                                continue;
                            gfx_shader_variant_key key;
                            // In the module's switch order.
                            key.specializations = {mode, format, color, output_format, gamma, filter_nan};
                            keys.push_back(std::move(key));
                        }
    return keys;
}

void register_builtin_programs(UTL_continuation_group* group)
{
    // The gstack hook pre-builds every key from gfx_gstack_prebuild_keys, and each call builds
    // that list again.
    make(gstack_module, compute_program("gstack", k_shader_mapping_digest_gstack,
                                         {{"GSTACK_MODE", 3},
                                          {"FORMAT", 3},
                                          {"COLOR", 2},
                                          {"OUTPUT_FORMAT", 2},
                                          {"GAMMA", 2},
                                          {"FILTER_NAN", 2}}),
                         [](UTL_continuation_group* g) {
                             for (gfx_shader_variant_key& key : gfx_gstack_prebuild_keys())
                                 gstack_module->prebuild_shader(key, g->as_continuation());
                         },
                         group);
    // in_place_blur pre-builds both DIRECTION values, while single_pass_blur pre-builds only
    // MINIFY 0.
    make(in_place_blur_module, compute_program("in_place_blur", k_shader_mapping_digest_in_place_blur,
                                                {{"DIRECTION", 2}}),
                                [](UTL_continuation_group* g) {
                                    prebuild(in_place_blur_module, g, {0});
                                    prebuild(in_place_blur_module, g, {1});
                                },
                                group);
    make(single_pass_blur_module, compute_program("single_pass_blur", k_shader_mapping_digest_single_pass_blur,
                                                   {{"MINIFY", 2}}),
                                   [](UTL_continuation_group* g) { prebuild(single_pass_blur_module, g, {0}); },
                                   group);
}

void gfx_release_builtin_programs()
{
    // The loop goes through the globals' addresses so each one can be nulled. Deleting a null
    // pointer does nothing, so a repeated call has no effect.
    for (gfx_shader_module** module : {&gstack_module, &in_place_blur_module, &single_pass_blur_module}) {
        delete *module;
        *module = nullptr;
    }
}
