#include "core/installer/ins_decompressor.h"

#include "core/debug/UTL_log.h"
#include "core/files/FILE_zip_member.h"
#include "core/files/UTL_zip_archive.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/utils/UTL_md5.h"

#include <algorithm>
#include <map>

namespace {

void log_blob(const ins_encoded_file& encoded)
{
    UTL_log_printf(UTL_log_error, "INS", "%s: Original DL blob size: %zu", encoded.source.c_str(), encoded.blob.size());
    if (!encoded.blob.empty())
        UTL_log_printf(UTL_log_error, "INS", "Raw file checksum: %s\n",
                       ins_md5_hex(encoded.blob.data(), encoded.blob.size()).c_str());
}

// Takes the requested members out of the archive in the blob. Later failures
// overwrite the item's error; extraction goes on after a failed entry.
void extract_archive(const ins_encoded_file& encoded, ins_decoded_file& decoded)
{
    UTL_installer_directory& directory = ins_directory();
    auto path_of = [&](int index) -> const std::string& {
        return UTL_installer_directory::pick_file_version(directory, index).path;
    };
    // Member name -> the indexes listed under it, in order. The last one gets
    // the member; earlier ones of the very same path (a path listed twice)
    // are provided by that chunk too.
    std::map<std::string, std::vector<int>> wanted;
    for (int index : decoded.file_indexes)
        wanted[ins_package_member_name(path_of(index))].push_back(index);

    auto fail = [&](FILE_result_code code, int line) {
        decoded.error.set(code, encoded.source, ins_origin_unpack_or_verify, __FILE__, line);
        log_blob(encoded);
    };
    auto zip_code = [](int result) { return (5u << 28) | (static_cast<std::uint32_t>(result) & 0x0FFFFFFFu); };

    FILE_zip_memory_source source;
    unzFile archive = nullptr;
    if (!encoded.blob.empty() && encoded.blob.size() <= 0xFFFFFFFFu) {
        FILE_zip_memory_io_init(source, encoded.blob.data(), static_cast<std::uint32_t>(encoded.blob.size()));
        archive = unzOpen2("", &source.functions);
    }
    if (!archive) {
        fail(ins_code_zip_unreadable, __LINE__);
        return;
    }

    unz_file_info info;
    std::string name;
    int status = unzGoToFirstFile(archive);
    if (status == UNZ_OK)
        status = FILE_zip_current_member(archive, name, info);
    while (status == UNZ_OK) {
        auto found = wanted.find(name);
        if (found != wanted.end()) {
            ins_decoded_chunk chunk;
            chunk.file_index = found->second.back();
            for (int index : found->second)
                if (index != chunk.file_index && path_of(index) == path_of(chunk.file_index))
                    chunk.same_path_indexes.push_back(index);
            FILE_zip_member_outcome read = FILE_zip_read_member(archive, info, chunk.contents, encoded.blob);
            if (read.code != 0)
                fail(read.code, __LINE__);
            decoded.chunks.push_back(std::move(chunk));
        }
        if (unzGoToNextFile(archive) != UNZ_OK)
            break;
        status = FILE_zip_current_member(archive, name, info);
        if (status != UNZ_OK)
            fail(zip_code(status), __LINE__);
    }
    unzClose(archive);

    // A listed file that the archive does not hold (or that another listed
    // path of the same name shadows) was not delivered: it fails like a short
    // read, so the download is retried as a bad one and never taken as done.
    for (int index : decoded.file_indexes) {
        bool delivered = false;
        for (const ins_decoded_chunk& chunk : decoded.chunks)
            delivered = delivered || chunk.file_index == index ||
                        std::find(chunk.same_path_indexes.begin(), chunk.same_path_indexes.end(), index) !=
                            chunk.same_path_indexes.end();
        if (delivered)
            continue;
        ins_decoded_chunk missing;
        missing.file_index = index;
        missing.error.set(ins_code_zip_short_read, UTL_installer_directory::pick_file_version(directory, index).path,
                          ins_origin_unpack_or_verify, INS_HERE);
        decoded.chunks.push_back(std::move(missing));
    }
}

// The chunks whose contents are still to be checked: those without an error.
template <class Visit>
void for_each_unchecked_chunk(std::vector<ins_decoded_file*>& items, Visit visit)
{
    for (ins_decoded_file* decoded : items)
        for (ins_decoded_chunk& chunk : decoded->chunks)
            if (chunk.error.is_empty())
                visit(*decoded, chunk);
}

// Checks every chunk without an error against the directory's MD5. The
// digests of all the items' chunks are taken side by side (md5_many): the
// files of a folder archive and of the items a worker took together fill
// the processor's lanes.
void verify_chunks(std::vector<ins_decoded_file*>& items)
{
    std::vector<md5_span> runs;
    for_each_unchecked_chunk(items, [&](ins_decoded_file&, ins_decoded_chunk& chunk) {
        runs.push_back({chunk.contents.data(), chunk.contents.size()});
    });
    std::vector<md5_digest> digests(runs.size());
    md5_many(runs.data(), runs.size(), digests.data());

    const UTL_installer_directory& directory = ins_directory();
    auto corrupt = [](ins_decoded_chunk& chunk, const UTL_installer_file_version& version, const std::string& sum) {
        chunk.error.set(ins_code_corrupt_contents, version.path + "-" + sum, ins_origin_unpack_or_verify, INS_HERE);
    };
    std::vector<std::pair<ins_decoded_file*, ins_decoded_chunk>> split_off; // same-path indexes that want other bytes
    std::size_t next_digest = 0;
    for_each_unchecked_chunk(items, [&](ins_decoded_file& decoded, ins_decoded_chunk& chunk) {
        const UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(directory, chunk.file_index);
        std::string sum = md5_digest_hex(digests[next_digest++]);
        if (sum != version.wanted_checksum) {
            std::vector<std::uint8_t>().swap(chunk.contents);
            corrupt(chunk, version, sum);
            return;
        }
        // A path listed twice with two checksums: the bytes can be only one of them.
        std::erase_if(chunk.same_path_indexes, [&](int index) {
            const UTL_installer_file_version& other = UTL_installer_directory::pick_file_version(directory, index);
            if (other.wanted_checksum == sum)
                return false;
            ins_decoded_chunk failed;
            failed.file_index = index;
            corrupt(failed, other, sum);
            split_off.emplace_back(&decoded, std::move(failed));
            return true;
        });
    });
    for (auto& [decoded, chunk] : split_off)
        decoded->chunks.push_back(std::move(chunk));
}

// Makes the decoded item of one download: the blob unpacked, or a plain
// file passed through, not yet checked.
std::unique_ptr<ins_decoded_file> unpack(std::unique_ptr<ins_encoded_file> encoded)
{
    auto decoded = std::make_unique<ins_decoded_file>();
    decoded->error.copy(encoded->error);
    decoded->retry = encoded->retry;
    decoded->file_indexes = encoded->file_indexes;
    if (!encoded->error.is_empty()) {
        // The item-level error says why; the writer writes nothing for it.
        for (int index : decoded->file_indexes) {
            ins_decoded_chunk chunk;
            chunk.file_index = index;
            decoded->chunks.push_back(std::move(chunk));
        }
        return decoded;
    }
    bool plain = false;
    for (int index : decoded->file_indexes)
        plain = plain || UTL_installer_directory::pick_file_version(ins_directory(), index).compression_kind ==
                             ins_compression_plain;
    if (plain && !decoded->file_indexes.empty()) {
        ins_decoded_chunk chunk;
        chunk.file_index = decoded->file_indexes.front();
        chunk.contents = std::move(encoded->blob);
        decoded->chunks.push_back(std::move(chunk));
    } else {
        extract_archive(*encoded, *decoded);
    }
    return decoded;
}

} // namespace

