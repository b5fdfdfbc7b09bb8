// The installing wizards: which steps each is made of and what each shared
// step is told, the last pages' wording, and the long-installation warning
// on the world-map steps.
#include "app/Installer-f/add_remove_scenery_wizard.h"
#include "app/Installer-f/full_install_wizard.h"
#include "app/Installer-f/ins_first_wizard.h"
#include "app/Installer-f/ins_common/ins_ui_eula.h"
#include "app/Installer-f/ins_common/ins_ui_get_support.h"
#include "app/Installer-f/ins_common/ins_ui_main.h"
#include "app/Installer-f/ins_planned_steps.h"
#include "app/Installer-f/ins_wizard_plans.h"
#include "app/Installer-f/net_update_wizard.h"
#include "core/GUI/gui_frame.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_globals.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_translation.h"

#include "app/Installer-f/ins_common/no_skin_images.h"
#include "ins_common/modal_dialog_support.h"
#include "support/hook_fills.h"
#include "support/log_capture.h"
#include "support/environment_value.h"
#include "support/recording_opener.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

// One line a step: an own step by name, a shared step by its arguments.
std::string describe(const planned_step& step)
{
    // Each operator() handles one alternative of the planned_step variant, so std::visit picks the
    // line format by the step's kind; a new alternative without a matching overload here stops
    // this from compiling.
    struct {
        std::string operator()(own_step s) const
        {
            // Indexed by the own_step enumerator's integer value, so this list must follow the
            // enum's declaration order; the strings match the kind names built_steps() uses, which
            // is what lets the two outputs be compared.
            static const char* const names[] = {"net_start",        "net_pick_dest",       "net_check_disk",
                                                "net_done",         "standalone_start",    "dvd_pick_scenery",
                                                "dvd_edit_scenery", "dvd_done_scenery",    "dvd_start",
                                                "dvd_scenery_install", "dvd_done_install", "demo_done"};
            return names[static_cast<int>(s)];
        }
        std::string operator()(const planned_install_info& p) const
        {
            // Booleans and ints go through std::to_string, so a true flag prints as 1 and false as
            // 0, giving lines such as "info method 2 no_betas 1".
            return "info method " + std::to_string(p.method) + " no_betas " + std::to_string(p.no_betas);
        }
        std::string operator()(const planned_checksum& p) const
        {
            return "checksum sim " + std::to_string(p.sim_files) + " scenery " + std::to_string(p.scenery_files) +
                   " extras " + std::to_string(p.extras) + " existence " + std::to_string(p.existence_only);
        }
        std::string operator()(const planned_pick_install& p) const
        {
            return "pick require_space " + std::to_string(p.require_space) + " sim_only " + std::to_string(p.sim_only);
        }
        std::string operator()(const planned_run_install& p) const
        {
            // Only whether texts[6] is empty is printed, as "none" or "yes"; the other texts are
            // left out, so two run steps that differ only in wording describe alike.
            return "run new " + std::to_string(p.new_install) + " receipt " + std::to_string(p.receipt_kind) +
                   " disc title " + (p.texts[6].empty() ? "none" : "yes");
        }
        std::string operator()(const planned_licence&) const { return "licence"; }
    } visit;
    return std::visit(visit, step);
}

// Keeps the plan's order, one line per step, so the result can be compared element by element with
// built_steps() on the built wizard.
std::vector<std::string> describe(const std::vector<planned_step>& plan)
{
    std::vector<std::string> out;
    for (const planned_step& step : plan)
        out.push_back(describe(step));
    return out;
}

// A shared step as the makers hand it out in these tests: it says what it
// was told and moves on like a step whose work is done.
class told_step : public wizard_func {
public:
    // The told text becomes the step's title, which is how built_steps() and the window tests
    // later read back what the maker was handed.
    told_step(wizard_container* parent, std::string told) : wizard_func(parent, told, told) {}
    // Fills only Back and Next from the parent collection's neighbours of this step and returns
    // this step itself, leaving every other header field untouched.
    wizard_func* update_header(wizard_header& page) override
    {
        page.back = parent->prev_step(this);
        page.next = parent->next_step(this);
        return this;
    }
};

// The shared steps and the disk-space and dialog answers, as tests set them.
class test_services {
public:
    // Installs test makers for the four shared step kinds and fixed answers for space, formatting,
    // rate and the abort question; the destructor puts the previous set back, so nothing leaks
    // into other tests.
    test_services()
    {
        // The copy must be taken before any member of ins_services() is overwritten, or the
        // destructor would restore the test's own lambdas.
        m_saved = ins_services();
        ins_step_services& s = ins_services();
        // Each maker returns a told_step titled with describe() of its arguments, so a built
        // wizard's shared steps can be checked as text against the plan.
        s.install_info = [](wizard_collection* w, const planned_install_info& p) { return new told_step(w, describe(p)); };
        s.checksum = [](wizard_collection* w, const planned_checksum& p) { return new told_step(w, describe(p)); };
        s.pick_install = [](wizard_collection* w, const planned_pick_install& p) { return new told_step(w, describe(p)); };
        s.run_install = [](wizard_collection* w, const planned_run_install& p) { return new told_step(w, describe(p)); };
        // These lambdas capture this, so the public fields below can be changed mid-test and every
        // later call sees the new value; the object must outlive every wizard that calls them.
        s.has_enough_disk_space = [this] { return enough_space; };
        // Both formatters truncate toward zero, e.g. 40000000.0 gives "40000000 KB" and 31457.28
        // seconds gives "31457 s", which the long-installation message test relies on.
        s.format_size = [](double kb) { return std::to_string(static_cast<long long>(kb)) + " KB"; };
        s.format_duration = [](double seconds) { return std::to_string(static_cast<long long>(seconds)) + " s"; };
        s.transfer_rate = [this] { return rate; };
        // Every question asked is recorded, so a test can count how many times a step asked and
        // read its title, message and labels; the returned answer_stop decides whether the step
        // stays.
        s.ask_abort = [this](const ins_abort_question& q) {
            questions.push_back(q);
            return answer_stop;
        };
    }
    // Whole-struct assignment restores every service at once, including ones this class did not
    // replace.
    ~test_services() { ins_services() = m_saved; }

    bool enough_space = true;
    // Bytes per second as the tests read it; the long-installation test lowers it to 1000 × 1000
    // to get a round duration.
    double rate = 1024.0 * 1024.0;
    bool answer_stop = false;
    std::vector<ins_abort_question> questions;

private:
    // The services in place before construction, put back by the destructor.
    ins_step_services m_saved;
};

