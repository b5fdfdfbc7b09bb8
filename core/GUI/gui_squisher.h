#pragma once
// Shows its child, or collapses it to nothing, by a control value: a value
// that is not 0 measures as open, one that truncates to 0 lays out closed
// (so 0.5 measures open and lays out closed). Closing a child that holds the
// keyboard focus moves the focus above the squisher.
// Main thread only.
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget.h"

class gui_squisher : public gui_widget, public UTL_listener {
public:
    gui_squisher(int control, gui_widget* parent, gui_controls_provider* provider);

    std::string describe_widget() override { return "squishing widget"; }
    bool accepts_focus() override { return false; }
    int measure_width() override;
    int measure_height(int width) override;
    void layout() override;

    void receive(std::int64_t message, std::int64_t parameter) override
    {
        mark_dirty(gui_dirty_all & ~gui_dirty_child_layout);
    }

private:
    bool open_for_measuring() const { return m_provider->get_value(id()) != 0.0f; } // NaN is open

    gui_controls_provider* m_provider;
};
