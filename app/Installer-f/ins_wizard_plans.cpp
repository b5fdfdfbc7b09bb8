/*
 * Builds the ordered step lists of the four installing wizards and the web site name that their
 * waiting texts use. Each plan function returns planned_step variants in display order. An
 * own_step value stands for a step the wizard makes itself; every other alternative carries the
 * arguments and English texts of a shared step. A flag can drop a step or switch its arguments.
 * The full-product information is built once in full_product_info, so the full install and the
 * scenery change hand over the same record.
 */
#include "app/Installer-f/ins_wizard_plans.h"

#include "core/installer/UTL_http_hosts.h"

namespace {

// The full product's install information, shared by the full install and the
// scenery wizard: their title and waiting text are the team's own words.
planned_install_info full_product_info()
{
    // Betas are excluded here (no_betas 1) and the files come from the full product. The network
    // update builds its own record instead, with no_betas 0.
    return {1, ins_method_full_product, "Check Servers", " to find an installation server.",
            "Downloading patch info from %1:server name%.",
            "Downloading product information... %1:progress%% done checking."};
}

} // namespace

std::vector<planned_step> net_update_plan(bool has_path, net_update_type type)
{
    std::vector<planned_step> plan{own_step::net_start};
    // With a path given the copy is already known, so the destination picker is left out.
    if (!has_path)
        plan.push_back(own_step::net_pick_dest);
    // Only this plan allows betas (no_betas 0). A scenery update reads the full product's files;
    // the demo and simulator updates read the released simulator's.
    plan.push_back(planned_install_info{
            0, type == net_update_scenery ? ins_method_full_product : ins_method_released_sim, "Search for Updates",
            " to find an update server.", "Downloading patch info from %1:server name%.",
            "Checking the internet for the latest version of Skyloom 12. %1:progress%% done checking."});
    // The checksum flags follow the kind. The demo gives {1,0,0,0}, so simulator files only; the
    // simulator gives {1,1,1,0} and the scenery {0,1,1,0}. So only a scenery update skips the
    // simulator files, and only the demo skips scenery and extras. No update scan is
    // existence-only.
    plan.push_back(planned_checksum{type == net_update_scenery ? 0 : 1, type == net_update_demo ? 0 : 1,
                                    type == net_update_demo ? 0 : 1, 0, "Checking Installed Files",
                                    "Scanning %1:folder path% to see what files need updating.", {}});
    // The disk check sits between the checksum scan and the install, so the install is reached
    // only through it.
    plan.push_back(own_step::net_check_disk);
    // Not a new installation (0), with an update receipt (1); the disc title text is left empty.
    plan.push_back(planned_run_install{
            0,
            {"Are you sure you want to stop the update? Skyloom 12 will not be usable until the update is finished. "
             "You can resume the update later.",
             "Stop", "the update.", "Continue", "the update process.", "Updating", "",
             "An error occurred during update:",
             "You can continue with the update and attempt to repair the damaged files later, or you can stop the "
             "update and try again later.",
             "Cancel", "the update.", "Continue", "the update."},
            1});
    plan.push_back(own_step::net_done);
    return plan;
}

std::vector<planned_step> add_remove_scenery_plan(bool has_path)
{
    // Without a path the dvd_pick_scenery step opens the list in place of the standalone start.
    // The scan skips simulator files and checks only that files exist (existence_only 1); its note
    // is two sentences, each translated by itself. The install is not a new one (0) and writes a
    // scenery-change receipt (2).
    return {has_path ? own_step::add_remove_scenery_standalone_start : own_step::dvd_pick_scenery,
            full_product_info(),
            planned_checksum{0, 1, 1, 1, "Scanning Skyloom for Installed Scenery",
                             "Scanning %1:install folder% to see what scenery you already have installed.",
                             {"Note: The installer will only check for the scenery that comes with Skyloom.",
                              "This scan will not show any custom scenery add-ons that you have installed."}},
            own_step::dvd_edit_scenery,
            planned_run_install{0,
                                {"Are you sure you want to stop scenery installation? You can add or remove more "
                                 "scenery later.",
                                 "Stop", "the scenery install.", "Continue", "the scenery install.",
                                 "Installing New Scenery", "Installing Scenery: Please Change DVDs",
                                 "An error occurred during scenery installation:",
                                 "You can continue with the installation and attempt to reinstall the damaged files "
                                 "later, or you can stop the installation.",
                                 "Stop", "the scenery install.", "Continue", "the scenery install."},
                                2},
            own_step::dvd_done_scenery};
}

