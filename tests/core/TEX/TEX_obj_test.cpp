// Texture objects on the recording device: what drawing binds before, during
// and after an installation, generations and reloads, the upload's format and
// view, the missing-file policies and the objects' fatal checks.
#include "core/TEX/TEX_obj.h"
#include "core/gfx/gfx_texture_view.h"
#include "core/thread/job_test_support.h"
#include "core/utils/UTL_mem_reserve.h"
#include "support/log_capture.h"
#include "tex_object_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace tex_test {
namespace {

class TexObject : public object_test {
protected:
    // The manager's grey placeholder, made the process's placeholder.
    TEX_obj* make_gray()
    {
        TEX_pixel_buffer pixels(static_cast<std::uint8_t*>(std::malloc(16)));
        for (int i = 0; i < 16; ++i)
            pixels[i] = i % 4 == 3 ? 255 : 192;
        TEX_obj* gray = manager.create_texture_from_buffer(0x0A002802, std::move(pixels), 2, 2, 1, false,
                                                           "blank_gray", 2);
        gray->make_placeholder();
        return gray;
    }
    TEX_obj* file(const std::string& path, std::uint32_t flags = 0x02000002, int policy = 0)
    {
        return manager.get_texture(policy, flags, 0, path, 1, nullptr, 0);
    }
    TEX_obj* buffer(std::uint32_t flags, const bytes& content, int width, int height, bool mips, const char* name)
    {
        TEX_pixel_buffer pixels(static_cast<std::uint8_t*>(std::malloc(content.size())));
        std::memcpy(pixels.get(), content.data(), content.size());
        return manager.create_texture_from_buffer(flags, std::move(pixels), width, height, 1, mips, name, 0);
    }
};

TEST_F(TexObject, WhatDrawingBindsBeforeAndAfterAnImageIsInstalled)
{
    TEX_obj* gray = make_gray();
    gfx_texture* placeholder = installed(*gray);
    ASSERT_NE(placeholder, nullptr);

    // Nothing installed yet: the placeholder.
    {
        TEX_obj unloaded(0, "unloaded", {}, 1, 0x02, 0, 0, nullptr, 0, false);
        EXPECT_EQ(unloaded.get_gfx_texture().get(), placeholder);
        EXPECT_FALSE(unloaded.has_image_event().is_done());
    }

    // Installed at once, while its upload still runs: its own texture.
    TEX_obj* good = file(write("good.png", solid_png(4, 4, 1, 2, 3)));
    gfx_recording_texture* own = installed(*good);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, placeholder);
    EXPECT_FALSE(own->is_done());
    EXPECT_EQ(good->get_gfx_texture().get(), own);
    EXPECT_TRUE(good->has_image_event().is_done());
    EXPECT_FALSE(good->uploaded_event().is_done());
    EXPECT_EQ(good->installed_generation(), 1u);
    EXPECT_EQ(good->source_width(), 4);
    device.complete_uploads();
    EXPECT_TRUE(good->uploaded_event().is_done());

    // A file that is not there: the placeholder, as the object's image.
    TEX_obj* missing = file((folder / "missing.png"));
    EXPECT_EQ(missing->get_gfx_texture().get(), placeholder);
    EXPECT_EQ(installed(*missing), placeholder);
    EXPECT_TRUE(missing->has_image_event().is_done());

    for (TEX_obj* object : {good, missing, gray})
        TEX_release(object);
}

TEST_F(TexObject, ReloadsInstallOnlyNewerGenerationsOnceUploaded)
{
    TEX_obj* gray = make_gray();
    const std::string path = write("reload.png", solid_png(4, 4, 1, 2, 3));
    TEX_obj* texture = file(path);
    device.complete_uploads();
    gfx_recording_texture* first = installed(*texture);
    write("reload.png", solid_png(8, 8, 4, 5, 6));
    {
        // The one worker waits until both reloads are queued, so that the
        // first to run finds a later request made. (The flags outlive the
        // pool, which a failed check shuts down.)
        std::atomic<bool> go{false}, blocked{false};
        graphics_pool pool(device, 1);
        UTL_make_continuation(job_system::ctx_background_back, [&] {
            blocked = true;
            while (!go)
                std::this_thread::yield();
        }).resume();
        if (!job_test::eventually([&] { return blocked.load(); })) {
            go = true; // a late start must not keep the pool from shutting down
            FAIL() << "the worker did not take the blocking job within the deadline";
        }
        EXPECT_EQ(texture->queue_load(false), 2u);
        EXPECT_EQ(texture->queue_load(true), 3u);
        EXPECT_EQ(texture->reference_count(), 3); // each queued load holds one
        go = true;
        ASSERT_TRUE(job_test::eventually([&] { return texture->reference_count() == 2; }));
        // The newer image waits for its upload (the pending installation
        // holds the object); the old one is still drawn.
        EXPECT_EQ(texture->installed_generation(), 1u);
        EXPECT_EQ(texture->get_gfx_texture().get(), first);
    }
    EXPECT_EQ(device.made(path).size(), 2u); // the first load and the second reload only
    device.complete_uploads();
    EXPECT_EQ(texture->installed_generation(), 3u);
    EXPECT_EQ(texture->reference_count(), 1);
    {
        UTL_spin_lock_guard guard(&texture->image_lock());
        EXPECT_EQ(texture->image().texture_width, 8);
    }

    // A load that fails after a good image: the placeholder, once its own
    // upload is complete (it is).
    std::filesystem::remove(path);
    EXPECT_EQ(texture->load_now(), 0);
    EXPECT_EQ(texture->installed_generation(), 4u);
    EXPECT_EQ(texture->get_gfx_texture().get(), installed(*gray));

    TEX_release(texture);
    TEX_release(gray);
}

