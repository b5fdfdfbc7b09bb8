/*
 * Routes the shell's mouse events through the root controller's widget tree, keeping one
 * button_state per tracked button inside a single mouse_state that is never destroyed. A press
 * goes first to the overlay, then to gesture detectors collected from the hit list, then to each
 * hit widget in turn. The taker becomes the button's pressed widget, and its controller hears of
 * it through make_pressed and report_released. Drags run process_drag, which tracks the drop
 * target, feeds gestures and either keeps the press, cancels it or hands it to an ancestor. A
 * release resolves the drop, then the gestures, then the pressed widget. gui_widget::release_input
 * scrubs a departing widget from every slot and from every registered walk.
 */
#include "core/GUI/gui_mouse.h"

#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_gesture_detector.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/platform/win32_platform_services.h"
#include "core/ui/xtim_class.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace {

constexpr int button_count = 2;
constexpr float cancel_distance = 5.0f; // pixels a press may move on a widget with flag 0x1 or 0x2
// The pointer delta is truncated to int before this test, so a move of 2.9 pixels counts as 2 and
// still doubles, while 3.0 does not.
constexpr int double_click_distance = 3;

// One button's press: pressed receives its drags and release, hit_list holds the press candidates,
// gestures holds the detectors taking part, and payload, drop_target and drop_state carry a
// drag-and-drop.
struct button_state {
    bool down = false;
    // Set by a real drag and cleared at the end of every held tick, so a down button left at 0
    // gets a repeated drag on the next tick.
    int moved = 0;
    gui_widget* pressed = nullptr;
    float press_x = 0, press_y = 0;
    float press_time = -std::numeric_limits<float>::infinity(); // no earlier press to double
    float pointer_x = 0, pointer_y = 0;
    gui_drag_data* payload = nullptr;
    gui_widget* drop_target = nullptr;
    // The target's last answer from drag_enter or drag_over, 0 with no target; at release a
    // non-zero value lets the drop happen.
    int drop_state = 0;
    std::vector<gui_widget*> hit_list;
    std::vector<gui_gesture_detector*> gestures;
};

struct mouse_state {
    button_state buttons[button_count];
    gui_widget* overlay = nullptr;
    // Widgets that took a press and whose controller has not yet heard of
    // their release.
    std::set<gui_widget*> pressed_set;
    // Lists of widgets that an event is walking: release_input clears a
    // widget that leaves the tree from them, so a callee that deletes
    // widgets never leaves the walk holding a dangling pointer.
    std::vector<std::vector<gui_widget*>*> walks;
};

mouse_state& state()
{
    static auto* s = new mouse_state; // never destroyed: widgets may outlive static destruction
    return *s;
}

bool valid_button(int button) { return button >= 0 && button < button_count; }

gui_widget* root_widget()
{
    gui_widget_controller* root = gui_get_root_controller();
    return root ? root->root_widget() : nullptr;
}

double now() { return app_frame_timer().elapsed; }

// A walk over widgets that release_input keeps free of widgets that left.
class guarded_walk {
public:
    // Registers the address of its own list, which is why copying is deleted; the destructor
    // removes that same address, which is always present.
    guarded_walk() { state().walks.push_back(&m_widgets); }
    ~guarded_walk()
    {
        auto& walks = state().walks;
        walks.erase(std::find(walks.begin(), walks.end(), &m_widgets));
    }
    guarded_walk(const guarded_walk&) = delete;
    guarded_walk& operator=(const guarded_walk&) = delete;

    std::vector<gui_widget*>& widgets() { return m_widgets; }
    void add(gui_widget* w) { m_widgets.push_back(w); }
    // The widget still in the tree, or null.
    gui_widget* at(std::size_t i) const { return m_widgets[i]; }
    std::size_t size() const { return m_widgets.size(); }

private:
    std::vector<gui_widget*> m_widgets;
};

// Whether W may still take part: the root widget itself, or a widget whose
// parent hangs in the root tree.
bool still_in_tree(gui_widget* w)
{
    return w == root_widget() || (w->parent() && gui_is_live_widget(w->parent()));
}

