#pragma once
// The decompressor of the install pipeline. The owner (the download
// scheduler, main thread) constructs and destroys it; `process` runs on its
// workers, which only read the install directory (ins_directory()).
#include "core/files/FILE_zip_member.h"
#include "core/installer/UTL_fifo_processor.h"
#include "core/installer/ins_pipeline_items.h"

#include <cstdint>
#include <string>
#include <vector>

// Codes of the pipeline's own failures.
constexpr FILE_result_code ins_code_zip_unreadable = 0x70004E21u; // a download is not a readable zip archive
constexpr FILE_result_code ins_code_zip_short_read = FILE_zip_member_short; // an archive entry is short, or missing
constexpr FILE_result_code ins_code_corrupt_contents = 0x70004E30u; // a file's MD5 differs from the directory's

// 32 lower-case hexadecimal digits of the MD5 of the bytes.
std::string ins_md5_hex(const std::uint8_t* bytes, std::size_t size);

// The name under which a file is looked for in its package: the last
// component of the path ('/' or '\' separated); a path that ends with a
// separator keeps it and names the component before it.
std::string ins_package_member_name(const std::string& path);

// "Decompress": unpacks each download (or passes a plain file through) and
// checks every file against its MD5. Processor count clamped to 1..8 workers.
class ins_decompressor : public UTL_fifo_processor<ins_encoded_file, ins_decoded_file> {
public:
    ins_decompressor(UTL_fifo<ins_encoded_file>* encoded, UTL_fifo<ins_decoded_file>* decoded);
    ~ins_decompressor() override;

protected:
    float process(std::unique_ptr<ins_encoded_file> encoded, std::unique_ptr<ins_decoded_file>& out) override;
    // A worker takes the downloads already waiting with the one it took and
    // checks all their files side by side.
    int batch_limit() const override;
    float process_batch(std::vector<std::unique_ptr<ins_encoded_file>>& encoded,
                        std::vector<std::unique_ptr<ins_decoded_file>>& out) override;
};
