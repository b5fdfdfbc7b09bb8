#pragma once
// Widgets, controllers and listeners that write what happens to them into
// one shared log, a frame clock that the tests set, and a fixture that
// leaves the toolkit's global state as it found it.
#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/types/UTL_time.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/window_mgr.h"
#include "core/ui/xtim_class.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gui_test {

using log_lines = std::vector<std::string>;

// Key event flags as the keyboard tests write them in their tables.
inline constexpr int down = gui_key_down;
inline constexpr int shift = gui_key_shift;
inline constexpr int ctrl = gui_key_control;

// Visits `widget` and then everything below it, depth first.
inline void walk(gui_widget* widget, const std::function<void(gui_widget*)>& visit)
{
    visit(widget);
    for (gui_widget* child : widget->children())
        walk(child, visit);
}

// A widget that logs its layout, draws and measures, with a measured size,
// a focus answer and a cursor answer that tests set.
class widget : public gui_widget {
public:
    widget(std::string name, gui_widget* parent, log_lines* log = nullptr, int flags = 0, int id = -1)
        : gui_widget(id, parent, flags), name(std::move(name)), log(log)
    {
    }
    ~widget() override
    {
        if (log)
            log->push_back(name + " deleted");
    }
    void layout() override
    {
        if (log)
            log->push_back(name + " layout");
    }
    int measure_width() override
    {
        ++width_measures;
        return natural_width;
    }
    int measure_height(int width) override
    {
        ++height_measures;
        return natural_height;
    }
    bool accepts_focus() override { return takes_focus; }
    bool allows_child_focus() override { return lets_children_focus; }
    void focus_lost() override
    {
        if (log)
            log->push_back(name + " focus_lost");
    }
    bool handle_key(int character, int key_code, int key_flags) override
    {
        if (log)
            log->push_back(name + " key " + std::to_string(key_code));
        return takes_keys;
    }
    gui_mouse_result query_cursor(float, float, int& cursor) override
    {
        if (cursor_kind < 0)
            return gui_not_handled;
        cursor = cursor_kind;
        return gui_handled;
    }
    std::string get_text() override { return name; }

    std::string name;
    log_lines* log;
    int natural_width = 0;
    int natural_height = 0;
    int width_measures = 0;
    int height_measures = 0;
    bool takes_focus = false;
    bool lets_children_focus = true;
    bool takes_keys = false;
    int cursor_kind = -1;
};

// A controller that logs its frame steps and activations, with one watched
// value and text per id that tests set.
class controller : public gui_layout_widget_controller {
public:
    controller(std::string name, log_lines* log) : gui_layout_widget_controller(name), name(std::move(name)), log(log) {}
    ~controller() override { write("deleted"); }
    void prepare() override { write("prepare"); }
    void update() override
    {
        write("update");
        if (on_update)
            on_update();
    }
    void activated(bool) override { write("activated"); }
    void deactivated(bool) override { write("deactivated"); }
    void about_to_close() override { write("about_to_close"); }
    void focus_lost() override { write("focus_lost"); }
    float get_value(int) override { return value; }
    void get_text(int, std::string& out) override { out = text; }

    void write(const std::string& what)
    {
        if (log)
            log->push_back(name + " " + what);
    }

    std::string name;
    log_lines* log;
    float value = 0.0f;
    std::string text;
    std::function<void()> on_update;
};

// Hears postcards: logs "<name> <message>".
class listener : public UTL_listener {
public:
    listener(std::string name, log_lines* log) : name(std::move(name)), log(log) {}
    void receive(std::int64_t message, std::int64_t) override { log->push_back(name + " " + std::to_string(message)); }
    std::string name;
    log_lines* log;
};

// Sets the frame timer's time: each set is one frame at exactly that many
// seconds after the timer's first frame.
class frame_clock {
public:
    frame_clock()
    {
        // The program's clock counts from its first reading, which another
        // test may have made on the real clock: the manual clock starts at
        // that reading's origin.
        UTL_set_clock_source([] { return std::uint64_t{0}; });
        origin_usec() = static_cast<std::uint64_t>(std::llround(-time_now_seconds() * 1e6));
        now_usec() = origin_usec();
        UTL_set_clock_source([] { return now_usec(); });
        app_frame_timer().reset_pending = true;
        app_frame_timer().update(0.0);
    }
    ~frame_clock()
    {
        UTL_set_clock_source(nullptr);
        app_frame_timer().reset_pending = true;
    }
    frame_clock(const frame_clock&) = delete;
    frame_clock& operator=(const frame_clock&) = delete;

    void set(double seconds)
    {
        now_usec() = origin_usec() + static_cast<std::uint64_t>(std::llround(seconds * 1e6));
        app_frame_timer().update(0.0);
    }

private:
    static std::uint64_t& origin_usec()
    {
        static std::uint64_t value = 0;
        return value;
    }
    static std::uint64_t& now_usec()
    {
        static std::uint64_t value = 0;
        return value;
    }
};

// The desktop that the mouse input lays the root out in before it looks for
// widgets under the pointer: one offscreen target of the size, at (0, 0).
class desktop {
public:
    desktop(int width, int height) : m_target(wmgr_create_offscreen_target(width, height, "test desktop")) {}
    ~desktop() { wmgr_destroy_offscreen_target(m_target); }
    desktop(const desktop&) = delete;
    desktop& operator=(const desktop&) = delete;

private:
    wmgr_offscreen_target* m_target;
};

// Leaves no root, focus, suspension, deferred call or queued controller
// behind (the tests of one suite share their process).
class toolkit_test : public testing::Test {
protected:
    void TearDown() override
    {
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        while (gui_suspension_count() > 0)
            gui_resume_updates();
        app_shell_ui().modal_frame = false;
        gui_run_deferred_calls();
        gui_frame_update();
    }

    // One frame as the shell runs it, without drawing.
    void frame(const gui_rect& rect = {0, 0, 100, 100})
    {
        gui_layout_frame(rect);
        gui_frame_update();
    }

    log_lines log;
};

// A 200 x 200 desktop whose input goes through the toolkit's entry points:
// each press a second after the last on the test's frame clock (never a
// double click).
class pointer_test : public toolkit_test {
protected:
    app_mouse_event at(float x, float y)
    {
        app_mouse_event e;
        e.x = x, e.y = y, e.button = 0, e.time = app_frame_timer().elapsed;
        return e;
    }
    int press(float x, float y)
    {
        clock.set(seconds += 1.0);
        return gui_mouse_down(at(x, y), 1);
    }
    int drag(float x, float y) { return gui_mouse_drag(at(x, y)); }
    int release(float x, float y) { return gui_mouse_up(at(x, y)); }
    void run_frame() { frame({0, 0, 200, 200}); }

    frame_clock clock;
    double seconds = 100.0;
    desktop screen{200, 200};
};

} // namespace gui_test
