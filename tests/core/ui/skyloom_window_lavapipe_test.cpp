// The main window on Mesa's software driver: its framebuffer over the
// swapchain image, the window pass begun and ended by every frame, the frame
// reaching the X window, and the frames read back for its capture handlers
// (screenshots written as PNG files, a movie recorded as an AVI file); an
// offscreen target's framebuffer.
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_texture_view.h"
#include "core/gfx/gfx_object.h"
#include "core/platform/platform_events.h"
#include "core/ui/movie_capture.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"
#include "core/ui/wmgr_capture.h"
#include "core/ui/wmgr_render_passes.h"
#include "core/ui/xtim_class.h"
#include "support/environment_value.h"
#include "support/scoped_temp_folder.h"
#include "support/scratch_dir.h"
#include "support/x11_damage.h"

#include "movie_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

class MainWindowOnLavapipe : public vk_gpu_test {
protected:
    void TearDown() override
    {
        if (device)
            wmgr_destroy_all();
        vk_gpu_test::TearDown();
    }
    static skyloom_window* main_window(int width, int height)
    {
        skyloom_window* window = wmgr_create_window(wmgr_mode_window, wmgr_usage_normal_visuals,
                                                    {0, 0, width, height}, 0, 0, 0, 0, 0, 0, 0, false, "Main");
        window->platform_window()->set_vsync(0);
        platform::pump_events(0);
        return window;
    }
    void frames(skyloom_window* window, int count)
    {
        for (int i = 0; i < count; ++i) {
            skyloom_window::begin_frame(window);
            skyloom_window::end_frame(window);
            device->poll();
        }
    }
};

TEST_F(MainWindowOnLavapipe, FramesDrawThroughTheWindowPassIntoAFramebufferOfTheSwapchain)
{
    skyloom_window* window = main_window(320, 200);
    ASSERT_NE(wmgr_direct_present_pass(), nullptr);
    x11_damage_counter damage(static_cast<std::uint32_t>(window->platform_window()->get_native_handle()));
    frames(window, 4);
    gfx_framebuffer* framebuffer = window->framebuffer();
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->get_output_attachment(0), window->platform_window()->get_swapchain_attachment());
    EXPECT_EQ(framebuffer->get_render_area(), (gfx_rect2d{0, 0, 320, 200}));
    ASSERT_NE(framebuffer->get_depth_attachment(), nullptr);
    EXPECT_EQ(framebuffer->get_depth_attachment()->m_desc.format, device->get_depth_stencil_format());
    device->wait_idle();
    EXPECT_GE(damage.reports_reaching(4), 4);

    // The same swapchain keeps the framebuffer; a new size makes it anew.
    frames(window, 1);
    EXPECT_EQ(window->framebuffer(), framebuffer);
    window->set_bounds({0, 0, 400, 300});
    platform::pump_events(0);
    frames(window, 2);
    ASSERT_NE(window->framebuffer(), nullptr);
    EXPECT_EQ(window->framebuffer()->get_render_area(), (gfx_rect2d{0, 0, 400, 300}));
    device->wait_idle();
}

