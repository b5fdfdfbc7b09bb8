#pragma once
// A root controller for the shell's tests: it records its frame steps as the
// widget toolkit runs them (prepare, the layout of its root widget with the
// rectangle, update) and runs an action at each update, where a user would
// act on a dialog.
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

    int updates = 0;
    std::function<void(int update)> on_update;
    std::function<void()> on_activated;

private:
    class recording_widget : public gui_widget {
    public:
        explicit recording_widget(recording_root* owner) : gui_widget(nullptr, 0), m_owner(owner) {}
        void layout() override { m_owner->record("layout " + std::to_string(rect().right)); }

    private:
        recording_root* m_owner;
    };

    void record(const std::string& step)
    {
        if (m_calls)
            m_calls->push_back(m_name + " " + step);
    }

    std::string m_name;
    std::vector<std::string>* m_calls;
};
