/*
 * Builds the installer's two blocking questions with the UI builder and turns the button pressed
 * into an answer. Each dialog's run_command records the command in a public field and calls
 * set_done. The wrappers ins_show_abort_dialog and ins_ask_about_modified_file read that field
 * once run_modal returns, then free the dialog. The file-modified dialog's checkbox writes the
 * shared file_modified_all_in_folder flag, which run_command reads to widen a replace or keep
 * answer to the whole folder.
 */
#include "app/Installer-f/ins_common/ins_sync_dialogs.h"

#include "core/GUI/v11_ui_builder.h"
#include "core/debug/UTL_log.h"
#include "core/installer/ins_file_compare.h"
#include "core/utils/UTL_translation.h"

#include <memory>

// Starts unticked, and nothing in this file resets it, so a tick carries over to every later
// file-modified dialog in the process.
bool file_modified_all_in_folder = false;

namespace {

// Text style numbers passed to add_static_text: one for body text, one for the file path.
constexpr int style_body = 10;
constexpr int style_path = 3;
// Width of the file dialog's window in percent; the abort dialog passes 70 instead.
constexpr int file_dialog_width_percent = 90;

// One row of the abort dialog: the button (weight 1) beside the text that
// explains it (weight 2).
template <class AddButton>
void button_row(v11_ui_builder& builder, AddButton add_button, const std::string& text)
{
    // Each weight is set before its frame is made, so the button frame gets weight 1 and the text
    // frame weight 2, giving one third and two thirds of the row.
    builder.begin_equal_row(3, "Btn container");
    builder.set_padding(0, 0, 0, 0, 8);
    builder.set_default_weight(1.0f);
    builder.begin_fill_row(3, 2, "Btn frame");
    add_button();
    builder.end_container();
    builder.set_default_weight(2.0f);
    builder.begin_fill_row(3, 2, "Msg frame");
    builder.add_static_text(text, style_body);
    builder.end_container();
    builder.end_container();
}

} // namespace

abort_dialog::abort_dialog(const std::string& title, const std::string& message, const std::string& stop_label,
                           const std::string& stop_text, const std::string& continue_label,
                           const std::string& continue_text)
    : gui_synchronous_widget_controller("Abort dialog")
{
    v11_ui_builder builder(this);
    // The abort dialog puts no buttons in the window bar (empty labels, id -1); its two buttons
    // are built in the rows below instead.
    builder.begin_centered_window(title, std::string(), -1, std::string(), -1, std::string(), -1, 70);
    builder.begin_packer("Cancel installation inner container");
    // The button column is packed to the bottom before the message fills the rest, with continue
    // above stop.
    builder.pack_bottom();
    builder.begin_column(3, 3, "Buttons");
    builder.set_padding(0, 0, 0, 0, 8);
    button_row(builder, [&] { builder.add_minor_button(continue_label, command_continue, 200, 10); }, continue_text);
    button_row(builder, [&] { builder.add_tertiary_button(stop_label, command_stop, 200, 12); }, stop_text);
    builder.end_container();
    builder.pack_fill();
    builder.add_static_text(message, style_body);
    builder.end_container();
    builder.end_centered_window();
    builder.finish();
}

void abort_dialog::run_command(int id)
{
    // Any id other than command_stop, including ids not defined here, counts as continue.
    abort = id == command_stop;
    set_done();
}

file_modified_dialog::file_modified_dialog(const std::string& file_path, bool deleting)
    : gui_synchronous_widget_controller("File modified dialog")
{
    // The three texts are chosen by `deleting`; the path itself is shown untranslated between
    // them.
    const std::string first_line = translate_text(deleting ? "The installer is about to delete the file:"
                                                           : "The installer is about to install the file:");
    const std::string second_line =
            translate_text(deleting ? "because we no longer use this file, but it appears you have modified it."
                                    : "but it appears you have modified this file.");
    const std::string replace_label = translate_text(deleting ? "Delete the Old File" : "Overwrite the Old File");

    v11_ui_builder builder(this);
    // Three buttons stand in one bar: in several languages their labels need
    // more than 70 percent of the window's first width, and the cancel
    // button would lie over the two on the right.
    builder.begin_centered_window(translate_text("FILE CHANGES DETECTED"), replace_label, command_replace,
                                  translate_text("Keep the Old File"), command_keep,
                                  translate_text("Cancel the Installation"), command_cancel, file_dialog_width_percent);
    builder.begin_packer("File modified dialog inner container");
    builder.pack_bottom();
    // Bound to the shared flag, so each dialog opens with the box as the previous one left it.
    builder.add_checkbox(translate_text("Do this for all files in this directory"),
                         bind_bool(&file_modified_all_in_folder), std::string(), 0, -1);
    builder.pack_fill();
    builder.begin_column(3, 3, "Text content");
    builder.set_padding(0, 8, 0, 0, 8);
    builder.add_static_text(first_line, style_body);
    builder.add_static_text(file_path, style_path);
    builder.add_static_text(second_line, style_body);
    builder.add_static_text(translate_text("What would you like to do?"), style_body);
    builder.end_container();
    builder.end_container();
    builder.end_centered_window();
    builder.finish();
}

void file_modified_dialog::run_command(int id)
{
    choice = id;
    set_done();
    // With the box ticked, pressing keep gives ins_modified_keep_folder instead of 1. With the box
    // clear, or on cancel, the raw command id stays the choice.
    if (file_modified_all_in_folder && id != command_cancel) {
        if (id == command_replace)
            choice = ins_modified_overwrite_folder;
        else if (id == command_keep)
            choice = ins_modified_keep_folder;
    }
}

bool ins_show_abort_dialog(const std::string& title, const std::string& message, const std::string& stop_label,
                           const std::string& stop_text, const std::string& continue_label,
                           const std::string& continue_text)
{
    UTL_log_printf(UTL_log_info, "DLG", "Displaying alert:");
    UTL_log_printf(UTL_log_info, "DLG", "\t%s", title.c_str());
    UTL_log_printf(UTL_log_info, "DLG", "\t%s", message.c_str());
    auto dialog = std::make_unique<abort_dialog>(title, message, stop_label, stop_text, continue_label, continue_text);
    dialog->run_modal();
    // Read before the unique_ptr frees the dialog on return.
    const bool abort = dialog->abort;
    UTL_log_printf(UTL_log_info, "DLG", "\tUser decided to %s.", abort ? "abort" : "continue");
    return abort;
}

int ins_ask_about_modified_file(const std::string& full_path, bool deleting)
{
    auto dialog = std::make_unique<file_modified_dialog>(full_path, deleting);
    dialog->run_modal();
    // Stays no_choice (5) unless run_command ran.
    return dialog->choice;
}

// Registers ins_ask_about_modified_file as the handler behind the engine's
// ins_modified_file_question hook.
void ins_install_modified_file_question() { ins_modified_file_question.install(&ins_ask_about_modified_file); }
