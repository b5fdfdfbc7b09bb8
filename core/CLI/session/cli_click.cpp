/*
 * Runs the click commands as step machines. cli_click::per_frame moves m_step from 0 to 7, one
 * step per frame. Step 0 asks the subclass for candidates. Step 1 presses the first live one that
 * accepts. Step 3 queues the release, step 5 polls until no transition runs, and steps 2, 4 and 6
 * are idle frames. Subclasses change only find_targets and target_point. cli_click_raw skips all
 * this: it drives the toolkit's global mouse entry points and times the release in real seconds.
 */
#include "core/CLI/session/cli_click.h"

#include "core/CLI/CLI_output_pipe.h"
#include "core/CLI/session/CLI_test_report.h"
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_floating_window_frame.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_widget.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::string token(const std::vector<std::string>& tokens, std::size_t index)
{
    // A missing token reads as an empty string.
    return index < tokens.size() ? tokens[index] : "";
}

double number(const std::vector<std::string>& tokens, std::size_t index)
{
    // A missing or non-numeric token gives 0, so "click at" without a duration releases in the
    // first is_done after the press.
    return std::strtod(token(tokens, index).c_str(), nullptr);
}

// Drops the candidates that the live trees no longer hold.
void forget_dead(CLI_widget_list& candidates)
{
    std::erase_if(candidates, [](gui_widget* widget) { return !gui_is_live_widget(widget); });
}

app_mouse_event mouse_event(double x, double y)
{
    app_mouse_event event;
    event.x = static_cast<float>(x);
    event.y = static_cast<float>(y);
    // Button 0 and the real-clock time are stamped on every synthetic event, press, drag and
    // release alike.
    event.button = 0;
    event.time = CLI_real_seconds();
    return event;
}

} // namespace

cli_click::cli_click(CLI_output_pipe* pipe, const std::vector<std::string>& tokens, int clicks, bool quiet)
    : CLI_command(pipe, tokens, 1), m_clicks(clicks), m_quiet(quiet)
{
}

void cli_click::per_frame()
{
    switch (m_step) {
    case 0:
        // find_targets may already have reported a failure; the command still moves to step 1,
        // where an empty list ends it.
        find_targets(m_candidates);
        m_step = 1;
        return;
    case 1: {
        // Candidates were found in an earlier frame: any of them may be gone.
        forget_dead(m_candidates);
        if (m_candidates.empty()) {
            if (!m_quiet)
                CLI_printf(pipe, "ERROR: Failed to find anything we could click on\n");
            // Jumps straight to step 7 so is_done returns true at once.
            m_step = 7;
            return;
        }
        m_target = m_candidates.front();
        // Removed before the press, so a candidate that refuses is not tried again.
        m_candidates.erase(m_candidates.begin());
        if (!press()) {
            // The next frame tries the next candidate.
            m_target = nullptr;
            return;
        }
        forget_dead(m_candidates);
        const std::string text = m_target->get_text();
        // The notice is printed only when other live candidates remain and the pressed widget has
        // text.
        if (!m_candidates.empty() && !text.empty()) {
            CLI_printf(pipe, "NOTICE: Skipping clicking on widgets with text:\n");
            for (gui_widget* other : m_candidates)
                CLI_printf(pipe, "NOTICE: \t%.200s\n", other->get_text().c_str());
            CLI_printf(pipe, "NOTICE: In favor of widget with text:\nNOTICE: \t%s\n", text.c_str());
        }
        // The remaining candidates are dropped once a press has landed.
        m_candidates.clear();
        m_step = 2;
        return;
    }
    case 2:
        m_step = 3;
        return;
    case 3:
        // The deferred call keeps its own copy of the pointer and point, so m_target can be
        // cleared right away.
        up_click();
        m_target = nullptr;
        m_step = 4;
        return;
    case 4:
        m_step = 5;
        return;
    case 5: {
        CLI_widget_list running;
        collect_running_transitions(CLI_root_widget(), running);
        // Stays in step 5, collecting again every frame, until the walk finds no running
        // transition.
        if (running.empty())
            m_step = 6;
        return;
    }
    case 6:
        m_step = 7;
        return;
    default:
        return;
    }
}

