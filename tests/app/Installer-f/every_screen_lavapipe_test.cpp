// Every screen a user of the installer meets, in each of its eleven
// languages, drawn by the toolkit's frame on Mesa's software driver in a
// target of the main window's first size: the wizards' pages (with their
// failure and last-page variants, and the install page of each installing
// wizard while files come in and once every download server has gone) in
// the main installer window, the popups over it, the synchronous dialogs,
// the alert box, the language picker and the loading screen. Each picture is written to
// test-out/screens/<language code>/<screen>.png for a reviewer to open, and
// each laid-out widget tree is checked (gui_text_fit.h): a shown character
// that no face holds, a text that does not fit its rectangle, or a widget
// laid over its neighbour or out of its parent, fails the test with the
// language, the screen and the widget. So does a text that
// a screen shows in a language other than English without a translation:
// the lookup's list of untranslated texts (its dump file) is read after
// each screen, and what it gained is that screen's.
//
// One test draws them all, so that the device and the fonts are made once.
#include "app/Installer-f/add_remove_scenery_wizard.h"
#include "app/Installer-f/full_install_wizard.h"
#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_common/ins_disk_space.h"
#include "app/Installer-f/ins_common/ins_sync_dialogs.h"
#include "app/Installer-f/ins_common/ins_ui_main.h"
#include "app/Installer-f/ins_common/ins_ui_settings.h"
#include "app/Installer-f/ins_common/popup_widget_controller.h"
#include "app/Installer-f/ins_common/ui_screen_loading.h"
#include "app/Installer-f/ins_main_menus.h"
#include "app/Installer-f/ins_planned_steps.h"
#include "app/Installer-f/ins_region_table.h"
#include "app/Installer-f/ins_run_step_services.h"
#include "app/Installer-f/ins_wizard_plans.h"
#include "app/Installer-f/net_update_wizard.h"
#include "app/Installer-f/run_sim_wizard.h"
#include "core/GUI/UTL_alert_wc.h"
#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_image_cache.h"
#include "core/OGL/OGL_drawing_state.h"
#include "core/TEX/TEX_obj.h"
#include "core/files/FILE_language_files.h"
#include "core/files/UTL_error_text.h"
#include "core/gfx/gfx_init.h"
#include "core/installer/UTL_http.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_download_scheduler.h"
#include "core/installer/ins_file_scan.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_package_filter.h"
#include "core/installer/ins_scenery_cells.h"
#include "core/ui/shell/app_alert.h"
#include "core/ui/window_mgr.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_string.h"
#include "core/utils/UTL_translation.h"

#include "core/GUI/gui_lavapipe_fixture.h"
#include "core/installer/directory_fixture.h"
#include "core/installer/http_test_support.h"
#include "core/installer/install_test_support.h"
#include "support/fixture_server.h"
#include "core/GUI/gui_text_fit.h"
#include "support/golden_image.h"
#include "support/hook_fills.h"
#include "support/environment_value.h"
#include "support/scratch_dir.h"
#include "support/step_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

// The main window's size when no window position is stored.
constexpr int main_width = 800;
constexpr int main_height = 700;

// What one screen holds while it is shown; everything goes when it has been drawn.
struct shown_screen {
    std::vector<std::unique_ptr<wizard_collection>> wizards;
    std::unique_ptr<gui_widget_controller> root; // a dialog, the alert, the picker or the loading screen
    ins_ui_main* window = nullptr;                // in the floating-window manager, which deletes it
    unsigned char done = 0;
    bool on_running_install = false; // the destination and directory are a running install's
};

// The texts of a plan's run-install step, translated as the wizards hand them over.
run_install_texts run_texts(const std::vector<planned_step>& plan)
{
    for (const planned_step& step : plan)
        if (const auto* run = std::get_if<planned_run_install>(&step)) {
            const auto t = ins_translated(*run).texts;
            return {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12]};
        }
    return {};
}

// The program's main window exists (on an X server of the suite's own), so
// that the installer window fills it and popups are centred on it as in the
// program; the screens are drawn into the offscreen target of its size.
class EveryScreen : public gui_lavapipe::toolkit_in_real_window {
protected:
    EveryScreen() : toolkit_in_real_window(main_width, main_height) {}