// Reads each step's title in collection order; with told_step that title is the describe() line it
// was given.
std::vector<std::string> titles(const wizard_collection& wizard)
{
    std::vector<std::string> out;
    for (wizard_func* step : wizard.steps())
        out.push_back(step->title);
    return out;
}

// Each test starts and ends with empty known installs, destination, directory and selection
// totals, since the wizards read and write these process-wide globals.
class InstallerWizards : public testing::Test {
protected:
    void SetUp() override
    {
        ins_known_installs.clear();
        ins_destination.clear();
        ins_directory().clear();
        ins_selection_totals = {};
        // Every language file read reports -1, so no translation is loaded and the English texts
        // the expectations spell out stay in effect.
        fills.fill(lang_read_file, [](const std::string&, int, const int*, const char*, std::string&) { return -1; });
    }
    void TearDown() override
    {
        // The window is detached as root controller before it is deleted, so the GUI holds no
        // pointer to a destroyed window; deleting a null window is harmless when no test opened
        // one.
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        delete window;
        ins_known_installs.clear();
        ins_destination.clear();
        ins_directory().clear();
        ins_selection_totals = {};
    }
    // Builds the main window on the given step, makes it the desktop root and runs one frame so
    // the first page's header is filled before the test reads it.
    void open(wizard_func* first)
    {
        window = new ins_ui_main(first);
        gui_set_root_controller(window, gui_root_mode_desktop);
        run();
    }
    void run()
    {
        // A layout before the update gives the window a 1200 × 900 frame, so pages and buttons
        // have sizes when the frame runs.
        gui_layout_frame({0, 0, 1200, 900});
        gui_frame_update();
    }

    // Members are destroyed in reverse order after TearDown has already deleted the window, so the
    // test services are still installed while the window goes away.
    no_skin_images skin;
    hook_fills fills;
    test_services services;
    ins_ui_main* window = nullptr;
};

// A built wizard's steps, one line each as describe() writes them: a shared
// step says what it was told, an own step is named by its kind.
std::vector<std::string> built_steps(const wizard_collection& wizard)
{
    // Produces the same line format as describe(plan): a told_step reports its title, which holds
    // the shared step's description, and an own step is named by the first matching kind in the
    // table below.
    std::vector<std::string> out;
    for (wizard_func* step : wizard.steps()) {
        // Each entry pairs a kind name with whether the step is of that C++ type; see_eula is
        // reported as "licence" to match describe()'s name for the planned licence step.
        const std::pair<const char*, bool> kinds[] = {
            {"net_start", dynamic_cast<net_start*>(step) != nullptr},
            {"net_pick_dest", dynamic_cast<net_pick_dest*>(step) != nullptr},
            {"net_check_disk", dynamic_cast<net_check_disk*>(step) != nullptr},
            {"net_done", dynamic_cast<net_done*>(step) != nullptr},
            {"standalone_start", dynamic_cast<add_remove_scenery_standalone_start*>(step) != nullptr},
            {"dvd_pick_scenery", dynamic_cast<dvd_pick_scenery*>(step) != nullptr},
            {"dvd_edit_scenery", dynamic_cast<dvd_edit_scenery*>(step) != nullptr},
            {"dvd_done_scenery", dynamic_cast<dvd_done_scenery*>(step) != nullptr},
            {"dvd_start", dynamic_cast<dvd_start*>(step) != nullptr},
            {"dvd_scenery_install", dynamic_cast<dvd_scenery_install*>(step) != nullptr},
            {"dvd_done_install", dynamic_cast<dvd_done_install*>(step) != nullptr},
            {"demo_done", dynamic_cast<demo_done*>(step) != nullptr},
            {"licence", dynamic_cast<see_eula*>(step) != nullptr},
        };
        // Steps that are neither told_step nor any listed kind come out as "?", which makes an
        // unexpected step show up as a mismatch instead of being skipped.
        std::string name = dynamic_cast<told_step*>(step) ? step->title : "?";
        // The loop keeps overwriting name, so if a step matched several kinds the last one in the
        // table would win.
        for (const auto& [kind, is] : kinds)
            if (is)
                name = kind;
        out.push_back(name);
    }
    return out;
}

