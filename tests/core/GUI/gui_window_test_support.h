#pragma once
// The window manager as the root of a 200 x 200 desktop (one offscreen
// target), with windows whose content is one widget that takes presses and
// logs them; every window is removed after the test. Input goes through the
// toolkit's entry points. Test thread only.
#include "core/GUI/gui_floating_window_frame.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_mouse.h"

#include "gui_test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace gui_test {

// Takes presses and wheels when told to and logs them.
class pressable : public widget {
public:
    using widget::widget;
    gui_mouse_result mouse_down(float, float, int, int) override
    {
        if (log)
            log->push_back(name + " down");
        return takes_press ? gui_handled : gui_not_handled;
    }
    void mouse_up(float, float, int) override
    {
        if (log)
            log->push_back(name + " up");
    }
    gui_mouse_result mouse_wheel(float, float, int) override
    {
        if (log)
            log->push_back(name + " wheel");
        return takes_press ? gui_handled : gui_not_handled;
    }
    bool takes_press = true;
};

class window_test : public toolkit_test {
protected:
    window_test()
    {
        gui_set_root_controller(&manager, gui_root_mode_desktop);
        run_frame();
    }
    void TearDown() override
    {
        std::vector<gui_floating_window_controller*> left(manager.desktop()->windows().begin(),
                                                          manager.desktop()->windows().end());
        for (gui_floating_window_controller* window : left)
            manager.remove(window, false);
        gui_reset_mouse_state();
        toolkit_test::TearDown();
        controllers.clear();
    }

    // A controller whose content covers the rectangle, added as a window.
    controller* window(const std::string& name, const gui_rect& rect, int layer, int decoration, bool show)
    {
        controllers.push_back(std::make_unique<controller>(name, &log));
        controller* c = controllers.back().get();
        auto* content = new pressable(name + " content", nullptr, &log);
        content->set_rect(rect);
        c->set_root_widget(content);
        manager.add_window(c, layer, decoration, show);
        return c;
    }
    gui_floating_window_controller* wrapper(gui_widget_controller* c) { return manager.find_window(c); }
    // The layers of the windows, front to back.
    std::vector<int> layers()
    {
        std::vector<int> out;
        for (gui_floating_window_controller* w : manager.desktop()->windows())
            out.push_back(w->layer());
        return out;
    }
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
    gui_floating_window_mgr& manager = gui_window_mgr();
    std::vector<std::unique_ptr<controller>> controllers;
};

} // namespace gui_test
