/*
 * Lays out a widget's children one after another, in a column when vertical is set and otherwise
 * in a row, inside insets and with a fixed gap between neighbours. Each child has a weight: it
 * gets the default when added, set_weight changes it, and it is forgotten when the child is
 * removed; weights are normalized into shares of one. measure_width and measure_height work out
 * the size the children need. layout then places them in the box inside the insets, giving each
 * child its natural size plus its share of the spare length, or in weight-only mode its share
 * alone. Changing the insets, the gap or a weight marks everything dirty.
 */
#include "core/GUI/gui_row_col.h"

#include "core/utils/UTL_string.h"

#include <algorithm>
#include <cmath>

namespace {

int truncated(float value) { return static_cast<int>(value); }

// The size that makes a child's share of the whole equal its natural size.
int whole_for_share(int size, float normalized)
{
    // Children of 30 and 50 with shares of 0.5 each need wholes of 60 and 100, so 100 fits both;
    // callers skip a share of 0.
    return static_cast<int>(std::ceil(static_cast<float>(size) / normalized));
}

const char* h_align_name(int code)
{
    static const char* const names[] = {"left", "right", "center", "fill"};
    return code >= 0 && code <= 3 ? names[code] : "";
}

const char* v_align_name(int code)
{
    static const char* const names[] = {"top", "botom", "center", "fill"};
    return code >= 0 && code <= 3 ? names[code] : "";
}

// Where in the free space a child sits across the main axis: 1 at the top
// (or right), 0.5 centred, 0 at the bottom (or left).
float cross_factor(int code, int far_code)
{
    if (code == far_code)
        return 1.0f;
    return code == gui_row_col::align_center ? 0.5f : 0.0f;
}

} // namespace

gui_row_col::gui_row_col(gui_widget* parent, int vertical, int weight_only, int h_align, int v_align,
                         std::string debug_name)
    : gui_widget(-1, parent, 0), m_debug_name(std::move(debug_name)), m_vertical(vertical), m_h_align(h_align),
      m_v_align(v_align), m_weight_only(weight_only)
{
}

std::string gui_row_col::describe_widget()
{
    return string_printf("%s linear layout %s (%s/%s)", m_vertical ? "vertical" : "horizontal", m_debug_name.c_str(),
                         h_align_name(m_h_align), v_align_name(m_v_align));
}

// A new child takes the default weight in force when it is added.
void gui_row_col::child_added(gui_widget* child) { m_weights[child] = m_default_weight; }

void gui_row_col::child_removed(gui_widget* child) { m_weights.erase(child); }

void gui_row_col::set_insets(int left, int bottom, int right, int top)
{
    m_inset_left = left, m_inset_bottom = bottom, m_inset_right = right, m_inset_top = top;
    mark_dirty(gui_dirty_all);
}

void gui_row_col::set_gap(int gap)
{
    m_gap = gap;
    mark_dirty(gui_dirty_all);
}

void gui_row_col::set_weight(gui_widget* child, float weight)
{
    m_weights[child] = weight;
    mark_dirty(gui_dirty_all);
}

float gui_row_col::weight(gui_widget* child) const { return m_weights.lookup(child); }

// Weights 1 and 3 become 0.25 and 0.75. When they sum to 0, because there are no children or all
// weights are 0, every share is 0, and false tells the callers to align the children instead of
// stretching them.
bool gui_row_col::normalized_weights(std::vector<float>& out) const
{
    const std::vector<gui_widget*>& kids = children();
    out.resize(kids.size());
    float sum = 0.0f;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        out[i] = m_weights.lookup(kids[i]);
        sum += out[i];
    }
    for (float& w : out)
        w = sum != 0.0f ? w / sum : 0.0f;
    return sum != 0.0f;
}