// Every case checks both that describe() of the plan function gives the expected lines and that
// the wizard constructed by the maker has the same steps, tying each wizard class to its plan
// function.
TEST_F(InstallerWizards, EachWizardIsMadeOfItsPlannedSteps)
{
    const std::string info_update = "info method 1 no_betas 0";
    const std::string run_update = "run new 0 receipt 1 disc title none";
    using maker = std::function<std::unique_ptr<wizard_collection>()>;
    // The lambda captures path and type by value, so each maker can build a fresh wizard whenever
    // a case calls it.
    auto update = [](const char* path, net_update_type type) -> maker {
        return [=] { return std::make_unique<net_update_wizard>(path, nullptr, type); };
    };
    auto scenery = [](const char* path) -> maker {
        return [=] { return std::make_unique<add_remove_scenery_wizard>(path, 0, nullptr); };
    };
    // For "no path" cases the plan gains a picking step, and the scenery wizard starts on
    // dvd_pick_scenery instead of standalone_start; the full install opened from a menu (second
    // argument 1) drops dvd_start.
    const struct {
        const char* name;
        std::vector<planned_step> plan;
        maker make;
        std::vector<std::string> steps;
    } cases[] = {
        {"sim update, path", net_update_plan(true, net_update_sim), update("/copy/", net_update_sim),
         {"net_start", info_update, "checksum sim 1 scenery 1 extras 1 existence 0", "net_check_disk", run_update,
          "net_done"}},
        {"sim update, no path", net_update_plan(false, net_update_sim), update("", net_update_sim),
         {"net_start", "net_pick_dest", info_update, "checksum sim 1 scenery 1 extras 1 existence 0",
          "net_check_disk", run_update, "net_done"}},
        {"demo update", net_update_plan(true, net_update_demo), update("/copy/", net_update_demo),
         {"net_start", info_update, "checksum sim 1 scenery 0 extras 0 existence 0", "net_check_disk", run_update,
          "net_done"}},
        {"scenery update, path", net_update_plan(true, net_update_scenery), update("/copy/", net_update_scenery),
         {"net_start", "info method 2 no_betas 0", "checksum sim 0 scenery 1 extras 1 existence 0", "net_check_disk",
          run_update, "net_done"}},
        {"scenery update, no path", net_update_plan(false, net_update_scenery), update("", net_update_scenery),
         {"net_start", "net_pick_dest", "info method 2 no_betas 0", "checksum sim 0 scenery 1 extras 1 existence 0",
          "net_check_disk", run_update, "net_done"}},
        {"scenery wizard, path", add_remove_scenery_plan(true), scenery("/copy/"),
         {"standalone_start", "info method 2 no_betas 1", "checksum sim 0 scenery 1 extras 1 existence 1",
          "dvd_edit_scenery", "run new 0 receipt 2 disc title yes", "dvd_done_scenery"}},
        {"scenery wizard, no path", add_remove_scenery_plan(false), scenery(""),
         {"dvd_pick_scenery", "info method 2 no_betas 1", "checksum sim 0 scenery 1 extras 1 existence 1",
          "dvd_edit_scenery", "run new 0 receipt 2 disc title yes", "dvd_done_scenery"}},
        {"full install, disc start", full_install_plan(0),
         [] { return std::make_unique<full_install_wizard>(nullptr, 0); },
         {"dvd_start", "info method 2 no_betas 1", "pick require_space 0 sim_only 0", "licence",
          "dvd_scenery_install", "run new 1 receipt 0 disc title yes", "dvd_done_install"}},
        {"full install, menu", full_install_plan(1), [] { return std::make_unique<full_install_wizard>(nullptr, 1); },
         {"info method 2 no_betas 1", "pick require_space 0 sim_only 0", "licence", "dvd_scenery_install",
          "run new 1 receipt 0 disc title yes", "dvd_done_install"}},
        {"demo install", demo_install_plan(), [] { return std::make_unique<demo_install_wizard>(nullptr); },
         {"licence", "info method 0 no_betas 1", "pick require_space 1 sim_only 1", "run new 1 receipt 0 disc title none",
          "demo_done"}},
    };
    // c.make() builds a temporary wizard that is destroyed at the end of the full expression,
    // after built_steps() has copied its step names.
    for (const auto& c : cases) {
        EXPECT_EQ(describe(c.plan), c.steps) << c.name;
        EXPECT_EQ(built_steps(*c.make()), c.steps) << c.name << ": the wizard builds its plan";
    }

    // Titles come from the real own steps here, so these checks cover the wording of the first and
    // last pages rather than the told steps.
    net_update_wizard update_wizard("/copy/", nullptr, net_update_scenery);
    ASSERT_FALSE(update_wizard.steps().empty());
    EXPECT_EQ(titles(update_wizard).front(), "Main Menu - Web Update");
    add_remove_scenery_wizard scenery_wizard("", 0, nullptr);
    ASSERT_FALSE(scenery_wizard.steps().empty());
    EXPECT_EQ(titles(scenery_wizard).front(), "Select an Installation to Add or Remove Scenery");
    full_install_wizard full(nullptr, 0);
    ASSERT_FALSE(full.steps().empty());
    EXPECT_EQ(titles(full).front(), "Main Menu - DVD");
    EXPECT_EQ(titles(full).back(), "DVD Installation Complete");
}

// The texts the shared steps get are translated piece by piece, with the web
// site's name in the waiting text.
TEST_F(InstallerWizards, SharedStepsGetWholeTranslatedTexts)
{
    // The host settings are process-wide, so they are saved first and restored right after the one
    // lookup that needs them.
    const UTL_http_hosts saved = UTL_http_hosts_settings();
    UTL_http_hosts_settings().web = "http://www.skyloom.test/";
    // Index 1 of this plan is the install information step (net_start comes first); std::get
    // throws if another kind sits there, which fails the test.
    const planned_install_info info = ins_translated(std::get<planned_install_info>(net_update_plan(true, net_update_sim)[1]));
    EXPECT_EQ(info.wait_text_end, "Contacting www.skyloom.test to find an update server.");
    UTL_http_hosts_settings() = saved;
    // Index 2 of the scenery plan with a path is the checksum step, after standalone_start and the
    // install information step.
    const planned_checksum scan = ins_translated(std::get<planned_checksum>(add_remove_scenery_plan(true)[2]));
    EXPECT_EQ(scan.text, "Scanning %1:install folder% to see what scenery you already have installed.\n\n"
                         "Note: The installer will only check for the scenery that comes with Skyloom. This scan "
                         "will not show any custom scenery add-ons that you have installed.");
}

// The cancel and error dialogs show each choice as a button and a text that
// read as one sentence: their words are looked up in contexts of their own,
// so a language can word each pair (a verb on the button, or the whole
// sentence beside it) while the wizard's "Continue" and the texts beside the
// other button keep theirs.
TEST_F(InstallerWizards, DialogChoicesTranslateInContextsOfTheirOwn)
{
    // Serves an in-memory translation file: a plain "Continue" entry and context-qualified entries
    // for the dialog words, so the test can tell which lookup each text used.
    fills.fill(lang_read_file, [](const std::string&, int, const int*, const char*, std::string& body) {
        body = "STRING Continue====Next\r\n"
               "STRING Continue%%for_context::abort dialog button%%====Go on with\r\n"
               "STRING Cancel%%for_context::abort dialog button%%====Abandon\r\n"
               "STRING the install.%%for_context::beside the stop button%%====the install, gone.\r\n"
               "STRING the install.%%for_context::beside the continue button%%====the install, on.\r\n";
        return 900;
    });
    // Loads the fixture body through the hooked file reader; lang_unload() at the end undoes it so
    // later tests see untranslated text again.
    lang_load_translation_file(1, "fixture");
    // Index 3 of the demo plan is the run-install step (licence, info and pick come before it);
    // ins_translated returns its texts after lookup.
    const auto t = ins_translated(std::get<planned_run_install>(demo_install_plan()[3])).texts;
    EXPECT_EQ(translate_text("Continue"), "Next");
    // Texts 9 and 10 form the stop choice: "Cancel" found under the button context gives
    // "Abandon", and the sentence under its own context gives "the install, gone.".
    EXPECT_EQ(t[9] + " " + t[10], "Abandon the install, gone.");
    EXPECT_EQ(t[11] + " " + t[12], "Go on with the install, on.");
    // Texts outside the choices keep the plain lookup.
    EXPECT_EQ(t[7], "An error occurred during installation:");
    // Reached even when an EXPECT above fails, since EXPECT does not return, so the loaded
    // translation never outlives this test.
    lang_unload();
}