// Algorithms: tell controllers of widgets that no button and no gesture
// holds any more.
void report_released()
{
    // A widget leaves pressed_set only once no button's pressed slot and no listed detector's
    // widget is it. For example, a widget pressed by both buttons gets widget_released only after
    // the second button lets go.
    mouse_state& s = state();
    for (auto it = s.pressed_set.begin(); it != s.pressed_set.end();) {
        gui_widget* w = *it;
        bool held = false;
        for (const button_state& b : s.buttons) {
            held = held || b.pressed == w;
            for (gui_gesture_detector* d : b.gestures)
                held = held || d->widget() == w;
        }
        if (held) {
            ++it;
            continue;
        }
        it = s.pressed_set.erase(it);
        if (gui_widget_controller* controller = w->get_controller())
            controller->widget_released(w->id());
    }
}

// Only widgets with a controller enter pressed_set; re-inserting one leaves a single entry, yet
// widget_pressed is called on every press, and a null w just clears the slot.
void make_pressed(int button, gui_widget* w)
{
    state().buttons[button].pressed = w;
    if (!w)
        return;
    if (gui_widget_controller* controller = w->get_controller()) {
        state().pressed_set.insert(w);
        controller->widget_pressed(w->id());
    }
}

// The gesture step of one event: detectors of the list that want it get it;
// those that do not are dropped. A detector that claims the input takes it
// from every pressed widget of the buttons whose list holds it.
bool run_gestures(int button, const gui_gesture_event& event, bool press)
{
    button_state& b = state().buttons[button];
    if (b.gestures.empty())
        return false;
    bool claimed = false;
    // Iterates a copy because wants, receive or mouse_cancel can remove detectors from the live
    // list; the find below skips those already gone.
    std::vector<gui_gesture_detector*> copy = b.gestures;
    for (gui_gesture_detector* d : copy) {
        auto& list = b.gestures;
        if (std::find(list.begin(), list.end(), d) == list.end())
            continue;
        int from = d->state();
        // A press reaches detectors in states 1 to 4, any other event only those in states 2 to 4,
        // so a detector at state 1 sees only the press.
        bool in_progress = press ? (from >= 1 && from <= 4) : (from >= 2 && from <= 4);
        if (!in_progress)
            continue;
        if (!d->wants(event, press)) {
            list.erase(std::find(list.begin(), list.end(), d));
            continue;
        }
        d->receive(event);
        int to = d->state();
        // A claim is a transition into states 3 to 5 from outside that range; 2 to 3 claims, while
        // 3 to 4 does not claim again.
        if (to >= 3 && to <= 5 && !(from >= 3 && from <= 5)) {
            claimed = true;
            for (button_state& other : state().buttons) {
                if (std::find(other.gestures.begin(), other.gestures.end(), d) == other.gestures.end() ||
                    !other.pressed)
                    continue;
                gui_widget* taken = other.pressed;
                other.pressed = nullptr;
                // The button index is the slot's offset in the buttons array.
                taken->mouse_cancel(static_cast<int>(&other - state().buttons));
            }
        }
    }
    return claimed;
}

// On a press: the detectors of the hit widgets (each widget's from last to
// first) that their delegate lets in join the list, unless a hit widget
// inside the detector's widget vetoes it.
bool gesture_press(int button, const gui_gesture_event& event)
{
    // Detectors of hit widget i are vetoed if any earlier (deeper) hit widget 0..i-1 refuses them.
    // With a hit list [A, B], B's detectors are skipped when A.accepts_gesture returns false; A's
    // own detectors face no veto.
    button_state& b = state().buttons[button];
    for (std::size_t i = 0; i < b.hit_list.size(); ++i) {
        gui_widget* w = b.hit_list[i];
        if (!w)
            continue;
        const std::vector<gui_gesture_detector*>& detectors = w->gesture_detectors();
        for (auto it = detectors.rbegin(); it != detectors.rend(); ++it) {
            gui_gesture_detector* d = *it;
            bool vetoed = false;
            for (std::size_t j = 0; j < i && !vetoed; ++j)
                vetoed = b.hit_list[j] && !b.hit_list[j]->accepts_gesture(d);
            if (vetoed || !d->delegate_lets_receive(event))
                continue;
            // A detector shared by several hit widgets, or already listed, is added only once.
            if (std::find(b.gestures.begin(), b.gestures.end(), d) == b.gestures.end())
                b.gestures.push_back(d);
            if (d->state() == gui_gesture_possible)
                d->request_state(gui_gesture_began_watching);
        }
    }
    // The press is run with press set to true, so detectors still at state 1 receive it.
    return run_gestures(button, event, true);
}

