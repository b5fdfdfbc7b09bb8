#pragma once
// The program's entry: disc relaunch, start-up, scripted start, first wizard,
// main loop and shut-down. Main thread only.
#include <optional>
#include <string>

// The get-betas flag (0/1): kept in the installer's preference file as
// "_get_beta", overridden by the scripted start; read by the install engine
// and the wizard steps.
extern int ins_get_betas;

// Runs the whole life of the installer: win_main_start, the main loop,
// win_main_finish. Returns the exit status (that of a scripted run, else 0).
int win_main(const char* command_line);

// The entry's parts around the main loop, for a caller that runs the frames
// itself (the benchmarks time each one): everything up to the loop (false
// when start-up was asked to quit and has already shut down), and the exit
// status with the shut-down after it.
bool win_main_start(const char* command_line);
int win_main_finish();

// The scripted start read from the command-line text.
struct scripted_start {
    bool scenery_add_remove = false;
    bool scenery_update = false;
    bool upgrade = false;
    std::optional<int> get_betas;            // set when the text overrides the preference
    std::optional<std::string> sim_exe_name; // set when the text names the simulator's program
    std::string path;                        // empty: an unscripted start
};

// Whether the program runs from the disc: a disc was found and the program's
// path and the disc root agree over the length of the shorter of the two.
bool app_runs_from_disc(const std::string& disc_root, const std::string& program);

// The scripted-start text of a command line: the text without its option
// tokens ("--..."), trimmed of white space at both ends.
std::string app_scripted_start_text(const char* command_line);

// Decodes "SCN", "SCU", "UPG", "BTA" and the installation path.
scripted_start app_decode_scripted_start(const std::string& text);

// "--os": "ALL" 0, "APL" 1, "IBM" 2, "LIN" 3 (exact); anything else 2.
int app_target_os(bool given, const std::string& value);

// The simulator's program inside an installation.
std::string app_sim_exe_name(bool is_64bit);

// The simulator's program name and the scripted-start path that the entry set.
const std::string& app_sim_exe_name();
const std::string& app_scripted_path();
