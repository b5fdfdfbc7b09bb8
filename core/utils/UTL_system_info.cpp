#include "core/utils/UTL_system_info.h"

#include "core/debug/UTL_log.h"
#include "core/platform/platform_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <string>

namespace {

std::string value_after_colon(const std::string& line)
{
    auto colon = line.find(':');
    std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
    auto first = value.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : value.substr(first);
}

void erase_all(std::string& text, const std::string& piece)
{
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
}

// Built with the other globals, before the program entry.
UTL_system_info& system_info_instance = UTL_get_system_info();

} // namespace

void UTL_system_info_install_hooks()
{
    UTL_log_processor_description.install([] { return std::string(UTL_get_system_info().processor_description); });
    UTL_log_set_operating_system.install([](bool is_64bit, const std::string& os_text) {
        UTL_system_info& info = UTL_get_system_info();
        info.is_64_bit = is_64bit ? 1 : 0;
        std::snprintf(info.os_text, sizeof info.os_text, "%s", os_text.c_str());
    });
    UTL_log_set_memory_class.install([](int memory_class) { UTL_get_system_info().memory_class = memory_class; });
    UTL_log_file_system_case_sensitive.install([] { return UTL_get_system_info().file_system_case_sensitive != 0; });
}

UTL_system_info::UTL_system_info() { UTL_read_cpu_info(*this); }

UTL_system_info& UTL_get_system_info()
{
    static UTL_system_info record;
    return record;
}

void UTL_read_cpu_info(UTL_system_info& record)
{
    std::ifstream in("/proc/cpuinfo");
    UTL_read_cpu_info(record, in);
}

void UTL_read_cpu_info(UTL_system_info& record, std::istream& in)
{
    record.file_system_case_sensitive = 0;
    record.os_text[0] = '\0';
    record.is_64_bit = 0;
    record.memory_class = 0;
    record.language_index = -1;
    record.processor_name[0] = '\0';
    record.processor_description[0] = '\0';

    // One block per logical processor, separated by empty lines.
    std::string line, name;
    bool has_name = false, has_mhz = false;
    double mhz = 0;
    auto finish_block = [&]() {
        if (has_name)
            UTL_format_cpu_description(record, name.c_str(), 0);
        if (has_mhz)
            UTL_format_cpu_description(record, name.c_str(), static_cast<std::uint32_t>(mhz));
        name.clear();
        has_name = has_mhz = false;
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            finish_block();
        } else if (line.rfind("model name", 0) == 0) {
            name = value_after_colon(line);
            has_name = true;
        } else if (line.rfind("cpu MHz", 0) == 0) {
            mhz = std::atof(value_after_colon(line).c_str());
            has_mhz = true;
        }
    }
    finish_block();
}

void UTL_format_cpu_description(UTL_system_info& record, const char* processor_name, std::uint32_t mhz)
{
    std::string name = processor_name ? processor_name : "";
    auto at = name.find('@');
    if (at != std::string::npos && at > 0)
        name.resize(at - 1);
    erase_all(name, "(R)");
    erase_all(name, "(TM)");
    const char* blanks = " \t\r\n\v\f";
    auto first = name.find_first_not_of(blanks);
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(blanks) - first + 1);

    std::uint32_t band = mhz / 400;
    char speed[64];
    std::snprintf(speed, sizeof speed, "%0.1f-%0.1f", band * 400 / 1000.0, (band * 400 + 400) / 1000.0);
    const int cores = platform::processor_count();

    // The description must keep its speed and core suffix, so a long name is
    // shortened there rather than losing the suffix.
    const int suffix = std::snprintf(nullptr, 0, "%s - Speed: %s GHz - Cores: %d", "", speed, cores);
    std::size_t room = sizeof record.processor_description - 1 - static_cast<std::size_t>(std::max(suffix, 0));
    if (name.size() > room)
        name.resize(room);
    std::snprintf(record.processor_name, sizeof record.processor_name, "%s", name.c_str());
    std::snprintf(record.processor_description, sizeof record.processor_description, "%s - Speed: %s GHz - Cores: %d",
                  name.c_str(), speed, cores);
}
