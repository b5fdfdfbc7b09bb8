/*
 * Owns a root widget and a tree of child controllers, and deletes both with itself. The tree walks
 * (activate, deactivate, prepare, update) visit the children through a snapshot on one shared
 * stack, so a visit may add or remove controllers without breaking the walk. Each prepare pass
 * polls the watched values and texts and the bindings, and sends postcards only for what changed.
 * In a top-level controller, the tab key moves the keyboard focus among the candidates of the
 * nearest focus group. delete_later queues a controller, and delete_queued_controllers deletes the
 * queue from the front until it meets a busy one.
 */
#include "core/GUI/gui_widget_controller.h"

#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget.h"
#include "core/utils/UTL_fnv1a.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>

namespace {

// Controllers waiting for deletion, front first. Never destroyed: a
// controller still queued at exit stays reachable and is not deleted after
// the toolkit's state has gone.
std::deque<gui_widget_controller*>& delete_later_queue()
{
    static auto* queue = new std::deque<gui_widget_controller*>;
    return *queue;
}

// The snapshots of child lists of the tree walks under way, innermost last:
// a walk copies its children here rather than into a list of its own, so
// that a frame's walks allocate nothing.
std::vector<gui_widget_controller*>& walk_stack()
{
    static auto* stack = new std::vector<gui_widget_controller*>;
    return *stack;
}

// Sends the postcards of entry `index` in order and drops those whose
// listener has gone. The entry is looked up again after every send, since a
// receiver may add a watcher and so move the entries.
template <class Entries>
void send_postcards(Entries& entries, std::size_t index)
{
    for (auto it = entries[index].postcards.begin(); it != entries[index].postcards.end();) {
        it->send();
        it = it->is_empty() ? entries[index].postcards.erase(it) : std::next(it);
    }
}

// Returns the entry with the id, appending {id, initial, no postcards} when there is none. A
// caller must use the reference at once, because a later append may move the entries.
template <class Entries>
auto& watched_entry(Entries& entries, int id, auto initial)
{
    for (auto& entry : entries)
        if (entry.id == id)
            return entry;
    entries.push_back({id, initial, {}});
    return entries.back();
}

} // namespace

gui_widget_controller::gui_widget_controller(std::string debug_name) : m_debug_name(std::move(debug_name)) {}

// Children are deleted before the root widget, so their root widgets, which may hang inside this
// tree, are removed by their own controllers first.
gui_widget_controller::~gui_widget_controller()
{
    if (m_queued_for_deletion) {
        auto& queue = delete_later_queue();
        queue.erase(std::remove(queue.begin(), queue.end(), this), queue.end());
    }
    gui_forget_root_controller(this);
    if (m_parent_controller)
        m_parent_controller->child_removed(this);
    // Each child's parent link is cleared before the child is deleted, so its destructor does not
    // call child_removed on this controller in the middle of the loop.
    std::vector<gui_widget_controller*> children = std::move(m_children);
    m_children.clear();
    for (gui_widget_controller* child : children) {
        child->m_parent_controller = nullptr;
        child->notify_observers(&gui_controller_observer::controller_deleted);
        delete child;
    }
    delete m_root;
    m_root = nullptr;
    m_bindings.clear();
    m_command_providers.clear();
    // The keyboard chain is left here, while the controller's own operations
    // still answer (the commander's destructor would find a bare commander).
    if (gui_get_focus_root() == this)
        gui_set_focus_root(nullptr);
    else if (commander_parent())
        gui_commander::set_parent(nullptr);
}

// Only the root widget is listed; child controllers reach the keyboard chain through their own
// commander parents.
void gui_widget_controller::list_children(std::vector<gui_commander*>& out)
{
    out.clear();
    if (m_root)
        out.push_back(m_root);
}

// Showing and hiding only set the alpha to 1 or 0; the answer is the widget, or null when the id
// is not found.
gui_widget* gui_widget_controller::show_widget(int id) { return set_widget_alpha(id, 1.0f); }

gui_widget* gui_widget_controller::hide_widget(int id) { return set_widget_alpha(id, 0.0f); }

gui_widget* gui_widget_controller::set_widget_alpha(int id, float alpha)
{
    gui_widget* widget = find_widget(id);
    if (widget)
        widget->set_alpha(alpha);
    return widget;
}