TEST_F(MainWindowOnLavapipe, AnOffscreenTargetRendersIntoAFramebufferOfItsSizeMadeAnewOnResize)
{
    wmgr_offscreen_target* target = wmgr_create_offscreen_target(256, 128, "offscreen");
    auto expect_size = [&](std::uint32_t width, std::uint32_t height) {
        ASSERT_TRUE(target->framebuffer);
        gfx_bindable_image* colour = target->framebuffer->get_output_attachment(0);
        gfx_bindable_image* depth = target->framebuffer->get_depth_attachment();
        ASSERT_NE(colour, nullptr);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(colour->m_desc.width, width);
        EXPECT_EQ(colour->m_desc.height, height);
        EXPECT_EQ(device->resolve_bridge_format(colour->m_desc.format),
                  device->resolve_bridge_format(gfx_render_surface_format::bridge_rgba));
        EXPECT_EQ(depth->m_desc.format, device->get_depth_format());
        EXPECT_EQ(depth->m_desc.width, width);
        EXPECT_TRUE(colour->has_storage()) << "the storage exists when the resize returns";
        EXPECT_TRUE(depth->has_storage());
    };
    ASSERT_NO_FATAL_FAILURE(expect_size(256, 128));

    const gfx_object_handle<gfx_framebuffer> first = target->framebuffer;
    target->resize(256, 128);
    EXPECT_EQ(target->framebuffer.get(), first.get()) << "the same size keeps the framebuffer";
    target->resize(64, 32);
    ASSERT_NO_FATAL_FAILURE(expect_size(64, 32));
    EXPECT_NE(target->framebuffer.get(), first.get());
    EXPECT_EQ(first->reference_count(), 1) << "the target let go of the old framebuffer";

    const gfx_object_handle<gfx_framebuffer> second = target->framebuffer;
    wmgr_destroy_offscreen_target(target);
    EXPECT_EQ(second->reference_count(), 1) << "destroying the target releases its framebuffer";
}

TEST_F(MainWindowOnLavapipe, AnOffscreenTargetViewsItsColourImageByLevelAndInSrgbAndGivesEverythingBackWhenDestroyed)
{
    const auto allocated_bytes = [&] {
        settle();
        return device->memory_controller()->allocator().calculate_statistics().total.statistics.allocation_bytes;
    };
    const std::uint32_t allocations_before = live_allocations();
    const VkDeviceSize bytes_before = allocated_bytes();
    const std::size_t views_before = device->resource_pool().objects(gfx_vk_pool_list::texture_views).size();

    wmgr_offscreen_target* target = wmgr_create_offscreen_target(256, 128, "offscreen");
    ASSERT_TRUE(target->framebuffer);
    gfx_bindable_image* colour = target->framebuffer->get_color_attachment(0);
    ASSERT_NE(colour, nullptr);
    // Ten levels asked; a 256-wide image has nine (256 down to 1).
    ASSERT_TRUE(target->mip_tree);
    EXPECT_EQ(target->mip_tree->texture(), colour);
    ASSERT_EQ(target->mip_tree->level_count(), 9u);
    for (std::uint32_t level = 0; level < 9; ++level) {
        gfx_texture_view* view = target->mip_tree->view(level);
        EXPECT_EQ(view->get_range().base_mip, level);
        EXPECT_EQ(view->get_range().mip_count, 1u);
        EXPECT_EQ(view->m_desc.width, 256 >> level);
        EXPECT_EQ(view->m_desc.height, std::max(1, 128 >> level));
        EXPECT_NE(view->m_native_view, 0u) << level;
    }
    struct {
        const gfx_texture_view* view;
        std::uint32_t levels;
    } const srgb_views[] = {{target->level0_view.get(), 1u}, {target->all_levels_view.get(), 9u}};
    for (const auto& v : srgb_views) {
        ASSERT_NE(v.view, nullptr);
        EXPECT_EQ(v.view->m_desc.format, gfx_render_surface_format::bridge_srgba);
        EXPECT_EQ(v.view->get_range().base_mip, 0u);
        EXPECT_EQ(v.view->get_range().mip_count, v.levels);
        EXPECT_NE(v.view->m_native_view, 0u);
        EXPECT_NE(v.view->m_native_view, target->mip_tree->view(0)->m_native_view);
    }
    EXPECT_GT(allocated_bytes(), bytes_before);

    // The same size keeps every object.
    const gfx_texture_mip_tree* tree = target->mip_tree.get();
    const gfx_texture_view* level0 = target->level0_view.get();
    target->resize(256, 128);
    EXPECT_EQ(target->mip_tree.get(), tree);
    EXPECT_EQ(target->level0_view.get(), level0);

    // Destroying the target gives back the views, the tree, the framebuffer
    // and their memory (the base checks that the validation layer was quiet).
    gfx_object_handle<gfx_framebuffer> framebuffer = target->framebuffer;
    wmgr_destroy_offscreen_target(target);
    settle(); // released views wait for the device's next maintenance pass
    EXPECT_EQ(framebuffer->reference_count(), 1) << "only this test holds the framebuffer";
    EXPECT_EQ(colour->reference_count(), 1) << "no view holds the colour image";
    framebuffer = {};
    EXPECT_EQ(allocated_bytes(), bytes_before);
    EXPECT_EQ(live_allocations(), allocations_before);
    EXPECT_EQ(device->resource_pool().objects(gfx_vk_pool_list::texture_views).size(), views_before);
}

