#pragma once
// The disk writer of the install pipeline. The owner (the download scheduler,
// main thread) constructs and destroys it; `process` runs on its one worker,
// the only pipeline thread that writes the install directory, and only the
// installed checksum and match flag of the file it has just written.
#include "core/files/FILE_staged_file.h"
#include "core/files/FILE_tree_writer.h"
#include "core/installer/UTL_fifo_processor.h"
#include "core/installer/ins_pipeline_items.h"

#include <memory>
#include <string>

// "HDD Writer": writes the unpacked files into the installation folder
// (ins_destination), each under a temporary name in its folder, renamed into
// place once complete. One worker.
class ins_hd_writer : public UTL_fifo_processor<ins_decoded_file, ins_file_result> {
public:
    ins_hd_writer(UTL_fifo<ins_decoded_file>* decoded, UTL_fifo<ins_file_result>* results);
    ~ins_hd_writer() override;

    // The temporary name a file is written under before it is renamed into place.
    static std::string temporary_name(const std::string& full_path) { return FILE_staged_file::temporary_name(full_path); }

protected:
    float process(std::unique_ptr<ins_decoded_file> decoded, std::unique_ptr<ins_file_result>& out) override;

private:
    // The installation folder's writer, made by the worker for the folder
    // of the moment: it keeps the folders it wrote into open.
    FILE_tree_writer& tree();

    std::unique_ptr<FILE_tree_writer> m_tree; // the worker's
};

