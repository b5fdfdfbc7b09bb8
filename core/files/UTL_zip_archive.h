#pragma once
// Read-only zip archives held in memory, the memory sources that feed the zip
// library, and the process-wide registry of shared archives.
//
// Threads: an archive is used by one thread at a time (its zip handle and read
// position are shared by all of its operations). FILE_zip_memory_io_init may be
// called from any thread on a source record it owns. The shared-archive registry
// may be used from any thread: it takes its own lock.
#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_output_pipe.h"
#include "core/files/FILE_result_code.h"

#include <minizip/unzip.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class xmap_class;

// A zip-library input over a buffer that someone else owns. The opaque pointer
// of the function table points at the record itself, so the record must stay
// where it is while the zip library uses it.
struct FILE_zip_memory_source {
    zlib_filefunc_def functions{};
    const unsigned char* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t position = 0;
};

// Fills the source over [buffer, buffer + size), read position 0. Writing
// through it stores nothing.
void FILE_zip_memory_io_init(FILE_zip_memory_source& source, const void* buffer, std::uint32_t size);

class UTL_zip_archive {
public:
    struct directory_entry {
        std::string name;        // exactly as stored, '/' between folders
        unz_file_pos file_pos{}; // where the zip library finds the member again
    };

    // Copies the scanner's bytes and opens them; the scanner may be closed as
    // soon as this returns. Throws the int 0 when the scanner is not open or
    // its bytes are not a zip archive with at least one member.
    explicit UTL_zip_archive(const xmap_class& source);
    // Opens a copy of the bytes; `name` is used in messages. Throws the int 0
    // when the bytes are not a zip archive with at least one member.
    UTL_zip_archive(std::string name, std::vector<std::uint8_t> bytes);
    ~UTL_zip_archive();

    UTL_zip_archive(const UTL_zip_archive&) = delete;
    UTL_zip_archive& operator=(const UTL_zip_archive&) = delete;

    // The member's uncompressed size; *out receives a malloc'ed buffer of that
    // size holding the member (the caller frees it). Returns 0 and stores
    // nothing when out is null, there is no member of exactly this name, or
    // the member's data is damaged (short read or CRC mismatch). A member of 0
    // bytes returns 0 and stores an empty buffer that the caller must free.
    int read_member(const std::string& name, unsigned char** out);

    // Closes the zip handle and frees the copy and the directory.
    void close();

    const std::string& name() const { return m_name; }
    // Sorted by name in byte order.
    const std::vector<directory_entry>& directory() const { return m_zipped_files; }

private:
    void open_and_load_directory();

    static voidpf ZCALLBACK io_open(voidpf opaque, const char* filename, int mode);
    static uLong ZCALLBACK io_read(voidpf opaque, voidpf stream, void* buf, uLong size);
    static uLong ZCALLBACK io_write(voidpf opaque, voidpf stream, const void* buf, uLong size);
    static long ZCALLBACK io_tell(voidpf opaque, voidpf stream);
    static long ZCALLBACK io_seek(voidpf opaque, voidpf stream, uLong offset, int origin);
    static int ZCALLBACK io_close(voidpf opaque, voidpf stream);
    static int ZCALLBACK io_error(voidpf opaque, voidpf stream);

    unzFile m_unz_file = nullptr;
    std::vector<directory_entry> m_zipped_files;
    std::string m_name;
    zlib_filefunc_def m_io{};
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_position = 0;
};

// The words that name an asset class in console commands: the class as its
// run-time type name reads ("class UTL_zip_archive").
template <class Asset>
struct UTL_asset_class_name;
template <>
struct UTL_asset_class_name<UTL_zip_archive> {
    static constexpr const char* value = "class UTL_zip_archive";
};

// Process-wide registry of shared assets of one kind, by name. A record counts
// the holders that acquired the asset and have not released it.
template <class Asset, int Kind>
class UTL_art_asset_base {
public:
    struct record {
        int count = 0;
        std::shared_ptr<Asset> asset;
    };

    // Run once at start-up (main thread): registers the command "<class
    // name> dump" of the command interface, which prints "%d %s\n" (count,
    // name) per registered asset on the command's pipe.
    static void init()
    {
        CLI_register_command(std::string(UTL_asset_class_name<Asset>::value) + " dump",
                             CLI_make_callable_factory(
                                 [](CLI_output_pipe* pipe, const std::vector<std::string>&) { dump(pipe); }),
                             "");
    }

    // The asset registered under `name`, made with `make` when there is none.
    // Each successful acquire counts one holder. A null result from `make`
    // registers nothing.
    static std::shared_ptr<Asset> acquire(const std::string& name, const std::function<std::shared_ptr<Asset>()>& make)
    {
        std::lock_guard guard(lock());
        auto found = assets().find(name);
        if (found == assets().end()) {
            std::shared_ptr<Asset> made = make();
            if (!made)
                return nullptr;
            found = assets().emplace(name, record{0, std::move(made)}).first;
        }
        ++found->second.count;
        return found->second.asset;
    }

    // One holder lets go; the last one removes the record.
    static void release(const std::string& name)
    {
        std::lock_guard guard(lock());
        auto found = assets().find(name);
        if (found != assets().end() && --found->second.count <= 0)
            assets().erase(found);
    }

    static void dump(CLI_output_pipe* pipe)
    {
        std::lock_guard guard(lock());
        for (const auto& [name, rec] : assets())
            CLI_printf(pipe, "%d %s\n", rec.count, name.c_str());
    }

private:
    static std::recursive_mutex& lock()
    {
        static std::recursive_mutex m;
        return m;
    }
    static std::map<std::string, record>& assets()
    {
        static std::map<std::string, record> m;
        return m;
    }
};

using UTL_shared_zip_archives = UTL_art_asset_base<UTL_zip_archive, 1>;
