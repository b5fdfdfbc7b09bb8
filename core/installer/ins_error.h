#pragma once
// The error record carried by every pipeline item. Plain data: it belongs to
// whichever thread holds the item that embeds it.
#include "core/files/FILE_result_code.h"

#include <string>

// What kind of step failed.
enum ins_error_origin : int {
    ins_origin_disc_read = 0,
    ins_origin_network = 1,
    ins_origin_unpack_or_verify = 2,
    ins_origin_disk_io = 3,
};

struct ins_error {
    FILE_result_code code = 0; // 0: no error, whatever the other fields hold
    std::string subject;       // URL, disc path or file path
    int origin = 0;            // ins_error_origin
    std::string source_file;   // short form of the source file that found the failure
    int source_line = 0;

    bool is_empty() const { return code == 0; }
    void copy(const ins_error& other) { *this = other; }
    // Records a failure; `source_file` is the compiler's __FILE__, kept in short form.
    void set(FILE_result_code failure, std::string failed_subject, int failure_origin, const char* file, int line);
    void clear() { *this = ins_error{}; }
    // Writes "Error processing <subject>: <text> (<file>:<line>)" to the log and
    // flushes it; nothing for no error or a cancelled one.
    void log() const;
};

#define INS_HERE __FILE__, __LINE__
