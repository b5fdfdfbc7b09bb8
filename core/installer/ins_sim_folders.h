#pragma once
// The folders of an installation: the install folder, every folder that the
// selected files need, and the simulator's standard output folders. Main thread.
#include "core/files/FILE_result_code.h"

#include <string>

// Makes ins_destination and its missing parents, the folders of every
// selected and wanted file, and the six "Output/" folders; folders that exist
// already are no failure. Returns 0, or the code of the first install or file
// folder that could not be made (after its alert); a standard output folder
// that cannot be made raises the alert and the creation goes on. Folders below
// the install folder are joined with the path check: one that would leave the
// installation (through a link) is logged and not made.
FILE_result_code ins_create_sim_folders();

// The alert of a folder that could not be made (level 1, four texts).
void ins_show_folder_error(const std::string& path, FILE_result_code code);