// The last pages, by status and by what the last comparison fetched and deleted.
TEST_F(InstallerWizards, LastPagesSayWhatHappened)
{
    // A fixed technical message, used as the failure detail that the last pages quote in
    // parentheses.
    const std::string curl_6 = "Couldn't resolve host name";
    const std::string retry_scenery = " Some of your scenery may not be usable. Please check your internet connection "
                                      "and try again, or contact Quillon Research tech support for help.";
    const std::string later_scenery = " Some of your scenery may not be usable. Please try the installer again later "
                                      "or contact Quillon Research tech support for help.";
    // fetched and deleted are written to ins_selection_totals before each reading; the wording
    // follows them, e.g. 3 fetched and 2 deleted on success reads "added/removed", 0 and 0 reads
    // "updated".
    const struct {
        int status;
        int fetched, deleted;
        std::string text;
    } scenery_cases[] = {
        {0, 3, 0, "New scenery has been installed to match your choices on the map."},
        {0, 3, 2, "Scenery has been added/removed to match your choices on the map."},
        {0, 0, 2, "Scenery has been removed to match your choices on the map."},
        {0, 0, 0, "Your scenery has been updated to match your choices on the map."},
        {0x10000006, 3, 0, "There were errors while installing your scenery." + retry_scenery},
        {0x10000006, 3, 2, "There were errors while adding and removing your scenery." + retry_scenery},
        {0x20000194, 0, 2, "There were errors while removing your scenery." + later_scenery},
        {0x20000194, 0, 0, "There were errors while updating your scenery." + later_scenery},
    };
    // The destination is set to the wizard's path so the last page and its update wizard see the
    // same copy.
    ins_destination = "/copies/Skyloom 12/";
    add_remove_scenery_wizard scenery("/copies/Skyloom 12/", 0, nullptr);
    // The scenery wizard's last step must be a dvd_done_scenery; ASSERT stops the test before the
    // null pointer could be used.
    auto* done = dynamic_cast<dvd_done_scenery*>(scenery.last_step());
    ASSERT_NE(done, nullptr);
    // All cases share one wizard; the leave() at the end of each case clears the status, so every
    // case starts from the set_status it gives.
    for (const auto& c : scenery_cases) {
        scenery.set_status(c.status, "the reason");
        ins_selection_totals.selected_count = c.fetched;
        ins_selection_totals.delete_count = c.deleted;
        // Without the upgrade flag, entering the last page stays on it whether the status reports
        // success or failure.
        EXPECT_EQ(done->enter(), done);
        wizard_header page;
        EXPECT_EQ(done->update_header(page), done);
        // The technical line is added only for a non-zero status and quotes the message passed to
        // set_status, ending with a full stop.
        const std::string technical = c.status ? "\n\n(The technical problem was: the reason.)" : "";
        EXPECT_EQ(page.text, c.text + technical) << c.text;
        EXPECT_EQ(page.next, wizard_target_quit);
        if (c.status == 0) {
            // The first choice leads into the update wizard the page holds, the second to
            // wizard_target_launch; Next always quits.
            EXPECT_EQ(page.choice_labels, (std::vector<std::string>{"Check for Updates", "Run Skyloom Now"}));
            ASSERT_NE(done->update_wizard(), nullptr);
            EXPECT_EQ(page.choice_targets, (std::vector<wizard_func*>{done->update_wizard()->first_step(),
                                                                       wizard_target_launch}));
            // On success the page has no body of its own and returns null; on failure it is an
            // ins_ui_get_support, owned here through unique_ptr.
            std::unique_ptr<gui_widget_controller> body(done->build_screen_body());
            EXPECT_FALSE(body);
        } else {
            EXPECT_TRUE(page.choice_labels.empty());
            std::unique_ptr<gui_widget_controller> body(done->build_screen_body());
            EXPECT_NE(dynamic_cast<ins_ui_get_support*>(body.get()), nullptr);
        }
        // Leaving the last page resets both status and message, so a later run of the wizard would
        // not show the old failure.
        done->leave();
        EXPECT_EQ(scenery.status(), 0);
        EXPECT_EQ(scenery.status_message(), "");
    }

    // The full install: a halt on an optional file names the scenery menu
    // entry; no choice; Back to the first step; leaving clears status and extra.
    full_install_wizard full(nullptr, 1);
    // The full install opened from a menu, whose last step is checked under several failure
    // statuses and their extra values.
    wizard_func* last = full.last_step();
    // With 0x20000194 the advice depends on extra: 1 names the scenery menu entry, 0 gives the
    // "try again later" advice; 0x10000006 with extra 2 gives the connection advice.
    const struct {
        int status, extra;
        std::string advice;
    } full_cases[] = {
        {0x20000194, 1,
         "The simulator has been installed, but some scenery files could not be downloaded. You can attempt to "
         "download the missing scenery later by picking \"Add or Remove Scenery\" in the installer."},
        {0x10000006, 2, "Please check your internet connection and try again, or contact Quillon Research tech "
                        "support for help."},
        {0x20000194, 0, "Please try the installer again later or contact Quillon Research tech support for help."},
    };
    // Each case sets status and extra afresh, and leave() then checks both are back to 0 for the
    // next case.
    for (const auto& c : full_cases) {
        full.set_status(c.status, curl_6);
        // The extra value is read together with the status when the page is entered, so it has to
        // be set before enter().
        full.set_extra(c.extra);
        EXPECT_EQ(last->enter(), last);
        wizard_header page;
        last->update_header(page);
        EXPECT_EQ(page.text, "There was a problem installing Skyloom 12. " + c.advice +
                                     "\n\n(The technical problem was: " + curl_6 + ".)");
        EXPECT_TRUE(page.choice_labels.empty());
        EXPECT_EQ(page.back, full.first_step());
        EXPECT_EQ(page.next, wizard_target_quit);
        last->leave();
        EXPECT_EQ(full.status(), 0);
        EXPECT_EQ(full.get_extra(), 0);
    }
    // Success from the network: only "Run Skyloom Now"; from the disc, "Check for Updates" first.
    ins_directory().source_kind = 3;
    // The status is 0 after the last case's leave(), so entering now shows the success page.
    last->enter();
    wizard_header page;
    last->update_header(page);
    EXPECT_EQ(page.text, "Installation was successful.");
    EXPECT_EQ(page.choice_labels, std::vector<std::string>{"Run Skyloom Now"});
    ins_directory().source_kind = 2;
    // The header is reused, so it is cleared before each reading; the expectations then see only
    // what this update_header call wrote.
    page.clear();
    last->update_header(page);
    EXPECT_EQ(page.choice_labels, (std::vector<std::string>{"Check for Updates", "Run Skyloom Now"}));
    // The cast relies on the first test, which shows that the full install's last step is a
    // dvd_done_install.
    auto* full_done = static_cast<dvd_done_install*>(last);
    ASSERT_NE(full_done->update_wizard(), nullptr);
    EXPECT_EQ(page.choice_targets[0], full_done->update_wizard()->first_step());
    // The update wizard reached from this page goes Back to the full install's first step, not to
    // the finished page.
    EXPECT_EQ(full_done->update_wizard()->back_target(), full.first_step());

    // The demo: the path as stored, with '/'.
    demo_install_wizard demo(nullptr);
    // ins_destination still holds the path set earlier in this test, which this page quotes as
    // stored, with its trailing '/'.
    page.clear();
    demo.last_step()->update_header(page);
    EXPECT_EQ(page.text, "The Skyloom 12 Demo has finished installing at: /copies/Skyloom 12/.");
    EXPECT_EQ(page.choice_labels, std::vector<std::string>{"Fly Skyloom 12 Now"});
    EXPECT_EQ(page.choice_targets, std::vector<wizard_func*>{wizard_target_launch});
    // The demo's last page offers no Back at all.
    EXPECT_EQ(page.back, nullptr);
    // With 0x10000006 the demo asks to check the connection; with 0x20000194 below, to try the
    // demo installer again later.
    demo.set_status(0x10000006, curl_6);
    page.clear();
    demo.last_step()->update_header(page);
    EXPECT_EQ(page.text, "There was a problem installing the Skyloom 12 Demo. Please check your internet connection "
                         "and try again, or contact Quillon Research tech support for help.\n\n(The technical "
                         "problem was: " + curl_6 + ".)");
    demo.set_status(0x20000194, "404");
    page.clear();
    demo.last_step()->update_header(page);
    EXPECT_EQ(page.text, "There was a problem installing the Skyloom 12 Demo. Please try the demo installer again "
                         "later or contact Quillon Research tech support for help.\n\n(The technical problem was: "
                         "404.)");
    // Leaving clears the demo's failure so the wizard's status is 0 again.
    demo.last_step()->leave();
    EXPECT_EQ(demo.status(), 0);

    // The update: what changed, or that nothing had to.
    net_update_wizard update("/copies/Skyloom 12/", nullptr, net_update_sim);
    // Any fetched or deleted file gives "Finished updating"; only when both counts are zero does
    // the page say the copy is already up to date.
    const struct {
        int fetched, deleted;
        std::string text;
    } update_cases[] = {
        {1, 0, "Finished updating /copies/Skyloom 12/."},
        {0, 1, "Finished updating /copies/Skyloom 12/."},
        {0, 0, "This copy of Skyloom (/copies/Skyloom 12/) is already up to date."},
    };
    // No status is set on this wizard, so every case reads as success and offers the one launch
    // choice.
    for (const auto& c : update_cases) {
        ins_selection_totals.selected_count = c.fetched;
        ins_selection_totals.delete_count = c.deleted;
        page.clear();
        update.last_step()->update_header(page);
        EXPECT_EQ(page.text, c.text);
        EXPECT_EQ(page.choice_labels, std::vector<std::string>{"Fly Skyloom Now"});
    }
    // Its failures: the advice by status, the support screen, no choice; leaving clears the status.
    const struct {
        int status;
        std::string advice;
    } update_failures[] = {
        {0x10000006, "Please check your internet connection and try again, or contact Quillon Research tech support "
                     "for help."},
        {0x20000194, "Please try the updater again later or contact Quillon Research tech support for help."},
    };
    // Like the other last pages: advice chosen by the status, the technical message appended, no
    // choices, Next quits, a support body, and leave() clearing status and message.
    for (const auto& c : update_failures) {
        update.set_status(c.status, "the reason");
        page.clear();
        update.last_step()->update_header(page);
        EXPECT_EQ(page.text, "There was a problem updating Skyloom. " + c.advice +
                                     "\n\n(The technical problem was: the reason.)");
        EXPECT_TRUE(page.choice_labels.empty());
        EXPECT_EQ(page.next, wizard_target_quit);
        std::unique_ptr<gui_widget_controller> body(update.last_step()->build_screen_body());
        EXPECT_NE(dynamic_cast<ins_ui_get_support*>(body.get()), nullptr);
        update.last_step()->leave();
        EXPECT_EQ(update.status(), 0);
        EXPECT_EQ(update.status_message(), "");
    }
}

