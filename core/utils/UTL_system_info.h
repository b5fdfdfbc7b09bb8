#pragma once
// The process-wide platform record. Built before start-up on the thread that
// constructs globals; read from any thread afterwards.
#include <cstdint>
#include <iosfwd>

struct UTL_system_info {
    UTL_system_info(); // UTL_read_cpu_info

    int file_system_case_sensitive = 0;
    char os_text[256] = {};
    int is_64_bit = 0;
    int memory_class = 0;
    int language_index = -1;
    char processor_name[256] = {};
    char processor_description[256] = {};
};

// The one record of the process.
UTL_system_info& UTL_get_system_info();

// Hands the record to the log, whose header prints the processor and the file
// system's case and fills the system fields. Called once by the program's
// entry before start-up (app_install_hooks).
void UTL_system_info_install_hooks();

// Sets the start values and fills the processor fields from the system's
// processor list; the last processor that has the values wins.
void UTL_read_cpu_info(UTL_system_info& record);
// The same from a processor list in the form of /proc/cpuinfo: one block of
// "key : value" lines per logical processor, blocks separated by empty lines.
void UTL_read_cpu_info(UTL_system_info& record, std::istream& processor_list);

// Cleans the processor name (speed after "@", "(R)", "(TM)", surrounding
// blanks) and writes "<name> - Speed: <band> GHz - Cores: <count>".
void UTL_format_cpu_description(UTL_system_info& record, const char* processor_name, std::uint32_t mhz);
