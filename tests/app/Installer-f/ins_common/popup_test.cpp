// The installer's popups in the window manager (laid out, not drawn): their
// buttons and keys, the deferred close and the postcard after it, the
// widening and growing on activation; the settings popup's choices; the
// network-diagnostics window from the question to the result popup.
#include "app/Installer-f/ins_common/ins_ui_main.h"
#include "app/Installer-f/ins_common/ins_ui_settings.h"
#include "app/Installer-f/ins_common/popup_widget_controller.h"
#include "app/Installer-f/ins_common/ui_window_network_diag.h"

#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/installer/UTL_http.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/ins_globals.h"
#include "core/platform/platform_open.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/prefs_file.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_translation.h"

#include "app/Installer-f/ins_common/no_skin_images.h"
#include "core/GUI/gui_test_support.h"
#include "core/GUI/gui_text_fit.h"
#include "app/Installer-f/ins_common/diag_services.h"
#include "support/environment_value.h"
#include "support/log_capture.h"
#include "support/recording_opener.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The event kind that press passes to handle_key for a key going down; the first test passes 16
// instead to show that key-ups are never taken.
constexpr int key_down = 8;

// Tells whether a controller still exists.
class deletion_watch : public gui_controller_observer {
public:
    // Registers at construction, so only a deletion that happens after the watch is made sets the
    // flag.
    explicit deletion_watch(gui_widget_controller* watched) { watched->add_observer(this); }
    void controller_activated(gui_widget_controller*) override {}
    void controller_deactivated(gui_widget_controller*) override {}
    // The tests read this flag after run_frame to learn whether the deletion has happened yet or
    // waits for the frame end.
    void controller_deleted(gui_widget_controller*) override { deleted = true; }
    bool deleted = false;
};

// A popup with a plain content area, as the kinds build theirs.
class test_popup : public popup_widget_controller {
public:
    test_popup(const std::string& accept_label, const UTL_postcard& accept, const std::string& cancel_label,
               const UTL_postcard& cancel, bool accept_enabled = true)
        : popup_widget_controller("TEST POPUP", accept_label, accept, cancel_label, cancel),
          m_accept_enabled(accept_enabled)
    {
        // Called in this constructor and not the base's: only once this class is constructed do
        // virtual calls made from it reach this class's overrides.
        build_layout(false);
    }
    void build_main_content_area(v11_ui_builder& builder) override { builder.add_spacer(); }
    // The "accept disabled" row expects is_command_enabled to report false and Enter to be left
    // untaken.
    bool is_accept_enabled() override { return m_accept_enabled; }

private:
    bool m_accept_enabled;
};

// A popup whose content needs a given height.
class tall_popup : public popup_widget_controller {
public:
    // Given to the spacer, so the test can find the content area and measure its height.
    static constexpr int content_id = 7;
    explicit tall_popup(int content_height)
        : popup_widget_controller("TALL POPUP", "OK", UTL_postcard(), std::string(), UTL_postcard()),
          m_content_height(content_height)
    {
        build_layout(false);
    }
    void build_main_content_area(v11_ui_builder& builder) override
    {
        builder.add_vertical_spacer(m_content_height);
        // Applies to the spacer just added: the test finds a widget under content_id whose height
        // is exactly m_content_height.
        builder.set_id(content_id);
    }

private:
    int m_content_height;
};