// With the upgrade flag, success hands over to the simulator update at once.
TEST_F(InstallerWizards, AnUpgradeGoesStraightOnToTheUpdate)
{
    // The destination matches the wizard's path so the update wizard handed over to works on the
    // same copy.
    ins_destination = "/copies/demo/";
    // The second constructor argument 1 sets the upgrade flag, which renames the last page and
    // makes success move on.
    add_remove_scenery_wizard scenery("/copies/demo/", 1, nullptr);
    auto* done = static_cast<dvd_done_scenery*>(scenery.last_step());
    EXPECT_EQ(done->label, "Upgrade Demo");
    // Entering on success returns the update wizard's first step instead of the page itself, so
    // the window goes straight into the update.
    wizard_func* next = done->enter();
    ASSERT_NE(done->update_wizard(), nullptr);
    EXPECT_EQ(next, done->update_wizard()->first_step());
    EXPECT_EQ(done->update_wizard()->path(), "/copies/demo/");
    EXPECT_EQ(done->update_wizard()->type(), net_update_sim);
    // Once a failure status is set, enter() keeps the page so the failure can be shown.
    scenery.set_status(0x20000194, "404");
    EXPECT_EQ(done->enter(), done) << "a failure stays on the page";
}

// The warning asks on Next only, only for the full product from the network,
// from 30 GiB on; "Change Scenery" keeps the map, "Continue Install" moves on.
TEST_F(InstallerWizards, LongInstallWarning)
{
    ins_destination = "/copies/Skyloom 12/";
    add_remove_scenery_wizard scenery("/copies/Skyloom 12/", 0, nullptr);
    // Index 3 is dvd_edit_scenery, the map step, and index 4 the run-install step that Next leads
    // to, per the scenery plan.
    wizard_func* map_step = scenery.steps()[3];
    wizard_func* run_step = scenery.steps()[4];
    // leave is can_leave's result, 1 to move on and 0 to stay. 31457280 KB is 30 × 1024 × 1024,
    // the smallest size that asks; 31457279 does not ask even though its installed size is
    // 62914558, so only download_size is compared.
    const struct {
        std::uint32_t kind;
        double kilobytes;
        int reason;
        bool stop;
        bool asked;
        int leave;
    } cases[] = {
        {3, 31457280.0, nav_forward, false, true, 1},
        {3, 31457280.0, nav_forward, true, true, 0},
        {3, 31457279.0, nav_forward, true, false, 1},
        {3, 40000000.0, nav_back, true, false, 1},
        {3, 40000000.0, nav_cancel, true, false, 1},
        {1, 40000000.0, nav_forward, true, false, 1},
        {2, 40000000.0, nav_forward, true, false, 1},
    };
    // Each case resets the source kind, sizes, answer and question list, so every count below
    // belongs to one can_leave call.
    for (const auto& c : cases) {
        ins_directory().source_kind = c.kind;
        ins_selection_totals.download_size = c.kilobytes;
        // installed_size is kept at twice the download size to show it does not trigger the
        // question on its own.
        ins_selection_totals.installed_size = 2.0 * c.kilobytes;
        services.answer_stop = c.stop;
        services.questions.clear();
        // Back, cancel and source kinds 1 and 2 never ask and always leave; with kind 3 on Next
        // the answer decides, stop giving 0.
        EXPECT_EQ(map_step->can_leave(c.reason), c.leave) << c.kilobytes << " " << c.reason;
        EXPECT_EQ(services.questions.size(), c.asked ? 1u : 0u) << c.kilobytes << " " << c.reason;
    }
    // The question's words, with the time at the recorded rate.
    ins_directory().source_kind = 3;
    // Exactly at the threshold, so the question is asked; with the rate at 1000 × 1000, 31457280 ×
    // 1000 / 1000000 = 31457.28, which the test's format_duration truncates to 31457 s.
    ins_selection_totals.download_size = 31457280.0;
    ins_selection_totals.installed_size = 40000000.0;
    services.rate = 1000.0 * 1000.0;
    services.questions.clear();
    map_step->can_leave(nav_forward);
    ASSERT_EQ(services.questions.size(), 1u);
    const ins_abort_question& q = services.questions.front();
    EXPECT_EQ(q.title, "LONG INSTALLATION TIME EXPECTED");
    // The size in the message is installed_size passed through the test's format_size, 40000000
    // KB, not the download size.
    EXPECT_EQ(q.message, "You have selected a very large amount of scenery to install.\n\nThis will take "
                         "approximately 31457 s to complete, and it will consume 40000000 KB on your hard drive.");
    EXPECT_EQ(q.stop_label, "Change Scenery");
    EXPECT_EQ(q.continue_label, "Continue Install");

    // Through the window: Next with "Change Scenery" stays, "Continue Install" moves on.
    open(scenery.first_step());
    // Navigating to the map step enters it, which rescans the installation folder and replaces the
    // selection totals.
    window->navigate(map_step, nav_auto);
    run();
    ASSERT_EQ(window->current_step(), map_step);
    // Entering scanned an empty directory: the selection is the test's again.
    ins_selection_totals.download_size = 31457280.0;
    services.answer_stop = true;
    // Next goes through can_leave with nav_forward; a stop answer leaves the window on the map
    // step.
    window->navigate(window->page().next, nav_forward);
    EXPECT_EQ(window->current_step(), map_step);
    services.answer_stop = false;
    window->navigate(window->page().next, nav_forward);
    EXPECT_EQ(window->current_step(), run_step);

    // The full install's scenery step asks the same question.
    full_install_wizard full(nullptr, 1);
    // The full install opened from a menu has dvd_scenery_install at index 3, and it answers a
    // stop with 0 as well.
    services.questions.clear();
    services.answer_stop = true;
    // The selection totals and source kind set above still apply, so this step asks the same
    // long-installation question.
    EXPECT_EQ(full.steps()[3]->can_leave(nav_forward), 0);
    EXPECT_EQ(services.questions.size(), 1u);
}