bool cli_click::press()
{
    const auto [x, y] = target_point(m_target);
    // Stored so that the release lands where the press did.
    m_press_x = x;
    m_press_y = y;
    // A press counts only when mouse_down returns gui_handled. m_clicks passes 2 for a double
    // click.
    return m_target->mouse_down(static_cast<float>(x), static_cast<float>(y), 0, m_clicks) == gui_handled;
}

void cli_click::up_click()
{
    new gui_deferred_call([target = m_target, x = static_cast<float>(m_press_x), y = static_cast<float>(m_press_y)] {
        // The target may have gone since it was pressed.
        if (gui_is_live_widget(target))
            target->mouse_up(x, y, 0);
    });
}

cli_click_text::cli_click_text(CLI_output_pipe* pipe, const std::vector<std::string>& tokens, int clicks, bool quiet)
    : cli_click(pipe, tokens, clicks, quiet), m_text(token(tokens, 1)), m_report_missing(!quiet)
{
}

void cli_click_text::find_targets(CLI_widget_list& out)
{
    // An empty container searches the whole tree.
    get_widgets_by_text(m_text, "", out);
    std::erase_if(out, [](gui_widget* widget) { return dynamic_cast<gui_floating_window_frame*>(widget) != nullptr; });
    if (out.empty() && m_report_missing)
        CLI_report(*this, "Text " + CLI_quote(m_text) + " in the widget hierarchy", "it was missing", false, 0.0);
}

std::pair<double, double> cli_click_text::target_point(gui_widget* widget)
{
    return CLI_text_target_point(widget, m_text);
}

void cli_double_click_text_factory::create(CLI_command_list& commands, CLI_output_pipe* pipe,
                                           const std::vector<std::string>& tokens)
{
    // Replaces whatever the list held with a single double-clicking cli_click_text (2 clicks, not
    // quiet).
    commands.clear();
    commands.push_back(std::make_unique<cli_click_text>(pipe, tokens, 2, false));
}

cli_checkbox::cli_checkbox(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
    : cli_click(pipe, tokens, 1, true), m_text(token(tokens, 1)), m_wanted(token(tokens, 0) == "check")
{
}

void cli_checkbox::find_targets(CLI_widget_list& out)
{
    collect_checkboxes(CLI_root_widget(), m_text, out);
    // Only the case of no box at all is reported. If every box found is already in the wanted
    // state, the erase below empties the list and step 1 ends quietly.
    if (out.empty()) {
        CLI_report(*this, "checkbox with text " + CLI_quote(m_text), "it was missing", false, 0.0);
        return;
    }
    std::erase_if(out, [this](gui_widget* box) { return static_cast<gui_toggle_button*>(box)->is_on() == m_wanted; });
}

cli_click_raw::cli_click_raw(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
    : CLI_command(pipe, tokens, 1), m_x(number(tokens, 2)), m_y(number(tokens, 3)), m_duration(number(tokens, 5))
{
}

void cli_click_raw::per_frame()
{
    if (!m_pressed) {
        m_pressed = true;
        // For example, a duration of 0.5 that starts at 10.0 s allows the release in the first
        // is_done after 10.5 s.
        m_release_time = CLI_real_seconds() + m_duration;
        gui_mouse_down(mouse_event(m_x, m_y), 1);
        return;
    }
    // Each later frame repeats the press point as a drag until is_done releases.
    gui_mouse_drag(mouse_event(m_x, m_y));
}

bool cli_click_raw::is_done()
{
    // Nothing is released before the press, and nothing while the real clock is still at or before
    // the release time.
    if (!m_pressed || CLI_real_seconds() <= m_release_time)
        return false;
    gui_mouse_up(mouse_event(m_x, m_y));
    return true;
}
