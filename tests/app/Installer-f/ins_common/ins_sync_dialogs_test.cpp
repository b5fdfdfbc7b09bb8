// The abort and file-modified dialogs run modally over the main window and
// answered through the toolkit's mouse entry points, as a user answers them.
#include "app/Installer-f/ins_common/ins_sync_dialogs.h"

#include "core/installer/ins_file_compare.h"

#include "modal_dialog_support.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using modal_test::answer_next_dialog;
using modal_test::root_button;

// Fixture that clears file_modified_all_in_folder on both sides of each test, so a tick left by
// one test never turns another test's Keep or Overwrite into a folder choice.
class SynchronousDialogs : public modal_test::dialog_test {
protected:
    void SetUp() override
    {
        dialog_test::SetUp();
        // After the base set-up, so every test's first dialog opens with the folder box clear.
        file_modified_all_in_folder = false;
    }
    void TearDown() override
    {
        // Cleared before the base tear-down, so suites that run later also see the flag off.
        file_modified_all_in_folder = false;
        dialog_test::TearDown();
    }
};

// Each case presses one button of the next modal dialog and checks the returned bool and the four
// DLG lines: the header, the title, the message, then the decision.
TEST_F(SynchronousDialogs, AbortDialogAnswersStopOrContinueAndLogsTheQuestionAndTheAnswer)
{
    struct {
        const char* pressed;
        bool abort;
        const char* decision;
    } const cases[] = {{"Stop now", true, "\tUser decided to abort."},
                       {"Keep going", false, "\tUser decided to continue."}};
    for (const auto& c : cases) {
        log_capture captured;
        // Queued before the call, because ins_show_abort_dialog runs modally and returns only once
        // a button has been pressed.
        answer_next_dialog({c.pressed});
        const bool abort = ins_show_abort_dialog("CANCEL?", "Something failed.", "Stop now",
                                                 "Stops the installation.", "Keep going", "Carries on.");
        EXPECT_EQ(abort, c.abort) << c.pressed;
        EXPECT_EQ(captured.lines_with_tag("DLG"),
                  (std::vector<std::string>{"I/DLG: Displaying alert:", "I/DLG: \tCANCEL?",
                                            "I/DLG: \tSomething failed.",
                                            std::string("I/DLG: ") + c.decision}))
                << captured.text();
        // The modal run takes over the root controller; the fixture's desktop must be the root
        // again once the dialog returns.
        EXPECT_EQ(gui_get_root_controller(), &desktop) << "the root before the dialog is back";
    }
}

// The dialog is only built, never run; its widget tree is walked to list every visible text in
// tree order.
TEST_F(SynchronousDialogs, FileDialogVariantsDifferOnlyInTheirTwoLinesAndTheFirstButton)
{
    struct {
        bool deleting;
        const char* first_line;
        const char* second_line;
        const char* replace;
    } const variants[] = {
        {false, "The installer is about to install the file:", "but it appears you have modified this file.",
         "Overwrite the Old File"},
        {true, "The installer is about to delete the file:",
         "because we no longer use this file, but it appears you have modified it.", "Delete the Old File"},
    };
    for (const auto& v : variants) {
        file_modified_dialog dialog("/games/Skyloom 12/Resources/plane.acf", v.deleting);
        std::vector<std::string> texts;
        // Any widget that has children, and any button, has its subtree collected first; a button
        // then adds its own label in brackets after it. A childless non-button adds its text
        // unless that text is empty.
        std::function<void(gui_widget*)> collect = [&](gui_widget* widget) {
            if (!widget->children().empty() || dynamic_cast<gui_basic_button*>(widget)) {
                for (gui_widget* child : widget->children())
                    collect(child);
                if (auto* button = dynamic_cast<gui_basic_button*>(widget))
                    texts.push_back("[" + button->get_text() + "]");
                return;
            }
            const std::string text = widget->get_text();
            if (!text.empty())
                texts.push_back(text);
        };
        collect(dialog.root_widget());
        // Title, the four buttons, then the four lines; only the two lines and the third button
        // differ between the variants.
        const std::vector<std::string> expected = {"FILE CHANGES DETECTED",
                                                   "[Cancel the Installation]",
                                                   "[Keep the Old File]",
                                                   std::string("[") + v.replace + "]",
                                                   "[Do this for all files in this directory]",
                                                   v.first_line,
                                                   "/games/Skyloom 12/Resources/plane.acf",
                                                   v.second_line,
                                                   "What would you like to do?"};
        EXPECT_EQ(texts, expected) << v.replace;
    }
}

// The steps share one installed question and run in order, so the box state carries over from one
// step to the next.
TEST_F(SynchronousDialogs, TheFolderBoxTurnsReplaceAndKeepIntoFolderChoicesAndStaysTicked)
{
    struct {
        std::vector<std::string> presses;
        bool ticked_before;
        int choice;
    } const steps[] = {
        {{"Overwrite the Old File"}, false, ins_modified_overwrite},
        {{"Keep the Old File"}, false, ins_modified_keep},
        {{"Do this for all files in this directory", "Overwrite the Old File"}, false, ins_modified_overwrite_folder},
        // The box stays as the last dialog left it.
        {{"Keep the Old File"}, true, ins_modified_keep_folder},
        {{"Cancel the Installation"}, true, ins_modified_cancel},
    };
    // Installed for this test only and removed at the end, so other tests do not see the handler.
    ins_install_modified_file_question();
    for (const auto& step : steps) {
        bool ticked = false;
        // The callback runs when the dialog appears, before any presses, so ticked records the box
        // state the dialog opened with.
        answer_next_dialog(step.presses, [&] {
            if (gui_basic_button* box = root_button("Do this for all files in this directory"))
                ticked = box->is_on();
        });
        // With the box ticked, Overwrite and Keep return their folder variants; step 4 gets
        // keep_folder without pressing the box, because step 3 left it ticked.
        EXPECT_EQ(ins_modified_file_question("/games/Skyloom 12/Resources/plane.acf", false), step.choice)
                << step.presses.back();
        EXPECT_EQ(ticked, step.ticked_before) << step.presses.back();
    }
    ins_modified_file_question.uninstall_for_test();
}

} // namespace