    static void SetUpTestSuite()
    {
        s_hooks = new hook_install_scope();
        // The lower layers' fills that drawing needs, as the entry installs them.
        gfx_install_hooks();
        OGL_install_hooks();
        TEX_install_hooks();
        // The translation files are read through the file layer; the HTTP
        // client has its error texts.
        if (!lang_read_file.installed())
            FILE_install_hooks();
        UTL_http_install_hooks();
        http_test_start_client();
        set_up_window_suite(main_width, main_height);
    }
    static void TearDownTestSuite()
    {
        toolkit_in_real_window::TearDownTestSuite();
        delete s_hooks;
        s_hooks = nullptr;
    }

    void SetUp() override
    {
        toolkit_in_real_window::SetUp();
        ins_build_region_masks();
        ins_set_disk_space_query([](const std::string&, std::uint64_t* total, std::uint64_t* free_bytes) {
            *total = 500000000000ull;
            *free_bytes = 120000000000ull;
            return FILE_result_code{0};
        });
        saved_services = ins_services();
        ins_install_run_step_services();
        lang_set_dump_missing(true);
        // The lookup service is a local server.
        saved_hosts = UTL_http_hosts_settings();
        lookup = std::make_unique<test_support::fixture_server>(served.path());
        UTL_http_hosts_settings().lookup = lookup->base_url();
    }
    void TearDown() override
    {
        lookup.reset();
        UTL_http_hosts_settings() = saved_hosts;
        ins_services() = saved_services;
        ins_set_disk_space_query(nullptr);
        lang_set_dump_missing(false);
        lang_redirect_dump_file("");
        lang_selected_index = 0;
        lang_reload_current();
        ins_destination.clear();
        ins_known_installs.clear();
        ins_directory().clear();
        ins_selection_totals = {};
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        toolkit_in_real_window::TearDown();
    }

    // --- Showing a screen ---

    // The step in the main installer window, as the entry puts the window
    // into the floating-window manager; the move enters the step.
    void in_main_window(shown_screen& s, wizard_func* first, wizard_func* step = nullptr)
    {
        s.window = new ins_ui_main(first);
        gui_floating_window_mgr& windows = gui_window_mgr();
        windows.add_window(s.window, 2, 1, true);
        windows.set_window_positioning_mode(s.window, 2, -1);
        windows.show_window(s.window, true);
        gui_set_root_controller(&windows, gui_root_mode_desktop);
        gui_commander::take_focus(s.window);
        if (step && step != first)
            s.window->navigate(step, nav_auto);
    }
    // A dialog, the alert or a start-up screen: the root over the main window,
    // as the modal loops show them.
    void as_modal_root(shown_screen& s, gui_widget_controller* controller)
    {
        s.root.reset(controller);
        gui_set_root_controller(controller, gui_root_mode_main_window);
    }
    // The popups shown now, front to back.
    static std::vector<popup_widget_controller*> popups()
    {
        std::vector<popup_widget_controller*> out;
        for (gui_floating_window_controller* w : gui_window_mgr().desktop()->windows())
            if (auto* popup = dynamic_cast<popup_widget_controller*>(w->wrapped()))
                out.push_back(popup);
        return out;
    }

