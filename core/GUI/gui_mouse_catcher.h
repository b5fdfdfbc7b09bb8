#pragma once
// Widgets that shape where mouse input may go: a mouse catcher hands every
// mouse event that reaches it to a client; a click barrier stops presses on
// its empty spots from reaching anything behind it; a click-forwarding
// widget covers an area, swallows the press and on release reports the
// point once, then removes its window.
// Main thread only.
#include "core/GUI/gui_unary_container.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"

#include <functional>

class gui_mouse_catcher_provider {
public:
    virtual ~gui_mouse_catcher_provider() = default;
    virtual void catcher_press(gui_mouse_result& result, float x, float y, int button, int clicks) = 0;
    virtual void catcher_drag(gui_mouse_result& result, float x, float y, int button) = 0;
    virtual void catcher_release(float x, float y, int button) = 0;
    virtual void catcher_cancel(int button) = 0;
    virtual void catcher_wheel(gui_mouse_result& result, float x, float y, int clicks) { result = gui_not_handled; }
    virtual void catcher_cursor(gui_mouse_result& result, float x, float y, int& cursor) { result = gui_not_handled; }
    virtual bool catcher_allows_gestures() { return true; }
};

// Takes everything: what popups wrap their whole window in.
class gui_mouse_catcher_provider_perpetual_denier final : public gui_mouse_catcher_provider {
public:
    static gui_mouse_catcher_provider_perpetual_denier& instance();

    void catcher_press(gui_mouse_result& result, float, float, int, int) override { result = gui_handled; }
    void catcher_drag(gui_mouse_result& result, float, float, int) override { result = gui_handled; }
    void catcher_release(float, float, int) override {}
    void catcher_cancel(int) override {}
    void catcher_wheel(gui_mouse_result& result, float, float, int) override { result = gui_handled; }
    void catcher_cursor(gui_mouse_result& result, float, float, int&) override { result = gui_handled; }
    bool catcher_allows_gestures() override { return false; }
};

// Lays its first child out over its whole rectangle and measures as the
// largest of its children. Without a client it takes nothing.
class gui_mouse_catcher : public gui_widget {
public:
    gui_mouse_catcher(gui_mouse_catcher_provider* client, gui_widget* parent);
    void set_client(gui_mouse_catcher_provider* client) { m_client = client; }

    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;
    gui_mouse_result mouse_drag(float x, float y, int button) override;
    void mouse_up(float x, float y, int button) override;
    void mouse_cancel(int button) override;
    gui_mouse_result mouse_wheel(float x, float y, int clicks) override;
    gui_mouse_result query_cursor(float x, float y, int& cursor) override;
    bool accepts_gesture(gui_gesture_detector* detector) override;
    void layout() override;
    int measure_width() override;
    int measure_height(int width) override;

private:
    gui_mouse_catcher_provider* m_client;
};

// Opaque to hits (flag 0x8): a press on an empty spot of it reaches nothing
// behind it.
class gui_click_barrier_container : public gui_unary_container {
public:
    explicit gui_click_barrier_container(gui_widget* parent);
    std::string describe_widget() override { return "gui click barrier container"; }
    gui_mouse_result mouse_down(float, float, int, int) override { return gui_not_handled; }
    gui_mouse_result mouse_drag(float, float, int) override { return gui_handled; }
    gui_mouse_result mouse_wheel(float, float, int) override { return gui_not_handled; }
    gui_mouse_result query_cursor(float, float, int&) override { return gui_not_handled; }
};

class click_fwd_widget : public gui_widget {
public:
    click_fwd_widget(std::function<void(int x, int y)> click, gui_widget* parent);
    gui_mouse_result mouse_down(float, float, int, int) override { return gui_handled; }
    gui_mouse_result mouse_drag(float, float, int) override { return gui_handled; }
    // Hides its window at once, reports the point (truncated), and removes
    // and deletes its controller at the next frame update.
    void mouse_up(float x, float y, int button) override;
    gui_mouse_result mouse_wheel(float, float, int) override { return gui_not_handled; }
    gui_mouse_result query_cursor(float, float, int&) override { return gui_not_handled; }

private:
    std::function<void(int x, int y)> m_click;
};

class click_fwd_widget_controller : public gui_widget_controller {
public:
    explicit click_fwd_widget_controller(std::function<void(int x, int y)> click);
};