std::string ins_md5_hex(const std::uint8_t* bytes, std::size_t size) { return md5_digest_hex(md5_of(bytes, size)); }

std::string ins_package_member_name(const std::string& path)
{
    if (path.empty())
        return path;
    std::size_t search_end = path.size() - 1;
    bool ends_with_separator = path.back() == '/' || path.back() == '\\';
    if (ends_with_separator) {
        if (search_end == 0)
            return path;
        --search_end;
    }
    std::size_t separator = path.find_last_of("/\\", search_end);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

ins_decompressor::ins_decompressor(UTL_fifo<ins_encoded_file>* encoded, UTL_fifo<ins_decoded_file>* decoded)
    : UTL_fifo_processor("Decompress", encoded, decoded)
{
    start_workers(ins_default_worker_count());
}

ins_decompressor::~ins_decompressor() { stop_workers(); }

float ins_decompressor::process(std::unique_ptr<ins_encoded_file> encoded, std::unique_ptr<ins_decoded_file>& out)
{
    return process_as_batch(std::move(encoded), out);
}

// One lane's worth of downloads: enough to fill the lanes with single-file
// packages, few enough that the other workers still find items to unpack.
int ins_decompressor::batch_limit() const { return static_cast<int>(md5_best_lanes()); }

float ins_decompressor::process_batch(std::vector<std::unique_ptr<ins_encoded_file>>& encoded,
                                      std::vector<std::unique_ptr<ins_decoded_file>>& out)
{
    std::vector<ins_decoded_file*> to_verify; // a failed download's chunks are not checked
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        bool downloaded = encoded[i]->error.is_empty();
        out[i] = unpack(std::move(encoded[i]));
        if (downloaded)
            to_verify.push_back(out[i].get());
    }
    verify_chunks(to_verify);
    return 0.0f;
}
