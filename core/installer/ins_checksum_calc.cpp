#include "core/installer/ins_checksum_calc.h"

#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_checksum_reader.h"
#include "core/utils/UTL_md5.h"

ins_checksum_calc::ins_checksum_calc(UTL_fifo<ins_checksum_data>* data, UTL_fifo<ins_checksum_result>* results)
    : UTL_fifo_processor("Checksum calc", data, results)
{
    start_workers(ins_default_worker_count());
}

ins_checksum_calc::~ins_checksum_calc() { stop_workers(); }

float ins_checksum_calc::process(std::unique_ptr<ins_checksum_data> data, std::unique_ptr<ins_checksum_result>& out)
{
    return process_as_batch(std::move(data), out);
}

// A few lanes' worth: a lane that finishes a short file takes the next one
// while the long ones go on, so the lanes stay full.
int ins_checksum_calc::batch_limit() const { return 4 * static_cast<int>(md5_best_lanes()); }

float ins_checksum_calc::process_batch(std::vector<std::unique_ptr<ins_checksum_data>>& data,
                                       std::vector<std::unique_ptr<ins_checksum_result>>& out)
{
    std::vector<md5_span> runs;
    std::vector<std::size_t> hashed; // the item of each run
    for (std::size_t i = 0; i < data.size(); ++i) {
        const ins_checksum_data& item = *data[i];
        if (item.error.is_empty() && item.found == 1 && !item.presence_only) {
            runs.push_back({item.contents.data(), item.contents.size()});
            hashed.push_back(i);
        }
    }
    std::vector<md5_digest> digests(runs.size());
    md5_many(runs.data(), runs.size(), digests.data());

    std::size_t next_digest = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const ins_checksum_data& item = *data[i];
        out[i] = std::make_unique<ins_checksum_result>();
        ins_checksum_result& result = *out[i];
        result.file_index = item.file_index;
        result.error.copy(item.error);
        if (!item.error.is_empty())
            continue;
        UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(ins_directory(), item.file_index);
        version.installed_checksum = ins_checksum_missing;
        if (item.found == 1)
            version.installed_checksum = item.presence_only ? version.wanted_checksum
                                                            : md5_digest_hex(digests[next_digest++]);
        version.match = version.installed_checksum == version.wanted_checksum ? 1 : 0;
    }
    // The contents go as soon as their digests are taken (back to the
    // readers' pool when they came from one).
    data.clear();
    return 0.0f;
}
