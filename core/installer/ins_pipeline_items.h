#pragma once
// The records passed from stage to stage in the install and scan pipelines,
// always as std::unique_ptr: whoever holds the pointer owns the item, on
// whatever thread, and an item dropped anywhere is freed with its holder.
#include "core/files/FILE_ops.h"
#include "core/installer/ins_buffer_pool.h"
#include "core/installer/ins_error.h"

#include <cstdint>
#include <string>
#include <vector>

// The scheduler's HTTP 5xx retry bookkeeping, carried from request to result.
struct ins_retry_state {
    float retry_delay = 0.0f; // seconds; 0 when the request is not a 5xx retry
    double due_time = 0.0;    // seconds of the program's clock (time_now_seconds)
    int retry_count = 0;
    bool core_file = false;   // part of the simulator core rather than an optional package
    std::string name;         // the request's name, for messages
};

// A download or disc read: made by the scheduler, consumed by a reader.
struct ins_req_file {
    std::vector<int> file_indexes; // install-directory files this one download provides
    std::string name;              // full URL, path on the server, or full path on the disc
    ins_error error;
    ins_retry_state retry;
};

// Bytes as stored on the server or disc: made by a reader, consumed by the decompressor.
struct ins_encoded_file {
    std::vector<int> file_indexes;
    std::vector<std::uint8_t> blob; // empty after a failure
    std::string source;             // where the blob came from; set only for a whole blob
    ins_error error;
    ins_retry_state retry;
};

struct ins_decoded_chunk {
    int file_index = -1;
    std::vector<std::uint8_t> contents;
    ins_error error; // set when this one file failed its checksum
    // Earlier indexes of the same path in this download (a path listed twice
    // in one folder archive): written once with file_index, counted for each.
    std::vector<int> same_path_indexes;
};

// Unpacked files: made by the decompressor, consumed by the disk writer.
struct ins_decoded_file {
    std::vector<int> file_indexes;
    std::vector<ins_decoded_chunk> chunks;
    ins_error error; // item-level error
    ins_retry_state retry;
};

struct ins_chunk_result {
    int file_index = -1;
    ins_error error;
};

// Outcome of one download: made by the disk writer, consumed by the scheduler.
struct ins_file_result {
    std::vector<ins_chunk_result> chunk_results; // empty when the decoded item carried an item-level error
    ins_error error;
    std::vector<int> file_indexes;
    ins_retry_state retry;
};

// Scan pipeline: made by the scan, consumed by the checksum reader.
struct ins_checksum_req {
    int file_index = -1;
    int presence_only = 0; // non-zero: only find out whether the file exists
};

// Made by the checksum reader, consumed by the checksum calculator.
struct ins_checksum_data {
    int file_index = -1;
    int presence_only = 0;
    int found = 0; // 1 when read (or present in presence-only mode)
    ins_pooled_buffer contents; // read into at once: not zero-filled first
    ins_error error;
};

// Made by the checksum calculator, consumed by the scan; the checksum itself
// goes into the install directory's record of the file.
struct ins_checksum_result {
    int file_index = -1;
    ins_error error;
};
