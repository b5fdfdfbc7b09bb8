#pragma once
// The disc reader of the install pipeline ("DVD Read"): reads each package
// file whole from the installation disc. The owner (the download scheduler,
// main thread) constructs, cancels and destroys it; `process` runs on its one
// worker.
#include "core/installer/UTL_fifo_processor.h"
#include "core/installer/ins_pipeline_items.h"

#include <atomic>

class ins_dvd_reader : public UTL_fifo_processor<ins_req_file, ins_encoded_file> {
public:
    ins_dvd_reader(UTL_fifo<ins_req_file>* requests, UTL_fifo<ins_encoded_file>* encoded);
    ~ins_dvd_reader() override;

    // Every later request is answered with the cancelled error.
    void cancel();

protected:
    float process(std::unique_ptr<ins_req_file> request, std::unique_ptr<ins_encoded_file>& out) override;

private:
    std::atomic<int> m_cancel{0};
};