gui_widget* gui_widget_controller::find_widget(int id) { return m_root ? m_root->find_by_id(id) : nullptr; }

// The old root is deleted unless it is the new one, and the new root takes its place under the old
// root's parent, appended as the last child.
void gui_widget_controller::set_root_widget(gui_widget* widget)
{
    gui_widget* parent = nullptr;
    if (m_root && m_root != widget) {
        parent = m_root->parent();
        delete m_root; // clears m_root
    }
    m_root = widget;
    if (widget) {
        // Ownership moves here; the previous owner loses its root only when this widget was that
        // root.
        if (widget->m_owner != this) {
            if (widget->m_owner && widget->m_owner->m_root == widget)
                widget->m_owner->m_root = nullptr; // one owner at a time
            widget->m_owner = this;
            widget->gui_commander::set_parent(this);
        }
        if (parent)
            widget->set_parent(parent);
    }

    // If this controller is on the focus path, the focus moves straight to the target.
    gui_commander* target = focus_target();
    if (!target || target == this)
        return;
    if (on_focus_path()) {
        gui_commander::take_focus(target);
        return;
    }
    // Not focused now: point the links down to the target, so that the
    // focus lands there when this controller gets it.
    bool below = false;
    // The walk up from the target checks whether this controller is among its commander ancestors.
    // For target T under widget W under this controller, the links become this→W and W→T.
    for (gui_commander* c = target->commander_parent(); c && !below; c = c->commander_parent())
        below = c == this;
    if (below)
        for (gui_commander* c = target; c != this; c = c->commander_parent())
            c->commander_parent()->set_focused_child(c);
}

namespace {

// Post-order walk: each widget's children come before the widget itself. A widget that is hidden,
// or has both zero width and zero height, is skipped with its subtree. A focus group other than
// the scope is at most one candidate, and its inside is not entered. Under scope S with children A
// (holding a1) and B, the order is a1, A, B, S, keeping only those that accept focus.
void collect_candidates(gui_widget* w, gui_widget* scope, std::vector<gui_widget*>& out)
{
    if (w != scope) {
        const gui_rect& r = w->rect();
        if (w->get_effective_alpha() <= 0.0f || (r.right == r.left && r.top == r.bottom))
            return;
        if (w->flags() & gui_flag_focus_group) {
            if (w->accepts_focus())
                out.push_back(w);
            return;
        }
    }
    for (gui_widget* child : w->children())
        collect_candidates(child, scope, out);
    if (w->accepts_focus())
        out.push_back(w);
}

constexpr int tab_key = 9;

} // namespace

// Empty for a null scope. The scope itself is always entered, even when hidden.
void gui_focus_candidates(gui_widget* scope, std::vector<gui_widget*>& out)
{
    out.clear();
    if (scope)
        collect_candidates(scope, scope, out);
}

// Only a top-level controller handles tab. A tab key-up is consumed without a move, so it does not
// reach other handlers.
bool gui_widget_controller::handle_key(int character, int key_code, int key_flags)
{
    if (!is_top_level() || key_code != tab_key)
        return false;
    if (!(key_flags & gui_key_down))
        return true;
    gui_commander* holder = gui_get_focus_holder();
    gui_widget* scope = nullptr;
    // The scope is the nearest focus group from the holder up, the holder included. When the
    // holder is not a widget or lies in no group, the root widget is the scope.
    for (auto* w = dynamic_cast<gui_widget*>(holder); w && !scope; w = w->parent())
        if (w->flags() & gui_flag_focus_group)
            scope = w;
    if (!scope)
        scope = m_root;
    std::vector<gui_widget*> candidates;
    gui_focus_candidates(scope, candidates);
    // No candidates, for example with no root widget, still counts as handled.
    if (candidates.empty())
        return true;
    const auto n = static_cast<std::ptrdiff_t>(candidates.size());
    auto at = std::find(candidates.begin(), candidates.end(), holder);
    std::ptrdiff_t next = 0;
    // A holder that is not a candidate sends the focus to the first one. Otherwise the move wraps:
    // with n = 3, shift from index 0 gives (0 + 3 - 1) % 3 = 2, and a plain tab from 2 gives 0.
    if (at != candidates.end()) {
        std::ptrdiff_t p = at - candidates.begin();
        next = (key_flags & gui_key_shift) ? (p + n - 1) % n : (p + 1) % n;
    }
    gui_commander::take_focus(candidates[static_cast<std::size_t>(next)]);
    return true;
}

