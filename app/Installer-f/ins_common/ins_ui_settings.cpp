/*
 * Runs the installer settings popup, building it through v11_ui_builder. The system dropdown
 * writes ins_target_os. The language radios write lang_selected_index, shifted by a value offset.
 * A switcher shows the restart note while the chosen language differs from the current one. The
 * proxy box reads and writes the HTTP layer's proxy. The diagnostics button asks for confirmation
 * first, and the answer comes back as a postcard message to receive, which opens the diagnostics
 * window with the runner given at construction.
 */
#include "app/Installer-f/ins_common/ins_ui_settings.h"

#include "app/Installer-f/ins_common/ui_window_network_diag.h"
#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/installer/UTL_http.h"
#include "core/installer/ins_globals.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int key_escape = 27;
constexpr int style_note = 10;
constexpr int style_radio = 0;
// One past the three items, so no entry shows as selected.
constexpr int no_item = 3;
// Radio values are the language index plus this offset, so index 0 is value 2. select and
// selected_value both apply it.
constexpr int language_value_offset = 2;
// Sent by the question's Start button. Cancel sends 0, which receive ignores.
constexpr std::int64_t message_start = 1;

// Dropdown items and the systems they stand for (0 all, 1 macOS, 2 Windows, 3 Linux).
constexpr int item_systems[] = {2, 1, 3};
constexpr const char* item_names[] = {"Windows", "macOS", "Linux"};

} // namespace

ins_ui_settings::ins_ui_settings(network_diag_runner runner)
    : popup_widget_controller(translate_text("INSTALLER SETTINGS"), translate_text("Done"), std::string(), nullptr, 0, 0,
                              0, 0),
      m_runner(std::move(runner))
{
    build_layout(false);
}

bool ins_ui_settings::handle_key(int character, int key_code, int key_flags)
{
    if ((key_flags & gui_key_down) && key_code == key_escape) {
        close();
        return true;
    }
    return popup_widget_controller::handle_key(character, key_code, key_flags);
}

int ins_ui_settings::dropdown_item_count(int) { return 3; }

std::string ins_ui_settings::dropdown_item_text(int, int value)
{
    // Values outside 0..2 give empty text.
    return value >= 0 && value < 3 ? translate_text(item_names[value]) : std::string();
}

void ins_ui_settings::dropdown_select(int, int value)
{
    if (value >= 0 && value < 3)
        ins_target_os = item_systems[value];
}

int ins_ui_settings::dropdown_selected_value(int)
{
    // When ins_target_os is 0 (all systems), no item matches and the dropdown shows none.
    for (int item = 0; item < 3; ++item)
        if (ins_target_os == item_systems[item])
            return item;
    return no_item;
}

void ins_ui_settings::build_main_content_area(v11_ui_builder& b)
{
    b.begin_column(gui_row_col::align_fill, 3, "Installer settings popup inner container");
    b.set_padding(0, 0, 0, 0, 8);
    b.add_labelled_dropdown(translate_text("Operating system to download Skyloom for"), ins_settings_os_dropdown, 60,
                            std::string());
    b.add_static_text(translate_text("This can be useful if you want to install Skyloom on this computer and copy the "
                                     "entire Skyloom folder to another computer (maybe one without a disc drive or "
                                     "internet access)."),
                      style_note);
    b.add_spacer();

    std::vector<int> languages;
    lang_available_list(languages);
    // Rounds up, so the third column is never the longest. With 8 languages, 3 per column gives
    // 0-2, 3-5 and 6-7. With 4 languages, 2 per column leaves the third column empty.
    const std::size_t per_column = (languages.size() + 2) / 3;
    b.begin_equal_row(3, "Languages hdiv");
    b.set_padding(0, 0, 0, 0, 8);
    for (std::size_t column = 0; column < 3; ++column) {
        b.set_default_weight(33.0f);
        b.begin_column(gui_row_col::align_fill, gui_row_col::align_top, "Languages radio column");
        b.set_padding(0, 0, 0, 0, 4);
        // The bound checks the column end and the list end together, so a short last column stops
        // early.
        for (std::size_t i = column * per_column; i < (column + 1) * per_column && i < languages.size(); ++i)
            b.add_radio_button(lang_menu_text(languages[i]), ins_settings_languages,
                               languages[i] + language_value_offset, style_radio, "focus_res_radio.png");
        b.end_container();
    }
    b.end_container();

    // This switcher's id and its only child's id are the same, so get_value's 3 shows the note and
    // -1 shows nothing.
    b.begin_switcher(ins_settings_restart_note);
    b.add_static_text(translate_text("Restart the installer to apply changes."), style_note);
    b.set_id(ins_settings_restart_note);
    b.end_container();
    b.add_spacer();
    b.add_editable_text(translate_text("Network proxy host"), std::string(), ins_settings_proxy_box, 40, 0, true);
    b.begin_row(gui_row_col::align_left, gui_row_col::align_top, std::string());
    b.set_padding(0, 0, 0, 0, 8);
    b.add_tertiary_button(translate_text("Network diagnostics"), ins_settings_diagnostics, 15, 12);
    b.end_container();
    b.add_vertical_spacer(8);
    b.end_container();
}

void ins_ui_settings::get_text(int id, std::string& out)
{
    if (id == ins_settings_proxy_box)
        out = UTL_http_get_proxy();
    else
        popup_widget_controller::get_text(id, out);
}

bool ins_ui_settings::set_text(int, const std::string& text)
{
    // The id is ignored. is_editable admits only the proxy box, so only its text arrives here.
    UTL_http_set_proxy(text);
    return true;
}

// The id is ignored. Only the restart-note switcher asks for a value in this popup.
float ins_ui_settings::get_value(int) { return lang_current_index() == lang_selected_index ? -1.0f : 3.0f; }

void ins_ui_settings::select(int id, int value)
{
    if (id == ins_settings_languages)
        lang_selected_index = std::clamp(value - language_value_offset, 0, lang_count - 1);
}

int ins_ui_settings::selected_value(int id)
{
    return id == ins_settings_languages ? lang_selected_index + language_value_offset : -1;
}

void ins_ui_settings::run_command(int id)
{
    if (id != ins_settings_diagnostics) {
        popup_widget_controller::run_command(id);
        return;
    }
    // The two postcards carry 0 for Cancel and message_start for Start. The last two numbers are
    // the question popup's size.
    show_confirmation_popup(
        translate_text("COLLECT DIAGNOSTIC DATA?"),
        translate_text("Do you want to collect network diagnostic data? This will connect to Skyloom servers and record "
                       "information about any errors encountered. This process may take a few minutes depending on "
                       "your network.\nThe results will be stored in \"Skyloom Network Diagnostics.txt\" file on your "
                       "desktop."),
        translate_text("Cancel"), translate_text("Start"), UTL_postcard(this, 0), UTL_postcard(this, message_start), 450,
        300);
}

void ins_ui_settings::receive(std::int64_t message, std::int64_t)
{
    if (message != message_start)
        return;
    // The UI text scale is 1.0 in this program: the window keeps its size.
    const float scale = std::max(1.0f, 0.7f * 1.0f);
    // Created with the runner that was passed to this popup's constructor.
    auto* window = new ui_window_network_diag(m_runner);
    window->show(static_cast<int>(500 * scale), static_cast<int>(240 * scale), 2);
}