gui_gesture_event gesture_event(gui_gesture_event::kind_t kind, float x, float y, int button, int count)
{
    return {kind, x, y, button, now(), count};
}

// The first ancestor of W with flag 0x4 that takes the press becomes the
// pressed widget (none when no ancestor takes it).
void hand_press_on(int button, gui_widget* from_parent, float x, float y)
{
    button_state& b = state().buttons[button];
    b.press_x = x;
    b.press_y = y;
    guarded_walk ancestors;
    for (gui_widget* a = from_parent; a; a = a->parent())
        if (a->flags() & gui_flag_takes_cancelled_press)
            ancestors.add(a);
    for (std::size_t i = 0; i < ancestors.size(); ++i) {
        gui_widget* a = ancestors.at(i);
        if (a && a->mouse_down(x, y, button, 1).handled && ancestors.at(i)) {
            make_pressed(button, a);
            return;
        }
    }
    make_pressed(button, nullptr);
}

// Drag processing, for a moved pointer (repeat false) or a held one.
int process_drag(const app_mouse_event& event, bool repeat)
{
    const int button = event.button;
    if (!valid_button(button) || !gui_get_root_controller())
        return 1;
    button_state& b = state().buttons[button];
    // Held ticks leave moved alone, so a still button keeps repeating until a real drag arrives.
    if (!repeat)
        b.moved = 1;
    b.pointer_x = event.x;
    b.pointer_y = event.y;

    bool payload_handled = false;
    if (gui_drag_data* payload = b.payload) {
        payload_handled = true;
        gui_widget* target = nullptr;
        if (gui_widget* root = root_widget()) {
            // The deepest visible widget holding the point, front child first.
            for (gui_widget* w = root; w;) {
                gui_rect r = w->rect();
                // Rectangles have bottom below top, and both ranges are half-open: with left 0 and
                // right 10, x = 10 is outside. The first child in children() order that holds the
                // point is followed.
                if (w->alpha() <= 0.0f || event.x < static_cast<float>(r.left) ||
                    event.x >= static_cast<float>(r.right) || event.y < static_cast<float>(r.bottom) ||
                    event.y >= static_cast<float>(r.top))
                    break;
                target = w;
                gui_widget* next = nullptr;
                for (gui_widget* child : w->children()) {
                    const gui_rect& c = child->rect();
                    if (child->alpha() > 0.0f && event.x >= static_cast<float>(c.left) &&
                        event.x < static_cast<float>(c.right) && event.y >= static_cast<float>(c.bottom) &&
                        event.y < static_cast<float>(c.top)) {
                        next = child;
                        break;
                    }
                }
                w = next;
            }
        }
        // The old target's slot is cleared before drag_leave, so a re-entrant release_input finds
        // nothing. The new target's drag_enter answer becomes drop_state, while the same target is
        // asked drag_over.
        if (target != b.drop_target) {
            if (gui_widget* old = b.drop_target) {
                b.drop_target = nullptr;
                b.drop_state = 0;
                old->drag_leave(payload);
            }
            b.drop_target = target;
            b.drop_state = target ? target->drag_enter(event.x, event.y, payload) : 0;
        } else if (target) {
            b.drop_state = target->drag_over(event.x, event.y, payload);
        }
    }

    // A detector that claims here can cancel and null b.pressed, which is read right after.
    run_gestures(button, gesture_event(gui_gesture_event::drag, event.x, event.y, button, 1), false);

    if (gui_widget* w = b.pressed) {
        // The layout is brought up to date before asking whether the pressed widget is still in
        // the tree.
        gui_relayout_root();
        guarded_walk held;
        held.add(w);
        // With the horizontal flag and a press at x = 100, a drag to 106 moves 6 > 5 and cancels,
        // while 105 does not.
        bool cancel = !still_in_tree(w) ||
                      (std::fabs(event.x - b.press_x) > cancel_distance && (w->flags() & gui_flag_cancel_on_h_move)) ||
                      (std::fabs(event.y - b.press_y) > cancel_distance && (w->flags() & gui_flag_cancel_on_v_move));
        gui_widget* parent = w->parent();
        if (cancel) {
            b.pressed = nullptr;
            w->mouse_cancel(button);
        } else {
            gui_mouse_result answer =
                repeat && !(w->flags() & gui_flag_held_ticks) ? gui_handled : w->mouse_drag(event.x, event.y, button);
            // Any answer but gui_not_handled keeps the press; gui_not_handled passes it on to an
            // ancestor.
            if (answer != gui_not_handled)
                return 0;
            if (!held.at(0))
                return 0; // the widget went away while dragging
            // The parent is read again because the drag may have moved the widget.
            parent = w->parent();
            b.pressed = nullptr;
        }
        // The press goes to an ancestor that takes cancelled presses; the
        // widget, should it have gone, is not followed.
        hand_press_on(button, held.at(0) ? parent : nullptr, event.x, event.y);
        // Runs after the slot changed, so w's controller hears of the release unless an ancestor
        // took the press on behalf of the same widget.
        report_released();
        return 0;
    }
    return payload_handled ? 0 : 1;
}

