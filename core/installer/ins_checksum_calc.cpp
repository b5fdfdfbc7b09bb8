#include "core/installer/ins_checksum_calc.h"

#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_checksum_reader.h"
#include "core/installer/ins_decompressor.h"

ins_checksum_calc::ins_checksum_calc(UTL_fifo<ins_checksum_data>* data, UTL_fifo<ins_checksum_result>* results)
    : UTL_fifo_processor("Checksum calc", data, results)
{
    start_workers(ins_default_worker_count());
}

ins_checksum_calc::~ins_checksum_calc() { stop_workers(); }

float ins_checksum_calc::process(std::unique_ptr<ins_checksum_data> data, std::unique_ptr<ins_checksum_result>& out)
{
    out = std::make_unique<ins_checksum_result>();
    ins_checksum_result* result = out.get();
    result->file_index = data->file_index;
    result->error.copy(data->error);
    if (data->error.is_empty()) {
        UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(ins_directory(), data->file_index);
        version.installed_checksum = ins_checksum_missing;
        if (data->found == 1)
            version.installed_checksum = data->presence_only ? version.wanted_checksum
                                                             : ins_md5_hex(data->contents.data(), data->contents.size());
        version.match = version.installed_checksum == version.wanted_checksum ? 1 : 0;
    }
    return 0.0f;
}
