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

class window_test : public pointer_test {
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
    gui_floating_window_mgr& manager = gui_window_mgr();
    std::vector<std::unique_ptr<controller>> controllers;
};

} // namespace gui_test
