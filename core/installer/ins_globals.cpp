#include "core/installer/ins_globals.h"

std::string ins_destination;
int ins_target_os = 2;
std::string ins_temp_folder;
int ins_server_index = 0;
std::array<std::uint64_t, 2> ins_download_size_totals{};
std::string ins_machine_id;