TEST_F(MainWindowOnLavapipe, ForcedRebuildMakesEveryWindowsFramebufferAnewForThatManyFrames)
{
    skyloom_window* windows[] = {main_window(320, 200), main_window(160, 100)};
    frames(windows[0], 1);
    frames(windows[1], 1);
    // Framebuffers made anew by one frame of each window; holding the old
    // ones keeps their addresses from being reused.
    auto frame = [&] {
        int made = 0;
        for (skyloom_window* window : windows) {
            gfx_object_handle<gfx_framebuffer> before(window->framebuffer());
            if (before)
                gfx_object::retain(before.get());
            frames(window, 1);
            made += window->framebuffer() != before.get() ? 1 : 0;
        }
        return made;
    };
    EXPECT_EQ(frame(), 0);
    for (skyloom_window* window : windows)
        window->set_rebuild_countdown(3);
    EXPECT_EQ(frame(), 2);
    EXPECT_EQ(frame(), 2);
    EXPECT_EQ(frame(), 2);
    EXPECT_EQ(frame(), 0);
    device->wait_idle();
}

// A modal loop draws only the main window; the others keep presenting frames
// with nothing drawn.
TEST_F(MainWindowOnLavapipe, OtherWindowsKeepPresentingWhileOnlyTheMainOneIsDrawn)
{
    skyloom_window* main = main_window(320, 200);
    skyloom_window* other = main_window(160, 100);
    x11_damage_counter main_damage(static_cast<std::uint32_t>(main->platform_window()->get_native_handle()));
    x11_damage_counter other_damage(static_cast<std::uint32_t>(other->platform_window()->get_native_handle()));
    ASSERT_TRUE(other_damage.available());
    frames(main, 1);
    frames(other, 1);
    device->wait_idle();
    // The server reports in the order it draws: once the other window's first
    // frame is reported, so is everything drawn into the main window before.
    const int other_before = other_damage.reports_reaching(1);
    const int main_before = main_damage.reports();
    for (int i = 0; i < 3; ++i) {
        wmgr_present_other_windows();
        device->poll();
    }
    device->wait_idle();
    EXPECT_GE(other_damage.reports_reaching(other_before + 3), other_before + 3);
    EXPECT_EQ(main_damage.reports(), main_before) << "the main window is the modal loop's own";
    EXPECT_EQ(wmgr_window_being_drawn(), nullptr);
}

class ScreenshotsOnLavapipe : public MainWindowOnLavapipe {
protected:
    std::string screenshots() const { return data.path() + "Skyloom/Output/screenshots/"; }
    // Draws frames until no screenshot is pending. A worker writes the file:
    // on a loaded machine it may lag behind any number of frames, so only a
    // minute bounds the wait.
    void frames_until_written(skyloom_window* window)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (capture_screenshot_pending() && std::chrono::steady_clock::now() < deadline)
            frames(window, 1);
    }

    scoped_temp_folder data;
    environment_value data_home{"XDG_DATA_HOME", data.path()};
};