    // Draws the screen, writes its picture and checks its widget tree.
    // `first_update`: the frame drawn is the step's first page update (a
    // scan's first page), its images loaded by the screens before it.
    void capture(const std::string& language, const std::string& name, bool first_update = false)
    {
        if (!first_update) {
            // The layout measures the images, which loads them; once their
            // uploads are done the frame shows them.
            gui_layout_frame({0, 0, main_width, main_height});
            settle();
        }
        const rgba_image picture = frame();
        const std::string path = golden_output_folder() + "screens/" + language + "/" + name + ".png";
        EXPECT_TRUE(png_write_rgba(path, picture, true)) << path;
        ++pictures;
        gui_widget_controller* root = gui_get_root_controller();
        ASSERT_NE(root, nullptr) << name;
        gui_text_fit::checker check({0, 0, main_width, main_height});
        check.walk(*root->root_widget());
        EXPECT_GT(check.texts, 0) << language + " " + name + " shows no text";
        for (const std::string& fault : check.faults)
            faults.push_back(language + " " + name + ": " + fault);
        for (const std::string& text : newly_untranslated())
            untranslated.push_back(language + " " + name + ": " + text);
    }
    // The texts the lookup found no translation for since the last call:
    // the dump file's new lines "STRING <text>%%for_context::<context>%%====<text>",
    // the context named when there is one.
    std::vector<std::string> newly_untranslated()
    {
        const std::string dump = scratch_read_file(dump_path);
        std::vector<std::string> out;
        for (const std::string& line : str_split_lines(dump.substr(std::min(dump_read, dump.size())))) {
            const std::size_t marker = line.find("%%for_context::");
            if (line.rfind("STRING ", 0) != 0 || marker == std::string::npos)
                continue;
            const std::size_t context_end = line.find("%%", marker + 15);
            const std::string context = line.substr(marker + 15, context_end - marker - 15);
            out.push_back("\"" + line.substr(7, marker - 7) + "\"" +
                          (context.empty() ? "" : " (context " + context + ")"));
        }
        dump_read = dump.size();
        return out;
    }
    // Takes the screen away: the floating windows (the main window and
    // popups delete with them), the root, and what the screen held.
    void clear(shown_screen& s)
    {
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        if (gui_floating_window_mgr* windows = gui_window_mgr_if_made()) {
            const std::list<gui_floating_window_controller*> left = windows->desktop()->windows();
            for (gui_floating_window_controller* w : left)
                windows->remove(w, true);
        }
        // A scanning page's scan goes on without its page: it would hold the
        // next scan's place.
        ins_scan_stop();
        // Not a frame's update: images that the next screen shares stay loaded.
        gui_run_deferred_calls();
        gui_widget_controller::delete_queued_controllers();
        s.root.reset();
        s.wizards.clear();
        if (!s.on_running_install) {
            ins_destination.clear();
            ins_directory().clear();
            ins_selection_totals = {};
        }
    }
    // One screen: `show` puts it up, it is drawn and checked, then it goes.
    void screen(const std::string& language, const std::string& name, const std::function<void(shown_screen&)>& show,
                bool first_update = false)
    {
        shown_screen s;
        show(s);
        capture(language, name, first_update);
        clear(s);
    }

    // --- The screens ---