// The version bump tells a running for_each_child that its snapshot may hold a removed child.
void gui_widget_controller::child_removed(gui_widget_controller* child)
{
    child->m_parent_controller = nullptr;
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end()) {
        m_children.erase(it);
        ++m_children_version;
    }
}

void gui_widget_controller::watch_text(int id, UTL_listener* listener, std::int64_t message, std::int64_t parameter)
{
    watched_entry(m_watched_texts, id, UTL_fnv1a_offset_basis).postcards.emplace_back(listener, message, parameter);
}

// The base gives every id the range 0 to 1.
void gui_widget_controller::get_range(int id, float& min, float& max)
{
    min = 0.0f;
    max = 1.0f;
}

// Records the value as last seen, so the next poll sends postcards only if get_value then reports
// something else.
void gui_widget_controller::set_value(int id, float value)
{
    for (watched_value& entry : m_watched_values)
        if (entry.id == id)
            entry.last_value = value;
}

void gui_widget_controller::watch_value(int id, UTL_listener* listener, std::int64_t message, std::int64_t parameter)
{
    watched_entry(m_watched_values, id, 0.0f).postcards.emplace_back(listener, message, parameter);
}

// The refresh runs first, so that the count and the items agree with the current filter. Each
// item's text is looked up by its value, not by its index.
std::vector<gui_dropdown_item> gui_widget_controller::filtered_items(int id)
{
    dropdown_refresh(id);
    std::vector<gui_dropdown_item> items;
    int count = dropdown_item_count(id);
    for (int index = 0; index < count; ++index) {
        int value = dropdown_item_value(id, index);
        items.push_back({value, dropdown_item_text(id, value)});
    }
    return items;
}

gui_dropdown_item gui_widget_controller::filtered_selection(int id)
{
    int value = dropdown_selected_value(id);
    return {value, dropdown_item_text(id, value)};
}

// An empty string when no filter text is stored for the id.
std::string gui_widget_controller::filter_text(int id)
{
    auto it = m_filter_texts.find(id);
    return it != m_filter_texts.end() ? it->second : std::string();
}

// Adding a child again to the same parent does not list it twice. The commander parent is set on
// every call, even to null.
void gui_widget_controller::add_child_controller(gui_widget_controller* child, bool activate_flag,
                                                 gui_widget* commander_parent)
{
    // A controller has one parent: it leaves the one it had.
    if (child->m_parent_controller && child->m_parent_controller != this)
        child->m_parent_controller->child_removed(child);
    if (child->m_parent_controller != this) {
        m_children.push_back(child);
        ++m_children_version;
    }
    child->m_parent_controller = this;
    child->gui_commander::set_parent(commander_parent);
    // Activation happens only when this controller hangs below the root controller; otherwise it
    // waits for the tree to join.
    if (is_below_root())
        child->activate_tree(activate_flag);
}

// Without a placeholder, the child is added with a null commander parent and its root widget is
// not attached anywhere. With one, the root widget becomes the placeholder's first child.
void gui_widget_controller::add_child_at(int placeholder_id, gui_widget_controller* child)
{
    gui_widget* placeholder = m_root ? m_root->find_by_id(placeholder_id) : nullptr;
    add_child_controller(child, true, placeholder);
    if (placeholder && child->m_root)
        child->m_root->set_parent_first(placeholder);
}

// The root widget is detached before anything else, even from a child that has no parent
// controller.
void gui_widget_controller::remove_child_at(int placeholder_id, gui_widget_controller* child)
{
    if (child->m_root)
        child->m_root->set_parent(nullptr);
    if (!child->m_parent_controller)
        return;
    gui_widget* placeholder = m_root ? m_root->find_by_id(placeholder_id) : nullptr;
    // A press, drag or drop on the leaving widgets is cancelled.
    if (child->m_root)
        child->m_root->release_input(true);
    if (is_below_root())
        child->deactivate_tree(true);
    child->m_parent_controller = nullptr;
    if (placeholder)
        child->gui_commander::set_parent(nullptr);
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end()) {
        m_children.erase(it);
        ++m_children_version;
    }
}

