/*
 * Keeps a widget tree with its keyboard chain, layout caching, hit testing and scrolling. Building
 * a widget links it under its parent and marks the parent dirty. Destroying it unlinks it and
 * deletes its children, except roots owned by another controller. Dirty bits spread upward through
 * mark_dirty and set_rect, and update_layout clears them top down, calling layout where needed.
 * Measured sizes are cached until their dirty bits are set. The size and alignment properties,
 * read through find_float and find_int, turn a measurement and the space on offer into a final
 * rectangle.
 */
#include "core/GUI/gui_widget.h"

#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_gesture_detector.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/app_ui_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace {

// The y axis grows upward, so top is above bottom and height is top minus bottom.
int width_of(const gui_rect& r) { return r.right - r.left; }
int height_of(const gui_rect& r) { return r.top - r.bottom; }

// The readable name of a class from its type information.
std::string class_name(const std::type_info& type)
{
    // __cxa_demangle returns a malloc'd buffer, or null on failure; the mangled name is kept as
    // the fallback, and std::free accepts null.
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

} // namespace

// The new widget is appended as its parent's last child, which marks the parent for layout.
gui_widget::gui_widget(int id, gui_widget* parent, int flags) : m_flags(flags), m_id(id)
{
    gui_commander::set_parent(parent);
    if (parent)
        attach_to(parent, false);
}

// The steps run in order: gesture detectors and the owning controller lose their pointers to this
// widget, then it leaves its parent, then decorators go, then children.
gui_widget::~gui_widget()
{
    release_input(false);
    for (gui_gesture_detector* detector : m_gestures)
        detector->m_widget = nullptr;
    if (m_owner && m_owner->m_root == this)
        m_owner->m_root = nullptr;
    gui_commander::set_parent(m_owner);
    detach_from_parent();
    m_parent = nullptr;
    for (std::unique_ptr<gui_decorator>& decorator : m_decorators)
        decorator.reset();
    for (gui_widget* child : m_children) {
        // Clearing m_parent first makes the child's own detach_from_parent return early, so
        // m_children is not changed while this loop walks it.
        child->m_parent = nullptr; // so that it does not detach itself
        gui_widget_controller* owner = child->m_owner;
        if (owner && owner->m_root == child) {
            // Another controller owns this subtree; its controller hung at
            // this widget leaves the keyboard chain with it.
            if (owner->commander_parent() == this)
                owner->gui_commander::set_parent(nullptr);
            // The surviving subtree keeps no link to this widget; its controller still owns it.
            continue;
        }
        delete child;
    }
    // A root widget leaves the keyboard chain here, while its own operations
    // still answer (the commander's destructor would find a bare commander).
    if (gui_get_focus_root() == this)
        gui_set_focus_root(nullptr);
    else if (commander_parent())
        gui_commander::set_parent(nullptr);
}

// A child that is some controller's root appears as that controller, so the keyboard chain passes
// through the controller before reaching its widgets.
void gui_widget::list_children(std::vector<gui_commander*>& out)
{
    out.clear();
    for (gui_widget* child : m_children) {
        if (child->m_owner)
            out.push_back(child->m_owner);
        else
            out.push_back(child);
    }
}

// Depth-first and preorder: the widget itself is tested, then each child subtree in order, and the
// first match wins.
gui_widget* gui_widget::find_by_id(int id)
{
    if (m_id == id)
        return this;
    for (gui_widget* child : m_children)
        if (gui_widget* found = child->find_by_id(id))
            return found;
    return nullptr;
}

// The position is not used: the whole widget answers with one text, or declines when the text is
// empty.
gui_mouse_result gui_widget::get_help_text(float x, float y, std::string& out)
{
    if (m_help_text.empty())
        return gui_not_handled;
    out = m_help_text;
    return gui_handled;
}

// Scroll requests climb the parent chain until an ancestor overrides them; at a root they are
// dropped, and scroll_rect_into_view answers false.
void gui_widget::scroll_by(float dx, float dy)
{
    if (m_parent)
        m_parent->scroll_by(dx, dy);
}

void gui_widget::scroll_to(float x, float y)
{
    if (m_parent)
        m_parent->scroll_to(x, y);
}

bool gui_widget::scroll_rect_into_view(const gui_rect_f64& rect, float margin)
{
    return m_parent && m_parent->scroll_rect_into_view(rect, margin);
}

