#pragma once
// The in-program alert box and the language picker: two controllers that the
// shell makes once at start-up and runs in its own modal loops as the root
// controller. Both are centred dialog panels 70 % wide and end their loop by
// setting one shared "done" byte that the shell polls.
//
// The alert shows up to four lines and a location (text ids 2 to 6), a
// "Learn More" button while the record has a link (control 1) and a dismiss
// button whose caption is text id 0: the translated "Understood", or the
// record's bracketed label. Dismissing resets the caption.
// Main thread only.
#include "core/GUI/gui_widget_controller.h"

#include <optional>
#include <string>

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

// The caption of a bracketed label: the text between "[ " and " ]", cut to
// at most `capacity` bytes of whole UTF-8 characters.
std::string UTL_alert_caption(const std::string& bracketed, std::size_t capacity);

class UTL_alert_wc : public gui_layout_widget_controller {
public:
    // *done becomes 1 when the user dismisses the alert.
    explicit UTL_alert_wc(unsigned char* done);

    // Takes the record's texts; a bracketed label becomes the caption.
    void set_texts(const UTL_alert_record& record);
    // Clears the texts; the caption becomes the translated "Understood".
    void reset_buttons();

    // Return (13), Escape (27) and keypad Enter (187) pressed dismiss
    // without opening the link; key-ups and other keys are not taken.
    bool handle_key(int character, int key_code, int key_flags) override;
    // Id 0 the caption, 2 to 6 the title, texts 2 to 4 and the location
    // (empty when absent); any other id empty.
    void get_text(int id, std::string& out) override;
    // 1 when the record has a link (the "Learn More" squisher opens).
    float get_value(int id) override;
    // Command 1 with a link opens it (http/https only; a link holding a
    // control character is refused and logged); every command then resets
    // the box and dismisses it.
    void run_command(int id) override;

    const UTL_alert_record& record() const { return m_record; }
    const std::string& caption() const { return m_caption; }

private:
    unsigned char* m_done;
    UTL_alert_record m_record;
    std::string m_caption;
};

// The first start's language choice: one radio button per available
// language in two columns; a radio writes the stored language (limited to
// 0..10) at once; only "Set Language" ends the picker.
class UTL_language_wc : public gui_layout_widget_controller {
public:
    // *done is cleared here and set when "Set Language" is pressed.
    explicit UTL_language_wc(unsigned char* done);

    bool is_choice_enabled(int id, int value) override { return true; }
    void select(int id, int value) override;
    int selected_value(int id) override;
    void run_command(int id) override;

private:
    unsigned char* m_done;
};