// True for the root controller itself as well as for every controller below it.
bool gui_widget_controller::is_below_root() const
{
    const gui_widget_controller* root = gui_get_root_controller();
    if (!root)
        return false;
    for (const gui_widget_controller* c = this; c; c = c->m_parent_controller)
        if (c == root)
            return true;
    return false;
}

// Indexes into the shared stack are used, not pointers, because nested walks push above base and
// may reallocate it. The restore guard shrinks the stack back when the walk ends, normal exit or
// not. Children added during the walk are not visited, since count is fixed at the start.
template <class Visit>
void gui_widget_controller::for_each_child(Visit&& visit)
{
    std::vector<gui_widget_controller*>& stack = walk_stack();
    const std::size_t base = stack.size();
    const std::size_t count = m_children.size();
    stack.insert(stack.end(), m_children.begin(), m_children.end());
    struct restore {
        std::vector<gui_widget_controller*>& stack;
        std::size_t size;
        ~restore() { stack.resize(size); }
    } restore_on_exit{stack, base};
    const std::uint64_t version = m_children_version;
    for (std::size_t i = 0; i < count; ++i) {
        gui_widget_controller* child = stack[base + i];
        // A child gone from the list is skipped by its address alone: it
        // may have been deleted.
        if (m_children_version != version && std::find(m_children.begin(), m_children.end(), child) == m_children.end())
            continue;
        visit(child);
    }
}

void gui_widget_controller::notify_observers(void (gui_controller_observer::*notification)(gui_widget_controller*))
{
    if (m_observers.empty())
        return;
    std::vector<gui_controller_observer*> observers = m_observers; // an observer may leave
    for (gui_controller_observer* observer : observers)
        (observer->*notification)(this);
}

// NaN as last value makes the next poll send every watched value once. The parent is visited
// before its children.
void gui_widget_controller::activate_tree(bool flag)
{
    for (watched_value& entry : m_watched_values)
        entry.last_value = std::nanf("");
    activated(flag);
    notify_observers(&gui_controller_observer::controller_activated);
    for_each_child([flag](gui_widget_controller* child) { child->activate_tree(flag); });
}

void gui_widget_controller::deactivate_tree(bool flag)
{
    deactivated(flag);
    notify_observers(&gui_controller_observer::controller_deactivated);
    for_each_child([flag](gui_widget_controller* child) { child->deactivate_tree(flag); });
}

// A controller is prepared and polled before its children.
void gui_widget_controller::prepare_tree()
{
    prepare();
    poll_watched_values();
    for_each_child([](gui_widget_controller* child) { child->prepare_tree(); });
}

void gui_widget_controller::update_tree()
{
    update();
    for_each_child([](gui_widget_controller* child) { child->update_tree(); });
}

