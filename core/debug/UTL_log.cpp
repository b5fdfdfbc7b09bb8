/*
 * Formats each log line into one shared buffer under a recursive lock, stores it in its channel's
 * ring of four 16384-byte staging sinks, and hands bytes to the file stream when a full sink is
 * reused or a flush runs. Each UTL_log_vprintf flushes right after it dispatches, so sinks seldom
 * hold unwritten bytes for long. Lines are kept only between UTL_log_open_files and UTL_log_close;
 * outside that the sink map is empty and every line is dropped. The header writer also fills the
 * system record through hooks (operating system text, memory class).
 */
#include "core/debug/UTL_log.h"

#include "core/platform/platform_os_info.h"
#include "core/types/UTL_time.h"
#include "core/types/app_info.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <mutex>

// After UTL_log_open_files, every channel and sink points at this one stream.
std::ofstream UTL_log_stream;

UTL_hook<double()> UTL_log_elapsed_seconds{"UTL_log_elapsed_seconds", UTL_hook_default::nothing};
UTL_hook<bool()> UTL_log_echo_to_stdout{"UTL_log_echo_to_stdout", UTL_hook_default::nothing};
UTL_hook<std::string()> UTL_log_processor_description{"UTL_log_processor_description", UTL_hook_default::nothing};
UTL_hook<void(bool, const std::string&)> UTL_log_set_operating_system{"UTL_log_set_operating_system",
                                                                      UTL_hook_default::nothing};
UTL_hook<void(int)> UTL_log_set_memory_class{"UTL_log_set_memory_class", UTL_hook_default::nothing};
UTL_hook<bool()> UTL_log_file_system_case_sensitive{"UTL_log_file_system_case_sensitive",
                                                    UTL_hook_default::nothing};

namespace {

// A formatted line, prefix included, is cut to this many bytes.
constexpr int line_buffer_size = 8192;
constexpr int sink_size = 16384;
// With four sinks of 16384 bytes, a channel stages up to 65536 bytes before its oldest sink must
// be written out.
constexpr int sinks_per_channel = 4;
constexpr const char* log_file_name = "Skyloom Installer Log.txt";

// A staging buffer of a channel: bytes stored (fill) and bytes already handed
// to the stream (written).
struct log_sink {
    std::ofstream* stream = nullptr;
    std::unique_ptr<char[]> data;
    int fill = 0;
    // Bytes from written up to fill are still unwritten; a flush writes them and sets written to
    // fill, but the sink stays full until the ring reuses it.
    int written = 0;
};

struct log_channel {
    std::string path;
    std::ofstream* stream = nullptr;
};

struct log_state {
    // Recursive: a thread that logs while it holds the lock (an assertion
    // raised while the header is written) must not block on itself.
    std::recursive_mutex lock;
    char line[line_buffer_size];
    // Starts with the one unnamed channel, which is the fallback of dispatch and the channel that
    // UTL_log_file_path reads; no code here adds another.
    std::map<std::string, log_channel> channels{{std::string(), log_channel{}}};
    // Empty until UTL_log_open_files and cleared again by UTL_log_close.
    std::map<std::string, std::list<log_sink>> sinks;
};

// Never destroyed: threads may log while static objects are torn down.
log_state& state()
{
    static log_state* s = new log_state;
    return *s;
}


// Any level above 3, or below 0, prints as "E/".
const char* level_prefix(int level)
{
    switch (level) {
    case 0: return "D/";
    case 1: return "I/";
    case 2: return "W/";
    default: return "E/";
    }
}

void write_to_stream(std::ofstream* stream, const char* data, int count)
{
    if (stream && count > 0)
        stream->write(data, count);
}

// Stores a finished line in the sinks of its channel; the caller holds the lock.
void UTL_log_dispatch(const char* category, const char* begin, const char* end)
{
    log_state& s = state();
    // No sinks means no file is open, so the line is dropped.
    if (s.sinks.empty() || begin == end)
        return;
    std::string channel_name;
    // A null or empty category, or one that names no channel, goes to the unnamed channel.
    if (category && *category && s.channels.count(category))
        channel_name = category;
    log_channel& channel = s.channels[channel_name];
    std::list<log_sink>& list = s.sinks[channel_name];
    if (list.empty())
        return;

    // Bytes fill the sinks in list order: with fills 16000, 0, 0, 0 and a 1000-byte line, 384
    // bytes go to the first sink and 616 to the second.
    int remaining = static_cast<int>(end - begin);
    const char* next = begin;
    auto copy_into = [&](log_sink& sink) {
        int room = sink_size - sink.fill;
        int count = remaining < room ? remaining : room;
        if (count > 0) {
            std::memcpy(sink.data.get() + sink.fill, next, static_cast<size_t>(count));
            sink.fill += count;
            next += count;
            remaining -= count;
        }
    };
    for (log_sink& sink : list) {
        if (remaining == 0)
            break;
        copy_into(sink);
    }
    if (remaining == 0)
        return;
    // The front sink holds the oldest bytes, so writing it out before reuse keeps the file in
    // order; a line longer than one sink rotates several times.
    while (remaining > 0) {
        // Every sink is full: write out the oldest and reuse it as the newest.
        list.splice(list.end(), list, list.begin());
        log_sink& sink = list.back();
        write_to_stream(sink.stream, sink.data.get() + sink.written, sink.fill - sink.written);
        sink.fill = 0;
        sink.written = 0;
        copy_into(sink);
    }
    // Makes the bytes just written out during rotation reach the file.
    if (channel.stream)
        channel.stream->flush();
}

void put_uint(std::ofstream& out, std::uint64_t value) { out << value; }

void write_header_into(std::ofstream& out)
{
    std::string name;
    get_app_info().installer_name(name, true);
    out << "Installer log.txt for " << name << "\n";
    out << "Compiled on " __DATE__ " " __TIME__ "\n";
    std::time_t now = std::time(nullptr);
    char date[64] = "";
    std::tm local{};
    // When the local time cannot be read, the start date prints empty.
    if (localtime_r(&now, &local))
        std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &local);
    out << "Installer " << "Started on " << date << "\n" << "\n";
    out << "This log file is generated automatically by Quillon Research applications and contains diagnostics about "
           "your graphics hardware, installation, and any error conditions.\n";
    out << "If you need to contact tech support or file a bug, please send us this file."
        << " NOTE: this file is rewritten every time you start ANY of your Weftcore applications."
        << "\n\n";