std::vector<planned_step> full_install_plan(int from_menu)
{
    std::vector<planned_step> plan;
    // Only from_menu 0 adds the dvd_start welcome; any other value starts straight at the install
    // information.
    if (from_menu == 0)
        plan.push_back(own_step::dvd_start);
    plan.push_back(full_product_info());
    // Unlike the demo, require_space and sim_only are both 0 here.
    plan.push_back(planned_pick_install{
            0, 0, "Skyloom 12", "Please pick a name for your Skyloom 12 installation.",
            "Pick a folder to install Skyloom 12 into.",
            "You have enough free disk space to install Skyloom 12 at this location.",
            "You do not have enough free disk space to install Skyloom 12 at this location.  You can install to a "
            "different location, or save disk space by installing only some of the global scenery."});
    // The licence comes after the destination here, whereas the demo shows it first.
    plan.push_back(planned_licence{});
    plan.push_back(own_step::dvd_scenery_install);
    // A new installation (new_install 1) with a new-installation receipt (0); its cancel question
    // says the partial copy is deleted.
    plan.push_back(planned_run_install{
            1,
            {"Are you sure you want to cancel the installation?  This will delete the partially installed copy of "
             "Skyloom 12.",
             "Cancel", "the installation and delete partial installation.", "Continue", "the installation process.",
             "Installing Skyloom", "Installing Scenery: Please Change DVDs", "An error occurred during installation:",
             "You can continue with the installation and attempt to repair the damaged files later, or you can "
             "cancel the installation.",
             "Cancel", "the install.", "Continue", "the install."},
            0});
    plan.push_back(own_step::dvd_done_install);
    return plan;
}

std::vector<planned_step> demo_install_plan()
{
    // The demo has one own step, its last: licence, install information from the demo's server
    // folder, destination with require_space and sim_only both 1, install, done.
    return {planned_licence{},
            planned_install_info{1, ins_method_demo, "Check Servers", " to find a demo server.",
                                 "Downloading demo information from %1:server name%.",
                                 "Checking the net for the latest version of Skyloom 12 right now, and I am "
                                 "%1:progress%% done checking."},
            planned_pick_install{
                    1, 1, "Skyloom 12", "Please pick a name for your Skyloom 12 Demo installation. ",
                    "Pick a folder to install the Skyloom 12 Demo into.",
                    "You have enough free disk space to install the Skyloom 12 Demo at this location.",
                    "You do not have enough free disk space to install the Skyloom 12 Demo at this location. You can "
                    "change the install location to a drive with more free disk space."},
            planned_run_install{1,
                                {"Are you sure you want to cancel the installation? This will delete the partially "
                                 "installed copy of the Skyloom 12 Demo.",
                                 "Cancel", "the demo installation and delete partial installation.", "Continue",
                                 "the demo installation process.", "Installing Skyloom 12 Demo", "",
                                 "An error occurred during installation:",
                                 "You can continue with the installation and attempt to repair the damaged files "
                                 "later, or you can cancel the installation.",
                                 "Cancel", "the install.", "Continue", "the install."},
                                0},
            own_step::demo_done};
}

std::string ins_web_site_name()
{
    // The web host with a leading scheme removed and any trailing slashes trimmed.
    std::string host = UTL_http_hosts_settings().web;
    // rfind from position 0 is a prefix test. The two schemes are tried in turn, http first, so
    // each is removed at most once.
    for (const char* scheme : {"http://", "https://"})
        if (host.rfind(scheme, 0) == 0)
            host.erase(0, std::string(scheme).size());
    // An empty host, or one made only of slashes, comes out empty.
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host;
}