std::string gui_widget::describe_widget()
{
    std::string name = class_name(typeid(*this));
    std::string text = get_text();
    // The first snprintf only measures; the second writes into a string of that length, using the
    // closing null slot of the string for the terminator.
    int size = std::snprintf(nullptr, 0, "Widget class %s:%d-%p %s", name.c_str(), m_id, static_cast<void*>(this),
                             text.c_str());
    std::string out(static_cast<std::size_t>(size), '\0');
    std::snprintf(out.data(), out.size() + 1, "Widget class %s:%d-%p %s", name.c_str(), m_id, static_cast<void*>(this),
                  text.c_str());
    return out;
}

// Answers the number of widgets it appended, or -1 to stop the whole walk. Children are appended
// before their parent, so the list runs deepest first. For example, a root with one hit child A
// yields [A, root] and 2.
int gui_widget::hit_list(float x, float y, int button, int clicks, std::vector<gui_widget*>& list)
{
    if (m_alpha <= 0.0f)
        return 0;
    int ix = static_cast<int>(x);
    int iy = static_cast<int>(y);
    // Edges are inclusive here, unlike is_mouse_over's half-open test.
    if (ix < m_rect.left || ix > m_rect.right || iy < m_rect.bottom || iy > m_rect.top)
        return 0;
    int sum = 0;
    for (gui_widget* child : m_children) {
        int n = child->hit_list(x, y, button, clicks, list);
        if (n < 0)
            return -1;
        sum += n;
        // A barrier child that took any hit ends the search, and this widget and its ancestors are
        // not appended.
        if (n > 0 && (child->m_flags & gui_flag_hit_barrier))
            return -1;
    }
    list.push_back(this);
    return sum + 1;
}

// The first child in order whose subtree answers wins. This widget is asked only when no child
// answered.
gui_widget* gui_widget::cursor_widget_at(float x, float y, int& cursor)
{
    if (m_alpha <= 0.0f)
        return nullptr;
    int ix = static_cast<int>(x);
    int iy = static_cast<int>(y);
    if (ix < m_rect.left || ix > m_rect.right || iy < m_rect.bottom || iy > m_rect.top)
        return nullptr;
    for (gui_widget* child : m_children)
        if (child->get_effective_alpha() > 0.0f)
            if (gui_widget* found = child->cursor_widget_at(x, y, cursor))
                return found;
    return query_cursor(x, y, cursor).handled ? this : nullptr;
}

bool gui_widget::is_mouse_over()
{
    gui_rect visible;
    if (!get_visible_rect(visible))
        return false;
    const app_mouse_input& mouse = app_shell_ui().mouse;
    // Uses the rectangle clipped by every ancestor, with left and bottom inclusive and right and
    // top exclusive.
    return mouse.ui_x >= static_cast<float>(visible.left) && mouse.ui_x < static_cast<float>(visible.right) &&
           mouse.ui_y >= static_cast<float>(visible.bottom) && mouse.ui_y < static_cast<float>(visible.top);
}

void gui_widget::set_parent(gui_widget* parent)
{
    // A widget that is a controller's root hangs its commander under that controller, not under
    // the new parent widget.
    gui_commander::set_parent(m_owner ? static_cast<gui_commander*>(m_owner) : parent);
    detach_from_parent();
    m_parent = parent;
    if (parent)
        attach_to(parent, false);
}

void gui_widget::set_parent_first(gui_widget* parent)
{
    gui_commander::set_parent(m_owner ? static_cast<gui_commander*>(m_owner) : parent);
    detach_from_parent();
    m_parent = parent;
    if (parent)
        attach_to(parent, true);
}

// If the child still has layout pending, the parent gets every dirty bit, including child layout,
// so update_layout descends into the child. Otherwise the parent gets every bit except child
// layout.
void gui_widget::attach_to(gui_widget* parent, bool first)
{
    m_parent = parent;
    if (first)
        parent->m_children.insert(parent->m_children.begin(), this);
    else
        parent->m_children.push_back(this);
    parent->child_added(this);
    parent->mark_dirty((m_dirty & (gui_dirty_layout | gui_dirty_child_layout)) ? gui_dirty_all
                                                                              : gui_dirty_all & ~gui_dirty_child_layout);
}

// The widget must be in its parent's list, because std::find's result is erased unchecked.
// m_parent is left for the caller to reset.
void gui_widget::detach_from_parent()
{
    gui_widget* parent = m_parent;
    if (!parent)
        return;
    auto& siblings = parent->m_children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    parent->child_removed(this);
    parent->mark_dirty(gui_dirty_all & ~gui_dirty_child_layout);
}

// The nearest controller on the way up, counting this widget itself.
gui_widget_controller* gui_widget::get_controller() const
{
    for (const gui_widget* w = this; w; w = w->m_parent)
        if (w->m_owner)
            return w->m_owner;
    return nullptr;
}