class Popups : public gui_test::toolkit_test {
protected:
    // Makes the window manager the root in desktop mode, so each shown popup becomes a desktop
    // window that the manager lists.
    Popups() { gui_set_root_controller(&manager, gui_root_mode_desktop); }
    void TearDown() override
    {
        // The windows are copied first because removing them changes the list being walked.
        std::vector<gui_floating_window_controller*> left(manager.desktop()->windows().begin(),
                                                          manager.desktop()->windows().end());
        for (gui_floating_window_controller* window : left)
            manager.remove(window, true);
        // Clears a modal frame a test may have left set; the frame after it lets the deferred
        // closes and deletions finish before the toolkit is torn down.
        app_shell_ui().modal_frame = false;
        run_frame();
        gui_test::toolkit_test::TearDown();
    }
    // Every frame is 1200 by 800, the size of the screen member.
    void run_frame() { frame({0, 0, 1200, 800}); }
    // Heights are taken as top minus bottom, so top lies above bottom; a popup shown 200 high
    // gives top - bottom == 200.
    gui_rect bounds(gui_widget_controller* popup)
    {
        gui_rect r;
        manager.get_window_bounds(popup, r);
        return r;
    }
    // The popups shown now, front to back.
    std::vector<popup_widget_controller*> popups()
    {
        std::vector<popup_widget_controller*> out;
        // Windows that do not wrap a popup are skipped, so the settings popup and the ones above
        // it are all counted while other windows are not.
        for (gui_floating_window_controller* window : manager.desktop()->windows())
            if (auto* popup = dynamic_cast<popup_widget_controller*>(window->wrapped()))
                out.push_back(popup);
        return out;
    }
    static std::string text_of(gui_widget_controller* c, int id)
    {
        std::string out;
        // Returns an empty string when get_text leaves its output untouched.
        c->get_text(id, out);
        return out;
    }
    static bool press(gui_widget_controller* c, int key_code) { return c->handle_key(0, key_code, key_down); }

    gui_floating_window_mgr& manager = gui_window_mgr();
    // Lives for the whole test, so every sheet stays missing while popups are laid out.
    no_skin_images skin;
    gui_test::desktop screen{1200, 800};
    // The postcards push their names here, so each row can check which one ran and in what order.
    std::vector<std::string> heard;
};

