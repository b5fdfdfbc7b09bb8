// The alert box, the language picker and the help tips as controllers: the
// texts and captions they show, the keys and commands that end them, the
// opener a link starts, the picker's columns and stored choice, and the tips
// following their text and direction at the next update.
#include "core/GUI/UTL_alert_wc.h"

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/help_tip_wc.h"
#include "core/platform/platform_open.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_translation.h"

#include "gui_window_test_support.h"
#include "test_skin_images.h"
#include "support/log_capture.h"
#include "support/scoped_temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <functional>
#include <sstream>
#include <thread>

namespace gui_test {
namespace {

namespace fs = std::filesystem;

// Walks the tree from root and keeps every widget whose dynamic type is Widget or derives from it,
// in the order walk visits them; the result is empty when nothing matches.
template <class Widget>
std::vector<Widget*> all_of(gui_widget* root)
{
    std::vector<Widget*> found;
    walk(root, [&](gui_widget* w) {
        if (auto* typed = dynamic_cast<Widget*>(w))
            found.push_back(typed);
    });
    return found;
}

// Returns the first button in walk order with this id, or nullptr; caption() dereferences the
// result without a check, so it assumes the button exists.
gui_basic_button* button_with_id(gui_widget* root, int id)
{
    for (gui_basic_button* button : all_of<gui_basic_button>(root))
        if (button->id() == id)
            return button;
    return nullptr;
}

// Title and second text are fixed so tests can search for them; a nullopt link or button means
// that field is absent from the record.
UTL_alert_record record_with(std::optional<std::string> link, std::optional<std::string> button)
{
    UTL_alert_record record;
    record.title = "Title";
    record.text2 = "Second";
    record.link = std::move(link);
    record.button = std::move(button);
    return record;
}

class AlertBoxTest : public toolkit_test {
protected:
    void TearDown() override
    {
        // Clears the root, which would otherwise still point at this fixture's alert after the
        // fixture is destroyed.
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        toolkit_test::TearDown();
    }
    // One frame with the alert as the root over 800 x 600.
    void show()
    {
        // The root is set only when it differs, so a second show() in the same test keeps the
        // existing root.
        if (gui_get_root_controller() != &alert)
            gui_set_root_controller(&alert, gui_root_mode_desktop);
        // Two frames rather than one, so that changes from set_texts have passed through an update
        // before widths and captions are read.
        frame({0, 0, 800, 600});
        frame({0, 0, 800, 600});
    }
    int learn_more_width()
    {
        // Id 1 is the learn-more button and id 0 the dismiss button. A missing button gives -1,
        // which tells it apart from a button that is present but squished to width 0.
        gui_basic_button* button = button_with_id(alert.root_widget(), 1);
        return button ? button->rect().right - button->rect().left : -1;
    }
    std::string caption() { return button_with_id(alert.root_widget(), 0)->get_text(); }

    // Images answered without a GPU: every one is missing (size 0).
    test_skin_images skin;
    // The alert writes 1 here on dismissal, and 0 means still open. The field is declared before
    // alert, so &done is valid when alert is built.
    unsigned char done = 0;
    UTL_alert_wc alert{&done};
};

TEST_F(AlertBoxTest, WithoutALinkLearnMoreIsHiddenAndTheButtonReadsUnderstood)
{
    alert.set_texts(record_with(std::nullopt, std::nullopt));
    show();
    // A value of 0 for item 1 means the alert holds no link.
    EXPECT_EQ(alert.get_value(1), 0.0f);
    EXPECT_EQ(learn_more_width(), 0) << "the squisher closes on the link value";
    EXPECT_EQ(caption(), translate_text("Understood"));
    std::vector<std::string> texts;
    for (gui_text* text : all_of<gui_text>(alert.root_widget()))
        texts.push_back(text->get_text());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Title"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Second"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), translate_text("BE ADVISED")), texts.end());

    // This is the same alert with a link added, so the width must grow from the 0 checked above.
    alert.set_texts(record_with("https://example.invalid/", std::nullopt));
    show();
    EXPECT_GT(learn_more_width(), 0) << "a link shows the button at the next update";
}

