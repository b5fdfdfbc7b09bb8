#pragma once
// A root controller for the shell's tests: it records its frame steps as the
// widget toolkit runs them (prepare, the layout of its root widget with the
// rectangle, update) and runs an action at each update, where a user would
// act on a dialog.
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"

#include <functional>
#include <string>
#include <vector>

class recording_root : public gui_layout_widget_controller {
public:
    recording_root(std::string name, std::vector<std::string>* calls)
        : gui_layout_widget_controller(name), m_name(std::move(name)), m_calls(calls)
    {
        set_root_widget(new recording_widget(this));
    }

    // Every frame lays the root widget out again, so that each frame shows its layout.
    void prepare() override
    {
        record("prepare");
        root_widget()->mark_dirty(gui_dirty_layout);
    }
    void activated(bool) override
    {
        if (on_activated)
            on_activated();
    }
    void update() override
    {
        ++updates;
        record("update");
        if (on_update)
            on_update(updates);
    }

    // Presses the root widget (at its lower left corner) and keeps the button
    // down: from then on every main-loop frame's held-button tick calls the
    // action, as long as this controller stays the root.
    void hold_for_held_ticks(std::function<void()> action)
    {
        on_held_tick = std::move(action);
        const gui_rect& r = root_widget()->rect();
        app_mouse_event press;
        press.x = static_cast<float>(r.left);
        press.y = static_cast<float>(r.bottom);
        gui_mouse_down(press, 1);
    }

    int updates = 0;
    std::function<void(int update)> on_update;
    std::function<void()> on_activated;
    std::function<void()> on_held_tick;
    // Runs before each step is recorded: what happened since the last step
    // (the tree's drawing) shows in its place in the order.
    std::function<void()> before_step;

private:
    class recording_widget : public gui_widget {
    public:
        explicit recording_widget(recording_root* owner) : gui_widget(nullptr, gui_flag_held_ticks), m_owner(owner) {}
        void layout() override { m_owner->record("layout " + std::to_string(rect().right)); }
        gui_mouse_result mouse_down(float, float, int, int) override
        {
            return m_owner->on_held_tick ? gui_handled : gui_not_handled;
        }
        gui_mouse_result mouse_drag(float, float, int) override
        {
            if (m_owner->on_held_tick)
                m_owner->on_held_tick();
            return gui_handled;
        }

    private:
        recording_root* m_owner;
    };

    void record(const std::string& step)
    {
        if (before_step)
            before_step();
        if (m_calls)
            m_calls->push_back(m_name + " " + step);
    }

    std::string m_name;
    std::vector<std::string>* m_calls;
};
