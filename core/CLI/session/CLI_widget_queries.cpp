/*
 * Finds widgets in the live tree for the UI test commands. Every search starts at CLI_root_widget
 * and goes through `walk`, which runs gui_walk_widgets to the end and appends each widget that
 * passes a test. get_widgets_by_text runs the six matchers in rank order, so stricter matches come
 * first, and the `listed` test keeps a widget from being added twice in those passes.
 * CLI_text_target_point uses the same ranking to choose the point inside a found widget. Results
 * are built fresh on each call from the tree as it is in that frame.
 */
#include "core/CLI/session/CLI_widget_queries.h"

#include "core/CLI/CLI_output_pipe.h"
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_transition_container.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/utils/UTL_string.h"

#include <algorithm>

namespace {

bool text_equals(const std::string& candidate, const std::string& text, const std::string&)
{
    return candidate == text;
}
bool text_iequals(const std::string& candidate, const std::string& text, const std::string&)
{
    // Equal length plus case-insensitive containment leaves only a match at position 0, so this is
    // whole-string equality ignoring case: "OK" and "ok" are both 2 long and contain each other.
    return candidate.size() == text.size() && str_icontains(candidate, text);
}
bool text_starts_with(const std::string& candidate, const std::string& text, const std::string&)
{
    // rfind with position 0 only tests for a prefix, without scanning further. An empty text is a
    // prefix of every candidate, so an empty search matches every visible widget here and in the
    // contains passes.
    return candidate.rfind(text, 0) == 0;
}
bool text_istarts_with(const std::string& candidate, const std::string&, const std::string& lower)
{
    // The text is lowered once per search by the caller and passed in as `lower`, so only the
    // candidate is lowered here.
    return str_to_lower(candidate).rfind(lower, 0) == 0;
}
bool text_contains(const std::string& candidate, const std::string& text, const std::string&)
{
    return candidate.find(text) != std::string::npos;
}
bool text_icontains(const std::string& candidate, const std::string& text, const std::string&)
{
    return str_icontains(candidate, text);
}

// The order of this vector is the ranking. get_widgets_by_text and CLI_text_target_point both
// iterate it front to back, so reordering it changes which widget a click picks.
const std::vector<CLI_text_matcher> matchers = {text_equals,       text_iequals,  text_starts_with,
                                                text_istarts_with, text_contains, text_icontains};

bool is_visible(gui_widget* widget)
{
    gui_rect visible;
    // Only the returned bool serves as the visibility test; the rect is thrown away.
    return widget->get_visible_rect(visible);
}

// Appends every widget from `start` down that passes the test, in the
// toolkit's walk order.
template <class Test>
void walk(gui_widget* start, const Test& test, CLI_widget_list& out)
{
    gui_walk_widgets(start, [&](gui_widget* widget) {
        if (test(widget))
            out.push_back(widget);
        // Always go_on, so every widget under `start` is tested.
        return gui_walk::go_on;
    });
}

bool listed(const CLI_widget_list& list, gui_widget* widget)
{
    // A linear scan that runs for every candidate in every pass, so the duplicate test costs more
    // as the list grows.
    return std::find(list.begin(), list.end(), widget) != list.end();
}

bool matches_text(gui_widget* widget, CLI_text_matcher matcher, const std::string& text, const std::string& lower)
{
    // Tries the widget's own text first, then each sub-item text from list_test_items in order,
    // and stops at the first match.
    if (matcher(widget->get_text(), text, lower))
        return true;
    gui_text_areas areas;
    widget->list_test_items(areas);
    for (const auto& [area_text, rect] : areas)
        if (matcher(area_text, text, lower))
            return true;
    return false;
}

bool in_container(gui_widget* widget, const std::string& container)
{
    // An empty container accepts every widget. Otherwise the widget's description or its
    // controller's debug name must contain the container ignoring case, so a widget without a
    // controller can pass only through its description.
    if (container.empty())
        return true;
    if (str_icontains(widget->describe(), container))
        return true;
    gui_widget_controller* controller = widget->get_controller();
    return controller && str_icontains(controller->debug_name(), container);
}

std::pair<double, double> centre(const gui_rect_f64& rect)
{
    // The midpoint of each axis: min_x 10 and max_x 30 give x 20.
    return {(rect.min_x + rect.max_x) / 2.0, (rect.min_y + rect.max_y) / 2.0};
}

} // namespace

gui_widget* CLI_root_widget()
{
    gui_widget_controller* root = gui_get_root_controller();
    // Null when no root controller is active.
    return root ? root->root_widget() : nullptr;
}

const std::vector<CLI_text_matcher>& CLI_text_matchers() { return matchers; }