// Visits the widgets whose visible rectangle holds the point (children
// before their parent, children in order, alpha above 0), the overlay
// excepted, into the list.
void collect_under(gui_widget* w, const gui_rect& clip, float x, float y, guarded_walk& out)
{
    if (w->alpha() <= 0.0f)
        return;
    gui_rect r = gui_rect_intersect(w->rect(), clip);
    if (x < static_cast<float>(r.left) || x >= static_cast<float>(r.right) || y < static_cast<float>(r.bottom) ||
        y >= static_cast<float>(r.top))
        return;
    for (gui_widget* child : w->children())
        collect_under(child, r, x, y, out);
    if (w != state().overlay)
        out.add(w);
}

void collect_under_root(float x, float y, guarded_walk& out)
{
    if (gui_widget* root = root_widget())
        collect_under(root, root->rect(), x, y, out);
}

} // namespace

// Answers 0 when the overlay, a widget or a gesture took the press, or when a drag-and-drop
// started.
int gui_mouse_down(const app_mouse_event& event, int click_count)
{
    const int button = event.button;
    if (!valid_button(button) || !gui_get_root_controller())
        return 1;
    mouse_state& s = state();
    button_state& b = s.buttons[button];
    // The previous press of this button is dropped without a cancel.
    b.pressed = nullptr;
    b.hit_list.clear();
    b.down = true;
    bool claimed = false;
    if (root_widget()) {
        // With the last press at (10, 10), a press at (12.5, 11) truncates to deltas of 2 and 1,
        // both under 3, so within the double-click time the count goes up by one.
        if (static_cast<int>(std::fabs(event.x - b.press_x)) < double_click_distance &&
            static_cast<int>(std::fabs(event.y - b.press_y)) < double_click_distance &&
            static_cast<float>(event.time) - b.press_time < win32_double_click_time())
            ++click_count;
        // When the overlay takes the press, the tree and the gestures never see it.
        if (s.overlay && s.overlay->mouse_down(event.x, event.y, button, click_count).handled) {
            make_pressed(button, s.overlay);
        } else {
            gui_relayout_root();
            if (root_widget())
                root_widget()->hit_list(event.x, event.y, button, click_count, b.hit_list);
            // Gestures are asked first, and a claim skips the widget offer entirely.
            claimed = gesture_press(button, gesture_event(gui_gesture_event::press, event.x, event.y, button,
                                                          click_count));
            if (!claimed) {
                gui_widget* taker = nullptr;
                // The hit list is a guarded walk of its own: release_input
                // clears widgets that a press handler deletes.
                s.walks.push_back(&b.hit_list);
                for (std::size_t i = 0; i < b.hit_list.size(); ++i) {
                    gui_widget* w = b.hit_list[i];
                    if (!w)
                        continue;
                    bool handled = w->mouse_down(event.x, event.y, button, click_count).handled;
                    // Checked after every handler, because gui_set_drag_data from inside one ends
                    // the offer.
                    if (b.payload)
                        break; // it started a drag-and-drop: the press ends here
                    if (handled) {
                        taker = b.hit_list[i]; // null when it went away meanwhile
                        break;
                    }
                }
                s.walks.erase(std::find(s.walks.begin(), s.walks.end(), &b.hit_list));
                make_pressed(button, taker);
                // Rechecked because the controller call in make_pressed may change the slot.
                if (taker && b.pressed == taker) {
                    bool keeps = false;
                    // Walks up from the taker; if no widget on the way keeps focus, a focus holder
                    // other than the taker that drops focus on outside clicks loses it.
                    for (gui_widget* w = taker; w && !keeps; w = w->parent())
                        keeps = w->keeps_focus_on_click();
                    gui_commander* holder = gui_get_focus_holder();
                    if (!keeps && holder && holder != taker && holder->drops_focus_on_outside_click())
                        gui_commander::release_focus(holder);
                }
            }
        }
        // Recorded even when nothing took the press, so the next press's double-click test uses
        // it.
        b.press_x = b.pointer_x = event.x;
        b.press_y = b.pointer_y = event.y;
        b.press_time = static_cast<float>(event.time);
    }
    // A started drag-and-drop ends the press at once: gestures, pressed widget and hit list are
    // cleared and controllers are told.
    if (b.payload) {
        b.gestures.clear();
        b.pressed = nullptr;
        b.hit_list.clear();
        report_released();
        return 0;
    }
    return b.pressed || claimed ? 0 : 1;
}

