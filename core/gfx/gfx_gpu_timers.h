#pragma once
// GPU timing: a ring of three timestamp query sets, one per frame in flight.
// Passes of the root queue open named timer ranges in the set being written;
// at the end of a frame that set becomes pending, and the oldest pending set
// is reported once all its results have come back: the GPU's busy time of
// that frame (overlapping passes counted once) and, while "gfx/dump_queries"
// is non-zero, one line per pass on standard output.
//
// Threads: only the thread that records the root queue's passes and ends the
// frames (the main thread).
#include "core/gfx/gfx_query.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class gfx_query_factory;

// Queries in each set of the ring.
inline constexpr std::uint32_t gfx_gpu_timer_queries = 2048;

enum class gfx_timer_kind : std::uint32_t {
    render_pass = 0,  // four timestamps: vertex part and fragment part
    compute_pass = 1, // two timestamps
};

struct gfx_timer_range {
    std::string name;
    gfx_timer_kind kind = gfx_timer_kind::render_pass;
    std::uint32_t indices[4] = {};
};

struct gfx_gpu_timer_slot {
    gfx_object_handle<gfx_query> query;
    std::uint32_t next_query = 0; // the next free timestamp
    std::vector<gfx_timer_range> ranges;
    bool pending = false; // its frame has ended; waiting for the results
};

class gfx_gpu_timers {
public:
    // Makes the three sets ("GFX device query", 2048 timestamps each); GPU
    // timing is on from then on.
    void create_queries(gfx_query_factory& factory);
    bool enabled() const { return static_cast<bool>(m_slots[0].query); }
    // Drops the three sets (a device that is destroyed gives its queries
    // back first); GPU timing is off from then on.
    void release_queries();

    // Takes 4 (render) or 2 (compute) timestamps of the set being written for
    // a range named `name` and returns that set; none when timing is off, the
    // set is pending or it has no room left.
    gfx_query* open_range(gfx_timer_kind kind, std::string_view name, std::uint32_t (&indices)[4]);

    // The end of a frame: reports the oldest pending set when its results are
    // in, then makes the set being written pending when it holds any range.
    void end_frame();

    // GPU busy time of the last reported frame.
    double get_busy_seconds() const { return m_busy_seconds; }

    const gfx_gpu_timer_slot& slot(int index) const { return m_slots[index]; }
    int write_index() const { return m_write_index; }
    int read_index() const { return m_read_index; }

    // Reports set `slot_index` (end_frame does it for the oldest pending one):
    // false, touching nothing, while a used result is still missing.
    bool report(int slot_index);

private:
    std::array<gfx_gpu_timer_slot, 3> m_slots;
    int m_write_index = 0;
    int m_read_index = 0;
    double m_busy_seconds = 0.0;
};
