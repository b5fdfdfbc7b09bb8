#pragma once
// The world map itself: a 540 x 210 map of the earth (longitudes -180..+180
// across, latitudes -60..+80 up, 15 pixels a 10-degree cell) centred in the
// widget: the sea, the land, every selected region tinted on its land and
// faintly over its sea, the region under the pointer highlighted, then the
// coastlines and borders. A click toggles the region under the pointer; a
// drag gives every region met on a 15-pixel lattice over the rectangle
// between press and pointer the opposite of the state the first region met
// had at the press. Hits are decided by the region images' alpha, so where
// shapes meet the region with more shape near the pointer wins.
// Main thread only.
#include "app/Installer-f/ins_region_table.h"
#include "core/GUI/gui_widget.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class scenery_picker_widget : public gui_widget {
public:
    static constexpr int map_width = 540;
    static constexpr int map_height = 210;

    // A region image's alpha, row 0 being the image's bottom row.
    struct hit_mask {
        int width = 0, height = 0;
        std::vector<std::uint16_t> alpha; // height rows of width values
        bool empty() const { return alpha.empty(); }
        std::uint16_t at(int x, int y) const { return alpha[static_cast<std::size_t>(y) * width + x]; }
    };

    // Reads every region image's alpha for the hit tests; a region whose
    // image cannot be read has no mask and is never hit. `selection` is the
    // world map's (not owned); `selection_changed` runs after every change
    // the mouse makes (a click, the end of a drag).
    scenery_picker_widget(int id, gui_widget* parent, ins_region_selection* selection,
                          std::function<void()> selection_changed);
    // Tests: the masks given instead of the images.
    scenery_picker_widget(int id, gui_widget* parent, ins_region_selection* selection,
                          std::function<void()> selection_changed, std::array<hit_mask, ins_region_count> masks);

    // The region under a point of the widget's coordinates, ins_no_region for none.
    int region_at(float x, float y) const;
    // Applies the press and current points to the selection, from the
    // snapshot taken at the press.
    void paint_drag();

    // The map's lower left corner in widget coordinates.
    int map_left() const;
    int map_bottom() const;

    int hovered_region() const { return m_hovered; }
    bool dragging() const { return m_dragging; }
    const std::array<hit_mask, ins_region_count>& masks() const { return m_masks; }

    // gui_widget
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;
    gui_mouse_result mouse_drag(float x, float y, int button) override;
    void mouse_up(float x, float y, int button) override;
    void mouse_cancel(int button) override;
    void mouse_hover(float x, float y) override;
    int measure_width() override { return map_width; }
    int measure_height(int) override { return map_height; }

private:
    static constexpr float unset = -1.0f;

    // Counts of shape pixels in the window of side `size` around a map pixel.
    int winner_in_window(int px, int py, int size) const;
    void load_masks();

    ins_region_selection* m_selection;
    std::function<void()> m_selection_changed;
    std::array<hit_mask, ins_region_count> m_masks;
    int m_hovered = ins_no_region;
    float m_press_x = unset, m_press_y = unset;
    float m_current_x = unset, m_current_y = unset;
    bool m_dragging = false;
    ins_region_selection m_snapshot;
};