    std::optional<platform::os_version> version = platform::read_os_version();
    // An unreadable version prints as "0.0" with "unknown" release and machine.
    unsigned major = version ? version->major : 0;
    unsigned minor = version ? version->minor : 0;
    out << "Linux " << major << "." << minor << " (build " << (version ? version->release : std::string("unknown"))
        << "/" << (version ? version->machine : std::string("unknown")) << ")\n";
    static_assert(sizeof(void*) == 8, "the installer is built for 64-bit systems only");
    out << "This is a 64-bit version of Linux.\n";
    char os_text[64];
    // Version 5.15 gives "LIN5.15_64_64bit".
    std::snprintf(os_text, sizeof os_text, "LIN%u.%u_%d_%dbit", major, minor, 64, 64);
    UTL_log_set_operating_system(true, os_text);

    // Printed only when the process may run on fewer (or other) threads than the system offers.
    if (std::optional<platform::affinity_counts> counts = platform::read_affinity_counts();
        counts && counts->process != counts->system)
        out << "!!! CPU Thread Affinity modified: " << counts->process << " of " << counts->system
            << " threads in use.\n";

    out << "CPU type: " << UTL_log_processor_description()
        << "\n          Microcode ";
    if (std::optional<std::uint64_t> microcode = platform::read_microcode_revision())
        out << "0x" << std::hex << *microcode << std::dec << "\n";
    else
        out << "Unknown\n";

    if (std::optional<platform::memory_status> memory = platform::read_memory_status()) {
        out << "Physical Memory (total for computer): ";
        put_uint(out, memory->total_physical);
        out << "\nMaximum Virtual Memory (for Skyloom only): ";
        put_uint(out, memory->total_virtual);
        out << "\n";
        // 16 GiB is 17179869184 bytes, that is 16384 MB, giving class 16; above 131072 MB the
        // class is 0 and the record is left unchanged.
        int memory_class = UTL_log_memory_class(memory->total_physical / (1024 * 1024));
        if (memory_class != 0)
            UTL_log_set_memory_class(memory_class);
    } else {
        out << "Unable to get memory info.\n";
    }

    // The program compares file names without regard to case unless the record says otherwise.
    bool case_sensitive = UTL_log_file_system_case_sensitive();
    out << "\nWeftcore folder:'" << get_app_info().base_folder << "', case sensitive=" << (case_sensitive ? 1 : 0)
        << "\n\n";
    out.flush();
}

} // namespace

int UTL_log_memory_class(std::uint64_t megabytes)
{
    // The first limit at or above the size wins: 4096 MB gives 4, 5000 MB gives 6.
    static const std::pair<std::uint64_t, int> classes[] = {
        {1024, 1}, {2048, 2}, {3072, 3}, {4096, 4}, {6144, 6}, {8192, 8}, {16384, 16}, {32768, 32}, {65536, 64},
        {131072, 128}};
    for (const auto& [limit, memory_class] : classes)
        if (megabytes <= limit)
            return memory_class;
    return 0;
}