void gui_widget_controller::poll_watched_values()
{
    // Entries with no postcards left are erased, and the index stays put so the next entry is not
    // skipped.
    for (std::size_t i = 0; i < m_watched_values.size();) {
        if (m_watched_values[i].postcards.empty()) {
            m_watched_values.erase(m_watched_values.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        float value = get_value(m_watched_values[i].id);
        float& last = m_watched_values[i].last_value;
        // NaN on either side counts as a change, so a getter returning NaN sends on every pass.
        if (value != last || std::isnan(value) || std::isnan(last)) {
            last = value;
            send_postcards(m_watched_values, i);
        }
        ++i;
    }
    for (std::size_t i = 0; i < m_watched_texts.size();) {
        if (m_watched_texts[i].postcards.empty()) {
            m_watched_texts.erase(m_watched_texts.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The text goes into a reused buffer and only its hash is stored. A change is a change of
        // hash, starting from the offset basis set by watch_text.
        get_text(m_watched_texts[i].id, m_text_scratch);
        std::uint64_t hash = UTL_fnv1a(m_text_scratch);
        if (hash != m_watched_texts[i].hash) {
            m_watched_texts[i].hash = hash;
            send_postcards(m_watched_texts, i);
        }
        ++i;
    }
    // Bindings of a hidden or sizeless tree wait until it shows.
    if (m_bindings.empty() || !m_root)
        return;
    const gui_rect& r = m_root->rect();
    // Zero or negative width or height, or an effective alpha of at most 0.001, counts as not
    // showing.
    if (r.right - r.left <= 0 || r.top - r.bottom <= 0 || m_root->get_effective_alpha() <= 0.001f)
        return;
    // Indexes, not iterators, so a binding kept during a send does not break the walk.
    for (std::size_t i = 0; i < m_bindings.size(); ++i)
        if (m_bindings[i]->poll_changed())
            m_bindings[i]->send_postcards();
}

// The controller owns every binding until it is destroyed; the returned pointer is valid for that
// long.
abstract_2_way_binding_provider*
gui_widget_controller::keep_binding(std::unique_ptr<abstract_2_way_binding_provider> binding)
{
    m_bindings.push_back(std::move(binding));
    return m_bindings.back().get();
}

// Keeps the binding and returns it under its own type, for the typed bind_ functions.
template <class Binding>
Binding* gui_widget_controller::kept(std::unique_ptr<Binding> binding)
{
    Binding* raw = binding.get();
    keep_binding(std::move(binding));
    return raw;
}

bool_2_way_binding_provider* gui_widget_controller::bind_bool(bool* variable)
{
    return kept(std::make_unique<bool_2_way_binding_provider>(this, variable));
}

int_2_way_binding_provider* gui_widget_controller::bind_int(int* variable, int min, int max,
                                                            std::function<bool()> editable)
{
    return kept(
        std::make_unique<int_2_way_binding_provider>(this, variable, nullptr, min, max, std::move(editable)));
}

ratio_2_way_binding_provider* gui_widget_controller::bind_ratio(float* variable)
{
    return kept(std::make_unique<ratio_2_way_binding_provider>(this, variable));
}

ratio_2_way_binding_provider* gui_widget_controller::bind_ratio_fn(std::function<float()> value)
{
    return kept(std::make_unique<ratio_2_way_binding_provider>(this, std::move(value)));
}

string_2_way_binding_provider* gui_widget_controller::bind_string(std::string* variable, bool upper_case,
                                                                  std::function<bool()> editable)
{
    return kept(
        std::make_unique<string_2_way_binding_provider>(this, variable, upper_case, std::move(editable)));
}

dynamic_string_provider* gui_widget_controller::make_dynamic_string(std::function<std::string()> text)
{
    return kept(std::make_unique<dynamic_string_provider>(this, std::move(text)));
}

// Command providers are owned like bindings and cleared in the destructor.
gui_simple_command_provider* gui_widget_controller::make_command_provider(UTL_postcard action,
                                                                          std::function<bool()> enabled)
{
    m_command_providers.push_back(std::make_unique<gui_simple_command_provider>(std::move(action), std::move(enabled)));
    return m_command_providers.back().get();
}

// about_to_close runs on each call, even when the controller is already queued; the queue holds it
// only once.
void gui_widget_controller::delete_later()
{
    about_to_close();
    if (m_queued_for_deletion)
        return;
    m_queued_for_deletion = true;
    delete_later_queue().push_back(this);
}

void gui_widget_controller::delete_queued_controllers()
{
    std::deque<gui_widget_controller*>& queue = delete_later_queue();
    // Deletion stops at the first busy controller, and it and everything behind it wait for a
    // later call, so the queue order is kept.
    while (!queue.empty()) {
        gui_widget_controller* controller = queue.front();
        if (controller->m_busy_count != 0)
            return;
        queue.pop_front();
        // Still marked as queued while its observers hear of it, so that a
        // second delete_later from them does not queue it again.
        controller->notify_observers(&gui_controller_observer::controller_deleted);
        // The flag is cleared before the delete, so the destructor does not search the queue for
        // an entry already popped.
        controller->m_queued_for_deletion = false;
        delete controller;
    }
}

// An observer is added only once, so it hears each notification once.
void gui_widget_controller::add_observer(gui_controller_observer* observer)
{
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void gui_widget_controller::remove_observer(gui_controller_observer* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}
