#pragma once
// One step under test in a small wizard, driven frame by frame through the
// main installer window: "First", the step, "After", "Last". The plain steps
// only stay on their page, so where the step under test moves shows in the
// window's current step. Test threads only (the toolkit's frame).
#include "app/Installer-f/ins_common/ins_ui_main.h"
#include "app/Installer-f/ins_common/wizard_func.h"

#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_test_support.h"
#include "app/Installer-f/ins_common/no_skin_images.h"
#include "support/step_until.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// A step that stays on a page titled with its label.
class plain_step : public wizard_func {
public:
    plain_step(wizard_container* parent, const std::string& label) : wizard_func(parent, label, label) {}
    wizard_func* update_header(wizard_header& page) override
    {
        page.title = label;
        page.back = parent->prev_step(this);
        page.next = parent->next_step(this);
        return this;
    }
};

using step_maker = std::function<wizard_func*(wizard_container*)>;

class step_test_wizard : public wizard_collection {
public:
    // Each maker builds one step under test, in order, with this wizard as its parent.
    explicit step_test_wizard(const std::vector<step_maker>& makers) : wizard_collection(nullptr)
    {
        first = add_step(new plain_step(this, "First"));
        for (const step_maker& make : makers)
            under_test.push_back(add_step(make(this)));
        step = under_test.front();
        after = add_step(new plain_step(this, "After"));
        last = add_step(new plain_step(this, "Last"));
    }
    bool is_under_test(const wizard_func* candidate) const
    {
        return std::find(under_test.begin(), under_test.end(), candidate) != under_test.end();
    }
    wizard_func* first;
    std::vector<wizard_func*> under_test;
    wizard_func* step; // the first step under test
    wizard_func* after;
    wizard_func* last;
};

class step_window_test : public gui_test::toolkit_test {
protected:
    void TearDown() override
    {
        close();
        gui_test::toolkit_test::TearDown();
    }

    // The window on the wizard's first step, then a move forward to the step
    // under test; a window opened before goes first.
    void open(const step_maker& make) { open(std::vector<step_maker>{make}); }
    void open(const std::vector<step_maker>& makers)
    {
        close();
        wizard = std::make_unique<step_test_wizard>(makers);
        window = new ins_ui_main(wizard->first);
        gui_set_root_controller(window, gui_root_mode_desktop);
        run_frame();
        window->navigate(wizard->step, nav_forward);
    }
    void run_frame() { frame({0, 0, 1200, 800}); }
    // The window goes before its wizard: leaving its current step may still use the wizard.
    void close()
    {
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        delete window;
        window = nullptr;
        wizard.reset();
    }

    // Runs frames until `done` holds; false when it still does not after the
    // time limit (the steps' work runs on other threads, so frames are run
    // until it is done, however long a loaded machine makes that).
    bool run_frames_until(const std::function<bool()>& done, int seconds = 60)
    {
        return step_until(std::chrono::seconds(seconds), done, [&] {
            run_frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the transfers need the processor too
        });
    }
    // Runs frames while a step under test stays current, keeping each
    // frame's page; false when it is still current after the time limit.
    bool run_while_current(std::vector<wizard_header>* pages = nullptr, int seconds = 60)
    {
        bool after_a_frame = false;
        return run_frames_until(
                [&] {
                    if (pages && after_a_frame)
                        pages->push_back(window->page());
                    after_a_frame = true;
                    return !wizard->is_under_test(window->current_step());
                },
                seconds);
    }

    no_skin_images skin; // image sizes without the image cache (nothing is drawn)
    std::unique_ptr<step_test_wizard> wizard;
    ins_ui_main* window = nullptr;
};