void UTL_log_vprintf(int level, const char* category, const char* format, va_list args)
{
    log_state& s = state();
    {
        std::lock_guard guard(s.lock);
        float elapsed = static_cast<float>(UTL_log_elapsed_seconds());
        float hours = 0, minutes = 0, seconds = 0;
        seconds_to_hms(elapsed, hours, minutes, seconds);
        // Hours 1, minutes 2 and seconds 5.5 print as "1:02:05.500 W/TEX: "; snprintf returns the
        // length it wanted, so pos is clamped below.
        int pos = std::snprintf(s.line, line_buffer_size, "%d:%02d:%06.3f %s%s: ", static_cast<int>(hours),
                                static_cast<int>(minutes), static_cast<double>(seconds), level_prefix(level),
                                category ? category : "");
        if (pos < 0)
            pos = 0;
        if (pos > line_buffer_size)
            pos = line_buffer_size;
        if (pos < line_buffer_size) {
            int room = line_buffer_size - pos;
            va_list copy;
            // vsnprintf consumes the list it is given; the copy leaves the caller's args usable.
            va_copy(copy, args);
            int wanted = std::vsnprintf(s.line + pos, static_cast<size_t>(room), format ? format : "", copy);
            va_end(copy);
            // vsnprintf reports the full wanted length, so pos advances by at most the room left
            // and equals line_buffer_size when the message was cut.
            if (wanted > 0)
                pos += wanted < room ? wanted : room;
        }
        // A newline is added when missing; a cut line has its terminating zero in the last byte,
        // which becomes the newline, so all 8192 bytes are written.
        if (pos < line_buffer_size) {
            if (pos == 0 || s.line[pos - 1] != '\n')
                s.line[pos++] = '\n';
        } else if (s.line[line_buffer_size - 1] != '\n') {
            // The text did not fit: its last byte is the terminator.
            s.line[line_buffer_size - 1] = '\n';
        }
        if (UTL_log_echo_to_stdout())
            std::fwrite(s.line, 1, static_cast<size_t>(pos), stdout);
        // Runs inside the lock because it reads the shared line buffer.
        UTL_log_dispatch(category, s.line, s.line + pos);
    }
    // Runs after the scoped lock is released and takes it again, so every line reaches the file
    // before the call returns.
    UTL_log_flush();
}

void UTL_log_printf(int level, const char* category, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    UTL_log_vprintf(level, category, format, args);
    va_end(args);
}

void UTL_log_flush()
{
    log_state& s = state();
    std::lock_guard guard(s.lock);
    for (auto& [name, channel] : s.channels) {
        if (!channel.stream)
            continue;
        auto found = s.sinks.find(name);
        if (found != s.sinks.end()) {
            for (log_sink& sink : found->second) {
                if (sink.written < sink.fill) {
                    write_to_stream(sink.stream, sink.data.get() + sink.written, sink.fill - sink.written);
                    sink.written = sink.fill;
                }
            }
        }
        channel.stream->flush();
    }
}

// Same as UTL_log_flush.
void UTL_log_flush_now() { UTL_log_flush(); }

void UTL_log_open_files(const char* folder, bool lock_only)
{
    log_state& s = state();
    std::lock_guard guard(s.lock);
    // With lock_only the lock is only taken and released: the call waits for any thread inside the
    // log and changes nothing.
    if (lock_only)
        return;
    for (auto& [name, channel] : s.channels) {
        channel.stream = &UTL_log_stream;
        std::string path = folder ? folder : "";
        // Folder "logs" gives "logs/" plus the file name; a null or empty folder gives "/" plus
        // the file name.
        if (path.empty() || path.back() != '/')
            path += '/';
        path += log_file_name;
        channel.path = path;
        // A later call keeps the already open file (no second truncation) and gives each channel
        // fresh, empty sinks.
        if (!channel.stream->is_open())
            channel.stream->open(path, std::ios::out | std::ios::trunc);
        channel.stream->setf(std::ios::fixed, std::ios::floatfield);
        std::list<log_sink> list;
        for (int i = 0; i < sinks_per_channel; ++i) {
            log_sink sink;
            sink.stream = channel.stream;
            sink.data = std::make_unique<char[]>(sink_size);
            list.push_back(std::move(sink));
        }
        s.sinks[name] = std::move(list);
    }
}

void UTL_log_write_header()
{
    log_state& s = state();
    std::lock_guard guard(s.lock);
    // Before UTL_log_open_files no stream is set, so nothing is written.
    for (auto& [name, channel] : s.channels)
        if (channel.stream && channel.stream->is_open())
            write_header_into(*channel.stream);
}

void UTL_log_write_unprefixed(std::string_view text)
{
    log_state& s = state();
    std::lock_guard guard(s.lock);
    if (s.sinks.empty())
        return;
    // The lock is recursive, so UTL_log_flush can take it again here.
    UTL_log_flush(); // lines stored before this text reach the file first
    UTL_log_stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    UTL_log_stream.flush();
}

std::string UTL_log_file_path()
{
    log_state& s = state();
    std::lock_guard guard(s.lock);
    // The unnamed key exists from construction, so operator[] inserts nothing; the path stays
    // empty until the files are opened.
    return s.channels[std::string()].path;
}

std::string UTL_log_folder_from_path(const std::string& path)
{
    // "/a/b/log.txt" gives "/a/b/"; "/a/b" gives "/a/".
    std::size_t last = path.rfind('/');
    return last == std::string::npos ? path : path.substr(0, last + 1);
}

void UTL_log_close()
{
    // Flushes staged bytes before the streams close; afterwards the streams are null and the sinks
    // gone, so dispatch drops later lines.
    UTL_log_flush();
    log_state& s = state();
    std::lock_guard guard(s.lock);
    for (auto& [name, channel] : s.channels) {
        if (channel.stream && channel.stream->is_open())
            channel.stream->close();
        channel.stream = nullptr;
    }
    s.sinks.clear();
}