TEST_F(Popups, ButtonsFollowTheLabelsAndPostcardsAndTheKeysOnlyRunShownEnabledButtons)
{
    // One row per kind of popup: what it is built with, which buttons should show, and whether
    // Enter and Escape should be taken.
    const struct {
        const char* name;
        std::string accept_label;
        bool accept_postcard;
        std::string cancel_label;
        bool accept_enabled;
        bool accept_shown, cancel_shown, button_row;
        bool enter_taken, escape_taken;
    } rows[] = {
        {"both", "OK", true, "Cancel", true, true, true, true, true, true},
        {"no cancel label", "OK", true, "", true, true, false, true, true, false},
        {"accept postcard only", "", true, "", true, true, false, true, true, false},
        {"accept label only", "OK", false, "", true, true, false, true, true, false},
        {"neither", "", false, "", true, false, false, false, false, false},
        {"cancel only", "", false, "Cancel", true, false, true, true, false, true},
        {"accept disabled", "OK", true, "Cancel", false, true, true, true, false, true},
    };
    for (const auto& r : rows) {
        heard.clear();
        // A row without an accept postcard gets an empty one; "accept label only" shows that the
        // label alone still brings the accept button.
        UTL_postcard accept = r.accept_postcard ? UTL_postcard([this] { heard.push_back("accept"); }) : UTL_postcard();
        UTL_postcard cancel([this] { heard.push_back("cancel"); });
        // Not deleted here: a closing key or remove_window ends it, as the later tests watch.
        auto* popup = new test_popup(r.accept_label, accept, r.cancel_label, cancel, r.accept_enabled);
        // 400 wide and 200 high, as the bounds checks in the later tests show.
        popup->show(400, 200, 2);
        run_frame();
        EXPECT_EQ(popup->find_widget(popup_accept_id) != nullptr, r.accept_shown) << r.name;
        EXPECT_EQ(popup->find_widget(popup_cancel_id) != nullptr, r.cancel_shown) << r.name;
        gui_widget* accept_button = popup->find_widget(popup_accept_id);
        gui_widget* cancel_button = popup->find_widget(popup_cancel_id);
        EXPECT_EQ(accept_button || cancel_button, r.button_row) << r.name;
        EXPECT_EQ(text_of(popup, popup_title_id), "TEST POPUP");
        EXPECT_EQ(text_of(popup, popup_accept_id), r.accept_label);
        EXPECT_EQ(popup->is_command_enabled(popup_accept_id), r.accept_enabled) << r.name;

        // Key-ups and other keys are never taken.
        EXPECT_FALSE(popup->handle_key(0, 13, 16)) << r.name;
        EXPECT_FALSE(press(popup, 32)) << r.name;
        // Enter is taken only where an accept button is shown and enabled; "cancel only" and
        // "accept disabled" leave it.
        EXPECT_EQ(press(popup, 13), r.enter_taken) << r.name;
        // Escape is tried only after an untaken Enter, because an Enter that closes leaves no
        // popup for it.
        if (!r.enter_taken) {
            // 187 counts as Enter too, so it is untaken wherever 13 was.
            EXPECT_EQ(press(popup, 187), false) << r.name;
            EXPECT_EQ(press(popup, 27), r.escape_taken) << r.name;
        }
        // An empty postcard closes and tells nobody.
        EXPECT_EQ(heard, r.enter_taken && r.accept_postcard ? std::vector<std::string>{"accept"}
                         : r.escape_taken                   ? std::vector<std::string>{"cancel"}
                                                            : std::vector<std::string>{})
            << r.name;
        // A closed popup has already left the manager, so only the open ones are removed here.
        const bool closed = r.enter_taken || r.escape_taken;
        EXPECT_EQ(manager.has_window(popup), !closed) << r.name;
        if (!closed)
            manager.remove_window(popup, true);
        // Lets the closed or removed popup be deleted before the next row makes its own.
        run_frame();
    }

    // 187 is Enter too.
    heard.clear();
    auto* popup = new test_popup("OK", UTL_postcard([this] { heard.push_back("accept"); }), "", UTL_postcard());
    popup->show(400, 200, 2);
    run_frame();
    // A popup without a cancel label still runs its accept on 187.
    EXPECT_TRUE(press(popup, 187));
    EXPECT_EQ(heard, std::vector<std::string>{"accept"});
    run_frame();
}

TEST_F(Popups, APressClosesFirstAndThePostcardArrivesWhileThePopupStillExists)
{
    // Declared before the lambda, which captures it by reference and reads it only when the
    // postcard runs.
    popup_widget_controller* popup = nullptr;
    std::unique_ptr<deletion_watch> watch;
    std::vector<std::string> seen;
    // Records, at the moment the postcard runs, whether the window is still listed and whether the
    // popup object still exists.
    UTL_postcard accept([&] {
        seen.push_back(std::string("window ") + (manager.has_window(popup) ? "shown" : "gone"));
        seen.push_back(std::string("popup ") + (watch->deleted ? "deleted" : "exists"));
    });
    popup = show_message_popup("DONE", "The message.", accept, "OK", 400, 200);
    watch = std::make_unique<deletion_watch>(popup);
    run_frame();
    ASSERT_TRUE(manager.is_window_visible(popup));
    EXPECT_EQ(popups().size(), 1u);
    // Escape is taken only when a cancel button exists, and a message popup has none.
    EXPECT_FALSE(press(popup, 27)) << "a message popup has no cancel button";
    // The same command the accept button runs.
    popup->run_command(popup_accept_id);
    // The window has already left the manager when the postcard runs, yet the popup has not been
    // deleted.
    EXPECT_EQ(seen, (std::vector<std::string>{"window gone", "popup exists"}));
    EXPECT_FALSE(watch->deleted);
    // Deletion happens only in this frame, after the postcard has returned.
    run_frame();
    EXPECT_TRUE(watch->deleted) << "deleted at the end of the frame";

    // An empty postcard just closes.
    auto* question =
        show_confirmation_popup("ASK", "Sure?", "Cancel", "Yes", UTL_postcard(), UTL_postcard(), 400, 200);
    deletion_watch question_watch(question);
    run_frame();
    // Escape closes the question even though both postcards are empty.
    EXPECT_TRUE(press(question, 27));
    EXPECT_FALSE(manager.has_window(question));
    run_frame();
    EXPECT_TRUE(question_watch.deleted);
}

