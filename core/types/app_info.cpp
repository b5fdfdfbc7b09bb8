/*
 * Holds the one program record behind a function-local unique_ptr, building it on the first
 * request and destroying it on free, after which the next request builds a fresh one. The
 * constructor fills every text from fixed values, except full_name and short_name, which it joins
 * from product_word and the version texts; base_folder stays empty.
 */
#include "core/types/app_info.h"

#include <memory>

namespace {
std::unique_ptr<app_info>& instance()
{
    static std::unique_ptr<app_info> record;
    return record;
}
} // namespace

// full_name and short_name read product_word, full_version and version, which the class declares
// before them; members initialise in declaration order, so moving those declarations below would
// read strings not yet made.
app_info::app_info()
    : product_word("Skyloom"),
      build_number(123000),
      full_version("12.3.0-a2-10839c3f"),
      version("12.3.0"),
      full_name(product_word + " " + full_version),
      short_name(product_word + " " + version),
      commit_id("cf1d738f5fd8a8f5740f775277d220cbff88f381"),
      branch("HEAD"),
      aircraft_folder("Aircraft/"),
      weapons_folder("Weapons/"),
      output_folder("Output/"),
      screenshots_folder("Output/screenshots/"),
      custom_data_folder("Custom Data/"),
      resource_prefixes{"RESOURCE:", "RESOURCE:", "RESOURCE:"},
      sounds_folder("Resources/sounds/"),
      default_data_folder("Resources/default data/"),
      joystick_configs_folder("Resources/joystick configs/"),
      keyboard_presets_folder("Resources/keyboard presets/"),
      situations_folder("Output/situations/"),
      replays_folder("Output/replays/"),
      flight_data_recorder_folder("Output/FDR files/"),
      flight_plans_folder("Output/FMS plans/"),
      logbooks_folder("Output/logbooks/"),
      preferences_folder("Output/preferences/"),
      shader_cache_folder("Output/shadercache/"),
      diagnostic_reports_folder("Output/diagnostic reports/"),
      store_folder("Output/store/"),
      log_archive_folder("Output/Log Archive/"),
      interactions_folder("Output/interactions/")
{
}

void app_info::installer_name(std::string& out, bool with_commit) const
{
    // out is overwritten, not appended to.
    out = app_installer_name;
    if (with_commit)
        out += " (" + commit_id + ")";
}

const app_info& get_app_info()
{
    std::unique_ptr<app_info>& record = instance();
    if (!record)
        record = std::make_unique<app_info>();
    return *record;
}

// Destroys the record; references returned by earlier get_app_info calls no longer refer to a live
// object.
void free_app_info() { instance().reset(); }
