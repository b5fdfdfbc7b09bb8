/*
 * Keeps and applies the package filter that decides which directory files an installation takes.
 */
#include "core/installer/ins_package_filter.h"

#include "core/installer/UTL_installer_directory.h"

void ins_set_package_filter(int simulator_files, int scenery_files, int extras)
{
    ins_package_filter.simulator_files = simulator_files;
    ins_package_filter.scenery_files = scenery_files;
    // One extras choice governs both kinds of extras.
    ins_package_filter.extras_0x10 = extras;
    ins_package_filter.extras_0x20 = extras;
}

int ins_package_wanted(int file_index)
{
    const UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(ins_directory(), file_index);
    const ins_package_filter_flags& filter = ins_package_filter;
    if ((version.kind_bits & ins_extras_0x10) && !filter.extras_0x10)
        return 0;
    if ((version.kind_bits & ins_extras_0x20) && !filter.extras_0x20)
        return 0;
    if (version.scenery ? !filter.scenery_files : !filter.simulator_files)
        return 0;
    // Checks run in order: extras bits first, then scenery or simulator, then system. With
    // ins_target_os 2, a file for system 1 gives 0 and one for system 0 gives 1.
    return version.target_system == ins_target_os || version.target_system == 0 ? 1 : 0;
}

bool ins_filter_includes_scenery() { return ins_package_filter.scenery_files != 0; }
