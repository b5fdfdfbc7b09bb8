// The licence step and its screen, and the support screen, in the main
// window over the toolkit: the agreement box gates Next, the analytics box
// is the process-wide option, and the two information pages open on the
// lookup host through the opener, once per press. Clicks go through the
// toolkit's mouse entry points; nothing is drawn.
#include "app/Installer-f/ins_common/ins_ui_eula.h"

#include "app/Installer-f/ins_common/ins_ui_get_support.h"
#include "app/Installer-f/ins_common/ins_ui_main.h"
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_skin_images.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/ins_globals.h"
#include "core/utils/UTL_cmdline.h"

#include "core/GUI/gui_test_support.h"
#include "support/recording_opener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every image sheet 24 x 24, so that buttons and boxes take room.
class sized_sheets : public gui_skin_images {
public:
    // Registers itself as the process-wide image source and unregisters when destroyed, so the
    // hook lasts exactly as long as the fixture member.
    sized_sheets() { gui_set_skin_images(this); }
    ~sized_sheets() override { gui_set_skin_images(nullptr); }
    // Every sheet is 24 wide whatever the arguments, so laid-out buttons get a non-empty visible
    // rect, which click needs.
    int width(const std::string&, int, int, int, int) override { return 24; }
    int height(const std::string&, int, int, int, int) override { return 24; }
    // No texture and an empty draw: layout asks only for sizes.
    TEX_obj* texture(const std::string&) override { return nullptr; }
    gui_rect cell_rect(const gui_sliced_image& image) override { return image.rect; }
    void draw(OGL_draw_context&, const gui_sliced_image&) override {}
};

// A step with nothing of its own and no title, before and after the licence.
class untitled_step : public wizard_func {
public:
    untitled_step(wizard_container* parent, const std::string& label) : wizard_func(parent, label, label) {}
    // Links Back and Next to the neighbouring steps and returns this, so the window stays on the
    // step.
    wizard_func* update_header(wizard_header& page) override
    {
        page.back = parent->prev_step(this);
        page.next = parent->next_step(this);
        return this;
    }
};

// The licence sits between two plain steps, so its Back and Next both have a real target to point
// at.
class licence_wizard : public wizard_collection {
public:
    licence_wizard() : wizard_collection(nullptr)
    {
        before = add_step(new untitled_step(this, "before"));
        licence = add_step(new see_eula(this));
        after = add_step(new untitled_step(this, "after"));
    }
    wizard_func* before;
    see_eula* licence;
    wizard_func* after;
};

// The button or box with the label, anywhere under the widget.
gui_basic_button* find_button(gui_widget* widget, const std::string& label)
{
    // Depth-first search that returns the first match in tree order, matching the normal-state
    // label; a null widget yields null.
    if (!widget)
        return nullptr;
    if (auto* button = dynamic_cast<gui_basic_button*>(widget))
        if (button->label_of(gui_button_normal) == label)
            return button;
    for (gui_widget* child : widget->children())
        if (gui_basic_button* found = find_button(child, label))
            return found;
    return nullptr;
}

// Hosts, command-line options and ins_send_analytics are process-wide; SetUp saves them and
// TearDown puts them back.
class LicenceScreens : public gui_test::toolkit_test {
protected:
    void SetUp() override
    {
        m_saved_hosts = UTL_http_hosts_settings();
        m_saved_options = UTL_cmdline;
        m_saved_analytics = ins_send_analytics;
        // The information-page test expects the first entry normally and the second when --staging
        // is set.
        UTL_http_hosts_settings() = {"http://127.0.0.1:9", "http://127.0.0.1:10", "www.skyloom.test"};
    }
    void TearDown() override
    {
        // The root is detached before the window is deleted so it never points at a freed
        // controller; the globals are restored last.
        gui_reset_mouse_state();
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        delete window;
        gui_test::toolkit_test::TearDown();
        UTL_http_hosts_settings() = m_saved_hosts;
        UTL_cmdline = m_saved_options;
        ins_send_analytics = m_saved_analytics;
    }
    void open(wizard_func* first)
    {
        // The window becomes the root, and the frame that follows lays it out so that its buttons
        // have rects before any click.
        window = new ins_ui_main(first);
        gui_set_root_controller(window, gui_root_mode_desktop);
        run();
    }
    void run() { frame({0, 0, 1200, 900}); }
    // A press and release in the middle of the button, then a frame.
    void click(const std::string& label)
    {
        // ASSERT inside a helper returns only from the helper, which is why the tests wrap click
        // in ASSERT_NO_FATAL_FAILURE.
        gui_basic_button* button = find_button(window->root_widget(), label);
        ASSERT_NE(button, nullptr) << label;
        gui_rect seen;
        ASSERT_TRUE(button->get_visible_rect(seen)) << label;
        // Centre of the visible rect; for example, left 100 and right 124 give x = 112.
        const float x = (seen.left + seen.right) / 2.0f, y = (seen.bottom + seen.top) / 2.0f;
        press(x, y);
        release(x, y);
        run();
    }

    static app_mouse_event at(float x, float y)
    {
        app_mouse_event e;
        e.x = x, e.y = y, e.button = 0, e.time = app_frame_timer().elapsed;
        return e;
    }
    // Each press a second after the last: never a double click.
    void press(float x, float y)
    {
        // seconds starts at 100, so the first press happens at 101, the next at 102, and so on;
        // the one-second gap keeps any two presses from counting as a double click.
        clock.set(seconds += 1.0);
        gui_mouse_down(at(x, y), 1);
    }
    void release(float x, float y) { gui_mouse_up(at(x, y)); }

