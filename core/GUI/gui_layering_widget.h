#pragma once
// Children stacked on top of each other, each placed in the whole padded
// rectangle by its own size and alignment properties; child 0 is drawn last.
// Main thread only.
#include "core/GUI/gui_widget.h"

class gui_layering_widget : public gui_widget {
public:
    explicit gui_layering_widget(gui_widget* parent, int flags = gui_flag_flush_text_per_child)
        : gui_widget(-1, parent, flags)
    {
    }
    std::string describe_widget() override { return "layering widget"; }
    int measure_width() override;
    int measure_height(int width) override;
    void layout() override;
};
