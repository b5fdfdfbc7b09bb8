#pragma once
// The package filter: which files of the install directory this installation
// wants at all (simulator files, scenery files, the two kinds of extras, and
// the target system). Main thread; the scan's and the scheduler's feeding read
// it there too.
#include "core/installer/ins_globals.h"

// Kind bits of a directory file that mark extras.
inline constexpr int ins_extras_0x10 = 0x10;
inline constexpr int ins_extras_0x20 = 0x20;

// Stores the first two flags, and the third into both extras flags.
void ins_set_package_filter(int simulator_files, int scenery_files, int extras);

// 1 when the directory file's picked version passes the filter and is meant
// for ins_target_os (or for every system), else 0.
int ins_package_wanted(int file_index);

// Scenery files are wanted.
bool ins_filter_includes_scenery();