TEST_F(Popups, AClosingInsideAModalFrameIsDeferredToTheFrameEnd)
{
    auto* popup = show_message_popup("MODAL", "Text", UTL_postcard(), "OK", 400, 200);
    deletion_watch watch(popup);
    run_frame();
    // Stands for a close made while the shell's modal loop draws its own frame.
    app_shell_ui().modal_frame = true;
    popup->close();
    EXPECT_TRUE(manager.has_window(popup)) << "the window stays while the modal loop draws";
    EXPECT_FALSE(watch.deleted);
    // Cleared before the frame, so the frame end can remove the window and delete the popup
    // together.
    app_shell_ui().modal_frame = false;
    run_frame();
    EXPECT_TRUE(watch.deleted);
    EXPECT_TRUE(popups().empty()) << "the window went with its popup";
}

TEST_F(Popups, ActivationWidensANarrowWindowToItsContentAndCentresItButNeverShrinks)
{
    // 20 wide is far less than the title needs.
    auto* narrow = show_message_popup("A TITLE THAT NEEDS ROOM", "Text", UTL_postcard(), "OK", 20, 200);
    run_frame();
    const gui_rect r = bounds(narrow);
    // The window is widened to exactly this measured width, while its height stays at the 200 it
    // was shown with.
    const int natural = narrow->root_widget()->get_measured_width();
    EXPECT_GT(natural, 20);
    EXPECT_EQ(r.right - r.left, natural);
    EXPECT_EQ(r.top - r.bottom, 200);
    // Removed before the next popup, so both are measured alone on the screen.
    manager.remove_window(narrow, true);

    // 900 is wider than its content needs, and it keeps that width.
    auto* wide = show_message_popup("WIDE", "Text", UTL_postcard(), "OK", 900, 200);
    run_frame();
    const gui_rect w = bounds(wide);
    EXPECT_EQ(w.right - w.left, 900);
    // Both centred on the same monitor.
    EXPECT_NEAR((r.left + r.right) / 2.0, (w.left + w.right) / 2.0, 1.0) << "the widened window is centred again";
}

// Shown lower than its content needs (a longer text in another language),
// a popup grows to the content's height at activation and is centred again,
// so that the content does not lie over its bottom bar; one shown tall
// enough keeps its height, and so does one whose content scrolls.
TEST_F(Popups, ActivationGrowsAWindowLowerThanItsContentAndCentresIt)
{
    // Content 300 high in a popup shown only 100 high.
    auto* low = new tall_popup(300);
    low->show(400, 100, 2);
    run_frame();
    const gui_rect r = bounds(low);
    gui_widget* root = low->root_widget();
    EXPECT_EQ(r.right - r.left, 400);
    // The new height is the whole layout's measured height at the same width, which exceeds the
    // content's 300 by the title and the bottom bar.
    EXPECT_EQ(r.top - r.bottom, root->get_measured_height(400));
    EXPECT_GT(r.top - r.bottom, 300);
    const gui_widget* content = low->find_widget(tall_popup::content_id);
    const gui_widget* accept = low->find_widget(popup_accept_id);
    ASSERT_NE(content, nullptr);
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(content->rect().top - content->rect().bottom, 300);
    // Heights run upwards, so a content bottom above the accept button's top means the two do not
    // overlap.
    EXPECT_GT(content->rect().bottom, accept->rect().top) << "the content lies above the bottom bar";
    // Each fault reported for a text that does not fit inside the root's rectangle becomes its own
    // failure.
    for (const std::string& fault : gui_text_fit::faults(root, root->rect()))
        ADD_FAILURE() << fault;
    manager.remove_window(low, true);

    auto* tall = new tall_popup(300);
    // 600 is already enough, so the height stays.
    tall->show(400, 600, 2);
    run_frame();
    const gui_rect t = bounds(tall);
    EXPECT_EQ(t.top - t.bottom, 600);
    // Both windows are centred on the same screen, so the grown one has the same vertical centre
    // as the tall one.
    EXPECT_NEAR((r.bottom + r.top) / 2.0, (t.bottom + t.top) / 2.0, 1.0) << "the grown window is centred again";
    manager.remove_window(tall, true);

    // A message scrolls in whatever height its popup has.
    std::string lines;
    // Forty lines need far more than the 100 the popup is shown with.
    for (int i = 0; i < 40; ++i)
        lines += "A line of the message.\n";
    auto* message = show_message_popup("A QUESTION", lines, UTL_postcard(), "OK", 400, 100);
    run_frame();
    // The message scrolls instead, so the popup keeps its height of 100.
    EXPECT_EQ(bounds(message).top - bounds(message).bottom, 100);
}