TEST_F(TexObject, TheUploadTakesASampledFormatAndSpecifiesEveryLevel)
{
    // rgb8 samples here only without filtering: with it the texture is rgba8
    // while the level data stay rgb8.
    TEX_obj* filtered = buffer(0x01, bytes{10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3}, 2, 2, false, "filtered");
    gfx_recording_texture* texture = installed(*filtered);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->m_desc.format, fmt::rgba8);
    EXPECT_EQ(bytes(texture->staging.begin(), texture->staging.begin() + 8), (bytes{10, 20, 30, 255, 40, 50, 60, 255}));
    TEX_obj* nearest = buffer(0x401, bytes(12, 7), 2, 2, false, "nearest");
    EXPECT_EQ(installed(*nearest)->m_desc.format, fmt::rgb8);

    // Mips wanted without a chain: every level is made from the one before.
    TEX_obj* mips = buffer(0x302, bytes(4 * 4 * 4, 100), 4, 4, false, "mips");
    EXPECT_EQ(installed(*mips)->uploads.size(), 3u);
    for (TEX_obj* object : {filtered, nearest, mips})
        TEX_release(object);
}

TEST_F(TexObject, AComponentMappingIsAViewMadeOnceUploaded)
{
    // A bgra8 normal material with its chain: mapping 0x605.
    TEX_obj* material = buffer(0x400002C8, bytes((16 + 4 + 1) * 4, 9), 4, 4, true, "material");
    gfx_recording_texture* texture = installed(*material);
    EXPECT_EQ(material->get_gfx_texture()->get_image_kind(), gfx_image_texture);
    device.complete_uploads();
    EXPECT_EQ(texture->swizzles, std::vector<std::uint32_t>{0x605});
    gfx_object_handle<gfx_bindable_image> bound = material->get_gfx_texture();
    EXPECT_EQ(bound->get_image_kind(), gfx_image_texture_view);
    EXPECT_EQ(static_cast<gfx_texture_view*>(bound.get())->get_texture(), texture);
    TEX_release(material);
}

TEST_F(TexObject, MissingFilePolicies)
{
    TEX_obj* gray = make_gray();
    job_test::alert_recorder alerts;
    for (int policy : {0, 1, 2, 3, 4, 7}) {
        const std::string name = folder / ("absent" + std::to_string(policy) + ".png");
        log_capture log;
        TEX_obj* texture = file(name, 0x02000002, policy);
        // A raw line: at the start of a line, without time, level or tag.
        const bool line = ("\n" + log.text()).find("\nWARNING: we are missing the texture: " + name + ".\n") !=
                          std::string::npos;
        EXPECT_EQ(line, policy != 0) << policy << log.text();
        if (policy >= 1 && policy <= 3) {
            EXPECT_EQ(manager.missing_flag(policy), 1);
        }
        EXPECT_EQ(installed(*texture), installed(*gray));
        TEX_release(texture);
    }
    const std::vector<job_test::recorded_alert> raised = alerts.alerts();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].level, 4);
    EXPECT_EQ(raised[0].text1, "Skyloom tried to load a texture that you do not have.");
    EXPECT_EQ(raised[0].text2, "This probably indicates you need to reinstall Skyloom.");
    EXPECT_EQ(raised[0].text3.rfind("You can download the latest version from ", 0), 0u) << raised[0].text3;
    EXPECT_TRUE(raised[0].text3.ends_with(". The missing file is:")) << raised[0].text3;
    EXPECT_EQ(raised[0].text4, folder / "absent4.png");
    EXPECT_EQ(raised[0].source_file, "core/TEX/TEX_obj");
    TEX_release(gray);
}

using TexObjectDeathTest = TexObject;

TEST_F(TexObjectDeathTest, OutOfMemoryLoadsOnlyWhatMustExist)
{
    // The flag never clears: the check runs in a child process.
    const std::string path = write("good.png", solid_png(4, 4, 1, 2, 3));
    EXPECT_EXIT(
            {
                TEX_obj* gray = make_gray();
                UTL_mem_set_malloc_function([](std::size_t) -> void* { return nullptr; });
                std::free(UTL_mem_try_alloc(16));
                UTL_mem_set_malloc_function(nullptr);
                TEX_obj* skipped = file(path);
                buffer(0x02, bytes(16, 1), 2, 2, false, "kept");
                const bool ok = UTL_mem_is_out_of_memory() && device.made(path).empty() &&
                                installed(*skipped) == installed(*gray) && device.made("kept").size() == 1;
                std::exit(ok ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
}

TEST_F(TexObjectDeathTest, FatalChecks)
{
    EXPECT_DEATH(buffer(0x02, bytes(256 * 100 * 4), 256, 100, false, "odd"),
                 "Error: texture buffer has non-power-of-2 dims\nodd");
    EXPECT_DEATH(buffer(0x07, bytes(4 * 4 * 4), 4, 4, false, "depth"),
                 "Texture format depth24 doesn't support sampling and there is no known alternative format we can "
                 "convert to");

    auto* object = new TEX_obj(0, "cookie", {}, 1, 0x02, 0, 0, nullptr, 0, false);
    object->m_cookie = TEX_obj::freed_cookie;
    EXPECT_DEATH(delete object, "m_cookie != 0b1010101011111110101010100000000");
    object->m_cookie = 7;
    EXPECT_DEATH(delete object, "m_cookie == 0");
    object->m_cookie = 0;
    delete object;

    // A size that is not a power of two is fine with flag bit 21.
    TEX_release(buffer(0x200002, bytes(3 * 5 * 4), 3, 5, false, "kept"));
}

} // namespace
} // namespace tex_test