int gui_mouse_drag(const app_mouse_event& event) { return process_drag(event, false); }

// Resolves the drop first, then the gestures, then the pressed widget, and finally clears the
// gesture list and the down flag.
int gui_mouse_up(const app_mouse_event& event)
{
    const int button = event.button;
    if (!valid_button(button) || !gui_get_root_controller())
        return 1;
    button_state& b = state().buttons[button];
    int result = 1;
    // All drag slots are cleared before any callback so a re-entrant call finds no drag. A drop
    // happens only when the last answer was non-zero and the target is live; otherwise the payload
    // is cancelled, and drag_finished always comes last.
    if (gui_drag_data* payload = b.payload) {
        result = 0;
        gui_widget* target = b.drop_target;
        int drop_state = b.drop_state;
        b.payload = nullptr;
        b.drop_target = nullptr;
        b.drop_state = 0;
        if (!target) {
            payload->drop_cancelled();
        } else if (drop_state != 0 && gui_is_live_widget(target)) {
            target->drop(event.x, event.y, payload);
            payload->drop_done();
        } else {
            payload->drop_cancelled();
            target->drag_leave(payload);
        }
        payload->drag_finished();
    }

    if (run_gestures(button, gesture_event(gui_gesture_event::release, event.x, event.y, button, 1), false))
        result = 0;

    if (gui_widget* w = b.pressed) {
        result = 0;
        gui_relayout_root();
        b.pressed = nullptr;
        b.hit_list.clear();
        // A widget that left the tree gets mouse_cancel in place of mouse_up.
        if (still_in_tree(w))
            w->mouse_up(event.x, event.y, button);
        else
            w->mouse_cancel(button);
    }
    // Listed detectors count as taking the release even when none claimed.
    if (!b.gestures.empty())
        result = 0;
    b.gestures.clear();
    b.down = false;
    report_released();
    return result;
}

// The overlay and then every widget under the point hear the hover; no answer stops it.
void gui_mouse_hover(float x, float y)
{
    if (!gui_get_root_controller())
        return;
    if (gui_widget* overlay = state().overlay)
        overlay->mouse_hover(x, y);
    guarded_walk under;
    collect_under_root(x, y, under);
    for (std::size_t i = 0; i < under.size(); ++i)
        if (gui_widget* w = under.at(i))
            w->mouse_hover(x, y);
}