    gui_test::frame_clock clock;
    double seconds = 100.0;
    gui_test::desktop screen{1200, 900};
    sized_sheets sheets;
    ins_ui_main* window = nullptr;

private:
    UTL_http_hosts m_saved_hosts;
    UTL_cmdline_options m_saved_options;
    int m_saved_analytics = 0;
};

// Next stays null until the box is ticked, a second click clears it again, and a tick survives
// going Back and returning.
TEST_F(LicenceScreens, NextWaitsForTheAgreementWhichSurvivesGoingBack)
{
    licence_wizard wizard;
    open(wizard.before);
    window->navigate(wizard.licence, nav_forward);
    run();
    EXPECT_EQ(window->page().title, "End User License Agreement");
    EXPECT_EQ(window->page().back, wizard.before);
    EXPECT_EQ(window->page().next, nullptr);

    ASSERT_NO_FATAL_FAILURE(click("I agree to the terms of the EULA"));
    EXPECT_TRUE(wizard.licence->accepted);
    EXPECT_EQ(window->page().next, wizard.after);
    ASSERT_NO_FATAL_FAILURE(click("I agree to the terms of the EULA"));
    EXPECT_FALSE(wizard.licence->accepted);
    EXPECT_EQ(window->page().next, nullptr);

    ASSERT_NO_FATAL_FAILURE(click("I agree to the terms of the EULA"));
    window->navigate(wizard.before, nav_back);
    run();
    window->navigate(wizard.licence, nav_forward);
    run();
    // The screen is rebuilt on return, but the tick is read back from the step's accepted field.
    EXPECT_EQ(window->page().next, wizard.after) << "the tick lives in the step";
    EXPECT_TRUE(find_button(window->root_widget(), "I agree to the terms of the EULA")->is_on());

    licence_wizard another;
    EXPECT_FALSE(another.licence->accepted) << "a new wizard starts unticked";
}

TEST_F(LicenceScreens, TheAnalyticsBoxIsTheOptionAndEveryNewLicenceStepTurnsItOn)
{
    // Zeroed first so that the licence step's constructor is seen setting the option to 1.
    ins_send_analytics = 0;
    licence_wizard wizard;
    EXPECT_EQ(ins_send_analytics, 1) << "making the step";
    open(wizard.before);
    window->navigate(wizard.licence, nav_forward);
    run();
    const std::string box = "Send diagnostic and usage data to Quillon Research";
    EXPECT_TRUE(find_button(window->root_widget(), box)->is_on());
    ASSERT_NO_FATAL_FAILURE(click(box));
    EXPECT_EQ(ins_send_analytics, 0);
    EXPECT_FALSE(find_button(window->root_widget(), box)->is_on());
    ASSERT_NO_FATAL_FAILURE(click(box));
    EXPECT_EQ(ins_send_analytics, 1);
    ASSERT_NO_FATAL_FAILURE(click(box));
    EXPECT_EQ(ins_send_analytics, 0);
    licence_wizard second;
    EXPECT_EQ(ins_send_analytics, 1) << "building another wizard with a licence step";

    // Values set from outside round half away from zero.
    ins_ui_eula screen(&wizard.licence->accepted);
    const struct {
        float value;
        int stored;
    } cases[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {1.0f, 1}, {2.6f, 3}, {-0.4f, 0}, {-0.5f, -1}};
    for (const auto& c : cases) {
        screen.set_value(ins_eula_analytics_box, c.value);
        EXPECT_EQ(ins_send_analytics, c.stored) << c.value;
        EXPECT_EQ(screen.get_value(ins_eula_analytics_box), c.stored != 0 ? 1.0f : 0.0f) << c.value;
    }
}

TEST_F(LicenceScreens, InformationPagesOpenOnTheLookupHostOncePerPress)
{
    const struct {
        bool staging;
        const char* host;
    } hosts[] = {{false, "http://127.0.0.1:9"}, {true, "http://127.0.0.1:10"}};
    for (const auto& h : hosts) {
        // --staging switches the lookup host from the first configured entry to the second.
        if (h.staging)
            UTL_cmdline.options["--staging"] = "";
        else
            UTL_cmdline.options.erase("--staging");
        // A fresh opener for each host, so lines(1) and then lines(2) count only this iteration's
        // calls.
        recording_opener opener;
        licence_wizard wizard;
        open(wizard.before);
        window->navigate(wizard.licence, nav_forward);
        run();
        ASSERT_NO_FATAL_FAILURE(click("Learn More"));
        EXPECT_EQ(opener.lines(1), std::vector<std::string>{std::string(h.host) +
                                                            "/_lookup_12_/installer_about_analytics.html"});

        // The licence window is detached and deleted before the support screen becomes root;
        // nulling window keeps the later delete in TearDown harmless.
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        delete window;
        window = nullptr;
        auto* support = new ins_ui_get_support();
        gui_set_root_controller(support, gui_root_mode_desktop);
        run();
        gui_basic_button* contact = find_button(support->root_widget(), "Contact Support");
        ASSERT_NE(contact, nullptr);
        gui_rect seen;
        ASSERT_TRUE(contact->get_visible_rect(seen));
        // Pressed directly, because click searches only under window, which no longer exists.
        press((seen.left + seen.right) / 2.0f, (seen.bottom + seen.top) / 2.0f);
        release((seen.left + seen.right) / 2.0f, (seen.bottom + seen.top) / 2.0f);
        run();
        // The opener still holds the Learn More line, followed by exactly one line for the Contact
        // Support press.
        const std::vector<std::string> lines = opener.lines(2);
        EXPECT_EQ(lines, (std::vector<std::string>{std::string(h.host) + "/_lookup_12_/installer_about_analytics.html",
                                                   std::string(h.host) + "/_lookup_12_/installer_support_400.html"}))
                << "one opener call a press";
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        // Deleted here, because TearDown deletes only window.
        delete support;
    }
}

} // namespace
