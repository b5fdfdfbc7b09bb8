/*
 * Sets up profiler state while recording itself does nothing. That state is a per-thread event
 * buffer (a header plus room for capacity events), a registry of zones keyed by name and category
 * address, and a domain mask parsed from "--pfx_domains". It all lives in one heap object, reached
 * through state(), that is never deleted; the zone map and the buffer list each have their own
 * spin lock. UTL_profiler_init gives the calling thread its buffer and then sets the mask. A zone
 * scope compares its zone's domains with the mask when it is constructed and marks itself closed
 * when they share no bit.
 */
#include "core/utils/UTL_profiler.h"

#include "core/platform/UTL_spin_lock.h"
#include "core/utils/UTL_mem_reserve.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <vector>

// The layout only sizes the buffers; nothing writes events. On 64-bit targets it takes 32 bytes.
struct UTL_profiler_event {
    std::int32_t kind;
    std::int32_t category;
    const char* name;
    const void* object;
    std::uint64_t time;
};

namespace {

struct zone_key {
    std::string name;
    const char* category;

    // Names compare by content and categories by pointer value through std::less, so equal
    // category texts at two addresses give two zones.
    bool operator<(const zone_key& other) const
    {
        int c = name.compare(other.name);
        if (c != 0)
            return c < 0;
        return std::less<const char*>()(category, other.category);
    }
};

struct profiler_state {
    UTL_spin_lock zone_lock;
    std::map<zone_key, std::unique_ptr<UTL_profiler_zone>> zones;
    UTL_spin_lock buffer_lock;
    std::vector<UTL_profiler_buffer*> buffers; // every thread's buffer, kept to the end
    std::atomic<std::int32_t> domain_mask{0};
};

// Lives to the very end of the process: buffers of threads still running at
// exit stay reachable through it.
profiler_state& state()
{
    // Never deleted, so no destructor runs at exit.
    static profiler_state* s = new profiler_state;
    return *s;
}

// Null until UTL_profiler_thread_init succeeds on this thread.
thread_local UTL_profiler_buffer* thread_buffer = nullptr;

const struct {
    const char* word;
    std::int32_t bit;
} domain_words[] = {
    {"misc", UTL_pfx_misc}, {"io", UTL_pfx_io},         {"gfx", UTL_pfx_gfx},         {"atc", UTL_pfx_atc},
    {"sklm", UTL_pfx_sklm}, {"render", UTL_pfx_render}, {"physics", UTL_pfx_physics}, {"net", UTL_pfx_net},
};

} // namespace

void UTL_profiler_init(std::int32_t capacity, const UTL_cmdline_options& options)
{
    UTL_profiler_thread_init(capacity);
    const bool has_option = UTL_cmdline_has_option(options, "--pfx_domains");
    // An option with an empty value and a missing option both lead to a mask of -1.
    const std::string value = has_option ? UTL_cmdline_get_value(options, "--pfx_domains") : std::string();
    std::int32_t previous = state().domain_mask.load(std::memory_order_relaxed);
    // The result replaces the mask: with previous 0, "io,net" gives 0x82.
    state().domain_mask.store(UTL_profiler_parse_domains(previous, has_option ? value.c_str() : nullptr),
                              std::memory_order_relaxed);
}

void UTL_profiler_init(std::int32_t capacity) { UTL_profiler_init(capacity, UTL_cmdline); }

void UTL_profiler_thread_init(std::int32_t capacity)
{
    auto* buffer = static_cast<UTL_profiler_buffer*>(
        UTL_mem_alloc(sizeof(UTL_profiler_buffer) + static_cast<std::size_t>(capacity) * sizeof(UTL_profiler_event)));
    // On failure the thread keeps its old buffer pointer and nothing is listed; UTL_mem_alloc has
    // already logged the failure.
    if (!buffer)
        return;
    buffer->capacity = capacity;
    buffer->count = 0;
    // A second call on the same thread replaces the pointer, while the earlier buffer stays in the
    // list.
    thread_buffer = buffer;
    // Threads may start from several threads at once, so the list is locked.
    UTL_spin_lock_guard guard(&state().buffer_lock);
    state().buffers.push_back(buffer);
}

UTL_profiler_buffer* UTL_profiler_thread_buffer() { return thread_buffer; }

std::int32_t UTL_profiler_parse_domains(std::int32_t previous, const char* value)
{
    // Absent or empty means every bit, whatever previous held.
    if (!value || !*value)
        return -1;
    std::int32_t mask = previous;
    std::string text(value);
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        // "io,,gfx" splits into "io", "" and "gfx"; an empty or unknown piece matches nothing, so
        // with previous 0 the mask is 0x06. A trailing comma gives an empty last piece.
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (piece == "all")
            mask = -1;
        for (const auto& domain : domain_words)
            if (piece == domain.word)
                mask |= domain.bit;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return mask;
}

std::int32_t UTL_profiler_domain_mask() { return state().domain_mask.load(std::memory_order_relaxed); }

UTL_profiler_zone* UTL_profiler_zone_id(const std::string& name, const char* category, std::int32_t flag)
{
    UTL_spin_lock_guard guard(&state().zone_lock);
    // operator[] inserts an empty slot on first use. The flag of the first caller is kept, later
    // flags are ignored, and domains always start as UTL_pfx_misc.
    auto& slot = state().zones[zone_key{name, category}];
    if (!slot)
        slot.reset(new UTL_profiler_zone{flag, UTL_pfx_misc, name});
    // The pointer stays valid because map nodes do not move and zones are never removed.
    return slot.get();
}

UTL_profiler_zone_scope::UTL_profiler_zone_scope(const UTL_profiler_zone* zone)
    : m_zone(zone), m_closed((zone->domains & UTL_profiler_domain_mask()) == 0),
      m_exceptions_at_entry(std::uncaught_exceptions())
{
}

UTL_profiler_zone_scope::~UTL_profiler_zone_scope()
{
    // A higher count than at entry means this scope is being left by an exception thrown after it
    // began, even when the scope itself runs inside a destructor during unwinding.
    if (std::uncaught_exceptions() > m_exceptions_at_entry)
        profiler_zone_close(*this);
}

void profiler_zone_close(UTL_profiler_zone_scope& record)
{
    if (!record.m_closed)
        record.m_closed = true;
}

// Recording is never switched on in this program: the hooks return at once.
UTL_profiler_event* UTL_profiler_record_event(int, int, const char*, const void*) { return nullptr; }

void UTL_profiler_frame_marker() {}
