#pragma once
// Hooks of the event profiler. Recording stays off for the whole run, so the
// hooks cost a flag test and record nothing; what they set up (domain mask,
// zone registry, per-thread buffers) is real. Any thread, except
// UTL_profiler_init (start-up, main thread).
#include "core/utils/UTL_cmdline.h"

#include <cstdint>
#include <string>

// Domain bits of "--pfx_domains".
enum : std::int32_t {
    UTL_pfx_misc = 0x01,
    UTL_pfx_io = 0x02,
    UTL_pfx_gfx = 0x04,
    UTL_pfx_atc = 0x08,
    UTL_pfx_sklm = 0x10,
    UTL_pfx_render = 0x20,
    UTL_pfx_physics = 0x40,
    UTL_pfx_net = 0x80,
};

struct UTL_profiler_zone {
    std::int32_t flag;
    std::int32_t domains;
    std::string name;
};

struct UTL_profiler_event;

// Per-thread event buffer: header, then room for `capacity` events.
struct UTL_profiler_buffer {
    std::int32_t capacity;
    std::int32_t count;
};

// Start-up: gives the calling thread a buffer of `capacity` events, then sets
// the domain mask from the option "--pfx_domains" of the process's option map
// (or of `options`).
void UTL_profiler_init(std::int32_t capacity);
void UTL_profiler_init(std::int32_t capacity, const UTL_cmdline_options& options);
// Gives the calling thread a buffer and adds it to the list of all buffers.
void UTL_profiler_thread_init(std::int32_t capacity);
// The calling thread's buffer, or null.
UTL_profiler_buffer* UTL_profiler_thread_buffer();

// The mask after applying an option value to `previous`: absent or empty
// gives all bits; comma-separated domain words OR in their bits, "all" sets
// every bit, other words are ignored.
std::int32_t UTL_profiler_parse_domains(std::int32_t previous, const char* value);
std::int32_t UTL_profiler_domain_mask();

// The zone record for (name, category); the category is compared by address.
UTL_profiler_zone* UTL_profiler_zone_id(const std::string& name, const char* category, std::int32_t flag);

// A zone record made at the start of a scope that the profiler may time
// (the widget toolkit's frame steps). It is closed at once when none of the
// zone's domains is in the domain mask, and by profiler_zone_close when the
// scope is left by an exception; a normal exit does nothing, and no event is
// recorded either way. Thread of the scope.
class UTL_profiler_zone_scope {
public:
    explicit UTL_profiler_zone_scope(const UTL_profiler_zone* zone);
    ~UTL_profiler_zone_scope();
    UTL_profiler_zone_scope(const UTL_profiler_zone_scope&) = delete;
    UTL_profiler_zone_scope& operator=(const UTL_profiler_zone_scope&) = delete;

    const UTL_profiler_zone* zone() const { return m_zone; }
    bool closed() const { return m_closed; }

private:
    friend void profiler_zone_close(UTL_profiler_zone_scope& record);
    const UTL_profiler_zone* m_zone;
    bool m_closed;
    int m_exceptions_at_entry;
};

// Sets the record's closed flag when it is still clear.
void profiler_zone_close(UTL_profiler_zone_scope& record);

// Returns the recorded event, or null (always null: recording is off).
UTL_profiler_event* UTL_profiler_record_event(int kind, int category, const char* name, const void* object);
void UTL_profiler_frame_marker();