TEST_F(ScreenshotsOnLavapipe, TheMainWindowIsWrittenAsAnOpaquePngOfItsSize)
{
    skyloom_window* window = main_window(320, 200);
    frames(window, 2);

    // Two screenshots asked in one frame come from the same next frame.
    ASSERT_TRUE(capture_take_screenshot("main", nullptr));
    ASSERT_TRUE(capture_take_screenshot("tests/second.png", window));
    EXPECT_EQ(window->capture_count(), 2u);
    EXPECT_TRUE(capture_screenshot_pending());
    frames(window, 1);
    EXPECT_EQ(window->capture_count(), 0u);
    frames_until_written(window);
    EXPECT_FALSE(capture_screenshot_pending());

    // The window pass clears the frame to zero: an opaque black picture.
    const rgba_image main = png_read_rgba(screenshots() + "main.png");
    EXPECT_TRUE(golden_matches("ui/screenshot_main_window", main));
    EXPECT_EQ(png_read_rgba(screenshots() + "tests/second.png").pixels, main.pixels);

    // A path that leaves the screenshots folder takes nothing.
    EXPECT_FALSE(capture_take_screenshot("../escape", nullptr));
    EXPECT_FALSE(capture_take_screenshot("/tmp/escape", nullptr));
    EXPECT_EQ(window->capture_count(), 0u);
    EXPECT_FALSE(capture_screenshot_pending());
    device->wait_idle();
}

TEST_F(ScreenshotsOnLavapipe, ShutDownFinishesAQueuedScreenshotWithoutAFile)
{
    skyloom_window* window = main_window(320, 200);
    frames(window, 1);
    ASSERT_TRUE(capture_take_screenshot("queued", nullptr));
    EXPECT_TRUE(capture_screenshot_pending());
    wmgr_finish_captures();
    EXPECT_FALSE(capture_screenshot_pending());
    EXPECT_EQ(window->capture_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(screenshots() + "queued.png"));
    // Frames go on without captures.
    frames(window, 1);
    device->wait_idle();
}

// Records what a repeating capture is told, in order.
class recording_capture_handler final : public wmgr_capture_handler {
public:
    explicit recording_capture_handler(std::vector<std::string>& events, std::mutex& lock) : m_events(events), m_lock(lock) {}
    ~recording_capture_handler() override { add("destroyed"); }
    void configure(int buffer_count, std::uint64_t image_size) override
    {
        add("configure " + std::to_string(buffer_count) + " " + std::to_string(image_size));
    }
    void* want_frame() override { return this; }
    void take_image(const wmgr_captured_image& image, int frame_index, void* token,
                    UTL_continuation_group* frame_group) override
    {
        add("take " + std::to_string(frame_index) + " " + std::to_string(image.width) + "x" +
            std::to_string(image.height) + (token == this && frame_group ? "" : " bad"));
    }
    void annotate(int width, int height) override
    {
        if (m_annotations++ == 0)
            add("annotate " + std::to_string(width) + "x" + std::to_string(height));
    }
    void finish(UTL_continuation_group* group) override { add(group ? "finish" : "finish without group"); }

private:
    void add(const std::string& event)
    {
        std::lock_guard guard(m_lock);
        m_events.push_back(event);
    }
    std::vector<std::string>& m_events;
    std::mutex& m_lock;
    int m_annotations = 0;
};

TEST_F(ScreenshotsOnLavapipe, ARepeatingCaptureTakesEveryFrameUntilItIsMadeSingleShot)
{
    skyloom_window* window = main_window(320, 200);
    frames(window, 1);
    std::vector<std::string> events;
    std::mutex lock;
    auto handler = std::make_unique<recording_capture_handler>(events, lock);
    const wmgr_capture_handler* attached = handler.get();
    ASSERT_TRUE(window->add_capture(std::move(handler), 160, 100, 2));
    frames(window, 3);
    ASSERT_TRUE(window->make_capture_single_shot(attached));
    frames(window, 1);
    EXPECT_EQ(window->capture_count(), 0u);
    EXPECT_FALSE(window->make_capture_single_shot(attached));
    // The finish runs once the last frame's read-back is done, and holds the
    // window's frame group until then: finishing the captures waits for it.
    settle();
    wmgr_finish_captures();
    std::lock_guard guard(lock);
    EXPECT_EQ(events, (std::vector<std::string>{"configure 2 64000", "annotate 320x200", "take 0 160x100",
                                                "take 1 160x100", "take 2 160x100", "take 3 160x100", "finish",
                                                "destroyed"}));
}

