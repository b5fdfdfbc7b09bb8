/*
 * Builds the alert box and the language picker with the layout builder and answers their widgets'
 * text, value and command queries by id. The alert keeps its record and caption until a command
 * runs. run_command may open the link, then resets both and sets the shared done byte, so the
 * shell sees done only after the texts are cleared. The picker writes the stored language on each
 * radio choice and sets the done byte only from its command.
 */
#include "core/GUI/UTL_alert_wc.h"

#include "core/GUI/gui_row_col.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/debug/UTL_log.h"
#include "core/platform/win32_platform_services.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t caption_capacity = 199; // bytes of the 200-byte caption buffer before its zero
constexpr int style_body = 3;
constexpr int style_radio = 0;

bool is_web_address(const std::string& link)
{
    return link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0;
}

bool has_control_character(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x00 to 0x1F and DEL count; bytes 0x80 and above, as in UTF-8 text, do not.
        return byte < 0x20 || byte == 0x7f;
    });
}

} // namespace

std::string UTL_alert_caption(const std::string& bracketed, std::size_t capacity)
{
    // Fewer than four bytes cannot hold both brackets and their spaces, so the caption is empty;
    // the two leading and two trailing bytes are dropped whatever they are.
    if (bracketed.size() < 4)
        return {};
    std::string inner = bracketed.substr(2, bracketed.size() - 4);
    if (inner.size() <= capacity)
        return inner;
    // Example: with capacity 4, inner "abcé" is 5 bytes, and inner[4] is the second byte of é, so
    // cut steps back to 3 and the caption is "abc".
    std::size_t cut = capacity;
    // Never end inside a character: step back over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(inner[cut]) & 0xC0) == 0x80)
        --cut;
    inner.resize(cut);
    return inner;
}

UTL_alert_wc::UTL_alert_wc(unsigned char* done) : gui_layout_widget_controller("Alert WC"), m_done(done)
{
    reset_buttons();
    v11_ui_builder b(this);
    b.begin_centered_window(translate_text("BE ADVISED"), std::string(), 0, translate_text("Learn More"), 1,
                            std::string(), -1, 70);
    b.begin_vertical_scroll_area();
    b.begin_column(gui_row_col::align_fill, 3, std::string());
    b.set_padding(0, 0, 0, 0, 8);
    // Text ids 2 to 6 each become one body-style text, stacked in id order in the scrolled column.
    for (int id = 2; id <= 6; ++id)
        b.add_text(id, style_body);
    b.end_container();
    b.end_container();
    b.end_centered_window();
    b.finish();
}

void UTL_alert_wc::set_texts(const UTL_alert_record& record)
{
    m_record = record;
    // The bracketed label is kept only as the caption, not as a record field; a record without one
    // leaves the previous caption in place.
    m_record.button.reset();
    if (record.button)
        m_caption = UTL_alert_caption(*record.button, caption_capacity);
}

void UTL_alert_wc::reset_buttons()
{
    m_record = UTL_alert_record();
    m_caption = UTL_alert_caption("[ " + translate_text("Understood") + " ]", caption_capacity);
}

bool UTL_alert_wc::handle_key(int, int key_code, int key_flags)
{
    if (!(key_flags & gui_key_down) || (key_code != 13 && key_code != 27 && key_code != 187))
        return false;
    run_command(0);
    return true;
}

void UTL_alert_wc::get_text(int id, std::string& out)
{
    out.clear();
    // Points at the optional to read, so every text id shares the one absence check below; id 1
    // falls to the default and stays empty.
    const std::optional<std::string>* field = nullptr;
    switch (id) {
    case 0: out = m_caption; return;
    case 2: field = &m_record.title; break;
    case 3: field = &m_record.text2; break;
    case 4: field = &m_record.text3; break;
    case 5: field = &m_record.text4; break;
    case 6: field = &m_record.location; break;
    default: return;
    }
    if (*field)
        out = **field;
}

float UTL_alert_wc::get_value(int) { return m_record.link ? 1.0f : 0.0f; }

void UTL_alert_wc::run_command(int id)
{
    if (id == 1 && m_record.link) {
        const std::string& link = *m_record.link;
        // A control character could smuggle a second line into the opener's
        // view of the address; such a link is not opened at all.
        if (!is_web_address(link) || has_control_character(link))
            UTL_log_printf(UTL_log_warning, "SYS", "Alert link not opened: it is not a plain web address");
        else if (!win32_shell_open_ansi(link.c_str()))
            UTL_log_printf(UTL_log_warning, "SYS", "Alert link could not be opened: %s", link.c_str());
    }
    // The reset comes before the done byte, so the shell finds the box already back to its
    // defaults when it sees done.
    reset_buttons();
    if (m_done)
        *m_done = 1;
}

UTL_language_wc::UTL_language_wc(unsigned char* done) : gui_layout_widget_controller("Language WC"), m_done(done)
{
    if (m_done)
        *m_done = 0;
    std::vector<int> languages;
    lang_available_list(languages);
    // Rows per column are rounded up: 5 languages give 3 rows, so column 0 holds list positions 0
    // to 2 and column 1 holds 3 and 4.
    const std::size_t rows = (languages.size() + 1) / 2;

    v11_ui_builder b(this);
    b.begin_centered_window("SELECT LANGUAGE", "Set Language", 1, std::string(), -1, std::string(), -1, 70);
    b.begin_equal_row(3, "Language radio button columns");
    for (std::size_t column = 0; column < 2; ++column) {
        b.set_default_weight(50.0f);
        b.begin_column(gui_row_col::align_fill, gui_row_col::align_top, "Languages radio column");
        b.set_padding(0, 0, 0, 0, 4);
        for (std::size_t i = column * rows; i < (column + 1) * rows && i < languages.size(); ++i)
            b.add_radio_button(lang_menu_text(languages[i]), 0, languages[i], style_radio, "focus_res_radio.png");
        b.end_container();
    }
    b.end_container();
    b.end_centered_window();
    b.finish();
}

void UTL_language_wc::select(int, int value) { lang_selected_index = std::clamp(value, 0, 10); }

int UTL_language_wc::selected_value(int) { return lang_selected_index; }

void UTL_language_wc::run_command(int)
{
    if (m_done)
        *m_done = 1;
}
