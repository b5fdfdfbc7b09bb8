/*
 * Routes alerts raised on any thread. Off the main thread they are logged and queued, and level 5
 * aborts. With no user present they become framed lines in the log and on standard output. On the
 * main thread they appear either in a native message box or in the drawn alert box, which runs
 * inside a modal loop. The alert and language-picker loops share the saved app state and root
 * controller, the dismissed flag the dialogs set, and app_modal_loop_frame, which draws one frame
 * of the widget tree. Levels 4 and 5 end the process through app_fatal_exit.
 */
#include "core/ui/shell/app_alert.h"

#include "core/OGL/OGL_transform.h"

#include "core/CLI/session/CLI_test_report.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/GUI/gui_frame.h"
#include "core/gfx/gfx_fatal.h"
#include "core/platform/platform_message_box.h"
#include "core/platform/win32_platform_services.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/thread/exce_class.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/shell/app_main_loop.h"
#include "core/ui/shell/app_shutdown.h"
#include "core/ui/window_mgr.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_string.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const dashed_line = "+-------------------------------------------------------------------------------";

bool begins_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Example: "[ OK ]" counts as button text, but "[ OK ] x" does not, because " ]" must close the
// text.
bool is_button_text(const std::string& text)
{
    if (!begins_with(text, "[ "))
        return false;
    std::size_t close = text.find(" ]");
    return close != std::string::npos && close + 2 == text.size();
}

// The flush comes last so that the lines reach the log before any abort that follows.
void log_alert_lines(const char* prefix, const std::string& text1, const std::string& text2, const std::string& text3,
                     const std::string& text4, const char* source_file, int line)
{
    for (const std::string* text : {&text1, &text2, &text3, &text4})
        UTL_log_printf(UTL_log_error, "SYS", "%s%s", prefix, text->c_str());
    UTL_log_printf(UTL_log_error, "SYS", "%s%s:%d", prefix, source_file ? source_file : "", line);
    UTL_log_flush();
}

// Before a main thread is registered, every caller counts as the main thread.
bool is_off_main_thread() { return main_thread_registered() == 1 && !is_main_thread(); }

// No user to answer a dialog (automation kind 9 or 10), or a test run.
bool without_user(int automation_kind)
{
    bool automated = UTL_automation_query(UTL_cmdline, automation_kind);
    // A "--testing" run is driven from the command interface, which a modal
    // alert would starve; with no user to answer (tests, no display) nobody
    // would close it either.
    return automated || UTL_cmdline_has_option(UTL_cmdline, "--testing") || !platform::user_present();
}

// Levels 2 and 3 query automation kind 9; every other level queries kind 10.
bool automated_alert(int level) { return without_user(level == 2 || level == 3 ? 9 : 10); }

void off_main_thread_alert(const std::string& text1, const std::string& text2, const std::string& text3,
                           const std::string& text4, int level, const char* source_file, int line)
{
    // Level 5 aborts right after logging; lower levels are handed to the main thread as a queued
    // exce_class.
    if (level == 5) {
        log_alert_lines("THREAD FATAL ASSERT: ", text1, text2, text3, text4, source_file, line);
        std::abort();
    }
    log_alert_lines("UTL_alert: ", text1, text2, text3, text4, source_file, line);
    exce_class(text1, text2, text3, text4, source_file, line, level).queue();
    // The thread does nothing more before the main thread ends the program.
    if (level == 4)
        UTL_threadpool::park_worker(UTL_threadpool_instance());
}

void write_automated(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        UTL_log_printf(UTL_log_error, "SYS", "%s", line.c_str());
        std::printf("E/%s: %s\n", "SYS", line.c_str());
    }
    std::fflush(stdout);
    UTL_log_flush();
}

// Swaps the alert box in as the root and runs modal frames until the box sets dismissed. For level
// 4 the state and root are left as they are, since the fatal exit follows.
void show_drawn_alert(app_alert_state& state, const UTL_alert_record& record, int level)
{
    app_ui_state& ui = app_shell_ui();
    int saved_state = ui.app_state;
    app_set_state(ui, app_state_alert, 0);
    state.dismissed = 0;
    gui_widget_controller* saved_root = gui_get_root_controller();
    state.alert_box->set_texts(record);
    gui_set_root_controller(state.alert_box, gui_root_mode_main_window);
    // A quit request (a signal, the window's close) ends the wait as the
    // user's answer would.
    while (!state.dismissed && !app_quit_requested())
        app_modal_loop_frame(1);
    if (level != 4) {
        app_set_state(ui, saved_state, 0);
        state.dismissed = 0;
        if (saved_root)
            gui_set_root_controller(saved_root, gui_root_mode_desktop);
    }
}

} // namespace

