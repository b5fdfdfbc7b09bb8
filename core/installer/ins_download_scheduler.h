#pragma once
// The download scheduler: builds the install pipeline for the install
// directory's selection, feeds it requests, takes back the results, retries
// failed downloads under fixed limits, and reports progress and statistics.
//
// Threads: main thread only. One step (ins_pump_downloads) never waits; only
// ins_abort_downloads and ins_pipeline_shutdown wait for the stage threads.
// The stages meet the scheduler only through the pipeline queues and each URL
// reader's penalty-box flag.
#include "core/files/FILE_result_code.h"
#include "core/installer/ins_pipeline_items.h"

#include <string>
#include <vector>

// Results of ins_pump_downloads.
enum : int {
    ins_pump_working = 0,
    ins_pump_done = 1,          // every selected file is written; the pipeline is shut down
    ins_pump_next_disc = 2,     // the next selected file lies on another disc and nothing is outstanding
    ins_pump_halted = 3,        // read the halt error
    ins_pump_no_server = 4,     // a retry was queued while every download server sits out a time-out
};

// Queue capacities of the install pipeline.
constexpr int ins_request_queue_size = 400;
constexpr int ins_encoded_queue_size = 400;
constexpr int ins_decoded_queue_size = 32;
constexpr int ins_result_queue_size = 32;

struct ins_halt_error {
    FILE_result_code code = 0;
    std::string text;
    std::string subject;
};

struct ins_download_stats {
    int files_finished = 0;
    int tickets = 0;
    float downloaded_size = 0.0f; // kilobytes
    float elapsed_time = 0.0f;    // seconds since set-up
    float mean_rate = 0.0f;
    float rate_deviation = 0.0f;
    int retries = 0; // HTTP 5xx results + transient retries + bad downloads
};

struct ins_server_rate {
    std::string server_name; // the server record's address
    float rate = 0.0f;       // kilobytes per second; -1 while the server sits out a time-out
};

// Builds the pipeline for the directory's source kind and resets the state.
// Called by ins_pump_downloads.
void ins_pipeline_setup();
bool ins_pipeline_is_set_up();

// One step. `request_cursor` is the directory index of the next file to
// request, `finished_mark` one past the highest index written so far; both
// start at 0 and are kept by the caller. `disc` is -1 for the network source,
// else the number of the disc in the drive. Returns one of ins_pump_*.
int ins_pump_downloads(int* request_cursor, int disc, int* finished_mark);

// Fills the request's file indexes from `first_index` on (a whole folder
// packed as one archive is one request) and returns where the next request starts.
int ins_fill_request(int first_index, ins_req_file* request);
// The name of the package that holds the file, by its compression kind.
std::string ins_package_remote_name(const std::string& path, int file_index);

void ins_get_halt_error(ins_halt_error* out, bool clear);
int ins_download_error_severity(); // 0 none, 1 an optional file, 2 a core file
int ins_pending_5xx_retries();
// Appends one entry per URL reader, in server-list order, and writes the sizes (kilobytes).
void ins_get_server_rates(std::vector<ins_server_rate>* out, float* downloaded, float* total);
// Live while the pipeline is set up, else the snapshot of the last shut-down.
void ins_get_statistics(ins_download_stats* out);

// Abandons the installation's downloads: cancels the readers, takes every
// outstanding result, frees the delayed requests and shuts the pipeline down.
bool ins_abort_downloads();
// Snapshot of the statistics and teardown of the pipeline.
void ins_pipeline_shutdown();