// The settings popup over the main window's settings button.
class Settings : public Popups {
protected:
    void SetUp() override
    {
        // These globals are changed by the tests and put back in TearDown.
        saved_os = ins_target_os;
        saved_language = lang_selected_index;
    }
    void TearDown() override
    {
        ins_target_os = saved_os;
        lang_selected_index = saved_language;
        // Clears any proxy the proxy test set, so no later test inherits it.
        UTL_http_set_proxy("");
        Popups::TearDown();
    }
    // Overwritten by SetUp before any test reads them.
    int saved_os = 2;
    int saved_language = 0;
};

TEST_F(Settings, TheSystemDropdownMapsItemsToSystemsBothWays)
{
    ins_ui_settings settings;
    EXPECT_EQ(settings.dropdown_item_count(ins_settings_os_dropdown), 3);
    EXPECT_EQ(settings.dropdown_item_text(0, 0), "Windows");
    EXPECT_EQ(settings.dropdown_item_text(0, 1), "macOS");
    EXPECT_EQ(settings.dropdown_item_text(0, 2), "Linux");
    // An index past the three items gives an empty text.
    EXPECT_EQ(settings.dropdown_item_text(0, 3), "");
    const struct {
        int os;
        int item;
    } shown[] = {{0, 3}, {1, 1}, {2, 0}, {3, 2}, {7, 3}};
    for (const auto& s : shown) {
        ins_target_os = s.os;
        EXPECT_EQ(settings.dropdown_selected_value(0), s.item) << s.os;
    }
    // Started with "--os ALL": no item; each choice replaces the value.
    ins_target_os = 0;
    // The reverse mapping: item 0 sets system 2, item 1 sets 1, item 2 sets 3.
    const int chosen[][2] = {{0, 2}, {1, 1}, {2, 3}};
    for (const auto& c : chosen) {
        settings.dropdown_select(0, c[0]);
        EXPECT_EQ(ins_target_os, c[1]);
    }
    // Index 5 is no item, so the 3 set by the last choice stays.
    settings.dropdown_select(0, 5);
    EXPECT_EQ(ins_target_os, 3) << "no other index changes it";
}

