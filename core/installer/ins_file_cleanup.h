#pragma once
// The clean-up before an installation downloads: deletes the installed files
// that the comparison (ins_file_compare.h) marked for deletion, then the
// folders they leave empty. Main thread.

// Each marked file is deleted (its read-only attribute cleared first) and
// logged as "Deleting file <path>: <result>"; its record then reads missing.
// Folders of the deleted files left empty are removed deepest first, up to
// but never including ins_destination. A path that would leave the
// installation (through a link) is refused and logged, and nothing of it is
// touched; a failed deletion is logged and skipped.
void ins_delete_marked_files();
