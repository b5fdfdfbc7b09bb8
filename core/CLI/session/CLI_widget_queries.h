#pragma once
// What the UI test commands find in the live widget tree: widgets by text
// (ranked), widget controllers by debug name, the floating window that holds
// a controller, check boxes by label, text boxes, running transitions and
// the point at which a found widget is clicked; and the two listings "dump
// buttons" and "dump text_boxes". Every search starts at the active root
// controller (the floating-window manager, or a synchronous dialog while it
// runs) and sees the tree of this frame; nothing is kept between calls.
// Main thread only, inside the command interface's poll.
#include "core/GUI/gui_rect.h"

#include <string>
#include <utility>
#include <vector>

class CLI_output_pipe;
class gui_widget;
class gui_widget_controller;

using CLI_widget_list = std::vector<gui_widget*>;
using CLI_controller_list = std::vector<gui_widget_controller*>;

// The root widget of the active root controller; null when there is none.
gui_widget* CLI_root_widget();

// The text matchers in their ranking order: equal, equal ignoring case,
// prefix, prefix ignoring case, contained, contained ignoring case. Each
// takes (candidate, text, lower-cased text).
using CLI_text_matcher = bool (*)(const std::string& candidate, const std::string& text, const std::string& lower);
const std::vector<CLI_text_matcher>& CLI_text_matchers();

// Appends the visible widgets found for the text: for each matcher in order,
// the widgets not listed yet whose text or one of whose sub-item texts it
// accepts (with a container: only widgets whose description, or whose
// controller's debug name, contains it ignoring case), in tree order; then,
// without the container or the duplicate test, the widgets whose help text
// contains the text and the buttons whose image name does (ignoring case);
// last the text boxes not listed yet whose id text a matcher accepts.
void get_widgets_by_text(const std::string& text, const std::string& container, CLI_widget_list& out);
CLI_widget_list get_widgets_by_text(const std::string& text, const std::string& container);

// The controllers whose debug name equals the name ignoring case, in the
// order of gui_walk_controllers (hidden windows included).
CLI_controller_list find_controllers_by_name(const std::string& name);
// The controller or its nearest ancestor that the window manager has a
// window for; null when none has.
gui_widget_controller* find_window_controller(gui_widget_controller* controller);

// The collectors, each walking from `start` with the toolkit's one walk of
// the live trees (gui_walk_widgets: depth first in child order, into every
// child whatever the parent's result).
void collect_visible_buttons(gui_widget* start, CLI_widget_list& out);
void collect_checkboxes(gui_widget* start, const std::string& label, CLI_widget_list& out);
void collect_text_boxes(gui_widget* start, CLI_widget_list& out);
void collect_running_transitions(gui_widget* start, CLI_widget_list& out);
// The visible text boxes of the whole tree.
CLI_widget_list list_text_boxes();

// Where a click lands: the centre of the widget's bounds, or, for a search
// by text, the centre of the first sub-item (by matcher, then in the
// widget's order) whose text matches.
std::pair<double, double> CLI_widget_centre(gui_widget* widget);
std::pair<double, double> CLI_text_target_point(gui_widget* widget, const std::string& text);

// "dump buttons" and "dump text_boxes".
void CLI_dump_buttons(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
void CLI_dump_text_boxes(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