    void main_window_screens(const std::string& code)
    {
        screen(code, "main_menu_new", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(std::make_unique<main_menu_brand_new_wizard>());
            in_main_window(s, wizard->first_step());
        });
        screen(code, "main_menu_installed", [&](shown_screen& s) {
            ins_known_installs = {copies.path() + "Skyloom 12/"};
            auto& wizard = s.wizards.emplace_back(
                    std::make_unique<main_menu_existing_install_wizard>([] { return std::vector<std::string>{}; }));
            in_main_window(s, wizard->first_step());
        });
        screen(code, "demo_licence", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(std::make_unique<demo_install_wizard>(nullptr));
            in_main_window(s, wizard->first_step());
        });
        screen(code, "demo_destination", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(std::make_unique<demo_install_wizard>(nullptr));
            in_main_window(s, wizard->first_step(), wizard->steps()[2]);
        });
        screen(code, "demo_done", [&](shown_screen& s) {
            ins_destination = copies.path() + "Skyloom 12 Demo/";
            auto& wizard = s.wizards.emplace_back(std::make_unique<demo_install_wizard>(nullptr));
            in_main_window(s, wizard->first_step(), wizard->last_step());
        });
        screen(code, "demo_failed", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(std::make_unique<demo_install_wizard>(nullptr));
            wizard->set_status(0x10000006, UTL_error_code_to_text(0x10000006));
            in_main_window(s, wizard->first_step(), wizard->last_step());
        });
        screen(code, "full_disc_start", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(std::make_unique<full_install_wizard>(nullptr, 0));
            in_main_window(s, wizard->first_step());
        });
        screen(code, "full_scenery_map", [&](shown_screen& s) {
            ins_destination = copies.path() + "Skyloom 12/";
            auto& wizard = s.wizards.emplace_back(std::make_unique<full_install_wizard>(nullptr, 1));
            in_main_window(s, wizard->first_step(), wizard->steps()[3]);
        });
        screen(code, "full_done", [&](shown_screen& s) {
            ins_destination = copies.path() + "Skyloom 12/";
            auto& wizard = s.wizards.emplace_back(std::make_unique<full_install_wizard>(nullptr, 1));
            ins_directory().source_kind = 2;
            in_main_window(s, wizard->first_step(), wizard->last_step());
        });
        screen(code, "full_failed_scenery_missing", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(std::make_unique<full_install_wizard>(nullptr, 1));
            wizard->set_status(0x20000194, UTL_error_code_to_text(0x20000194));
            wizard->set_extra(1);
            in_main_window(s, wizard->first_step(), wizard->last_step());
        });
        screen(code, "update_start", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(
                    std::make_unique<net_update_wizard>(copies.path() + "Skyloom 12/", nullptr, net_update_sim));
            in_main_window(s, wizard->first_step());
        });
        screen(code, "update_pick_copy", [&](shown_screen& s) {
            ins_known_installs = {copies.path() + "Skyloom 12/", copies.path() + "Skyloom 12 Second/"};
            auto& wizard = s.wizards.emplace_back(std::make_unique<net_update_wizard>("", nullptr, net_update_sim));
            in_main_window(s, wizard->first_step(), wizard->steps()[1]);
        });
        screen(code, "update_disk_check", [&](shown_screen& s) {
            // A file to fetch, wanted as the update's scan step wants files:
            // with nothing to fetch the step goes on to the install at once.
            set_fixture_directory({{"Resources/new.dat", "x"}});
            ins_directory().source_folder = "v12";
            ins_set_package_filter(1, 1, 1);
            ins_destination = copies.path() + "Skyloom 12/";
            auto& wizard = s.wizards.emplace_back(
                    std::make_unique<net_update_wizard>(copies.path() + "Skyloom 12/", nullptr, net_update_sim));
            in_main_window(s, wizard->first_step(), wizard->steps()[3]);
        });
        // The lambdas take copies of the loop's bindings: Clang 14 cannot
        // capture a structured binding.
        for (const auto& [name, fetched] : {std::pair{"update_done", 1}, {"update_already_up_to_date", 0}})
            screen(code, name, [&, fetched = fetched](shown_screen& s) {
                ins_destination = copies.path() + "Skyloom 12/";
                auto& wizard = s.wizards.emplace_back(
                        std::make_unique<net_update_wizard>(copies.path() + "Skyloom 12/", nullptr, net_update_sim));
                in_main_window(s, wizard->first_step(), wizard->last_step());
                ins_selection_totals.selected_count = fetched;
            });
        screen(code, "update_failed", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(
                    std::make_unique<net_update_wizard>(copies.path() + "Skyloom 12/", nullptr, net_update_sim));
            wizard->set_status(0x20000194, UTL_error_code_to_text(0x20000194));
            in_main_window(s, wizard->first_step(), wizard->last_step());
        });
        screen(code, "scenery_start", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(
                    std::make_unique<add_remove_scenery_wizard>(copies.path() + "Skyloom 12/", 0, nullptr));
            in_main_window(s, wizard->first_step());
        });
        screen(code, "scenery_pick_copy", [&](shown_screen& s) {
            ins_known_installs = {copies.path() + "Skyloom 12/", copies.path() + "Skyloom 12 Second/"};
            auto& wizard = s.wizards.emplace_back(std::make_unique<add_remove_scenery_wizard>("", 0, nullptr));
            in_main_window(s, wizard->first_step());
        });
        screen(code, "scenery_map", [&](shown_screen& s) {
            ins_destination = copies.path() + "Skyloom 12/";
            auto& wizard = s.wizards.emplace_back(
                    std::make_unique<add_remove_scenery_wizard>(copies.path() + "Skyloom 12/", 0, nullptr));
            in_main_window(s, wizard->first_step(), wizard->steps()[3]);
        });
        screen(code, "scenery_done", [&](shown_screen& s) {
            ins_destination = copies.path() + "Skyloom 12/";
            auto& wizard = s.wizards.emplace_back(
                    std::make_unique<add_remove_scenery_wizard>(copies.path() + "Skyloom 12/", 0, nullptr));
            ins_selection_totals.selected_count = 3;
            ins_selection_totals.delete_count = 2;
            in_main_window(s, wizard->first_step(), wizard->last_step());
        });
        screen(code, "scenery_failed", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(
                    std::make_unique<add_remove_scenery_wizard>(copies.path() + "Skyloom 12/", 0, nullptr));
            wizard->set_status(0x10000006, UTL_error_code_to_text(0x10000006));
            ins_selection_totals.selected_count = 3;
            in_main_window(s, wizard->first_step(), wizard->last_step());
        });
        screen(code, "run_pick_copy", [&](shown_screen& s) {
            ins_known_installs = {copies.path() + "Skyloom 12/", copies.path() + "Skyloom 12 Second/"};
            auto& wizard = s.wizards.emplace_back(std::make_unique<run_sim_wizard>(nullptr, 0));
            in_main_window(s, wizard->first_step());
        });
    }

    // The pages that wait: for the lookup service (which holds its answer
    // back), for a scan (of more files than its queue takes at once, so that
    // its first page is always a working one) and for the next disc.
    void waiting_screens(const std::string& code)
    {
        const std::string copy = copies.path() + "Skyloom 12/";
        lookup->behave(R"({"path": "/_lookup_12_/server_list_12.txt", "stall": 120})");
        screen(code, "demo_contacting_server", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(std::make_unique<demo_install_wizard>(nullptr));
            in_main_window(s, wizard->first_step(), wizard->steps()[1]);
        });
        screen(code, "full_contacting_server", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(std::make_unique<full_install_wizard>(nullptr, 1));
            in_main_window(s, wizard->first_step());
        });
        screen(code, "update_contacting_server", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(std::make_unique<net_update_wizard>(copy, nullptr, net_update_sim));
            in_main_window(s, wizard->first_step(), wizard->steps()[1]);
        });
        screen(code, "scenery_contacting_server", [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(std::make_unique<add_remove_scenery_wizard>(copy, 0, nullptr));
            in_main_window(s, wizard->first_step(), wizard->steps()[1]);
        });

        auto scanned_copy = [&] {
            std::vector<fixture_file> files(5000);
            for (std::size_t i = 0; i < files.size(); ++i) {
                files[i].path = "Global Scenery/Tiles/" + std::to_string(i) + ".dsf";
                files[i].scenery = true;
            }
            set_fixture_directory(files);
            std::filesystem::create_directories(copy);
            ins_destination = copy;
        };
        screen(
                code, "update_scanning",
                [&](shown_screen& s) {
                    scanned_copy();
                    auto& wizard =
                            s.wizards.emplace_back(std::make_unique<net_update_wizard>(copy, nullptr, net_update_sim));
                    in_main_window(s, wizard->first_step(), wizard->steps()[2]);
                },
                true);
        screen(
                code, "scenery_scanning",
                [&](shown_screen& s) {
                    scanned_copy();
                    auto& wizard = s.wizards.emplace_back(std::make_unique<add_remove_scenery_wizard>(copy, 0, nullptr));
                    in_main_window(s, wizard->first_step(), wizard->steps()[2]);
                },
                true);

        // The disc prompt: the step waits for the disc of file 0 (the second disc).
        for (const auto& [name, full] : {std::pair{"full_insert_disc", true}, {"scenery_insert_disc", false}})
            screen(code, name, [&, full = full](shown_screen& s) {
                set_fixture_directory({{"Resources/disc two.dat", "x"}});
                fixture_version(0).disc_number = 1;
                ins_destination = copy;
                wizard_collection* wizard =
                        full ? s.wizards.emplace_back(std::make_unique<full_install_wizard>(nullptr, 0)).get()
                             : s.wizards.emplace_back(std::make_unique<add_remove_scenery_wizard>(copy, 0, nullptr))
                                       .get();
                auto* run = dynamic_cast<any_run_install*>(wizard->steps()[full ? 5 : 4]);
                ASSERT_NE(run, nullptr);
                run->run_state = any_run_install::state_running;
                run->waiting_for_disc = 1;
                ins_disc_file_index = 0;
                in_main_window(s, run);
            });
    }

    void popup_screens(const std::string& code)
    {
        auto over_menu = [&](shown_screen& s) {
            auto& wizard = s.wizards.emplace_back(std::make_unique<main_menu_brand_new_wizard>());
            in_main_window(s, wizard->first_step());
            gui_layout_frame({0, 0, main_width, main_height});
        };
        screen(code, "settings", [&](shown_screen& s) {
            over_menu(s);
            s.window->handle_command(ins_main_settings);
        });
        screen(code, "settings_restart_note", [&](shown_screen& s) {
            over_menu(s);
            s.window->handle_command(ins_main_settings);
            lang_selected_index = lang_current_index() == 0 ? 1 : 0;
        });
        lang_selected_index = lang_current_index();
        screen(code, "diagnostics_question", [&](shown_screen& s) {
            over_menu(s);
            s.window->handle_command(ins_main_settings);
            gui_layout_frame({0, 0, main_width, main_height});
            ASSERT_FALSE(popups().empty());
            popups().front()->run_command(ins_settings_diagnostics);
        });
    }

    void dialog_screens(const std::string& code)
    {
        const run_install_texts texts = run_texts(full_install_plan(1));
        screen(code, "cancel_install_dialog", [&](shown_screen& s) {
            as_modal_root(s, new abort_dialog(translate_text("CANCEL INSTALLATION IN PROGRESS?"), texts.cancel_question,
                                              texts.cancel_label, texts.cancel_text, texts.continue_label,
                                              texts.continue_text));
        });
        screen(code, "halt_dialog", [&](shown_screen& s) {
            ins_halt_error error;
            error.code = 0x20000194;
            error.text = UTL_error_code_to_text(0x20000194);
            error.subject = "Resources/default scenery/default apt dat/Earth nav data/apt.dat";
            as_modal_root(s, new abort_dialog(translate_text("CANCEL INSTALLATION IN PROGRESS?"),
                                              ins_halt_message(error, texts.error_intro, texts.error_options),
                                              texts.error_cancel_label, texts.error_cancel_text,
                                              texts.error_continue_label, texts.error_continue_text));
        });
        screen(code, "long_install_warning", [&](shown_screen& s) {
            // The scenery step asks through the step services; the question is shown, not run.
            ins_services().ask_abort = [&s, this](const ins_abort_question& q) {
                as_modal_root(s, new abort_dialog(q.title, q.message, q.stop_label, q.stop_text, q.continue_label,
                                                  q.continue_text));
                return true;
            };
            ins_directory().source_kind = 3;
            ins_selection_totals.download_size = 40000000.0;
            ins_selection_totals.installed_size = 80000000.0;
            dvd_edit_scenery::confirm_long_install();
            ins_install_run_step_services();
        });
        for (const auto& [name, deleting] : {std::pair{"file_modified_replace", false}, {"file_modified_delete", true}})
            screen(code, name, [&, deleting = deleting](shown_screen& s) {
                as_modal_root(s, new file_modified_dialog(copies.path() + "Skyloom 12/Aircraft/Quillon Research/"
                                                                          "Trainer Single/Trainer_Single.acf",
                                                          deleting));
            });
    }

    void shell_screens(const std::string& code)
    {
        // The alerts the installer raises, as the shell turns their texts into the box's record.
        const struct {
            const char* name;
            std::string text1, text2, text3, text4;
        } alerts[] = {
            {"alert_protected_path",
             translate_text("The path you selected may be protected by the operating system against writing."),
             translate_text("This may cause problems when updating."),
             translate_text("We recommend installing Skyloom only in locations that are user-writable (like your "
                            "desktop or documents folder)."),
             ""},
            {"alert_installer_too_old",
             translate_text("This installer is too old; a newer one is available for download from") +
                     " https://www.skyloom.example/.",
             "", translate_text("Click the button below to get the newest installer."),
             translate_text("[ Download Now ]")},
            {"alert_learn_more",
             translate_text("Skyloom could not initialize network services, probably because you are not connected "
                            "to any network."),
             translate_text("You can still fly, but you will not be able to use multiplayer or other network "
                            "features."),
             "", "https://www.skyloom.example/support/"},
        };
        for (const auto& a : alerts)
            screen(code, a.name, [&](shown_screen& s) {
                auto* alert = new UTL_alert_wc(&s.done);
                alert->set_texts(UTL_alert_make_record(a.text1, a.text2, a.text3, a.text4, 3, "", 0));
                as_modal_root(s, alert);
            });
        screen(code, "language_picker", [&](shown_screen& s) { as_modal_root(s, new UTL_language_wc(&s.done)); });
        screen(code, "loading", [&](shown_screen& s) {
            auto* loading = new ui_screen_loading();
            loading->set_progress(translate_text("Will initialize plugins."), 0.02f);
            as_modal_root(s, loading);
        });
    }

    // The install page while files come in, and once every server has
    // gone. One install, started once, brings the download engine there for
    // every language: each language's wizard gets a run step that carries on
    // from the first one's place (its cursors), as the engine is the
    // process's one.
    struct running_install {
        // A new copy is registered in the user's data folder.
        scratch_dir data;
        environment_value data_home{"XDG_DATA_HOME", data.path()};
        scratch_dir dist;
        std::unique_ptr<test_support::fixture_server> server;
        std::unique_ptr<wizard_collection> wizard;
        any_run_install* run = nullptr;
        std::unique_ptr<ins_ui_main> window;
    };

    void start_install(running_install& install)
    {
        const std::string copy = copies.path() + "Skyloom 12 Demo/";
        ASSERT_TRUE(copy_sample_distribution({{"Resources/a.txt", "first"},
                                              {"Resources/big.bin", std::string(2 << 20, 'b')}},
                                             {}, install.dist.path()));
        ASSERT_TRUE(load_sample_directory(install.dist.path(), copy));
        ins_directory().selected_build = 12045;
        // The files a fresh demo copy wants, as its destination step chooses
        // them before the scan: the scanning screens left the scenery
        // wizard's choice (scenery only), which wants none of these.
        ins_set_package_filter(1, 0, 0);
        install.server = std::make_unique<test_support::fixture_server>(install.dist.path());
        // The big file stops after its first bytes, and the page keeps showing the install.
        install.server->behave(R"({"path": "/v12/Resources/big.bin", "stall_after": 65536, "stall": 120})");
        set_download_servers({install.server->port()});
        int cursor = 0;
        float progress = 0.0f;
        while (ins_scan_installed_files(&cursor, 0, &progress) == ins_scan_working) {
        }
        ins_scan_installed_scenery(true);
        install.wizard = std::make_unique<demo_install_wizard>(nullptr);
        install.run = dynamic_cast<any_run_install*>(install.wizard->steps()[3]);
        ASSERT_NE(install.run, nullptr);
        install.window = std::make_unique<ins_ui_main>(install.wizard->first_step());
        install.window->navigate(install.run, nav_auto);
        ASSERT_EQ(install.window->current_step(), install.run);
        ASSERT_TRUE(pages_until(install, [&] { return std::filesystem::exists(copy + "Resources/a.txt"); }))
                << install.window->page().text;
    }

    // The first install's page updates (which drive the engine) until `done`
    // holds; false when a minute passes first.
    bool pages_until(running_install& install, const std::function<bool()>& done)
    {
        return step_until(std::chrono::seconds(60), done, [&] {
            install.window->update_per_frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }

    // Each installing wizard's run step, in the language loaded, from where the first install is.
    void install_screens(const std::string& code, const running_install& install, const std::string& variant)
    {
        const struct {
            const char* name;
            std::function<wizard_collection*()> make;
            int run_index;
        } wizards[] = {
            {"demo", [] { return new demo_install_wizard(nullptr); }, 3},
            {"full", [] { return new full_install_wizard(nullptr, 1); }, 4},
            {"update", [&] { return new net_update_wizard(ins_destination, nullptr, net_update_sim); }, 4},
            {"scenery", [&] { return new add_remove_scenery_wizard(ins_destination, 0, nullptr); }, 4},
        };
        for (const auto& w : wizards)
            screen(code, std::string(w.name) + "_" + variant, [&](shown_screen& s) {
                s.on_running_install = true;
                s.wizards.emplace_back(w.make());
                auto* run = dynamic_cast<any_run_install*>(s.wizards.back()->steps()[static_cast<std::size_t>(w.run_index)]);
                ASSERT_NE(run, nullptr) << w.name;
                run->run_state = install.run->run_state;
                run->next_request = install.run->next_request;
                run->next_result = install.run->next_result;
                in_main_window(s, run);
            });
    }

    void every_install_screen()
    {
        running_install install;
        start_install(install);
        if (!HasFatalFailure())
            install_pages(install);
        if (ins_pipeline_is_set_up())
            ins_abort_downloads();
        ins_server_list().servers.clear();
        ins_destination.clear();
        ins_directory().clear();
        ins_package_filter = {};
    }
    void install_pages(running_install& install)
    {
        const auto each_language = [&](const std::string& variant) {
            for (int language = 0; language < lang_count; ++language) {
                use_language(language);
                install_screens(lang_info_row(language).code, install, variant);
            }
        };
        each_language("installing");
        // Every server gone: the page says so once the engine has put them all on time-out.
        install.server.reset();
        use_language(0);
        EXPECT_TRUE(pages_until(install, [&] {
            return install.window->page().text.rfind("Unable to download. Please check", 0) == 0;
        })) << install.window->page().text;
        each_language("offline");
    }

    void use_language(int language)
    {
        lang_selected_index = language;
        // The lookup lists a language's misses once each, from its load on.
        dump_path = untranslated_lists.path() + lang_info_row(language).code + ".txt";
        dump_read = 0;
        lang_redirect_dump_file(dump_path);
        lang_reload_current();
        ASSERT_EQ(lang_current_index(), language);
    }

    void every_screen(int language)
    {
        use_language(language);
        const std::string code = lang_info_row(language).code;
        main_window_screens(code);
        waiting_screens(code);
        popup_screens(code);
        dialog_screens(code);
        shell_screens(code);
    }

    static inline hook_install_scope* s_hooks = nullptr;
    ins_step_services saved_services;
    UTL_http_hosts saved_hosts;
    scratch_dir copies, served, untranslated_lists;
    std::unique_ptr<test_support::fixture_server> lookup;
    std::vector<std::string> faults;
    std::vector<std::string> untranslated;
    std::string dump_path;
    std::size_t dump_read = 0;
    int pictures = 0;
};

TEST_F(EveryScreen, EachScreenInEachLanguageShowsEveryCharacterAndFitsItsTexts)
{
    if (!ready())
        GTEST_SKIP() << "no software Vulkan device or no X server";
    for (int language = 0; language < lang_count; ++language)
        every_screen(language);
    every_install_screen();
    // The fonts' atlases, grown by the glyphs of eleven languages, live as
    // long as the device, as the fonts do: the counts are taken again once
    // everything else the screens made has gone (the target goes at the end).
    gui_release_images();
    target = {};
    settle_with_streaming_blocks();
    rebase_counts();
    EXPECT_GT(pictures, 0);
    std::string all;
    for (const std::string& fault : faults)
        all += fault + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " texts do not show whole:\n" << all;
    std::string missing;
    for (const std::string& text : untranslated)
        missing += text + "\n";
    EXPECT_TRUE(untranslated.empty()) << untranslated.size() << " texts are shown untranslated:\n" << missing;
}

} // namespace