TEST_F(Settings, ElevenLanguagesInColumnsOfFourFourThreeAndTheRestartNoteFollowsTheChoice)
{
    std::vector<int> languages;
    lang_available_list(languages);
    ASSERT_EQ(languages.size(), 11u);
    ins_ui_settings settings;
    std::vector<std::size_t> column_sizes;
    // Walks the whole tree and records the child count of each widget described as a languages
    // radio column, in tree order.
    std::function<void(gui_widget*)> walk = [&](gui_widget* w) {
        if (w->describe_widget().find("Languages radio column") != std::string::npos)
            column_sizes.push_back(w->children().size());
        for (gui_widget* child : w->children())
            walk(child);
    };
    walk(settings.root_widget());
    // The eleven languages split as 4 + 4 + 3.
    EXPECT_EQ(column_sizes, (std::vector<std::size_t>{4, 4, 3}));

    ASSERT_EQ(lang_current_index(), 0) << "English in use";
    lang_selected_index = 0;
    // The radio value is the language index plus 2: index 0 gives value 2.
    EXPECT_EQ(settings.selected_value(ins_settings_languages), 2);
    EXPECT_EQ(settings.get_value(ins_settings_restart_note), -1.0f) << "the note is hidden";
    settings.select(ins_settings_languages, 3 + 2);
    EXPECT_EQ(lang_selected_index, 3);
    // The note shows as soon as the choice differs from the language in use, and hides again when
    // they match.
    EXPECT_EQ(settings.get_value(ins_settings_restart_note), 3.0f) << "the note shows";
    settings.select(ins_settings_languages, 0 + 2);
    EXPECT_EQ(settings.get_value(ins_settings_restart_note), -1.0f) << "hidden again for the language in use";
    // Out-of-range values are clamped: -7 picks the first language and 40 picks the last of the
    // eleven, index 10.
    settings.select(ins_settings_languages, -7);
    EXPECT_EQ(lang_selected_index, 0);
    settings.select(ins_settings_languages, 40);
    EXPECT_EQ(lang_selected_index, 10);
    EXPECT_EQ(settings.find_widget(ins_settings_restart_note) != nullptr, true);
    EXPECT_EQ(settings.find_widget(ins_settings_restart_note)->find_by_id(ins_settings_restart_note) != nullptr,
              true);

    // The orderly shut-down writes the choice as "_lang" in the installer's
    // preference file.
    scratch_dir data;
    // Points the data directory at the scratch folder, so the preference file is written and read
    // there.
    environment_value data_home("XDG_DATA_HOME", data.path());
    settings.select(ins_settings_languages, 4 + 2);
    // Writes the installer's preferences, as the shut-down does.
    prefs_load_save(nullptr, prefs_set_installer, prefs_file::write_mode, false);
    int stored = -1;
    prefs_read_stored_language(stored);
    // The chosen language 4 comes back from the file.
    EXPECT_EQ(stored, 4);
}

TEST_F(Settings, TheProxyBoxSetsAndClearsTheProxyAndEscapeOrEnterClose)
{
    auto* settings = new ins_ui_settings;
    settings->show(600, 380, 2);
    run_frame();
    EXPECT_EQ(text_of(settings, popup_title_id), "INSTALLER SETTINGS");
    EXPECT_EQ(text_of(settings, popup_accept_id), "Done");
    EXPECT_EQ(settings->find_widget(popup_cancel_id), nullptr);
    EXPECT_TRUE(settings->is_editable(ins_settings_proxy_box));
    // The proxy changes as soon as the text is set, without waiting for Done.
    EXPECT_TRUE(settings->set_text(ins_settings_proxy_box, "http://proxy.example:3128"));
    EXPECT_EQ(UTL_http_get_proxy(), "http://proxy.example:3128");
    EXPECT_EQ(text_of(settings, ins_settings_proxy_box), "http://proxy.example:3128");
    settings->set_text(ins_settings_proxy_box, "");
    EXPECT_EQ(UTL_http_get_proxy(), "");

    // Escape and Enter both close; neither undoes a change.
    ins_target_os = 3;
    for (int key : {27, 13}) {
        // A new watch for each popup, since the loop replaces the closed one.
        deletion_watch watch(settings);
        EXPECT_TRUE(press(settings, key)) << key;
        EXPECT_FALSE(manager.has_window(settings)) << key;
        run_frame();
        EXPECT_TRUE(watch.deleted) << key;
        EXPECT_EQ(ins_target_os, 3);
        if (key == 27) {
            // After Escape a fresh popup is shown, so Enter can be tried on one that is open.
            settings = new ins_ui_settings;
            settings->show(600, 380, 2);
            run_frame();
        }
    }
}