// The first widget that handles the wheel stops the walk.
int gui_mouse_wheel(float x, float y, int clicks)
{
    if (!gui_get_root_controller())
        return 1;
    // An open list scrolls under the wheel before what lies beneath it.
    if (gui_widget* overlay = state().overlay; overlay && overlay->mouse_wheel(x, y, clicks).handled)
        return 0;
    guarded_walk under;
    collect_under_root(x, y, under);
    for (std::size_t i = 0; i < under.size(); ++i)
        if (gui_widget* w = under.at(i); w && w->mouse_wheel(x, y, clicks).handled)
            return 0;
    return 1;
}

// Collects into a local string so a widget that writes text without handling it leaves the
// caller's text unchanged.
int gui_get_help_text(float x, float y, std::string& text)
{
    if (!gui_get_root_controller())
        return 1;
    guarded_walk under;
    collect_under_root(x, y, under);
    std::string found;
    for (std::size_t i = 0; i < under.size(); ++i)
        if (gui_widget* w = under.at(i); w && w->get_help_text(x, y, found).handled) {
            text = found;
            return 0;
        }
    return 1;
}

// kind is reset to the caller's value between the overlay and the root, so the overlay's failed
// attempt leaves no trace.
int gui_get_cursor(float x, float y, int& cursor)
{
    int kind = cursor;
    if (gui_widget* overlay = state().overlay)
        if (overlay->cursor_widget_at(x, y, kind)) {
            cursor = kind;
            return 0;
        }
    kind = cursor;
    if (gui_widget* root = root_widget())
        if (root->cursor_widget_at(x, y, kind)) {
            cursor = kind;
            return 0;
        }
    return 1;
}

// Held buttons are collected first; last marks the final event of the tick. moved is then cleared
// on every button, so if the left button is still while the right one drags, only the left one
// repeats, with last set to 1.
void gui_mouse_held_tick()
{
    mouse_state& s = state();
    int held[button_count];
    int count = 0;
    for (int button = 0; button < button_count; ++button)
        if (s.buttons[button].down && !s.buttons[button].moved)
            held[count++] = button;
    for (int i = 0; i < count; ++i) {
        const button_state& b = s.buttons[held[i]];
        app_mouse_event event;
        event.x = b.pointer_x;
        event.y = b.pointer_y;
        event.button = held[i];
        event.last = i == count - 1 ? 1 : 0;
        event.time = now();
        process_drag(event, true);
    }
    for (button_state& b : s.buttons)
        b.moved = 0;
}

// Setting the same overlay again tells it nothing; a different old one is told before the slot
// changes.
void gui_set_overlay(gui_widget* overlay)
{
    gui_widget* old = state().overlay;
    if (old && old != overlay)
        old->overlay_dismissed();
    state().overlay = overlay;
}

void gui_close_overlay()
{
    // The slot is cleared before the old overlay is told, so it is no longer current when
    // overlay_dismissed runs.
    if (gui_widget* old = state().overlay) {
        state().overlay = nullptr;
        old->overlay_dismissed();
    }
}

gui_widget* gui_get_overlay() { return state().overlay; }

// An invalid button is ignored.
void gui_set_drag_data(gui_drag_data* payload, int button)
{
    if (valid_button(button))
        state().buttons[button].payload = payload;
}

void gui_draw_mouse_layers(OGL_draw_context& context)
{
    if (gui_widget* overlay = state().overlay)
        overlay->draw_overlay(context);
    for (const button_state& b : state().buttons)
        if (b.payload)
            b.payload->draw_drag_image(context, b.pointer_x, b.pointer_y, b.drop_state);
}

gui_button_view gui_mouse_button(int button)
{
    if (!valid_button(button))
        return {};
    const button_state& b = state().buttons[button];
    return {b.down, b.pressed, b.payload, b.drop_target, b.drop_state, b.pointer_x, b.pointer_y};
}

void gui_reset_mouse_state()
{
    mouse_state& s = state();
    for (button_state& b : s.buttons)
        b = button_state{};
    s.overlay = nullptr;
    s.pressed_set.clear();
}

