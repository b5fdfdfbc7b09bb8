#pragma once
// The installed-file scan: reads every wanted file of the install directory
// from ins_destination on the scan pipeline ("Checksum Reader" and "Checksum
// calc", three queues of 2048) and leaves each file's installed checksum and
// match flag in its record. Main thread only; a step never waits.
#include "core/files/FILE_result_code.h"

#include <string>

// Results of ins_scan_installed_files.
enum : int {
    ins_scan_working = 0,
    ins_scan_done = 1,   // every wanted file is read; the scan pipeline is gone
    ins_scan_failed = 2, // a file could not be read: read ins_scan_last_error, then call ins_scan_stop
};

// One step of the scan. The caller keeps `cursor` (the directory index of the
// next file to queue, 0 at the start of a scan) and calls again, once a frame
// or in a loop, until the step is not ins_scan_working. `progress` receives
// cursor / file count (0 for an empty directory). When the install folder is
// missing, every file reads "NONE" and the first call is done, without a thread.
int ins_scan_installed_files(int* cursor, int presence_only, float* progress);

// Waits for every queued result, logs and frees them and removes the scan
// pipeline. Nothing to do when no scan runs. True.
bool ins_scan_stop();

// The code of the failure that stopped the last scan, and its subject (the full path).
FILE_result_code ins_scan_last_error(std::string* subject);