// For example, alpha 0.5 inside a parent of 0.5 gives 0.25.
float gui_widget::get_effective_alpha() const
{
    float alpha = m_alpha;
    for (const gui_widget* w = m_parent; w; w = w->m_parent)
        alpha *= w->m_alpha;
    return alpha;
}

void gui_widget::remove_gesture_detector(gui_gesture_detector* detector)
{
    m_gestures.erase(std::remove(m_gestures.begin(), m_gestures.end(), detector), m_gestures.end());
}

void gui_widget::add_decorator(std::unique_ptr<gui_decorator> decorator)
{
    decorator->m_widget = this;
    m_decorators.push_back(std::move(decorator));
}

// Climbing stops at the first widget where nothing new was set. This relies on an ancestor having
// already received the consequences of any bit its descendant holds.
void gui_widget::mark_dirty(int bits)
{
    gui_widget* w = this;
    for (;;) {
        int fresh = bits & ~w->m_dirty;
        w->m_dirty |= bits;
        if (fresh == 0 || !w->m_parent)
            return;
        // A child to lay out makes a parent with a child to lay out; a child
        // whose size may change makes the parent lay out and measure again.
        bits = fresh & ~gui_dirty_layout;
        if (fresh & gui_dirty_layout)
            bits |= gui_dirty_child_layout;
        if (fresh & (gui_dirty_width | gui_dirty_height))
            bits |= gui_dirty_layout;
        w = w->m_parent;
    }
}

void gui_widget::set_rect(const gui_rect& rect)
{
    if (rect == m_rect)
        return;
    // A move without a resize shifts the children by the same offset, with no new layout. For
    // example, (0,0,100,50) to (10,20,110,70) moves each child by 10 and 20. The flag turns this
    // shortcut off.
    if (!(m_flags & gui_flag_no_move_shortcut) && width_of(rect) == width_of(m_rect) &&
        height_of(rect) == height_of(m_rect)) {
        int dx = rect.left - m_rect.left;
        int dy = rect.bottom - m_rect.bottom;
        m_rect = rect;
        for (gui_widget* child : m_children) {
            gui_rect r = child->m_rect;
            child->set_rect({r.left + dx, r.bottom + dy, r.right + dx, r.top + dy});
        }
        return;
    }
    bool had_layout = (m_dirty & gui_dirty_layout) != 0;
    m_dirty |= gui_dirty_layout;
    // The parent is told only on this widget's first pending layout; later resizes find the bit
    // already set.
    if (!had_layout && m_parent)
        m_parent->mark_dirty(gui_dirty_child_layout);
    int width = width_of(rect);
    // A new width makes the cached height stale, unless it was measured for exactly this width.
    if (width != width_of(m_rect) && !(m_dirty & gui_dirty_height) && m_measured_height_width != width)
        mark_dirty(gui_dirty_height);
    m_rect = rect;
}

bool gui_widget::update_layout(const gui_rect* rect)
{
    if (rect)
        set_rect(*rect);
    bool laid_out = false;
    if (m_dirty & gui_dirty_layout) {
        m_dirty &= ~gui_dirty_layout;
        layout();
        laid_out = true;
    }
    if (m_dirty & gui_dirty_child_layout) {
        // By index: a container's layout may make children.
        for (std::size_t i = 0; i < m_children.size(); ++i)
            laid_out |= m_children[i]->update_layout(nullptr);
        bool pending = std::any_of(m_children.begin(), m_children.end(), [](const gui_widget* child) {
            return (child->m_dirty & (gui_dirty_layout | gui_dirty_child_layout)) != 0;
        });
        // Child layout stays marked while any child still has work left.
        if (!pending)
            m_dirty &= ~gui_dirty_child_layout;
    }
    return laid_out;
}

int gui_widget::get_measured_width()
{
    if (m_dirty & gui_dirty_width) {
        m_dirty &= ~gui_dirty_width;
        m_measured_width = measure_width();
    }
    return m_measured_width;
}

// Height is cached per width: asking with another width measures again even when not dirty.
int gui_widget::get_measured_height(int width)
{
    if (m_dirty & gui_dirty_height) {
        m_dirty &= ~gui_dirty_height;
        m_measured_height = measure_height(width);
        m_measured_height_width = width;
    } else if (width != m_measured_height_width) {
        m_measured_height = measure_height(width);
        m_measured_height_width = width;
    }
    return m_measured_height;
}

int gui_widget::layout_width(int available, int spare)
{
    static constexpr size_rule width{gui_width,     gui_width_ratio,  gui_width_extra_ratio, gui_width_min,
                                     gui_width_max, gui_margin_left, gui_margin_right};
    return layout_size(width, available, spare, [this] { return get_measured_width(); });
}

