#pragma once
// The UI test commands that click: a widget found by its text ("click",
// "click_if_exists", "double_click"), a check box by its label ("check",
// "uncheck"), and a point of the screen for a time ("click at"). A click by
// text or label advances one step a frame: find the candidates, press the
// first that takes the press (one candidate a frame), wait, release it
// through a deferred call of the toolkit, wait, wait until no transition
// runs, wait; so it takes at least seven frames.
//
// Widgets remembered across frames (the candidates, the pressed target) are
// used only while the toolkit's walk of the live trees still finds them: a
// candidate deleted between frames is skipped and a target deleted before
// its release gets no mouse-up.
// Main thread only, inside the command interface's poll.
#include "core/CLI/CLI_base.h"
#include "core/CLI/session/CLI_widget_queries.h"

#include <string>
#include <utility>
#include <vector>

class cli_click : public CLI_command {
public:
    void per_frame() override;
    bool is_done() override { return m_step == 7; }

    int step() const { return m_step; }

protected:
    // clicks: 1, or 2 for a double click; quiet: no "ERROR" line when
    // nothing could be clicked.
    cli_click(CLI_output_pipe* pipe, const std::vector<std::string>& tokens, int clicks, bool quiet);

    // The candidates, best first.
    virtual void find_targets(CLI_widget_list& out) = 0;
    // Where the press and the release land: the centre of the widget's bounds.
    virtual std::pair<double, double> target_point(gui_widget* widget) { return CLI_widget_centre(widget); }

private:
    // Presses the target; true when it took the press.
    bool press();
    // Queues the release of the target for the frame's deferred calls.
    void up_click();

    CLI_widget_list m_candidates;
    gui_widget* m_target = nullptr;
    double m_press_x = 0, m_press_y = 0;
    int m_step = 0;
    int m_clicks;
    bool m_quiet;
};

// "click <string>" and, made by cli_double_click_text_factory, "double_click
// <string>": the widgets that the text search finds, window frames left out.
class cli_click_text : public cli_click {
public:
    cli_click_text(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
        : cli_click_text(pipe, tokens, 1, false)
    {
    }
    cli_click_text(CLI_output_pipe* pipe, const std::vector<std::string>& tokens, int clicks, bool quiet);

protected:
    void find_targets(CLI_widget_list& out) override;
    // The centre of the sub-item (a table cell, a list item) that holds the text.
    std::pair<double, double> target_point(gui_widget* widget) override;

private:
    std::string m_text;
    bool m_report_missing;
};

// "click_if_exists <string>": as "click", silent when nothing matches.
class cli_click_text_if_exists final : public cli_click_text {
public:
    cli_click_text_if_exists(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
        : cli_click_text(pipe, tokens, 1, true)
    {
    }
};

class cli_double_click_text_factory final : public CLI_command_factory {
public:
    void create(CLI_command_list& commands, CLI_output_pipe* pipe, const std::vector<std::string>& tokens) override;
};

// "check <string>" and "uncheck <string>": clicks the first visible check
// box whose label holds the text (ignoring case) and is not yet in the
// wanted state; a box already in it is left alone, silently.
class cli_checkbox final : public cli_click {
public:
    cli_checkbox(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);

protected:
    void find_targets(CLI_widget_list& out) override;

private:
    std::string m_text;
    bool m_wanted;
};

// "click at <int> <int> for <float>": a press at the point through the
// toolkit's mouse entry points, a drag there every later frame, and the
// release in the first frame after the duration has passed (so at least one
// frame and one drag).
class cli_click_raw final : public CLI_command {
public:
    cli_click_raw(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    void per_frame() override;
    bool is_done() override;

private:
    double m_x, m_y;
    double m_duration;
    double m_release_time = -1.0;
    bool m_pressed = false; // a negative duration leaves the release time negative
};