TEST_F(AlertBoxTest, ABracketedLabelIsTheCaptionUntilDismissal)
{
    alert.set_texts(record_with(std::nullopt, "[ Download Now ]"));
    show();
    // The brackets and the spaces inside them are stripped to form the caption.
    EXPECT_EQ(caption(), "Download Now");
    // Command 0 dismisses the alert. The next record, with no button, brings back the default
    // caption.
    alert.run_command(0);
    EXPECT_EQ(done, 1);
    alert.set_texts(record_with(std::nullopt, std::nullopt));
    show();
    EXPECT_EQ(caption(), translate_text("Understood"));
}

TEST(AlertCaption, CutsAtWholeCharactersWithin199Bytes)
{
    std::string cyrillic;
    for (int i = 0; i < 150; ++i)
        cyrillic += "\xD0\x96"; // one two-byte letter
    struct caption_case {
        std::string bracketed;
        std::string caption;
    };
    // Empty brackets give empty captions. The 300 x's are cut to exactly 199 bytes. The 150
    // two-byte letters (300 bytes) are cut to 198, since a 199th byte would split the 100th
    // letter: 99 × 2 = 198.
    const caption_case cases[] = {
        {"[ ]", ""},
        {"[  ]", ""},
        {"[ Go ]", "Go"},
        {"[ " + std::string(300, 'x') + " ]", std::string(199, 'x')},
        {"[ " + cyrillic + " ]", cyrillic.substr(0, 198)},
    };
    for (const caption_case& c : cases) {
        SCOPED_TRACE(c.bracketed.substr(0, 10));
        EXPECT_EQ(UTL_alert_caption(c.bracketed, 199), c.caption);
    }
    // The length is checked on its own as well, so a failure reports the byte count directly.
    EXPECT_EQ(UTL_alert_caption("[ " + cyrillic + " ]", 199).size(), 198u) << "99 whole letters";
}

TEST_F(AlertBoxTest, EnterEscapeAndKeypadEnterDismissOnKeyDownOnly)
{
    struct key_case {
        int code, flags;
        bool taken;
    };
    // Codes 13, 27 and 187 are taken on key-down only. The same codes on key-up, and 188 and 32 on
    // key-down, are not taken.
    const key_case cases[] = {{13, gui_key_down, true},  {27, gui_key_down, true}, {187, gui_key_down, true},
                              {13, gui_key_up, false},   {27, gui_key_up, false},  {187, gui_key_up, false},
                              {188, gui_key_down, false}, {32, gui_key_down, false}};
    for (const key_case& k : cases) {
        SCOPED_TRACE(std::to_string(k.code) + "/" + std::to_string(k.flags));
        // Each case resets done and sets the texts again, because a taken key dismisses the alert
        // and resets its caption.
        done = 0;
        alert.set_texts(record_with(std::nullopt, "[ Later ]"));
        EXPECT_EQ(alert.handle_key(0, k.code, k.flags), k.taken);
        EXPECT_EQ(done, k.taken ? 1 : 0);
        // A taken key leaves the default caption; an ignored key leaves "Later" in place.
        EXPECT_EQ(alert.caption(), k.taken ? translate_text("Understood") : "Later");
    }
}

