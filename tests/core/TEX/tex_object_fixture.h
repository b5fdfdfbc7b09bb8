#pragma once
// Texture objects on the recording device: the test thread is the main
// thread with the device current (maximum texture size 16384, the format
// records below), a texture manager of the test's own, image files in a
// scratch folder, and the renderer settings the loader reads by name.
// Test thread only.
#include "core/TEX/TEX_obj.h"
#include "core/TEX/tman.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/utils/UTL_named_var.h"
#include "support/scratch_dir.h"
#include "tex_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tex_test {

constexpr std::uint32_t sample_all = gfx_texture_capability::sampling | gfx_texture_capability::sampling_linear;

// The records of the formats the loads of these tests make; rgb8 samples
// only without filtering, r16f has none.
inline gfx_recording_setup object_formats()
{
    gfx_recording_setup setup;
    auto plain = [](fmt f, std::uint32_t channels, std::uint32_t bytes, std::uint32_t caps = sample_all) {
        return gfx_format_info{.format = f, .capabilities = caps, .channels = channels, .block_bytes = bytes};
    };
    auto block = [](fmt f, std::uint32_t bytes) {
        return gfx_format_info{.format = f, .capabilities = sample_all, .channels = 4, .block_width = 4,
                               .block_height = 4, .block_bytes = bytes};
    };
    setup.formats = {plain(fmt::rgba8, 4, 4),
                     plain(fmt::srgba8, 4, 4),
                     plain(fmt::rgb8, 3, 3, gfx_texture_capability::sampling),
                     plain(fmt::srgb8, 3, 3, gfx_texture_capability::sampling),
                     plain(fmt::bgra8, 4, 4),
                     plain(fmt::bgr8, 3, 3, 0),
                     plain(fmt::rg8, 2, 2),
                     plain(fmt::r8, 1, 1),
                     plain(fmt::alpha8, 1, 1),
                     plain(fmt::r32f, 1, 4, 0),
                     plain(fmt::depth32f, 0, 4),
                     plain(fmt::depth24, 0, 4, 0),
                     block(fmt::rgb_bc1, 8),
                     block(fmt::rgba_bc1, 8),
                     block(fmt::rgba_bc3, 16),
                     block(fmt::astc_4x4, 16)};
    return setup;
}

// An int named variable of the renderer's settings: the program's when this
// test program has one, else one of the tests' own.
class renderer_setting {
public:
    renderer_setting(const char* name)
    {
        m_var = UTL_named_var_find(name);
        if (!m_var) {
            m_own = std::make_unique<UTL_named_var>(&m_storage, name, 5);
            m_var = m_own.get();
        }
    }
    void set(int value) { m_var->set(value); }

private:
    int m_storage = 0;
    std::unique_ptr<UTL_named_var> m_own;
    UTL_named_var* m_var;
};

inline renderer_setting& texture_resolution()
{
    static renderer_setting setting("reno/tex_res");
    return setting;
}
inline renderer_setting& compressed_textures()
{
    static renderer_setting setting("reno/comp_texes");
    return setting;
}

// Keeps every texture it makes, so that tests can complete their uploads.
class texture_keeping_device : public gfx_recording_device {
public:
    using gfx_recording_device::gfx_recording_device;

    gfx_object_handle<gfx_texture> create_texture(const gfx_texture_desc& desc, const gfx_sampler_desc& sampler,
                                                  const std::string& name, gfx_storage_provider* provider,
                                                  std::uint8_t flag) override
    {
        gfx_object_handle<gfx_texture> texture =
                gfx_recording_device::create_texture(desc, sampler, name, provider, flag);
        std::lock_guard guard(m_textures_lock);
        textures.push_back(texture);
        return texture;
    }
    // The textures made so far with that name, oldest first.
    std::vector<gfx_recording_texture*> made(const std::string& name)
    {
        std::lock_guard guard(m_textures_lock);
        std::vector<gfx_recording_texture*> out;
        for (const auto& texture : textures)
            if (texture->get_name() == name)
                out.push_back(static_cast<gfx_recording_texture*>(texture.get()));
        return out;
    }
    // Completes every upload not complete yet.
    void complete_uploads()
    {
        std::vector<gfx_object_handle<gfx_texture>> pending;
        {
            std::lock_guard guard(m_textures_lock);
            for (const auto& texture : textures)
                if (!texture->is_done())
                    pending.push_back(texture);
        }
        for (auto& texture : pending)
            texture->mark_done();
    }

    std::vector<gfx_object_handle<gfx_texture>> textures;

private:
    std::mutex m_textures_lock;
};

// A worker pool whose threads have the device current, as the program's
// workers have the process device.
class graphics_pool {
public:
    graphics_pool(gfx_logical_device& device, int workers)
        : m_attach(UTL_thread_attach_graphics.fill_for_test([&device] { device.make_current(); })),
          m_detach(UTL_thread_detach_graphics.fill_for_test([&device] { device.clear_current(); }))
    {
        UTL_threadpool_start(workers, 1);
    }
    ~graphics_pool() { UTL_threadpool_shutdown(); }
    graphics_pool(const graphics_pool&) = delete;
    graphics_pool& operator=(const graphics_pool&) = delete;

private:
    decltype(UTL_thread_attach_graphics)::test_scope m_attach;
    decltype(UTL_thread_detach_graphics)::test_scope m_detach;
};

class object_test : public testing::Test {
protected:
    object_test()
    {
        UTL_register_main_thread();
        device.max_texture_size = 16384;
        device.make_current();
        texture_resolution().set(5);
        compressed_textures().set(0);
    }
    ~object_test() override
    {
        // Pending installations end (and drop their objects), and the
        // process's placeholder must not outlive this device.
        device.complete_uploads();
        TEX_obj(0, "none", {}, 1, 0x02, 0, 0, nullptr, 0, false).make_placeholder();
        texture_resolution().set(5);
        compressed_textures().set(0);
        device.clear_current();
    }

    // Writes a file into the scratch folder; its full path.
    std::string write(const std::string& name, const bytes& content)
    {
        std::ofstream(folder / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        return folder / name;
    }
    // An RGB PNG of one colour.
    static bytes solid_png(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        png_spec spec;
        spec.width = width;
        spec.height = height;
        for (int i = 0; i < width * height; ++i)
            spec.rows.insert(spec.rows.end(), {r, g, b});
        return png_file(spec);
    }
    // The recording texture an object has installed (null when none).
    static gfx_recording_texture* installed(TEX_obj& object)
    {
        UTL_spin_lock_guard guard(&object.image_lock());
        return static_cast<gfx_recording_texture*>(object.image().texture.get());
    }

    texture_keeping_device device{object_formats()};
    scratch_dir folder;
    tman_class manager;
};

} // namespace tex_test
