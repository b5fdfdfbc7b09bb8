#pragma once
// A linear layout: children side by side left to right (a row) or top to
// bottom (a column), inside insets, a gap apart, aligned on both axes, and
// stretched by weights: the space left over (or missing) along the main axis
// is shared by the children's normalized weights. A weight-only row/col
// ignores the children's natural sizes along its main axis.
// Main thread only.
#include "core/GUI/gui_widget.h"

#include <llvm/ADT/DenseMap.h>

#include <array>
#include <string>

class gui_row_col : public gui_widget {
public:
    // Alignment codes of a row/col (its own, not the property values).
    enum : int { align_left = 0, align_right = 1, align_center = 2, align_fill = 3 };
    enum : int { align_top = 0, align_bottom = 1 };

    gui_row_col(gui_widget* parent, int vertical, int weight_only, int h_align, int v_align, std::string debug_name);

    // "vertical linear layout <name> (<h>/<v>)".
    std::string describe_widget() override;
    // A new child takes the default weight; a removed one loses its entry.
    void child_added(gui_widget* child) override;
    void child_removed(gui_widget* child) override;
    int measure_width() override;
    int measure_height(int width) override;
    void layout() override;

    void set_insets(int left, int bottom, int right, int top);
    void set_gap(int gap);
    // Given to the children added from now on.
    void set_default_weight(float weight) { m_default_weight = weight; }
    void set_weight(gui_widget* child, float weight);
    float weight(gui_widget* child) const;
    float default_weight() const { return m_default_weight; }
    bool vertical() const { return m_vertical != 0; }
    int gap() const { return m_gap; }
    // Left, bottom, right, top.
    std::array<int, 4> insets() const { return {m_inset_left, m_inset_bottom, m_inset_right, m_inset_top}; }

private:
    // The children's weights divided by their sum (all 0 when it is 0), in
    // child order; whether the sum was not 0.
    bool normalized_weights(std::vector<float>& out) const;
    void layout_row(const gui_rect& box);
    void layout_column(const gui_rect& box);

    std::string m_debug_name;
    int m_vertical;
    int m_h_align, m_v_align;
    int m_weight_only;
    int m_inset_left = 0, m_inset_bottom = 0, m_inset_right = 0, m_inset_top = 0;
    int m_gap = 0;
    llvm::DenseMap<const gui_widget*, float> m_weights;
    float m_default_weight = 0.0f;
    std::vector<float> m_scratch; // normalized weights, without an allocation per layout
};