// Which copy the update and the scenery wizard work on, from their first
// pages: the given path, else the one registered copy, else the user's pick;
// Next waits for a copy; each choice is logged once however many frames
// pass; Back to the update's welcome page empties a pick it did not make.
TEST_F(InstallerWizards, TheFirstPagesChooseTheCopyAndLogEachChoiceOnce)
{
    // The scratch folder holds two copy folders and, through XDG_DATA_HOME, the data the
    // registration calls write, so the real user data is untouched.
    scratch_dir folder;
    const environment_value data_home{"XDG_DATA_HOME", folder.path() + "data/"};
    const std::string a = folder.path() + "a/", b = folder.path() + "b/";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    using maker = std::function<std::unique_ptr<wizard_collection>()>;
    // The makers build the wizard only when a case runs, after its copies are registered and
    // ins_destination is set, since the first pages read both.
    const maker update_of_b = [&] { return std::make_unique<net_update_wizard>(b, nullptr, net_update_sim); };
    const maker update = [] { return std::make_unique<net_update_wizard>("", nullptr, net_update_sim); };
    const maker scenery_of_b = [&] { return std::make_unique<add_remove_scenery_wizard>(b, 0, nullptr); };
    const maker scenery = [] { return std::make_unique<add_remove_scenery_wizard>("", 0, nullptr); };
    // registered copies are written before the wizard is built; log lists the DST-tagged lines
    // from opening the window through three frames, so a choice logged once per frame would show
    // up as repeats.
    const struct {
        const char* name;
        // A reference to one of the named makers above, which outlive the cases array.
        const maker& make;
        std::vector<std::string> registered;
        std::string before;           // ins_destination when the wizard opens
        std::string chosen;           // ins_destination after the first page's frames
        std::vector<std::string> log; // the DST lines meanwhile
        bool pick_page;               // a page where the user picks the copy is first or follows
    } cases[] = {
        {"update with a path", update_of_b, {a, b}, "", b, {"I/DST: Updater selected installation " + b}, false},
        {"update, one copy", update, {a}, "", a, {"I/DST: Updater selected installation " + a}, true},
        {"update, two copies", update, {a, b}, "", "", {}, true},
        {"update, two copies, one chosen before", update, {a, b}, a, "", {"I/DST: Updater selected installation "},
         true},
        {"update, no copy", update, {}, "", "", {}, true},
        {"scenery with a path", scenery_of_b, {a, b}, "", b, {"I/DST: Adding/removing scenery for " + b}, false},
        {"scenery, one copy", scenery, {a}, "", a, {"I/DST: Set initial target to " + a}, true},
        {"scenery, one copy, another chosen before", scenery, {a}, b, a,
         {"I/DST: Defaulting to adding/removing scenery for " + a}, true},
        {"scenery, two copies", scenery, {a, b}, "", "", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the data folder drops the previous case's registrations, so ins_known_installs
        // ends up as exactly this case's list.
        std::filesystem::remove_all(folder.path() + "data/");
        for (const std::string& copy : c.registered)
            UTL_installer_register_install(copy);
        ins_destination = c.before;
        // Built before the log capture starts, so only lines from entering the first step and
        // running frames are compared.
        const std::unique_ptr<wizard_collection> wizard = c.make();
        log_capture log;
        // ins_enter_first_step enters the wizard's first step and the window opens on the step it
        // returns; open() runs one frame and the two run() calls add two more.
        open(ins_enter_first_step(*wizard));
        run();
        run();
        EXPECT_EQ(ins_known_installs, c.registered);
        EXPECT_EQ(ins_destination, c.chosen);
        EXPECT_EQ(log.lines_with_tag("DST"), c.log);
        // With a given path no picking page is shown, and Next from the first page goes straight
        // to the step after it, the install information.
        if (!c.pick_page) {
            EXPECT_EQ(window->page().next, wizard->steps()[1]) << "on to the install information";
        } else {
            // The update starts on its welcome page, so Next is taken once to reach the picker;
            // the scenery wizard without a path starts on its picker.
            if (dynamic_cast<net_start*>(window->current_step())) {
                window->navigate(window->page().next, nav_forward);
                run();
            }
            wizard_func* pick = window->current_step();
            ASSERT_TRUE(dynamic_cast<net_pick_dest*>(pick) || dynamic_cast<dvd_pick_scenery*>(pick));
            // Next is offered only when a copy was chosen automatically, e.g. one registered copy;
            // with two or none it stays null until the user picks.
            EXPECT_EQ(window->page().next != nullptr, !c.chosen.empty()) << "Next waits for a copy";
            // The user's pick, as the picker writes it.
            ins_destination = b;
            run();
            // After a pick, Next leads to the step after the picker in the wizard's collection.
            EXPECT_EQ(window->page().next, wizard->next_step(pick));
            // The update's picker, arrived at without an automatic choice, clears the user's pick
            // when Back leads to the welcome page.
            if (dynamic_cast<net_pick_dest*>(pick) && c.chosen.empty()) {
                window->navigate(window->page().back, nav_back);
                run();
                EXPECT_EQ(ins_destination, "") << "Back to the welcome page empties the pick";
            }
        }
        // The window is torn down per case and set to null, so the next open() starts fresh and
        // TearDown's delete does nothing.
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        delete window;
        window = nullptr;
    }
}

// The step a menu would be, in a collection of its own.
class menu_stand_in : public wizard_collection {
public:
    // A collection with no parent holding one told_step titled "menu"; its step is handed to the
    // wizards as the menu they return to, so Back from the demo's licence shows "menu".
    menu_stand_in() : wizard_collection(nullptr) { step = add_step(new told_step(this, "menu")); }
    wizard_func* step;
};

// The licence step inside each wizard that has one, in the main window,
// clicked with the mouse: the agreement box gates Next and its tick survives
// Back; the analytics box is the process-wide option and every new wizard
// with a licence step turns it on again; "Learn More" and the failure page's
// "Contact Support" open their lookup pages (staging with "--staging")
// through the opener, once per press.
class LicenceInTheWizards : public modal_test::dialog_test {
protected:
    // Saves the host settings, command-line options and analytics flag that the tests change, and
    // points the hosts at local ports so the opened pages can be told apart without reaching any
    // real site.
    void SetUp() override
    {
        dialog_test::SetUp();
        saved_hosts = UTL_http_hosts_settings();
        saved_options = UTL_cmdline;
        saved_analytics = ins_send_analytics;
        UTL_http_hosts_settings() = {"http://127.0.0.1:9", "http://127.0.0.1:10", "www.skyloom.test"};
        // Every language file read fails, so buttons keep their English labels and click() can
        // find them by those labels.
        fills.fill(lang_read_file, [](const std::string&, int, const int*, const char*, std::string&) { return -1; });
    }
    void TearDown() override
    {
        // The window is closed before the wizard is reset, since the window shows the wizard's
        // steps; the saved globals are restored afterwards.
        close();
        wizard.reset();
        UTL_http_hosts_settings() = saved_hosts;
        UTL_cmdline = saved_options;
        ins_send_analytics = saved_analytics;
        ins_destination.clear();
        ins_known_installs.clear();
        ins_directory().clear();
        dialog_test::TearDown();
    }
    void open(wizard_func* step)
    {
        window = new ins_ui_main(step);
        gui_set_root_controller(window, gui_root_mode_desktop);
        frame();
    }
    void close()
    {
        // The mouse state is reset first so a press held over the old window's buttons does not
        // carry into the next window.
        gui_reset_mouse_state();
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        delete window;
        window = nullptr;
    }
    // A frame with layout, so that the page follows and buttons can be hit.
    static void frame()
    {
        gui_layout_frame({0, 0, 1200, 800});
        gui_frame_update();
    }
    // Clicks the window's button or box with the label, then a frame.
    static void click(const std::string& label)
    {
        // ASSERT in a void helper only returns from the helper, which is why callers wrap click()
        // in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        gui_basic_button* button = modal_test::root_button(label);
        ASSERT_NE(button, nullptr) << label;
        modal_test::click(button);
        frame();
    }
    // A label with no button reads as not ticked, so a missing box fails the caller's expectation.
    static bool ticked(const std::string& label)
    {
        gui_basic_button* button = modal_test::root_button(label);
        return button && button->is_on();
    }

    hook_fills fills;
    test_services services;
    // Declared before wizard, so it is destroyed after it and the menu step a wizard points at
    // stays valid while the wizard goes away.
    menu_stand_in menu;
    std::unique_ptr<wizard_collection> wizard; // goes after the window that shows it
    ins_ui_main* window = nullptr;

private:
    // Copies taken in SetUp and written back in TearDown.
    UTL_http_hosts saved_hosts;
    UTL_cmdline_options saved_options;
    int saved_analytics = 0;
};

TEST_F(LicenceInTheWizards, AgreementAnalyticsAndInformationPages)
{
    const std::string agree = "I agree to the terms of the EULA";
    const std::string analytics = "Send diagnostic and usage data to Quillon Research";
    using maker = std::function<std::unique_ptr<wizard_collection>(wizard_func* menu)>;
    const maker full_from_menu = [](wizard_func* menu) { return std::make_unique<full_install_wizard>(menu, 1); };
    const maker full_from_disc = [](wizard_func*) { return std::make_unique<full_install_wizard>(nullptr, 0); };
    const maker demo = [](wizard_func* menu) { return std::make_unique<demo_install_wizard>(menu); };
    const struct {
        const char* name;
        const maker& make;
        const char* before; // the page Back leads to from the licence
        bool staging;
        const char* host;
    } cases[] = {
        {"full install from a menu", full_from_menu, "pick require_space 0 sim_only 0", false, "http://127.0.0.1:9"},
        {"full install from a disc", full_from_disc, "pick require_space 0 sim_only 0", true, "http://127.0.0.1:10"},
        {"demo install", demo, "menu", false, "http://127.0.0.1:9"},
        {"demo install, staging", demo, "menu", true, "http://127.0.0.1:10"},
    };
    // The "--staging" option picks the second host for the opened pages; it is set or removed per
    // case because the command-line options are process-wide.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.staging)
            UTL_cmdline.options["--staging"] = "";
        else
            UTL_cmdline.options.erase("--staging");
        // The previous case's window is closed before the wizard it shows is replaced; on the
        // first case the window is null and close() deletes nothing.
        close();
        // The flag is cleared first, so the expectation below shows that building the wizard
        // itself turned analytics on.
        ins_send_analytics = 0;
        wizard = c.make(menu.step);
        EXPECT_EQ(ins_send_analytics, 1) << "building the wizard";
        // The last see_eula among the steps is kept; each wizard here has one.
        see_eula* licence = nullptr;
        for (wizard_func* step : wizard->steps())
            if (auto* found = dynamic_cast<see_eula*>(step))
                licence = found;
        ASSERT_NE(licence, nullptr);
        // Next from the licence must lead to this step once the agreement is ticked.
        wizard_func* after = wizard->next_step(licence);

        // Next only while the agreement is ticked; the tick survives Back.
        open(licence);
        EXPECT_EQ(window->page().next, nullptr);
        ASSERT_NO_FATAL_FAILURE(click(agree));
        EXPECT_EQ(window->page().next, after);
        ASSERT_NO_FATAL_FAILURE(click(agree));
        EXPECT_EQ(window->page().next, nullptr) << "cleared again";
        ASSERT_NO_FATAL_FAILURE(click(agree));
        window->handle_command(ins_main_back);
        frame();
        ASSERT_NE(window->current_step(), licence);
        EXPECT_EQ(window->current_step()->title, c.before);
        // Returning to the licence shows the box still ticked, since the tick is stored in the
        // step and not in the window.
        window->navigate(licence, nav_forward);
        frame();
        EXPECT_TRUE(ticked(agree)) << "the tick lives in the step";
        EXPECT_EQ(window->page().next, after);

        // The analytics box writes the option; another such wizard turns it on again.
        EXPECT_TRUE(ticked(analytics));
        // The box starts ticked because building the wizard set the flag; each click flips the
        // option, 1 to 0 and back.
        ASSERT_NO_FATAL_FAILURE(click(analytics));
        EXPECT_EQ(ins_send_analytics, 0);
        EXPECT_FALSE(ticked(analytics));
        ASSERT_NO_FATAL_FAILURE(click(analytics));
        EXPECT_EQ(ins_send_analytics, 1);
        ASSERT_NO_FATAL_FAILURE(click(analytics));
        EXPECT_EQ(ins_send_analytics, 0);
        {
            // Built and destroyed inside this block only to show that construction sets the flag
            // to 1 again, even after the user cleared it.
            const std::unique_ptr<wizard_collection> another = c.make(menu.step);
            EXPECT_EQ(ins_send_analytics, 1) << "building another wizard with a licence step";
        }

        // "Learn More" here, "Contact Support" on the failure page: one opening a press.
        recording_opener opener;
        ASSERT_NO_FATAL_FAILURE(click("Learn More"));
        // Each opening is a program of its own: the second may overtake the
        // first when both run at once, so the first is awaited here.
        EXPECT_EQ(opener.lines(1),
                  std::vector<std::string>{std::string(c.host) + "/_lookup_12_/installer_about_analytics.html"});
        // A failure status makes the last page show the support body and its "Contact Support"
        // button.
        wizard->set_status(0x20000194, "404");
        // Jumping straight to the last step enters it with the failure set, without running the
        // steps between.
        window->navigate(wizard->last_step(), nav_forward);
        frame();
        ASSERT_EQ(window->current_step(), wizard->last_step());
        ASSERT_NO_FATAL_FAILURE(click("Contact Support"));
        EXPECT_EQ(opener.lines(2), (std::vector<std::string>{
                                           std::string(c.host) + "/_lookup_12_/installer_about_analytics.html",
                                           std::string(c.host) + "/_lookup_12_/installer_support_400.html"}));
    }
}

