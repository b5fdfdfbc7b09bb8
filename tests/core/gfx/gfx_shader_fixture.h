#pragma once
// Shader-module fixtures shared by the graphics layer's and the backend's
// tests: the application data folder of one test, and mapping files and
// archives written by the shader build's own tool. Test thread only.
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
