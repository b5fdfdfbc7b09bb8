#include "core/installer/ins_checksum_calc.h"

#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_checksum_reader.h"
#include "core/utils/UTL_md5.h"

#include <utility>

namespace {

// Feeds the lanes with the files of one batch: first those the worker took,
// then those that arrive while the lanes run, up to the batch limit, so that
// a lane freed by a short file takes the next one instead of idling until the
// longest file of the batch ends. Each file's record is written, and its
// contents go back to the readers, as soon as its digest is known.
template <class TakeWaiting>
class calc_batch final : public md5_run_source {
public:
    calc_batch(std::vector<std::unique_ptr<ins_checksum_data>>& data,
               std::vector<std::unique_ptr<ins_checksum_result>>& out, std::size_t limit, TakeWaiting take_waiting)
        : m_data(data), m_out(out), m_limit(limit), m_take_waiting(std::move(take_waiting))
    {
    }

    bool next(md5_span& run) override
    {
        for (;;) {
            while (m_next < m_data.size()) {
                const std::size_t at = m_next++;
                m_out.resize(m_data.size());
                ins_checksum_data& item = *m_data[at];
                if (item.error.is_empty() && item.found == 1 && !item.presence_only) {
                    m_hashed.push_back(at);
                    run = {item.contents.data(), item.contents.size()};
                    return true;
                }
                finish(at, nullptr);
            }
            if (m_data.size() >= m_limit || !m_take_waiting(m_data))
                return false;
        }
    }

    void done(std::size_t order, const md5_digest& digest) override { finish(m_hashed[order], &digest); }

private:
    // The result of item `at`; its record gets the digest (null: the item
    // was not read, or read only for its presence).
    void finish(std::size_t at, const md5_digest* digest)
    {
        ins_checksum_data& item = *m_data[at];
        m_out[at] = std::make_unique<ins_checksum_result>();
        ins_checksum_result& result = *m_out[at];
        result.file_index = item.file_index;
        result.error.copy(item.error);
        if (item.error.is_empty()) {
            UTL_installer_file_version& version =
                UTL_installer_directory::pick_file_version(ins_directory(), item.file_index);
            version.installed_checksum = ins_checksum_missing;
            if (item.found == 1)
                version.installed_checksum = item.presence_only ? version.wanted_checksum : md5_digest_hex(*digest);
            version.match = version.installed_checksum == version.wanted_checksum ? 1 : 0;
        }
        item.contents.release();
    }

    std::vector<std::unique_ptr<ins_checksum_data>>& m_data;
    std::vector<std::unique_ptr<ins_checksum_result>>& m_out;
    std::size_t m_limit;
    TakeWaiting m_take_waiting;
    std::size_t m_next = 0;           // the next item to hand to a lane
    std::vector<std::size_t> m_hashed; // the item of each run handed out
};

} // namespace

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

// Enough files that the lanes rarely run dry before the batch ends, and few
// enough that the results of the first files do not wait long for the last.
int ins_checksum_calc::batch_limit() const { return 8 * static_cast<int>(md5_best_lanes()); }

float ins_checksum_calc::process_batch(std::vector<std::unique_ptr<ins_checksum_data>>& data,
                                       std::vector<std::unique_ptr<ins_checksum_result>>& out)
{
    auto take_waiting = [this](std::vector<std::unique_ptr<ins_checksum_data>>& batch) {
        return this->take_waiting(batch);
    };
    calc_batch source(data, out, static_cast<std::size_t>(batch_limit()), take_waiting);
    md5_many(source);
    // The contents went back one by one; the items go with the batch.
    data.clear();
    return 0.0f;
}
