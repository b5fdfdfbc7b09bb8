#pragma once
// The program record: product word, version texts, the installer's own name,
// the build's commit and the simulator's standard folder names.
// get_app_info: the first call happens on the main thread during start-up;
// after that any thread reads the record without a lock (it never changes).
// free_app_info: main thread, last step of shut-down.
#include <cstdint>
#include <string>

class app_info {
public:
    app_info();

    // "Skyloom Installer 5.2.1-r1", with " (<commit id>)" when with_commit is set.
    void installer_name(std::string& out, bool with_commit) const;

    std::string product_word;
    // Nothing sets it: relative paths stay relative to the working folder.
    std::string base_folder;
    std::int32_t build_number;
    std::string full_version;
    std::string version;
    std::string full_name;
    std::string short_name;
    std::string commit_id;
    std::string branch;
    std::string aircraft_folder;
    std::string weapons_folder;
    std::string output_folder;
    std::string screenshots_folder;
    std::string custom_data_folder;
    std::string resource_prefixes[3];
    std::string sounds_folder;
    std::string default_data_folder;
    std::string joystick_configs_folder;
    std::string keyboard_presets_folder;
    std::string situations_folder;
    std::string replays_folder;
    std::string flight_data_recorder_folder;
    std::string flight_plans_folder;
    std::string logbooks_folder;
    std::string preferences_folder;
    std::string shader_cache_folder;
    std::string diagnostic_reports_folder;
    std::string store_folder;
    std::string log_archive_folder;
    std::string interactions_folder;
};

// The installer's own product name and version.
inline constexpr const char* app_installer_name = "Skyloom Installer 5.2.1-r1";
inline constexpr const char* app_installer_version = "5.2.1-r1";
inline constexpr int app_installer_version_numeric = 52101;

// The one record, made on first use.
const app_info& get_app_info();
// Frees the record (shut-down); a later call of get_app_info makes it anew.
void free_app_info();