// The update's welcome page: "Learn More" opens the betas page, on the
// staging host with "--staging", once per press.
TEST_F(LicenceInTheWizards, TheUpdatesLearnMoreOpensTheBetasPage)
{
    const struct {
        bool staging;
        const char* host;
    } cases[] = {{false, "http://127.0.0.1:9"}, {true, "http://127.0.0.1:10"}};
    // One case per host: without "--staging" the first host, with it the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        if (c.staging)
            UTL_cmdline.options["--staging"] = "";
        else
            UTL_cmdline.options.erase("--staging");
        // Closes the previous case's window before its wizard is replaced below.
        close();
        wizard = std::make_unique<net_update_wizard>("/copy/", nullptr, net_update_sim);
        open(wizard->first_step());
        // Created after the window opened, so only openings caused by the presses below are
        // recorded.
        recording_opener opener;
        ASSERT_NO_FATAL_FAILURE(click("Learn More"));
        // A second press opens the page again, so two identical lines are expected rather than
        // one.
        ASSERT_NO_FATAL_FAILURE(click("Learn More"));
        const std::string page = std::string(c.host) + "/_lookup_12_/installer_betas.html";
        EXPECT_EQ(opener.lines(2), (std::vector<std::string>{page, page}));
    }
}

} // namespace
