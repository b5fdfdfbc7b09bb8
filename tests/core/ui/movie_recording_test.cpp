// The movie handler and the recording commands, on a window that draws
// frames on a test clock and hands each wanted frame's pixels back at once.
#include "core/ui/movie_capture.h"

#include "core/files/FILE_ops.h"
#include "core/thread/job_test_support.h"
#include "core/ui/window_mgr.h"
#include "core/ui/xtim_class.h"

#include "movie_test_support.h"
#include "support/environment_value.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace movie_test {
namespace {

// The capture list of one window as the window manager keeps it: per drawn
// frame each handler is asked; a wanted frame is read back (here at once);
// a single-shot entry is finished after its frame. The list owns its handlers.
class test_window final : public movie_capture_window {
public:
    test_window(int width, int height) : m_width(width), m_height(height) {}
    ~test_window() { finish_all(); }

    int client_width() const override { return m_width; }
    int client_height() const override { return m_height; }
    bool add_capture(std::unique_ptr<wmgr_capture_handler> handler, int width, int height,
                     int buffer_count) override
    {
        if (!m_takes_captures)
            return false;
        const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        handler->configure(buffer_count, bytes);
        m_entries.push_back({std::move(handler), buffer_count > 1, 0, width, height});
        return true;
    }
    bool make_capture_single_shot(const wmgr_capture_handler* handler) override
    {
        for (entry& e : m_entries)
            if (e.handler.get() == handler) {
                e.repeating = false;
                return true;
            }
        return false;
    }
    // A window without a framebuffer refuses captures.
    void refuse_captures() { m_takes_captures = false; }

    // One drawn frame of `seconds` on the frame timer (0: the fixed step).
    // Returns how many frames the captures took.
    int draw(float seconds)
    {
        app_frame_timer().frame_time = seconds;
        int taken = 0;
        for (auto e = m_entries.begin(); e != m_entries.end();) {
            if (void* token = e->handler->want_frame()) {
                std::vector<std::uint8_t> pixels =
                    ramp_frame(e->width, e->height, static_cast<std::uint8_t>(e->frame_counter * 9));
                const wmgr_captured_image image{gfx_render_surface_format::bgra8, e->width, e->height, pixels.data(),
                                                pixels.size()};
                e->handler->take_image(image, e->frame_counter++, token, nullptr);
                ++taken;
            }
            if (e->repeating) {
                ++e;
                continue;
            }
            finish(std::move(e->handler));
            e = m_entries.erase(e);
        }
        return taken;
    }
    // Shut-down: every capture finishes and the window waits for the work
    // they queued (the files' completion).
    void finish_all()
    {
        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        for (entry& e : m_entries)
            e.handler->finish(group.get());
        m_entries.clear();
        UTL_drain_until_group_done_and_release(std::move(group));
    }
    std::size_t capture_count() const { return m_entries.size(); }

private:
    struct entry {
        std::unique_ptr<wmgr_capture_handler> handler;
        bool repeating;
        int frame_counter;
        int width, height;
    };
    // As the window does: the handler goes right after its finish returns.
    static void finish(std::unique_ptr<wmgr_capture_handler> handler)
    {
        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        handler->finish(group.get());
        handler.reset();
        UTL_drain_until_group_done_and_release(std::move(group));
    }

    int m_width, m_height;
    bool m_takes_captures = true;
    std::vector<entry> m_entries;
};

class MovieRecording : public ::testing::Test {
protected:
    job_test::session pool{2, 0};
    scratch_dir data;
    environment_value home{"XDG_DATA_HOME", data.path()};
    const std::string folder = data.path() + "Skyloom/Output/screenshots/";
    movie_settings& settings = movie_current_settings();

    void SetUp() override
    {
        ASSERT_EQ(FILE_make_dir_tree(folder), 0);
        settings = movie_settings{};
        settings.width = 64;
        movie_recording().pacer.frame_taken();
        app_frame_timer().fixed_frame_step = 0.0;
    }
    void TearDown() override
    {
        capture_stop_movie(settings, window);
        window.finish_all();
        app_frame_timer().fixed_frame_step = 0.0;
        EXPECT_EQ(movie_recording().active.load(), 0);
    }

    // The movie files in the capture folder.
    std::vector<std::string> movie_files() const
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.path().extension() == ".avi")
                files.push_back(entry.path().string());
        return files;
    }

    test_window window{320, 240};
};

TEST_F(MovieRecording, SixtyDrawnFramesASecondGiveTwentyMovieFramesASecond)
{
    capture_start_movie(settings, "pacing", window);
    ASSERT_EQ(window.capture_count(), 1u);
    EXPECT_EQ(settings.width, 64);
    EXPECT_EQ(settings.height, 48);
    EXPECT_EQ(movie_recording().remembered->jpeg_quality(), 100);
    for (int second = 0; second < 3; ++second) {
        int taken = 0;
        for (int frame = 0; frame < 60; ++frame) {
            taken += window.draw(1.0f / 60);
            // Tasks come back before the next drawn frame: no frame is dropped for want of one.
            ASSERT_TRUE(movie_recording().remembered->recorder()->wait_until_frames_written(20000));
        }
        EXPECT_GE(taken, 19) << "second " << second;
        EXPECT_LE(taken, 21) << "second " << second;
    }
}

TEST_F(MovieRecording, FixedFrameStepTakesEveryDrawnFrame)
{
    app_frame_timer().fixed_frame_step = 1.0 / 60;
    capture_start_movie(settings, "", window);
    int taken = 0;
    for (int frame = 0; frame < 30; ++frame)
        taken += window.draw(1.0f / 60); // waits for a free task whenever all four are busy
    EXPECT_EQ(taken, 30);
    capture_stop_movie(settings, window);
    window.draw(1.0f / 60); // the stopped capture takes this frame too and is finished
    EXPECT_EQ(window.capture_count(), 0u);
    const std::vector<std::string> files = movie_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(folder + " - ", 0), 0u) << files[0];
    EXPECT_EQ(movie_frames(scratch_read_file(files[0])).size(), 31u);
}