// The diagnostics from the settings button's question to the result: the
// fixture server as lookup service,
// the programs answered at once, the desktop and the opener the test's own.
class DiagnosticsWindow : public Settings {
protected:
    void SetUp() override
    {
        Settings::SetUp();
        // The server has no list: the run's fetches fail fast.
        std::filesystem::remove_all(services.served / "_lookup_12_");
    }
    void TearDown() override
    {
        Settings::TearDown();
    }
    // Every program the run starts gets this same answer at once, without a process being started.
    static platform::spawn_outcome answer(const std::vector<std::string>&) { return {true, "out\n", true, 0}; }

    // Settings, its question, "Start": the window that opened.
    ui_window_network_diag* open_window()
    {
        auto* settings = new ins_ui_settings(answer);
        settings->show(600, 380, 2);
        run_frame();
        // Opens the question popup in front of the settings.
        settings->run_command(ins_settings_diagnostics);
        run_frame();
        const std::vector<popup_widget_controller*> asking = popups();
        // The question is the front popup, since popups() lists them front to back.
        auto* question =
                asking.empty() ? nullptr : dynamic_cast<confirmation_popup_widget_controller*>(asking.front());
        EXPECT_NE(question, nullptr);
        if (!question)
            return nullptr;
        EXPECT_EQ(text_of(question, popup_title_id), "COLLECT DIAGNOSTIC DATA?");
        EXPECT_EQ(text_of(question, popup_accept_id), "Start");
        EXPECT_EQ(text_of(question, popup_cancel_id), "Cancel");
        EXPECT_NE(question->message().find("\"Skyloom Network Diagnostics.txt\" file on your desktop."),
                  std::string::npos);
        // The question is 450 by 300.
        EXPECT_EQ(bounds(question).right - bounds(question).left, 450);
        EXPECT_EQ(bounds(question).top - bounds(question).bottom, 300);
        // Enter runs "Start".
        EXPECT_TRUE(press(question, 13));
        run_frame();
        const std::vector<popup_widget_controller*> running = popups();
        auto* window = running.empty() ? nullptr : dynamic_cast<ui_window_network_diag*>(running.front());
        EXPECT_NE(window, nullptr);
        EXPECT_EQ(running.size(), 2u) << "the settings stay open underneath";
        return window;
    }
    // Frames until the window has gone (the run ended): its steps fetch and
    // run the programs on threads of their own, as slowly as a loaded
    // machine lets them.
    void run_to_the_end(ui_window_network_diag* window)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (manager.has_window(window) && std::chrono::steady_clock::now() < deadline) {
            run_frame();
            // A short sleep each frame gives the run's threads time to work.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(manager.has_window(window)) << "the run did not end";
        // One more frame after the window has gone, so whatever it left for the frame end is done.
        run_frame();
    }

    diag_services services;
    scratch_dir& temp = services.temp;
    scratch_dir desktop;
    environment_value desktop_dir{"XDG_DESKTOP_DIR", desktop.path()};
    recording_opener opener;
};