int gui_row_col::measure_width()
{
    const std::vector<gui_widget*>& kids = children();
    const int n = static_cast<int>(kids.size());
    const int insets = m_inset_left + m_inset_right;
    // A column is as wide as its widest child plus the insets, or the insets alone with no
    // children; its gaps run along the other axis.
    if (m_vertical) {
        int w = insets;
        for (gui_widget* child : kids)
            w = std::max(w, child->get_measured_width() + insets);
        return w;
    }
    // Outside weight-only mode, a row needs every natural width side by side plus one gap between
    // each pair.
    if (!m_weight_only) {
        int w = insets + (n > 1 ? m_gap * (n - 1) : 0);
        for (gui_widget* child : kids)
            w += child->get_measured_width();
        return w;
    }
    // In weight-only mode the row needs the whole in which every child's share fits its natural
    // width; children of weight 0 are left out.
    normalized_weights(m_scratch);
    int whole = 0;
    for (int i = 0; i < n; ++i)
        if (m_scratch[i] != 0.0f)
            whole = std::max(whole, whole_for_share(kids[i]->get_measured_width(), m_scratch[i]));
    return (n - 1) * m_gap + m_inset_right + m_inset_left + whole;
}

int gui_row_col::measure_height(int width)
{
    const std::vector<gui_widget*>& kids = children();
    const int n = static_cast<int>(kids.size());
    normalized_weights(m_scratch);
    const int insets = m_inset_top + m_inset_bottom;
    if (m_vertical) {
        int h = 0;
        for (int i = 0; i < n; ++i) {
            // A filling column gives each child the width inside the insets, otherwise each child
            // keeps its own width; the height is measured at that width.
            int cw = m_h_align == align_fill ? width - m_inset_right - m_inset_left : kids[i]->get_measured_width();
            int ch = kids[i]->get_measured_height(cw);
            // Natural heights add up; in weight-only mode the largest whole needed for any share
            // wins, as with widths.
            if (!m_weight_only)
                h += ch;
            else if (m_scratch[i] != 0.0f)
                h = std::max(h, whole_for_share(ch, m_scratch[i]));
        }
        return h + (n - 1) * m_gap + insets;
    }
    const int natural = get_measured_width();
    // get_measured_width may have measured again: the weights stay the same.
    normalized_weights(m_scratch);
    int h = insets;
    for (int i = 0; i < n; ++i) {
        int cw;
        // Each child's width is predicted as layout_row will set it: in weight-only mode its share
        // of the width left after gaps and insets, otherwise its natural width plus its share of
        // the surplus over the row's natural width.
        if (m_weight_only)
            cw = truncated(static_cast<float>(width - (n - 1) * m_gap - m_inset_right - m_inset_left) * m_scratch[i]);
        else
            cw = truncated(static_cast<float>(std::max(0, width - natural)) * m_scratch[i] +
                           static_cast<float>(kids[i]->get_measured_width()));
        h = std::max(h, kids[i]->get_measured_height(cw) + insets);
    }
    return h;
}

void gui_row_col::layout()
{
    const gui_rect& own = rect();
    gui_rect box;
    box.left = own.left + m_inset_left;
    box.bottom = own.bottom + m_inset_bottom;
    // Insets larger than the rect collapse the box to zero size instead of inverting it: a rect
    // from 0 to 10 with insets of 8 on each side gives left 8 and right 8.
    box.right = std::max(box.left, own.right - m_inset_right);
    box.top = std::max(box.bottom, own.top - m_inset_top);
    if (m_vertical)
        layout_column(box);
    else
        layout_row(box);
}