std::string UTL_alert_location(const char* source_file, int line)
{
    // Built by appending: GCC 12 at -O3 misreads a literal put in front of a
    // temporary string as an overlapping copy (-Wrestrict).
    std::string location = "(";
    location += FILE_leaf_name(source_file ? source_file : "");
    location += ':';
    location += std::to_string(line);
    location += ')';
    return location;
}

UTL_alert_record UTL_alert_make_record(const std::string& text1, const std::string& text2, const std::string& text3,
                                       const std::string& text4, int level, const char* source_file, int line)
{
    UTL_alert_record record;
    record.title = text1;
    record.text2 = text2;
    record.text3 = text3;
    // text4 fills exactly one of link, button or text4, and only level 5 records the location.
    if (begins_with(text4, "http://") || begins_with(text4, "https://"))
        record.link = text4;
    else if (is_button_text(text4))
        record.button = text4;
    else
        record.text4 = text4;
    if (level == 5)
        record.location = UTL_alert_location(source_file, line);
    return record;
}

namespace {

// Built with the other globals, so that every hook is on the process's list
// before anything installs or calls one.
app_alert_hooks alert_hooks;

} // namespace

app_alert_hooks& app_alert_service_hooks() { return alert_hooks; }

app_alert_state& app_alert_shell_state()
{
    static app_alert_state state;
    return state;
}

std::vector<std::string> app_alert_automated_lines(const std::string& text1, const std::string& text2,
                                                   const std::string& text3, const std::string& text4,
                                                   const char* source_file, int line)
{
    std::vector<std::string> lines;
    lines.push_back(dashed_line);
    for (const std::string* text : {&text1, &text2, &text3, &text4})
        lines.push_back("| " + *text);
    lines.push_back("| " + std::string(FILE_leaf_name(source_file ? source_file : "")) + ":" + std::to_string(line));
    lines.push_back(dashed_line);
    return lines;
}

void app_handle_alert(const std::string& text1, const std::string& text2, const std::string& text3,
                      const std::string& text4, int level, const char* source_file, int line)
{
    // The thread check comes first, so a worker thread never reaches the UI state or dialogs
    // below.
    if (is_off_main_thread()) {
        off_main_thread_alert(text1, text2, text3, text4, level, source_file, line);
        return;
    }

    // With no user, levels 4 and 5 still end the process (5 aborts, 4 exits); lower levels only
    // write their lines.
    if (automated_alert(level)) {
        write_automated(app_alert_automated_lines(text1, text2, text3, text4, source_file, line));
        if (level == 4 || level == 5)
            app_fatal_exit(level == 5 ? 1 : 0);
        return;
    }

    log_alert_lines("UTL_alert: ", text1, text2, text3, text4, source_file, line);
    std::string location = UTL_alert_location(source_file, line);
    UTL_alert_record record = UTL_alert_make_record(text1, text2, text3, text4, level, source_file, line);

    app_alert_state& state = app_alert_shell_state();
    // in_alert is set before any dialog appears, so an alert raised while this one is showing sees
    // was_in_alert and takes the native box instead of re-entering the drawn one.
    int was_in_alert = state.in_alert;
    state.in_alert = 1;

    // The native box is used when graphics cannot draw, the dialogs are not ready or not yet
    // created, the level is 5, or an alert is already showing.
    bool native = gfx_is_unusable() || !app_shell_ui().dialogs_ready ||
                  !state.alert_box || level == 5 || was_in_alert;
    if (native) {
        std::string text = text1 + "\n" + text2 + "\n" + text3 + "\n" + text4;
        win32_message_box(text.c_str());
        if (level == 4 || level == 5)
            app_fatal_exit(level == 5 ? 1 : 0);
        // A nested alert leaves the flag to the alert around it.
        state.in_alert = was_in_alert;
        return;
    }

    // When all four texts are empty nothing is shown, but levels 1 to 4 are still logged below.
    if (!text1.empty() || !text2.empty() || !text3.empty() || !text4.empty())
        show_drawn_alert(state, record, level);

    // After the drawn alert closes, levels 1 to 4 are logged again in framed form; level 4 then
    // exits with status 1 or 2.
    if (level >= 1 && level <= 4) {
        UTL_log_printf(UTL_log_error, "SYS", "%s", dashed_line);
        for (const std::string* text : {&text1, &text2, &text3, &text4})
            UTL_log_printf(UTL_log_error, "SYS", "| %s", text->c_str());
        UTL_log_printf(UTL_log_error, "SYS", "| %s", location.c_str());
        UTL_log_printf(UTL_log_error, "SYS", "%s", dashed_line);
        UTL_log_flush();
        if (level == 4)
            app_fatal_exit(0);
    }
    // Reaching this line means no alert was active before, so clearing the flag is the same as
    // restoring it.
    state.in_alert = 0;
}

