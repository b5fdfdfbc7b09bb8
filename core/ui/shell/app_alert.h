#pragma once
// Alerts and modal loops of the shell: the handler behind UTL_alert, the alert
// box's behaviour, one modal frame, the modal language picker, the end of a
// modal loop and the fatal exit.
// UTL_alert (and so the handler) may be called from any thread; everything
// else here runs on the main thread.
#include "core/GUI/UTL_alert_wc.h"
#include "core/ui/shell/app_services.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// "(" + leaf name of the source file + ":" + line + ")".
std::string UTL_alert_location(const char* source_file, int line);
UTL_alert_record UTL_alert_make_record(const std::string& text1, const std::string& text2, const std::string& text3,
                                       const std::string& text4, int level, const char* source_file, int line);

// Services of the layers above the shell that alerts and modal loops use
// (the application installs them at start). Each does nothing while it is not
// installed (a result is null), which leaves its step out.
struct app_alert_hooks {
    // Installer application: the loading screen.
    UTL_hook<gui_widget_controller*(int full_layout)> create_loading_screen{"app_alert_hooks::create_loading_screen",
                                                                            UTL_hook_default::nothing};
    UTL_hook<void(gui_widget_controller* screen, const std::string& text, float fraction)>
        loading_screen_set_progress{"app_alert_hooks::loading_screen_set_progress", UTL_hook_default::nothing};
};
app_alert_hooks& app_alert_service_hooks();

// The shell's alert handler; UTL_alert calls it once installed.
void app_handle_alert(const std::string& text1, const std::string& text2, const std::string& text3,
                      const std::string& text4, int level, const char* source_file, int line);

// Flag 1 aborts; any other value shuts down without saving and ends the
// process with status 1, or 2 when a script line did not parse (a fatal end
// is never reported as success).
[[noreturn]] void app_fatal_exit(int abort_flag);

// Creates the alert box and the language picker (once; they live until the
// process ends).
void app_create_dialogs();
// The modal language picker; the choice is left in the selected language.
// A run without a user never waits for it: the language stays as it is.
void app_pick_language();
// One frame of a modal loop; mode 1 also runs one main-loop turn.
void app_modal_loop_frame(int mode);
// One main-loop turn without waiting.
void app_modal_turn();
// Restores the app state and, when given, the root controller.
void app_end_modal(int saved_state, gui_widget_controller* saved_root);

// The shell's alert state (main thread).
struct app_alert_state {
    unsigned char dismissed = 0;
    int in_alert = 0;
    UTL_alert_wc* alert_box = nullptr;
    UTL_language_wc* language_picker = nullptr;
};
app_alert_state& app_alert_shell_state();

// The automated form of an alert: these lines, each written to the log
// (level 3, "SYS") and to standard output behind "E/SYS: ".
std::vector<std::string> app_alert_automated_lines(const std::string& text1, const std::string& text2,
                                                   const std::string& text3, const std::string& text4,
                                                   const char* source_file, int line);