// Out-of-range kinds answer "mc_default".
std::string gui_mouse_cursor_name(int kind)
{
    static const char* const names[] = {
        "mc_default",  "mc_plugin",   "mc_hidden",   "mc_rot1",        "mc_rot1_lft",   "mc_rot1_rgt",
        "mc_rot2",     "mc_rot2_lft", "mc_rot2_rgt", "mc_rot3",        "mc_rot3_lft",   "mc_rot3_rgt",
        "mc_up_dn",    "mc_dn",       "mc_up",       "mc_lft_rgt",     "mc_lft",        "mc_rgt",
        "mc_button",   "mc_handle",   "mc_butn_up",  "mc_butn_dn",     "mc_four_arrows", "mc_splitter_h",
        "mc_splitter_v", "mc_text",   "mc_avionics"};
    return kind >= 0 && kind < static_cast<int>(std::size(names)) ? names[kind] : "mc_default";
}

// Unknown kinds give the point 0, 0.
void gui_mouse_cursor_hotspot(int kind, int& x, int& y)
{
    static const int spots[][2] = {{7, 33},  {0, 0},   {0, 0},   {31, 14}, {15, 14}, {15, 14}, {31, 18},
                                   {15, 18}, {15, 18}, {32, 23}, {16, 23}, {16, 23}, {9, 24},  {9, 4},
                                   {9, 19},  {32, 9},  {19, 8},  {12, 8},  {15, 19}, {12, 18}, {16, 11},
                                   {16, 18}, {20, 20}, {16, 17}, {16, 17}, {10, 13}};
    bool known = kind >= 0 && kind < static_cast<int>(std::size(spots));
    x = known ? spots[kind][0] : 0;
    y = known ? spots[kind][1] : 0;
}

// Other detectors that share a button's list with detector, each listed once, in list order button
// by button.
std::vector<gui_gesture_detector*> gui_mouse_gestures_beside(const gui_gesture_detector* detector)
{
    std::vector<gui_gesture_detector*> out;
    for (const button_state& b : state().buttons) {
        if (std::find(b.gestures.begin(), b.gestures.end(), detector) == b.gestures.end())
            continue;
        for (gui_gesture_detector* other : b.gestures)
            if (other != detector && std::find(out.begin(), out.end(), other) == out.end())
                out.push_back(other);
    }
    return out;
}

void gui_mouse_forget_gesture(const gui_gesture_detector* detector)
{
    for (button_state& b : state().buttons)
        b.gestures.erase(std::remove(b.gestures.begin(), b.gestures.end(), detector), b.gestures.end());
}

// For each button, removes this widget's detectors: with cancel set, one in progress gets a cancel
// event at (-1, -1) and a finished one is reset. It also drops the press and the drop target
// (telling the payload), and nulls hit-list and walk entries. Children follow recursively, and
// report_released then tells controllers.
void gui_widget::release_input(bool cancel)
{
    mouse_state& s = state();
    for (int button = 0; button < button_count; ++button) {
        button_state& b = s.buttons[button];
        for (auto it = b.gestures.begin(); it != b.gestures.end();) {
            gui_gesture_detector* d = *it;
            if (d->widget() != this) {
                ++it;
                continue;
            }
            it = b.gestures.erase(it);
            if (cancel && d->in_progress())
                d->receive({gui_gesture_event::cancel, -1.0f, -1.0f, button, now(), 1});
            else if (cancel && d->finished())
                d->reset();
        }
        if (b.pressed == this) {
            b.pressed = nullptr;
            if (cancel)
                mouse_cancel(button);
        }
        if (b.drop_target == this) {
            b.drop_target = nullptr;
            b.drop_state = 0;
            if (b.payload) {
                b.payload->drop_cancelled();
                drag_leave(b.payload);
            }
        }
        // Nulled, not erased: a press may be walking the list by index.
        std::replace(b.hit_list.begin(), b.hit_list.end(), this, static_cast<gui_widget*>(nullptr));
    }
    if (s.overlay == this)
        s.overlay = nullptr; // a widget leaving the tree cannot stay drawn over it
    for (std::vector<gui_widget*>* walk : s.walks)
        std::replace(walk->begin(), walk->end(), this, static_cast<gui_widget*>(nullptr));
    for (gui_widget* child : children())
        child->release_input(cancel);
    report_released();
}