void app_fatal_exit(int abort_flag)
{
    if (abort_flag == 1)
        std::abort();
    // A script line that did not parse ends the run with its own status.
    const int status = CLI_run_exit_status() == 2 ? 2 : 1;
    // The standard streams are flushed after shutdown so that its last output is written before
    // exit.
    app_shutdown(0);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

void app_create_dialogs()
{
    app_alert_state& state = app_alert_shell_state();
    // Never destroyed: an alert may come at any moment until the process ends.
    if (!state.alert_box)
        state.alert_box = new UTL_alert_wc(&state.dismissed);
    if (!state.language_picker)
        state.language_picker = new UTL_language_wc(&state.dismissed);
}

void app_pick_language()
{
    app_alert_state& state = app_alert_shell_state();
    if (!state.language_picker || without_user(10))
        return; // nobody to choose: the stored or default language stays
    app_ui_state& ui = app_shell_ui();
    int saved_state = ui.app_state;
    app_set_state(ui, app_state_alert, 0);
    state.dismissed = 0;
    gui_widget_controller* saved_root = gui_get_root_controller();
    gui_set_root_controller(state.language_picker, gui_root_mode_main_window);
    // A quit request ends the wait; the language then stays as it was.
    while (!state.dismissed && !app_quit_requested())
        app_modal_loop_frame(1);
    // Unlike the alert box, the picker always restores the state and root, because it never ends
    // the process.
    app_set_state(ui, saved_state, 0);
    state.dismissed = 0;
    if (saved_root)
        gui_set_root_controller(saved_root, gui_root_mode_desktop);
}

void app_modal_turn() { win32_run_one_turn(runloop_idle, runloop_frame); }

// Shows the cursor as many times as it takes to become visible, then hides it the same number of
// times, which leaves the show count as it was. modal_frame and suspended GUI updates bracket the
// drawing. Mode 1 runs a main-loop turn where other modes only swap the frame.
void app_modal_loop_frame(int mode)
{
    app_ui_state& ui = app_shell_ui();

    int shown = 0;
    while (!win32_cursor_visible()) {
        win32_show_cursor();
        ++shown;
    }
    wmgr_present_other_windows();
    ui.modal_frame = true;
    gui_suspend_updates();

    wmgr_ui_rect bounds = app_main_window_bounds();
    skyloom_window* main_window = wmgr_main_window();
    skyloom_window::begin_frame(main_window);
    gui_layout_frame(bounds);
    app_draw_widget_tree(bounds, bounds);
    gui_frame_update();
    skyloom_window::end_frame(main_window);

    if (mode == 1)
        app_modal_turn();
    else
        OGL_swap_frame();

    gui_resume_updates();
    ui.modal_frame = false;
    for (int i = 0; i < shown; ++i)
        win32_hide_cursor();
}

// Without a saved root, the running and alert states keep the current root; any other state has
// its root cleared.
void app_end_modal(int saved_state, gui_widget_controller* saved_root)
{
    app_set_state(app_shell_ui(), saved_state, 0);
    app_alert_shell_state().dismissed = 0;
    if (saved_root)
        gui_set_root_controller(saved_root, gui_root_mode_desktop);
    else if (saved_state != app_state_running && saved_state != app_state_alert)
        gui_set_root_controller(nullptr, gui_root_mode_desktop); // the state's own root: none (the dialog must not stay)
}