void gui_row_col::layout_row(const gui_rect& box)
{
    const std::vector<gui_widget*> kids = children(); // set_rect below must not see a changing list
    const int n = static_cast<int>(kids.size());
    if (n == 0)
        return;
    // With no weight, the spare space is used to align the children instead of being shared out.
    const bool weighted = normalized_weights(m_scratch);
    std::vector<gui_rect> placed(kids.size());
    int total = m_gap * (n - 1);
    for (gui_widget* child : kids)
        total += m_weight_only ? 0 : child->get_measured_width();
    // spare is negative when the row is too narrow, and then each weighted child gives up its
    // share of the shortfall; remaining, which starts at no less than 0, caps the positive shares
    // so they never add up to more than spare.
    const int spare = (box.right - box.left) - total;
    int remaining = std::max(spare, 0);
    int x = box.left;
    // Without weights, a right-aligned row starts spare from the left edge and a centred one half
    // of spare from it.
    if (!weighted && m_h_align == align_right)
        x = box.left + spare;
    else if (!weighted && m_h_align == align_center)
        x = box.left + spare / 2;
    for (int i = 0; i < n; ++i) {
        gui_rect& r = placed[i];
        r.left = x;
        r.right = x + (m_weight_only ? 0 : kids[i]->get_measured_width());
        // A box from 0 to 200 with children of 40 and 60, gap 10 and weights 1 and 1 gives total
        // 110 and spare 90; each child gets 45, so they take 0..85 and 95..200.
        int share = std::min(remaining, truncated(static_cast<float>(spare) * m_scratch[i]));
        r.right += share;
        remaining -= share;
        x = r.right + m_gap;
        if (m_v_align == align_fill) {
            r.bottom = box.bottom;
            r.top = box.top;
        } else {
            // A child that does not fill the height is measured at the width it was just given and
            // placed by cross_factor: in a box from 0 to 100, a centred child 20 tall gets 40..60.
            int ch = kids[i]->get_measured_height(r.right - r.left);
            float factor = cross_factor(m_v_align, align_top);
            r.bottom = truncated(static_cast<float>(box.top - box.bottom - ch) * factor + static_cast<float>(box.bottom));
            r.top = r.bottom + ch;
        }
    }
    // Rects are set only after all are computed, so every placement comes from measurements taken
    // before any child is moved.
    for (int i = 0; i < n; ++i)
        kids[i]->set_rect(placed[i]);
}

void gui_row_col::layout_column(const gui_rect& box)
{
    const std::vector<gui_widget*> kids = children();
    const int n = static_cast<int>(kids.size());
    if (n == 0)
        return;
    const bool weighted = normalized_weights(m_scratch);
    std::vector<gui_rect> placed(kids.size());
    int total = m_gap * (n - 1);
    std::vector<int> sizes(kids.size());
    // The cross axis comes first, so each child's height is measured at the width it is placed at.
    for (int i = 0; i < n; ++i) {
        gui_rect& r = placed[i];
        if (m_h_align == align_fill) {
            r.left = box.left;
            r.right = box.right;
        } else {
            int cw = kids[i]->get_measured_width();
            float factor = cross_factor(m_h_align, align_right);
            r.left = truncated(static_cast<float>(box.right - box.left - cw) * factor + static_cast<float>(box.left));
            r.right = r.left + cw;
        }
        sizes[i] = m_weight_only ? 0 : kids[i]->get_measured_height(r.right - r.left);
        total += sizes[i];
    }
    // As in layout_row, a negative spare shrinks the weighted children and remaining caps the
    // positive shares.
    const int spare = (box.top - box.bottom) - total;
    int remaining = std::max(spare, 0);
    // Children stack downwards from the top; without weights a bottom-aligned column starts spare
    // below the top and a centred one half of spare below it.
    int y = box.top;
    if (!weighted && m_v_align == align_bottom)
        y = box.top - spare;
    else if (!weighted && m_v_align == align_center)
        y = box.top - spare / 2;
    for (int i = 0; i < n; ++i) {
        gui_rect& r = placed[i];
        r.top = y;
        r.bottom = y - sizes[i];
        int share = std::min(remaining, truncated(static_cast<float>(spare) * m_scratch[i]));
        r.bottom -= share;
        remaining -= share;
        y = r.bottom - m_gap;
    }
    for (int i = 0; i < n; ++i)
        kids[i]->set_rect(placed[i]);
}