// The desktop's opener replaced by a program that appends its arguments to a file.
class AlertLinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_recorder = fs::path(m_dir.path()) / "recorder";
        // The script appends each argument wrapped in brackets to recorder.args, ends that line,
        // then touches recorder.done. One start with one argument therefore writes "[arg]\n", and
        // a second start would add a second line.
        std::ofstream(m_recorder) << "#!/bin/sh\nprintf '[%s]' \"$@\" >> \"$0.args\"\necho >> \"$0.args\"\n"
                                     "touch \"$0.done\"\n";
        // The opener must be executable by the owner for the alert to start it.
        fs::permissions(m_recorder, fs::perms::owner_all);
        // The previous opener is saved here and restored in TearDown, so later tests get it back.
        m_saved = platform::opener_program();
        platform::set_opener_program(m_recorder.string());
    }
    void TearDown() override { platform::set_opener_program(m_saved); }
    // What the recorder wrote, once it has run (up to a minute: a process of
    // its own, slow to start on a loaded machine).
    std::string recorded()
    {
        // The loop polls up to 3000 × 20 ms, about a minute. If the script never ran, the args
        // file is absent and the result is empty.
        for (int i = 0; i < 3000 && !fs::exists(m_recorder.string() + ".done"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(m_recorder.string() + ".args");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Either file existing means the script ran at least in part.
    bool started() { return fs::exists(m_recorder.string() + ".args") || fs::exists(m_recorder.string() + ".done"); }

    // A folder of the test's own: the same test of another run may be
    // running at the same time, and a fixed name would be shared.
    scoped_temp_folder m_dir;
    fs::path m_recorder;
    std::string m_saved;
    test_skin_images skin;
};

TEST_F(AlertLinkTest, LearnMoreStartsTheOpenerOnceWithTheLinkAndDismisses)
{
    unsigned char done = 0;
    UTL_alert_wc alert(&done);
    // The link holds a space, '?' and ';'. The expected output demands that it arrive unchanged as
    // a single argument.
    alert.set_texts(record_with("https://example.invalid/a b?c=1;d", std::nullopt));
    alert.run_command(1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(recorded(), "[https://example.invalid/a b?c=1;d]\n") << "one start, the link its one argument";
    // Item 1 reads 0 again because dismissal clears the link.
    EXPECT_EQ(alert.get_value(1), 0.0f) << "dismissal clears the link";
}

TEST_F(AlertLinkTest, ALinkWithAControlCharacterStartsNothingButTheAlertCloses)
{
    // One link holds a newline and the other an escape sequence. Each must still close the alert
    // and log the refusal.
    for (const char* link : {"https://example.invalid/\n--help", "https://example.invalid/\x1b[2J"}) {
        unsigned char done = 0;
        UTL_alert_wc alert(&done);
        alert.set_texts(record_with(std::string(link), std::nullopt));
        // The capture is made before run_command so that its text holds the refusal message.
        log_capture log;
        alert.run_command(1);
        EXPECT_EQ(done, 1);
        EXPECT_NE(log.text().find("Alert link not opened"), std::string::npos);
    }
    // This is checked once after both links, so neither may have started the recorder.
    EXPECT_FALSE(started());
}

class LanguagePickerTest : public toolkit_test {
protected:
    void TearDown() override
    {
        // The picker writes this global, so its value from before the test is put back.
        lang_selected_index = m_saved;
        toolkit_test::TearDown();
    }
    // The picker's two columns: the radio labels of each.
    std::vector<std::vector<std::string>> columns(UTL_language_wc& picker)
    {
        std::vector<std::vector<std::string>> out;
        walk(picker.root_widget(), [&](gui_widget* w) {
            // Columns are found by their description text. Each match adds one column holding its
            // children's labels in order.
            if (w->describe_widget().find("Languages radio column") == std::string::npos)
                return;
            out.emplace_back();
            for (gui_widget* child : w->children())
                out.back().push_back(child->get_text());
        });
        return out;
    }
    // The value is captured when the fixture is built, before the test body runs.
    int m_saved = lang_selected_index;
    test_skin_images skin;
};

TEST_F(LanguagePickerTest, ElevenLanguagesGiveColumnsOfSixAndFive)
{
    // done starts at 1 so the test can show that the constructor resets it to 0.
    unsigned char done = 1;
    UTL_language_wc picker(&done);
    EXPECT_EQ(done, 0);
    auto cols = columns(picker);
    ASSERT_EQ(cols.size(), 2u);
    ASSERT_EQ(cols[0].size(), 6u);
    ASSERT_EQ(cols[1].size(), 5u);
    // Eleven languages split 6 and 5: the first column holds indices 0–5 and the second holds
    // 6–10.
    EXPECT_EQ(cols[0][0], lang_menu_text(0));
    EXPECT_EQ(cols[0][5], lang_menu_text(5));
    EXPECT_EQ(cols[1][0], lang_menu_text(6));
    EXPECT_EQ(cols[1][4], lang_menu_text(10));
}

TEST_F(LanguagePickerTest, ARadioStoresTheLanguageAtOnceLimitedAndOnlySetLanguageEnds)
{
    unsigned char done = 0;
    UTL_language_wc picker(&done);
    gui_set_root_controller(&picker, gui_root_mode_desktop);
    frame({0, 0, 800, 600});
    struct value_case {
        int value, stored;
    };
    // The value is clamped to 0–10: 14 is stored as 10 and -2 as 0, while 3 and 10 are kept. Each
    // value is stored in lang_selected_index as soon as it is selected.
    for (value_case v : {value_case{3, 3}, value_case{14, 10}, value_case{-2, 0}, value_case{10, 10}}) {
        picker.select(0, v.value);
        EXPECT_EQ(lang_selected_index, v.stored);
        EXPECT_EQ(picker.selected_value(0), v.stored);
    }
    gui_radio_button* third = nullptr;
    // The loop keeps the last radio with id 2, which is expected to be the third language.
    for (gui_radio_button* radio : all_of<gui_radio_button>(picker.root_widget()))
        if (radio->id() == 2)
            third = radio;
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->is_enabled());
    third->activate();
    EXPECT_EQ(lang_selected_index, 2);
    EXPECT_TRUE(third->is_on());
    EXPECT_EQ(done, 0) << "a language alone does not end the picker";
    // Id 1 is the Set Language button, the only control here that ends the picker.
    gui_basic_button* set = button_with_id(picker.root_widget(), 1);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->get_text(), "Set Language");
    set->activate();
    EXPECT_EQ(done, 1);
}

// A separate suite (its own process): narrowing the languages lasts.
TEST(LanguagePickerOneLanguage, OneLanguageGivesOneButtonInTheFirstColumn)
{
    test_skin_images skin;
    // The callback replaces the file read with a body of "LANG de\n" and returns 0. The result is
    // held in languages for the rest of the test.
    auto languages = lang_read_file.fill_for_test(
        [](const std::string&, int, const int*, const char*, std::string& body) {
            body = "LANG de\n";
            return 0;
        });
    lang_restrict_to_file("languages.txt");
    unsigned char done = 0;
    UTL_language_wc picker(&done);
    std::vector<gui_radio_button*> radios = all_of<gui_radio_button>(picker.root_widget());
    ASSERT_EQ(radios.size(), 1u);
    EXPECT_EQ(radios[0]->get_text(), lang_menu_text(2));
    // The single radio must also be alone in its column.
    EXPECT_EQ(radios[0]->parent()->children().size(), 1u);
}

class HelpTipTest : public window_test {
protected:
    void TearDown() override
    {
        // The tip is removed only if it was added, so TearDown also works when a test never adds
        // it.
        if (manager.has_window(&tip))
            manager.remove_window(&tip, false);
        window_test::TearDown();
    }
    test_skin_images skin;
    help_tip_wc tip;
};

TEST_F(HelpTipTest, ANewTextShowsWithoutARebuildAndTheTipNeverTakesFocusOrHits)
{
    // The tip goes on layer 5, and its bounds contain the point 100,40 used below.
    manager.add_window(&tip, 5, 1, true);
    manager.set_window_bounds(&tip, {20, 20, 180, 60});
    run_frame();
    gui_widget* root = tip.root_widget();
    std::vector<gui_text*> texts = all_of<gui_text>(root);
    // The single text widget is kept so the test can show that set_tip_text changes it in place.
    ASSERT_EQ(texts.size(), 1u);
    tip.set_tip_text("Resting here helps");
    run_frame();
    run_frame();
    EXPECT_EQ(tip.root_widget(), root) << "no rebuild";
    EXPECT_EQ(texts[0]->get_text(), "Resting here helps");
    // The point lies inside the tip's bounds, yet window_at still skips the tip's layer.
    EXPECT_EQ(manager.window_at(100, 40), nullptr) << "layer 5 is not found by window_at";
    EXPECT_FALSE(tip.on_focus_path());
    // A press and release inside the tip must leave the focus where it was.
    press(100, 40);
    release(100, 40);
    run_frame();
    EXPECT_FALSE(tip.on_focus_path()) << "a press on the tip does not give it the focus";
}

} // namespace
} // namespace gui_test
