#pragma once
// Alerts and modal loops of the shell: the handler behind UTL_alert, the alert
// box's behaviour, one modal frame, the modal language picker, the end of a
// modal loop and the fatal exit.
// UTL_alert (and so the handler) may be called from any thread; everything
// else here runs on the main thread.
#include "core/ui/shell/app_services.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the alert box shows; absent fields show nothing.
struct UTL_alert_record {
    std::optional<std::string> title;    // text 1
    std::optional<std::string> text2;
    std::optional<std::string> text3;
    std::optional<std::string> text4;    // text 4 when it is plain text
    std::optional<std::string> link;     // text 4 when it begins with "http://" or "https://"
    std::optional<std::string> button;   // text 4 when it is "[ caption ]"
    std::optional<std::string> location; // "(file:line)", level 5 only
};

// "(" + leaf name of the source file + ":" + line + ")".
std::string UTL_alert_location(const char* source_file, int line);
UTL_alert_record UTL_alert_make_record(const std::string& text1, const std::string& text2, const std::string& text3,
                                       const std::string& text4, int level, const char* source_file, int line);

// The behaviour of the alert box (the widget toolkit draws it): its texts by
// id, the link value, the commands and the keys.
class UTL_alert_box_model {
public:
    // The dialog sets *dismissed to 1 when the user closes it.
    explicit UTL_alert_box_model(unsigned char* dismissed);

    // Keeps the record; the button caption is the text between "[ " and
    // " ]", at most 199 bytes.
    void set_record(UTL_alert_record record);
    // Id 0 the button caption, 2 the title, 3 text 2, 4 text 3, 5 the plain
    // text 4, 6 the location; an absent text or another id leaves `text` as it was.
    void get_text(int id, std::string& text) const;
    // 1.0 when the record has a link, else 0.0.
    float link_value() const;
    // Command 1 opens the link (when there is one); every command resets the
    // buttons and dismisses the box.
    void handle_command(int command);
    // Return (13), Escape (27) and keypad Enter (187) pressed (flag 8) close
    // the box without opening the link; true when the key was taken.
    bool handle_key(int key_code, int flags);

    const UTL_alert_record& record() const { return m_record; }
    const std::string& caption() const { return m_caption; }

    // The toolkit's reset of the box's buttons (default caption).
    std::function<void()> reset_buttons;
    // Opens a link in the default program; win32_shell_open_ansi unless replaced.
    std::function<void(const std::string&)> open_link;

private:
    unsigned char* m_dismissed;
    UTL_alert_record m_record;
    std::string m_caption;
};

// The language picker's behaviour: any command dismisses it; its radio value
// is the user's language (lang_selected_index), written back limited to 0..10.
class UTL_language_picker_model {
public:
    explicit UTL_language_picker_model(unsigned char* dismissed);
    void handle_command(int command);
    int radio_value() const;
    void set_radio_value(int value);
    void get_text(int id, std::string& text) const;

private:
    unsigned char* m_dismissed;
};

// Services of subsystems not built yet that alerts and modal loops use. Each
// does nothing while it is not installed (a result is null), which leaves its
// step out.
struct app_alert_hooks {
    // The dialogs, made over the models above by the toolkit's dialog
    // classes (the shell makes them the root of the widget tree itself).
    UTL_hook<gui_widget_controller*(UTL_alert_box_model* model)> create_alert_box{"app_alert_hooks::create_alert_box",
                                                                                 UTL_hook_default::nothing};
    UTL_hook<gui_widget_controller*(UTL_language_picker_model* model)> create_language_picker{
        "app_alert_hooks::create_language_picker", UTL_hook_default::nothing};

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

// Creates the alert box and the language picker (once).
void app_create_dialogs();
// The modal language picker; the choice is left in the selected language.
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
    std::unique_ptr<UTL_alert_box_model> alert_model;
    std::unique_ptr<UTL_language_picker_model> language_model;
    gui_widget_controller* alert_box = nullptr;
    gui_widget_controller* language_picker = nullptr;
};
app_alert_state& app_alert_shell_state();

// The automated form of an alert: these lines, each written to the log
// (level 3, "SYS") and to standard output behind "E/SYS: ".
std::vector<std::string> app_alert_automated_lines(const std::string& text1, const std::string& text2,
                                                   const std::string& text3, const std::string& text4,
                                                   const char* source_file, int line);