// For "Save" with widgets "save", "Save As" and "Autosave": pass 1 (equal) finds none, pass 2 adds
// "save", pass 3 (prefix) adds "Save As", pass 6 adds "Autosave". The order is "save", "Save As",
// "Autosave".
void get_widgets_by_text(const std::string& text, const std::string& container, CLI_widget_list& out)
{
    const std::string lower = str_to_lower(text);
    gui_widget* root = CLI_root_widget();
    for (CLI_text_matcher matcher : matchers) {
        walk(root,
             [&](gui_widget* widget) {
                 return !listed(out, widget) && is_visible(widget) && in_container(widget, container) &&
                        matches_text(widget, matcher, text, lower);
             },
             out);
    }
    // These two passes skip both the listed test and the container, so a widget already found by
    // text can be appended again, and a widget outside the container can appear.
    walk(root, [&](gui_widget* widget) { return is_visible(widget) && str_icontains(widget->help_text(), text); },
         out);
    walk(root,
         [&](gui_widget* widget) {
             auto* button = dynamic_cast<gui_basic_button*>(widget);
             return button && is_visible(widget) && str_icontains(button->get_image_name(), text);
         },
         out);
    // The text boxes are collected once and reused for all six matchers. The static_cast holds
    // because the collector keeps only widgets that pass dynamic_cast to gui_edit_text.
    const CLI_widget_list boxes = list_text_boxes();
    for (CLI_text_matcher matcher : matchers)
        for (gui_widget* box : boxes)
            if (!listed(out, box) && is_visible(box) &&
                matcher(static_cast<gui_edit_text*>(box)->get_id_text(), text, lower))
                out.push_back(box);
}

CLI_widget_list get_widgets_by_text(const std::string& text, const std::string& container)
{
    CLI_widget_list found;
    get_widgets_by_text(text, container, found);
    return found;
}

// Compares the whole debug name ignoring case, unlike the container filter above, which only needs
// the name to contain it.
CLI_controller_list find_controllers_by_name(const std::string& name)
{
    CLI_controller_list found;
    gui_walk_controllers([&](gui_widget_controller* controller) {
        if (str_iequal(controller->debug_name(), name))
            found.push_back(controller);
        return gui_walk::go_on;
    });
    return found;
}

gui_widget_controller* find_window_controller(gui_widget_controller* controller)
{
    gui_floating_window_mgr& manager = gui_window_mgr();
    // Climbs parent_controller until the window manager knows the controller. A controller that
    // has a window is returned as it is, and null input returns null.
    while (controller && !manager.has_window(controller))
        controller = controller->parent_controller();
    return controller;
}

void collect_visible_buttons(gui_widget* start, CLI_widget_list& out)
{
    walk(start, [](gui_widget* widget) { return dynamic_cast<gui_basic_button*>(widget) && is_visible(widget); },
         out);
}

void collect_checkboxes(gui_widget* start, const std::string& label, CLI_widget_list& out)
{
    walk(start,
         [&](gui_widget* widget) {
             return dynamic_cast<gui_toggle_button*>(widget) && is_visible(widget) &&
                    str_icontains(widget->get_text(), label);
         },
         out);
}

void collect_text_boxes(gui_widget* start, CLI_widget_list& out)
{
    walk(start, [](gui_widget* widget) { return dynamic_cast<gui_edit_text*>(widget) && is_visible(widget); }, out);
}

void collect_running_transitions(gui_widget* start, CLI_widget_list& out)
{
    walk(start,
         [](gui_widget* widget) {
             auto* transition = dynamic_cast<gui_transition_container*>(widget);
             // No visibility test here, so hidden transitions that are still running are collected
             // too.
             return transition && !transition->is_transition_done();
         },
         out);
}

CLI_widget_list list_text_boxes()
{
    CLI_widget_list boxes;
    collect_text_boxes(CLI_root_widget(), boxes);
    return boxes;
}

std::pair<double, double> CLI_widget_centre(gui_widget* widget) { return centre(widget->get_bounds_f64()); }

// The matchers form the outer loop, so an exact match in any sub-item beats a looser match that
// comes earlier in the widget's order.
std::pair<double, double> CLI_text_target_point(gui_widget* widget, const std::string& text)
{
    gui_text_areas areas;
    widget->list_test_items(areas);
    const std::string lower = str_to_lower(text);
    for (CLI_text_matcher matcher : matchers)
        for (const auto& [area_text, rect] : areas)
            if (matcher(area_text, text, lower))
                return centre(rect);
    // Used when no sub-item matches, for example when the widget was found by its own text or its
    // help text.
    return CLI_widget_centre(widget);
}

void CLI_dump_buttons(CLI_output_pipe* pipe, const std::vector<std::string>&)
{
    CLI_widget_list buttons;
    collect_visible_buttons(CLI_root_widget(), buttons);
    for (gui_widget* widget : buttons) {
        std::string name = widget->get_text();
        // A button without text is listed by its image name, and its help text follows a colon
        // when it has one.
        if (name.empty())
            name = static_cast<gui_basic_button*>(widget)->get_image_name();
        if (!widget->help_text().empty())
            CLI_printf(pipe, "%s: %s\n", name.c_str(), widget->help_text().c_str());
        else
            CLI_printf(pipe, "%s\n", name.c_str());
    }
}

void CLI_dump_text_boxes(CLI_output_pipe* pipe, const std::vector<std::string>&)
{
    int skipped = 0;
    for (gui_widget* box : list_text_boxes()) {
        const std::string id = static_cast<gui_edit_text*>(box)->get_id_text();
        // A box without id text is counted but not listed, because the last pass of
        // get_widgets_by_text matches only on id text.
        if (id.empty())
            ++skipped;
        else
            CLI_printf(pipe, "%s\n", id.c_str());
    }
    if (skipped > 0)
        CLI_printf(pipe, "Skipped %d text boxes due to missing debug labels\n", skipped);
}