TEST_F(MovieRecording, SecondStartWhileRecordingDoesNothingAndStopWithoutOneOnlyForgets)
{
    capture_stop_movie(settings, window);
    EXPECT_EQ(movie_recording().remembered, nullptr);

    capture_start_movie(settings, "first", window);
    movie_handler* first = movie_recording().remembered;
    capture_start_movie(settings, "second", window);
    EXPECT_EQ(window.capture_count(), 1u);
    EXPECT_EQ(movie_recording().remembered, first);
    EXPECT_EQ(movie_recording().active.load(), 1);
    window.draw(0.05f);
    capture_stop_movie(settings, window);
    EXPECT_EQ(movie_recording().remembered, nullptr);
    window.draw(0.05f);
    EXPECT_EQ(window.capture_count(), 0u);
    EXPECT_EQ(movie_recording().active.load(), 0);
    EXPECT_TRUE(FILE_file_exists(folder + "first.avi"));
    EXPECT_FALSE(FILE_file_exists(folder + "second.avi"));

    // A recording finished by its window (a resize) leaves a stale handler: the next start forgets it.
    capture_start_movie(settings, "third", window);
    window.finish_all();
    capture_start_movie(settings, "fourth", window);
    EXPECT_EQ(window.capture_count(), 1u);
}

// Nothing to record: no main window, a window without a framebuffer, or one
// without a client area. No recording is counted or remembered, no file made.
TEST_F(MovieRecording, WithoutAWindowToCaptureNothingStarts)
{
    ASSERT_EQ(wmgr_main_window(), nullptr);
    capture_start_movie(settings, "no window");
    EXPECT_EQ(movie_recording().active.load(), 0);
    EXPECT_EQ(movie_recording().remembered, nullptr);

    test_window refusing(320, 240);
    refusing.refuse_captures();
    test_window no_width(0, 240);
    test_window no_height(320, 0);
    for (test_window* target : {&refusing, &no_width, &no_height}) {
        capture_start_movie(settings, "refused", *target);
        EXPECT_EQ(target->capture_count(), 0u);
        EXPECT_EQ(movie_recording().active.load(), 0);
        EXPECT_EQ(movie_recording().remembered, nullptr);
    }
    EXPECT_TRUE(movie_files().empty());

    // A window that takes captures records after those; stopping without a
    // main window only forgets the handler, the capture runs on.
    capture_start_movie(settings, "recorded", window);
    ASSERT_NE(movie_recording().remembered, nullptr);
    capture_stop_movie(settings);
    EXPECT_EQ(movie_recording().remembered, nullptr);
    EXPECT_EQ(window.capture_count(), 1u);
    window.draw(0.05f);
    window.finish_all();
    EXPECT_EQ(movie_files(), std::vector<std::string>{folder + "recorded.avi"});
}

TEST_F(MovieRecording, CommandPathOutsideTheCaptureFolderStartsNothing)
{
    for (const char* path : {"../escape", "/tmp/escape", "clips/../../escape"}) {
        capture_start_movie(settings, path, window);
        EXPECT_EQ(window.capture_count(), 0u) << path;
        EXPECT_EQ(movie_recording().active.load(), 0) << path;
    }
    capture_start_movie(settings, "clips/inside", window);
    EXPECT_EQ(window.capture_count(), 1u);
    window.draw(0.05f);
    window.finish_all();
    EXPECT_EQ(movie_files(), std::vector<std::string>{folder + "clips/inside.avi"});
}

// Shut-down finishes the recording and returns once the file is complete and playable.
TEST_F(MovieRecording, RecordingAtShutDownIsFinishedAsACompleteFile)
{
    capture_start_movie(settings, "at exit", window);
    int taken = 0;
    for (int frame = 0; frame < 12; ++frame)
        taken += window.draw(0.05f);
    window.finish_all();
    EXPECT_EQ(movie_recording().active.load(), 0);
    const std::vector<std::string> frames = movie_frames(scratch_read_file(folder + "at exit.avi"));
    ASSERT_EQ(static_cast<int>(frames.size()), taken);
    ASSERT_GT(taken, 0);
    for (const std::string& frame : frames)
        EXPECT_TRUE(decode_jpeg(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()).ok);
}

// A recording to a given path that fills its file goes on in "name 1.avi",
// "name 2.avi", …, never over a file that exists.
TEST_F(MovieRecording, ExplicitPathContinuesUnderTheFirstFreeNumberedName)
{
    ASSERT_TRUE(scratch_write_file(folder + "take 1.avi", "an earlier recording"));
    movie_output::path_maker paths = movie_file_paths(folder + "take");
    EXPECT_EQ(paths(), folder + "take.avi");
    ASSERT_TRUE(scratch_write_file(folder + "take.avi", "full"));
    EXPECT_EQ(paths(), folder + "take 2.avi");
    ASSERT_TRUE(scratch_write_file(folder + "take 2.avi", "full"));
    EXPECT_EQ(paths(), folder + "take 3.avi");
    EXPECT_EQ(scratch_read_file(folder + "take 1.avi"), "an earlier recording");

    // Without a path every file gets a fresh timestamped name.
    movie_output::path_maker fresh = movie_file_paths("");
    const std::string first = fresh();
    EXPECT_EQ(first.rfind(folder + " - ", 0), 0u) << first;
    ASSERT_TRUE(scratch_write_file(first, "full"));
    EXPECT_NE(fresh(), first);
}

} // namespace
} // namespace movie_test
