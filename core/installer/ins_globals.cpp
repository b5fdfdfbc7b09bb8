#include "core/installer/ins_globals.h"

std::string ins_destination;
int ins_target_os = 2;
std::string ins_temp_folder;