int gui_widget::layout_height(int available, int spare, int width)
{
    static constexpr size_rule height{gui_height,     gui_height_ratio, gui_height_extra_ratio, gui_height_min,
                                      gui_height_max, gui_margin_top,   gui_margin_bottom};
    return layout_size(height, available, spare, [this, width] { return get_measured_height(width); });
}

template <class Measure>
int gui_widget::layout_size(const size_rule& rule, int available, int spare, Measure measure)
{
    // Only float entries count; the measure runs only when no override applies.
    int size;
    if (std::optional<float> fixed = find_float(rule.fixed))
        size = static_cast<int>(*fixed);
    else if (std::optional<float> ratio = find_float(rule.ratio))
        size = static_cast<int>(static_cast<float>(available) * *ratio);
    else {
        size = measure();
        if (std::optional<float> extra = find_float(rule.extra_ratio))
            size = static_cast<int>(static_cast<float>(spare) * *extra + static_cast<float>(size));
    }
    if (std::optional<float> least = find_float(rule.least))
        size = std::max(size, static_cast<int>(*least));
    if (std::optional<float> most = find_float(rule.most))
        size = std::min(size, static_cast<int>(*most));
    size = static_cast<int>(static_cast<float>(size) + margin(rule.margin_first));
    return static_cast<int>(static_cast<float>(size) + margin(rule.margin_second));
}

// Shrinks the rectangle to the given size along each aligned axis; an axis with no alignment keeps
// the full span. Margins then inset the result.
void gui_widget::place_in(int width, int height, gui_rect& rect) const
{
    auto centre = [](int low, int high, int size) {
        // For example, from 0 to 100 with size 40, left becomes 30 and right 70. An oversized
        // widget starts at low and runs past high.
        return low + static_cast<int>(static_cast<double>(std::max(0, high - low - size)) * 0.5);
    };
    if (std::optional<int> align = find_int(gui_align_h)) {
        if (*align == gui_position_left) {
            rect.right = rect.left + width;
        } else if (*align == gui_position_right) {
            rect.left = rect.right - width;
        } else if (*align == gui_position_center) {
            rect.left = centre(rect.left, rect.right, width);
            rect.right = rect.left + width;
        }
    }
    if (std::optional<int> align = find_int(gui_align_v)) {
        if (*align == gui_position_bottom) {
            rect.top = rect.bottom + height;
        } else if (*align == gui_position_top) {
            rect.bottom = rect.top - height;
        } else if (*align == gui_position_center) {
            rect.bottom = centre(rect.bottom, rect.top, height);
            rect.top = rect.bottom + height;
        }
    }
    rect.left = static_cast<int>(static_cast<float>(rect.left) + margin(gui_margin_left));
    rect.bottom = static_cast<int>(static_cast<float>(rect.bottom) + margin(gui_margin_bottom));
    rect.right = static_cast<int>(static_cast<float>(rect.right) - margin(gui_margin_right));
    rect.top = static_cast<int>(static_cast<float>(rect.top) - margin(gui_margin_top));
}

// Bounds are normalised, so an inverted rectangle still gives min below max.
gui_rect_f64 gui_widget::get_bounds_f64() const
{
    const gui_rect& r = m_rect;
    return {static_cast<double>(std::min(r.left, r.right)), static_cast<double>(std::min(r.bottom, r.top)),
            static_cast<double>(std::max(r.left, r.right)), static_cast<double>(std::max(r.bottom, r.top))};
}

// False when this widget or any ancestor has alpha at or below zero, or when the clipped rectangle
// is empty.
bool gui_widget::get_visible_rect(gui_rect& out) const
{
    if (m_alpha <= 0.0f)
        return false;
    if (m_parent) {
        gui_rect parent_visible;
        if (!m_parent->get_visible_rect(parent_visible))
            return false;
        out = gui_rect_intersect(m_rect, parent_visible);
    } else {
        out = m_rect;
    }
    return !gui_rect_is_empty(out);
}

// Null entries, non-children and repeats in the order are dropped, and children left out keep
// their order at the end. For example, children [A,B,C] with order [C,X,C,A] become [C,A,B]. No
// dirty bits or child hooks follow.
void gui_widget::set_children_order(const std::vector<gui_widget*>& order)
{
    std::vector<gui_widget*> placed;
    placed.reserve(m_children.size());
    for (gui_widget* child : order)
        if (child && std::find(m_children.begin(), m_children.end(), child) != m_children.end() &&
            std::find(placed.begin(), placed.end(), child) == placed.end())
            placed.push_back(child);
    for (gui_widget* child : m_children)
        if (std::find(placed.begin(), placed.end(), child) == placed.end())
            placed.push_back(child);
    m_children = std::move(placed);
}
