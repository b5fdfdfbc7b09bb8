#pragma once
// Shader-module fixtures shared by the graphics layer's and the backend's
// tests: the application data folder of one test, and mapping files and
// archives written by the shader build's own tool. Test thread only.
#include "core/CLI/CLI_base.h"
#include "core/gfx/gfx_recording_shader_module.h"
#include "core/gfx/gfx_shader_module.h"

#include "support/run_program.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The application data folder of one test: "Output/" paths resolve under it.
class data_home {
public:
    data_home()
    {
        const char* old = std::getenv("XDG_DATA_HOME");
        m_had_old = old != nullptr;
        if (old)
            m_old = old;
        setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
    }
    ~data_home()
    {
        if (m_had_old)
            setenv("XDG_DATA_HOME", m_old.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    std::string cache_root() const { return m_dir.path() + "Skyloom/Output/shadercache/vulkan/"; }

private:
    scratch_dir m_dir;
    std::string m_old;
    bool m_had_old = false;
};

inline gfx_digest digest_of_file(const std::string& path)
{
    const std::string bytes = scratch_read_file(path);
    return gfx_digest_of(bytes.data(), bytes.size());
}

// Mapping files and archives written by the shader build's own tool, in a
// private folder, or in a death test's shared folder, where the child of a
// death test finds what its parent wrote.
class tool_fixture {
public:
    tool_fixture() : m_own(std::make_unique<scratch_dir>()), m_root(m_own->path()) {}
    explicit tool_fixture(std::string shared_folder) : m_root(std::move(shared_folder)) {}

    // Writes "<name>_mapping.qsv" from the explicit form and an archive
    // "<name>.qsa" (one member unless others are given).
    void write(const std::string& name, const std::string& mapping_json,
               std::map<std::string, std::string> members = {{"x_0.spv", std::string(8, '\0')}})
    {
        if (!m_own && scratch_exists(file(name + ".qsa")))
            return; // written by the parent of this death test
        ASSERT_TRUE(scratch_write_file(file(name + ".json"), mapping_json));
        ASSERT_EQ(run_tool_status("pack_shaders.py", {"mapping", file(name + ".json"), file(name + "_mapping.qsv")}),
                  0);
        std::vector<std::string> args = {"archive", file(name + ".qsa")};
        for (const auto& [member, bytes] : members) {
            ASSERT_TRUE(scratch_write_file(file("member_" + member), bytes));
            args.push_back(member + "=" + file("member_" + member));
        }
        ASSERT_EQ(run_tool_status("pack_shaders.py", args), 0);
    }

    gfx_shader_module_desc desc(const std::string& name) const
    {
        gfx_shader_module_desc d;
        d.name = name;
        d.mapping_hash = digest_of_file(file(name + "_mapping.qsv"));
        return d;
    }

    std::unique_ptr<gfx_shader_module> make(gfx_logical_device& device, const gfx_shader_module_desc& d) const
    {
        return std::make_unique<gfx_recording_shader_module>(&device, d, m_root, nullptr, m_root);
    }

    const std::string& path() const { return m_root; }
    std::string file(const std::string& name) const { return m_root + name; }

private:
    std::unique_ptr<scratch_dir> m_own;
    std::string m_root;
};

// A compute file: one set of the given slots, one layout of the given bindings,
// one present instance listing them.
inline std::string compute_mapping(const std::string& sets, const std::string& bindings, const std::string& names,
                            const std::string& instance_bindings)
{
    return R"({"names": )" + names + R"(, "stage_flags": 4, "sets": )" + sets + R"(, "layouts": [)" + bindings +
           R"(], "permutations": 1, "instances": [{"layout": 0, "bindings": )" + instance_bindings +
           R"(, "permutations": [[[4, 0, 8, 8, 1]]]}]})";
}

// The allowed state of one of the legacy 2D programs: triangles, cull back,
// blend 1 and 2, depth 0 and 1, stencil 0, 7 and 8, fill, rgba, no alpha to
// coverage (12 keys).
inline gfx_graphics_pipeline_allowed_state legacy_2d_allowed_state()
{
    gfx_graphics_pipeline_allowed_state allowed;
    allowed.allow_primitive_type(3);
    allowed.allow_blend_mode(1);
    allowed.allow_blend_mode(2);
    allowed.allow_depth_mode(0);
    allowed.allow_depth_mode(1);
    allowed.allow_stencil_op(0);
    allowed.allow_stencil_op(7);
    allowed.allow_stencil_op(8);
    allowed.allow_color_mask(15);
    allowed.allow_alpha_mode(0);
    allowed.allow_polygon_mode(0);
    allowed.allow_cull_face(2);
    return allowed;
}

// Runs, once, the first registered command whose pattern is the line (no
// output pipe); false when none is registered.
inline bool run_registered_command(const std::string& line)
{
    for (const CLI_registry_entry& entry : CLI_registry()) {
        std::string pattern;
        for (const std::string& token : entry.tokens)
            pattern += (pattern.empty() ? "" : " ") + token;
        if (pattern != line)
            continue;
        CLI_command_list commands;
        entry.factory->create(commands, nullptr, entry.tokens);
        for (auto& command : commands) {
            command->per_frame();
            EXPECT_TRUE(command->is_done());
        }
        return true;
    }
    return false;
}
