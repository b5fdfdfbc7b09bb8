#pragma once
// Whether a folder may receive a new installation, and whether a chosen
// folder is an installed copy that the installer may work on. Main thread
// only (the alerts are modal; the new-install check creates and removes a
// test folder).
#include "core/files/FILE_result_code.h"

#include <string>

// The result of ins_check_new_install_path.
enum install_path_check : int {
    path_ok = 0,            // the folder can be created
    path_bad_name = 1,      // the install name holds '/', '\' or ':'
    path_protected = 2,     // a location known to cause problems
    path_no_permission = 3, // creating the folder was refused for lack of access
    path_read_only = 4,     // creating the folder failed on a read-only file system
    path_exists = 5,        // the folder exists already
    path_failed = 6,        // creating or removing the test folder failed otherwise
};

// Creates the destination folder (one level) and removes it again to see
// whether an installation could go there; file-system failures are results
// (unexpected ones also logged), never alerts.
install_path_check ins_check_new_install_path(const std::string& install_name, const std::string& destination);

// What a failed creation of the test folder means: path_no_permission for
// access denied (Windows error 5, C error 13), path_read_only for a read-only
// file system (C error 30), else path_failed.
install_path_check ins_classify_make_dir_failure(FILE_result_code code);

// 2 a copy made by Steam ("steam" anywhere, any case), 1 one under "Program
// Files" (any case), else 0.
int ins_classify_install_path(const std::string& path);

// False refuses a Steam copy (with its alert); a "Program Files" copy is
// accepted after a warning alert.
bool ins_check_existing_install_path(const std::string& path);

// True when the folder ins_destination holds the simulator's four standard
// folders ("Airfoils", "Instructions", "Output", "Resources"; files do not count).
bool ins_is_sim_folder();
