/*
 * Draws outlines over a watched widget tree and picks a widget out of it by mouse. The
 * controller's own root is an inner inspector widget; its draw walks the watched tree, outlining
 * the hovered widget in yellow and the selected one in green-cyan, or in red when it is mostly
 * transparent. The other widgets get thin frames only when frames are switched on. Each frame,
 * prepare drops the watched root and the selection once gui_is_live_widget no longer reports them.
 * A click in select mode finds the deepest widget under the point, expands its chain in the
 * hierarchy view and selects it there.
 */
#include "core/GUI/gui_widget_hierarchy_inspector.h"

#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_hierarchy_contents.h"
#include "core/GUI/gui_palette.h"
#include "core/ui/app_ui_state.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

bool holds(const gui_rect& r, float x, float y)
{
    // Edges are half-open: with left 0 and right 10, x 10 lies outside, so neighbouring widgets
    // never both hold a point.
    return x >= static_cast<float>(r.left) && x < static_cast<float>(r.right) && y >= static_cast<float>(r.bottom) &&
           y < static_cast<float>(r.top);
}

// Four bands of width m inside the rectangle.
void frame(OGL_draw_context& context, const gui_rect& r, int m, const std::array<float, 4>& colour)
{
    if (m <= 0 || gui_rect_is_empty(r))
        return;
    const auto band = [&](gui_rect b) {
        b = gui_rect_intersect(b, r);
        if (!gui_rect_is_empty(b))
            gui_fill_rect_rgba(context, b, colour[0], colour[1], colour[2], colour[3]);
    };
    // The top and bottom bands span the full width and the side bands fill only the gap between
    // them, so the corners are painted once; clipping each band to r keeps a wide m inside the
    // rectangle.
    band({r.left, r.bottom, r.right, r.bottom + m});
    band({r.left, r.top - m, r.right, r.top});
    band({r.left, r.bottom + m, r.left + m, r.top - m});
    band({r.right - m, r.bottom + m, r.right, r.top - m});
}

} // namespace

gui_widget_hierarchy_inspector::gui_widget_hierarchy_inspector(gui_widget* root)
    : gui_widget_controller("inspector helper"), m_inspector(new inspector(this)), m_root(root)
{
    set_root_widget(m_inspector);
}

void gui_widget_hierarchy_inspector::set_flags(const bool* show_frames, const bool* select_in_view)
{
    // A null pointer is replaced by the address of off, so the flag accessors can always
    // dereference.
    m_show_frames = show_frames ? show_frames : &off;
    m_select_in_view = select_in_view ? select_in_view : &off;
}

void gui_widget_hierarchy_inspector::prepare()
{
    if (m_root && !gui_is_live_widget(m_root))
        m_root = nullptr;
    if (m_selected && !gui_is_live_widget(m_selected))
        m_selected = nullptr;
}

gui_widget* gui_widget_hierarchy_inspector::widget_at(float x, float y) const
{
    if (!m_root || !holds(m_root->rect(), x, y))
        return nullptr;
    gui_widget* found = m_root;
    for (;;) {
        gui_widget* deeper = nullptr;
        // The first child in list order that holds the point wins, and the search descends until
        // no child of the current widget holds it.
        for (gui_widget* child : found->children())
            if (holds(child->rect(), x, y)) {
                deeper = child;
                break;
            }
        if (!deeper)
            return found;
        found = deeper;
    }
}

void gui_widget_hierarchy_inspector::outline(OGL_draw_context& context, gui_widget* widget, const gui_rect& clip,
                                             gui_widget* hovered)
{
    // The clipped rectangle is also passed on as the children's clip, so parts outside every
    // ancestor are never drawn.
    const gui_rect r = gui_rect_intersect(widget->rect(), clip);
    const bool special = widget == hovered || widget == m_selected;
    if (!gui_rect_is_empty(r) || special) {
        if (widget == hovered) {
            frame(context, r, 4, {1, 1, 0, 1});
        } else if (widget == m_selected) {
            const bool hidden = widget->get_effective_alpha() <= 0.5f;
            frame(context, r, 3, hidden ? std::array<float, 4>{1, 0, 0, 1} : std::array<float, 4>{0, 1, 0.8f, 1});
            if (!gui_rect_is_empty(r))
                gui_fill_rect_rgba(context, r, 0, 1, 0.8f, 0.1f);
        } else {
            const bool visible = widget->get_effective_alpha() > 0.5f;
            // A width of 0 makes frame draw nothing, so ordinary widgets stay unframed while
            // frames are off.
            frame(context, r, show_frames() ? 1 : 0,
                  visible ? std::array<float, 4>{0, 1, 0, 0.5f} : std::array<float, 4>{1, 0, 0, 0.5f});
        }
    }
    // The walk goes into children even when this widget is clipped away, so the hovered or
    // selected widget deeper down is still reached.
    for (gui_widget* child : widget->children())
        outline(context, child, r, hovered);
}

void gui_widget_hierarchy_inspector::inspector::draw(OGL_draw_context& context, const gui_rect& rect,
                                                     const gui_rect& visible)
{
    gui_widget* root = m_owner->m_root;
    if (!root || root->get_effective_alpha() <= 0.0f)
        return;
    const app_mouse_input& mouse = app_shell_ui().mouse;
    gui_widget* hovered = m_owner->select_in_view() ? m_owner->widget_at(mouse.ui_x, mouse.ui_y) : nullptr;
    // The root is clipped to its parent's rectangle when it has one, else to its own.
    m_owner->outline(context, root, root->parent() ? root->parent()->rect() : root->rect(), hovered);
}

bool gui_widget_hierarchy_inspector::select_at(float x, float y)
{
    gui_widget* widget = select_in_view() ? widget_at(x, y) : nullptr;
    if (!widget)
        return false;
    if (m_hierarchy) {
        std::vector<gui_widget*> chain;
        // The chain stops before m_root, which is expanded separately after it.
        for (gui_widget* w = widget; w && w != m_root; w = w->parent())
            chain.push_back(w);
        for (gui_widget* w : chain)
            m_hierarchy->expand(w);
        m_hierarchy->expand(m_root);
        m_hierarchy->select(gui_editor_widget_type, widget);
    }
    // The click counts as taken even when no hierarchy view is attached.
    return true;
}

gui_mouse_result gui_widget_hierarchy_inspector::inspector::mouse_down(float x, float y, int button, int clicks)
{
    // Clicks are taken only in select mode and only inside the watched root's rectangle; all
    // others pass on.
    return m_owner->select_at(x, y) ? gui_handled : gui_not_handled;
}
