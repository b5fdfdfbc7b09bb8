/*
 * Drives the ring of three timestamp sets. open_range hands out consecutive indices in the set at
 * m_write_index. end_frame reports the set at m_read_index once it is pending, then closes the
 * write set if it was used. report merges one set's timestamps into a busy time and clears the
 * result flags it consumed.
 */
#include "core/gfx/gfx_gpu_timers.h"

#include "core/gfx/gfx_busy_intervals.h"
#include "core/gfx/gfx_device_factories.h"
#include "core/gfx/gfx_fatal.h"
#include "core/utils/UTL_named_var.h"

#include <cstdio>

namespace {

// While non-zero, the next report prints its lines; the report sets it back to 0.
UTL_named_var dump_queries("gfx/dump_queries", 5, 0.0f);
// Switches of the performance counters that nothing in this program reads.
UTL_named_var kill_counters("perf/kill_counters", 5, 0.0f);
UTL_named_var kill_clip("perf/kill_clip", 5, 0.0f);

using ull = unsigned long long;

} // namespace

void gfx_gpu_timers::create_queries(gfx_query_factory& factory)
{
    for (gfx_gpu_timer_slot& slot : m_slots) {
        slot.query = factory.create_query(gfx_query_timestamp, gfx_gpu_timer_queries, "GFX device query");
        slot.next_query = 0;
        slot.ranges.clear();
        slot.pending = false;
    }
}

void gfx_gpu_timers::release_queries()
{
    for (gfx_gpu_timer_slot& slot : m_slots)
        slot = gfx_gpu_timer_slot{};
    m_write_index = 0;
    m_read_index = 0;
}

gfx_query* gfx_gpu_timers::open_range(gfx_timer_kind kind, std::string_view name, std::uint32_t (&indices)[4])
{
    gfx_gpu_timer_slot& slot = m_slots[m_write_index];
    // A set of 2048 with next_query at 2046 has room for a compute range (indices 2046 and 2047)
    // but not for a render range, which gets no set.
    std::uint32_t needed = kind == gfx_timer_kind::compute_pass ? 2 : 4;
    // Room for all the range's timestamps, not only its first.
    if (!slot.query || slot.pending || slot.next_query + needed > slot.query->get_count())
        return nullptr;
    gfx_timer_range range{std::string(name), kind};
    for (std::uint32_t i = 0; i < needed; ++i)
        range.indices[i] = indices[i] = slot.next_query + i;
    slot.next_query += needed;
    slot.ranges.push_back(std::move(range));
    return slot.query.get();
}

void gfx_gpu_timers::end_frame()
{
    if (!enabled())
        return;
    gfx_gpu_timer_slot& oldest = m_slots[m_read_index];
    // A set whose results are still missing stays pending and the read index stays put, so the
    // same set is tried again at the next frame end.
    if (oldest.pending && report(m_read_index)) {
        oldest.pending = false;
        oldest.next_query = 0;
        oldest.ranges.clear();
        m_read_index = (m_read_index + 1) % 3;
    }
    gfx_gpu_timer_slot& written = m_slots[m_write_index];
    // An unused write set is neither made pending nor skipped, so the next frame writes into it
    // again.
    if (written.next_query != 0) {
        written.pending = true;
        m_write_index = (m_write_index + 1) % 3;
    }
}

bool gfx_gpu_timers::report(int slot_index)
{
    gfx_gpu_timer_slot& slot = m_slots[slot_index];
    if (slot.next_query == 0)
        return true;
    gfx_query& query = *slot.query.get();
    std::vector<gfx_query_result>& results = query.results();
    for (std::uint32_t index = 0; index < slot.next_query; ++index) {
        if (!results[index].available)
            return false;
    }

    bool dump = dump_queries.value != 0.0f;
    // The set's first timestamp is the origin of the printed times.
    std::uint64_t base = query.read_result(0);
    gfx_busy_intervals busy;
    unsigned counted = 0;
    for (const gfx_timer_range& range : slot.ranges) {
        switch (range.kind) {
        case gfx_timer_kind::compute_pass: {
            std::uint64_t t0 = query.read_result(range.indices[0]);
            std::uint64_t t1 = query.read_result(range.indices[1]);
            // A range whose timestamps do not increase adds no busy time and takes no printed
            // number.
            if (!(t0 < t1))
                break;
            busy.add(t0, t1);
            if (dump)
                std::printf("%3u: %15llu -> %15llu                                     (%13llu               ns) %s\n",
                            counted, ull(t0 - base), ull(t1 - base), ull(t1 - t0), range.name.c_str());
            ++counted;
            break;
        }
        case gfx_timer_kind::render_pass: {
            std::uint64_t a = query.read_result(range.indices[0]);
            std::uint64_t b = query.read_result(range.indices[1]);
            std::uint64_t c = query.read_result(range.indices[2]);
            std::uint64_t d = query.read_result(range.indices[3]);
            // Both halves must increase, and the fragment end must not come before the vertex
            // start.
            if (!(a < b && c < d) || d < a)
                break;
            busy.add(a, b);
            busy.add(c, d);
            if (dump)
                std::printf("%3u: %15llu -> %15llu, %15llu -> %15llu (%13llu/%13llu ns) %s\n", counted, ull(a - base),
                            ull(b - base), ull(c - base), ull(d - base), ull(b - a), ull(d - c), range.name.c_str());
            ++counted;
            break;
        }
        default:
            gfx_abort("core/gfx/gfx_gpu_timers", __LINE__, "Unknown pass type");
        }
    }
    if (dump)
        std::fflush(stdout);
    dump_queries.value = 0.0f;
    // For example, a tick period of 1 and a merged total of 16,000,000 ticks give 0.016 seconds.
    m_busy_seconds = static_cast<double>(query.get_tick_period()) * static_cast<double>(busy.total()) / 1e9;

    for (std::uint32_t index = 0; index < slot.next_query; ++index) {
        gfx_query_result& result = results[index];
        // Each used result must be written and available; clearing both flags lets the set be
        // refilled after it is reported.
        if (!(result.written && result.available))
            gfx_assert("m_results[index].written && m_results[index].available", "core/gfx/gfx_gpu_timers", __LINE__);
        result.written = false;
        result.available = false;
    }
    return true;
}