TEST_F(DiagnosticsWindow, TheRunReplacesTheOldReportAndEndsInTheResultPopupAndTheOpener)
{
    const std::string report = desktop / "Skyloom Network Diagnostics.txt";
    // An older report that the run must replace.
    scratch_write_file(report, "an older report\n");
    ui_window_network_diag* window = open_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->report_path(), report);
    EXPECT_EQ(bounds(window).right - bounds(window).left, 500);
    EXPECT_EQ(bounds(window).top - bounds(window).bottom, 240);
    // The diagnostics window shows neither button.
    EXPECT_EQ(window->find_widget(popup_accept_id), nullptr);
    EXPECT_EQ(window->find_widget(popup_cancel_id), nullptr);
    EXPECT_EQ(text_of(window, popup_title_id), "") << "the title line stays empty";
    EXPECT_FALSE(press(window, 27));
    EXPECT_FALSE(press(window, 13));
    EXPECT_TRUE(manager.has_window(window)) << "no key closes it";
    // The text under id 0 is the run's current status text.
    EXPECT_EQ(text_of(window, 0), window->run().status_text());

    run_to_the_end(window);
    const std::string text = scratch_read_file(report);
    // rfind from position 0 checks that the report starts with the header line.
    EXPECT_EQ(text.rfind("Network diagnostics log for ", 0), 0u) << text;
    // The old text is gone: the run overwrote the file instead of appending to it.
    EXPECT_EQ(text.find("an older report"), std::string::npos);
    EXPECT_NE(text.find("Network diagnostics complete\n"), std::string::npos);

    std::vector<popup_widget_controller*> shown = popups();
    ASSERT_EQ(shown.size(), 2u);
    // The result popup is in front, with the settings still behind it.
    auto* result = dynamic_cast<modal_popup_widget_controller*>(shown.front());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(text_of(result, popup_title_id), "NETWORK DIAGNOSTIC DATA HAS BEEN COLLECTED");
    EXPECT_EQ(result->message(), "Diagnostic report has been saved to:\n" + report);
    EXPECT_EQ(text_of(result, popup_accept_id), "OK");
    EXPECT_EQ(bounds(result).top - bounds(result).bottom, 300);
    // The report path was handed to the opener exactly once.
    EXPECT_EQ(opener.lines(1), std::vector<std::string>{report}) << "opened once";
    // Enter closes the result, leaving only the settings.
    EXPECT_TRUE(press(result, 13));
    run_frame();
    EXPECT_EQ(popups().size(), 1u);
}

TEST_F(DiagnosticsWindow, AReportThatCannotBeCreatedGoesToStandardErrorAndNoPopupFollows)
{
    const std::string report = desktop / "Skyloom Network Diagnostics.txt";
    // A directory at the report's path, so the file cannot be opened for writing.
    std::filesystem::create_directories(report); // a folder where the file would be
    log_capture log;
    // The report text, which cannot go to the file, is expected on standard error instead.
    testing::internal::CaptureStderr();
    ui_window_network_diag* window = open_window();
    ASSERT_NE(window, nullptr);
    run_to_the_end(window);
    const std::string error_output = testing::internal::GetCapturedStderr();
    EXPECT_NE(error_output.find("Network diagnostics log for "), std::string::npos);
    EXPECT_NE(error_output.find("Network diagnostics complete\n"), std::string::npos);
    // Only the lines logged under the INS tag are searched.
    const std::vector<std::string> lines = log.lines_with_tag("INS");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "E/INS: Cannot open " + report + " for writing"), lines.end())
        << log.text();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "W/INS: Network diagnostics file not created, cannot be opened"),
              lines.end())
        << log.text();
    EXPECT_EQ(popups().size(), 1u) << "only the settings: no result popup";
    // Nothing was handed to the opener.
    EXPECT_TRUE(opener.recorded().empty());
}

TEST_F(DiagnosticsWindow, CancellingTheQuestionOpensNothing)
{
    auto* settings = new ins_ui_settings(answer);
    settings->show(600, 380, 2);
    run_frame();
    settings->run_command(ins_settings_diagnostics);
    run_frame();
    ASSERT_EQ(popups().size(), 2u);
    // Escape on the question in front cancels it.
    EXPECT_TRUE(press(popups().front(), 27));
    run_frame();
    ASSERT_EQ(popups().size(), 1u);
    // Only the settings popup is left, and it is the one shown at the start.
    EXPECT_EQ(popups().front(), settings);
    manager.remove_window(settings, true);
    run_frame();
}

} // namespace
