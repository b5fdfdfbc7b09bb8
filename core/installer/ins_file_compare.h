#pragma once
// The comparison of the installed files with the install directory: which
// files to download (selected flag), which installed files to delete (delete
// mark), and each file's share of the installation (progress fraction); and
// the selection totals the disk-space and summary screens show. Main thread,
// after a scan (ins_file_scan.h) has filled the installed checksums.
#include "core/platform/UTL_hook.h"

#include <string>

// The answers of the question about a file that the user changed.
enum ins_modified_file_choice : int {
    ins_modified_overwrite = 0,        // overwrite (or delete) the file
    ins_modified_keep = 1,             // keep it
    ins_modified_overwrite_folder = 2, // overwrite or delete, and so for every such file of its folder
    ins_modified_keep_folder = 3,      // keep, and so for every such file of its folder
    ins_modified_cancel = 4,           // cancel the installation
};

// Asks the user about an installed file whose checksum is none of the
// directory's versions of it, before it is overwritten (deleting false) or
// deleted (deleting true); returns an ins_modified_file_choice. The installer
// application fills it (the file-modified dialog, run modally); while it is
// not installed such a file is kept. Called on the main thread.
extern UTL_hook<int(const std::string& full_path, bool deleting)> ins_modified_file_question;

// Compares every wanted file. A scenery file whose cells meet no cell of
// ins_selected_cells counts as gone (and not as the same). A missing file is
// selected unless gone; a present file that differs is selected, or marked
// for deletion when gone, unless the user keeps it. With `ask_user`, a file
// whose installed checksum is none of its versions' is asked about first.
// False when the user cancelled: the files compared so far keep their new
// flags, the later ones their old flags, and no fraction is written.
bool ins_compare_files(bool ask_user);

// ins_compare_files without asking, then ins_selection_totals: the download
// and installed sizes and the count of the selected files, and the count of
// the files marked for deletion.
void ins_compute_selection_totals();