class MovieOnLavapipe : public ScreenshotsOnLavapipe {
protected:
    void SetUp() override
    {
        ScreenshotsOnLavapipe::SetUp();
        settings = movie_settings{};
        movie_recording().pacer.frame_taken();
        app_frame_timer().fixed_frame_step = 0.0;
    }
    void TearDown() override
    {
        // A test that stopped early leaves its recording to the window's
        // destruction, which finishes it once its read-backs are done.
        // Its read-backs complete first: destroying the window then runs
        // the finish at once.
        capture_stop_movie(settings);
        if (device)
            settle();
        ScreenshotsOnLavapipe::TearDown();
        EXPECT_EQ(movie_recording().active.load(), 0);
    }
    // One drawn frame that lasted `seconds` on the frame timer; returns once
    // its read-back is compressed and written, so that every compression
    // task is free for the next frame whatever the machine's load.
    void timed_frame(skyloom_window* window, float seconds, movie_recorder& recorder)
    {
        app_frame_timer().frame_time = seconds;
        frames(window, 1);
        settle(); // the read-back has completed and handed its frame over
        ASSERT_TRUE(recorder.wait_until_frames_written(20000));
    }

    movie_settings& settings = movie_current_settings();
};

// Two seconds of the main window drawn at 60 frames a second, recorded at 20
// in the size the start command asks for (0.67 of the window's width): an
// AVI file holding every frame the pacing took, each decoding with libjpeg to
// the window's picture. The frame times are the frame timer's, set here, so
// the machine's load changes nothing that is taken.
TEST_F(MovieOnLavapipe, TwoSecondsOfTheMainWindowGiveAnAviWhoseEveryFrameDecodes)
{
    skyloom_window* window = main_window(320, 200);
    frames(window, 1);
    settings.width = static_cast<int>(0.67f * 320.0f);
    capture_start_movie(settings, "two seconds");
    ASSERT_EQ(window->capture_count(), 1u);
    EXPECT_EQ(settings.width, 214);
    EXPECT_EQ(settings.height, 134);
    ASSERT_NE(movie_recording().remembered, nullptr);
    movie_recorder& recorder = *movie_recording().remembered->recorder();
    for (int drawn = 0; drawn < 120; ++drawn)
        ASSERT_NO_FATAL_FAILURE(timed_frame(window, 1.0f / 60, recorder));
    const int taken = recorder.frames_taken();
    EXPECT_GE(taken, 39);
    EXPECT_LE(taken, 41);

    // The stopping frame lasts a whole movie frame: it is due, taken, and the
    // capture is finished after it.
    capture_stop_movie(settings);
    EXPECT_EQ(movie_recording().remembered, nullptr);
    app_frame_timer().frame_time = 1.0f / 20;
    frames(window, 1);
    EXPECT_EQ(window->capture_count(), 0u);
    // The finish comes after the frame's read-back; the recorder goes with it.
    settle();
    EXPECT_EQ(movie_recording().active.load(), 0);
    // Returns once the finished recording's file is complete.
    wmgr_finish_captures();

    const std::vector<std::string> movie =
        movie_test::movie_frames(scratch_read_file(screenshots() + "two seconds.avi"));
    ASSERT_EQ(static_cast<int>(movie.size()), taken + 1);
    for (std::size_t index = 0; index < movie.size(); ++index) {
        const movie_test::decoded_image image = movie_test::decode_jpeg(
            reinterpret_cast<const std::uint8_t*>(movie[index].data()), movie[index].size());
        ASSERT_TRUE(image.ok) << "frame " << index;
        EXPECT_EQ(image.width, 214);
        EXPECT_EQ(image.height, 134);
        // The window pass clears the frame to black.
        std::uint8_t brightest = 0;
        for (std::uint8_t value : image.rgb)
            brightest = std::max(brightest, value);
        EXPECT_LE(brightest, 2) << "frame " << index;
    }
    device->wait_idle();
}

} // namespace
