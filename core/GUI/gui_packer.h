#pragma once
// The cavity packer: each child in turn takes a side (left, right, bottom,
// top) of the space that the children before it left, or the centre of it,
// or all of it, by its gui_pack_position property (fill when absent). The
// paddings inset the cavity; the horizontal and vertical paddings are also
// the gaps between children packed side by side. An optional background
// image widens the measured size and is drawn under the children. Setting
// gui_trace_repack above 0 prints each repack to standard output.
// Main thread only.
#include "core/GUI/gui_widget.h"

#include <string>

class gui_packer : public gui_widget {
public:
    // The image (when not empty) becomes the gui_bkgnd_image property; the
    // mode is always stored as gui_bkgnd_mode.
    gui_packer(const std::string& background_image, int background_mode, gui_widget* parent, std::string debug_name);

    std::string describe_widget() override;
    // A new child takes the default position, whatever it had.
    void child_added(gui_widget* child) override;
    int measure_width() override;
    int measure_height(int width) override;
    void layout() override;
    // The background image (when there is one) over the whole rectangle, by
    // gui_bkgnd_mode (nine-sliced both ways when absent); the children are
    // drawn over it.
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    // When the background image is opaque and stretched over the area at
    // full alpha (inside the rectangle, when the packer clips).
    bool draws_opaque_over(const gui_rect& area) override;

    void set_default_position(int position) { m_default_position = position; }

private:
    struct paddings {
        float left, bottom, right, top, gap_h, gap_v;
    };
    paddings read_paddings() const;
    // The background image's size grows the measure, by the mode.
    int with_background(int size, bool horizontal) const;

    std::string m_debug_name;
    int m_default_position = gui_position_fill;
};
