#pragma once
// A set of GPU queries (timestamps or occlusion counts) made by the device's
// query factory. The backend writes the queries into command buffers and
// fills the results as they come back; a reader takes a result once it is
// available and then clears its flags.
//
// Threads: results are filled by the thread that polls the device and read
// by the thread that reports the frame's timers (the same one in this program).
#include "core/gfx/gfx_object.h"

#include <cstdint>
#include <vector>

class gfx_command_buffer;

enum gfx_query_kind : std::int32_t {
    gfx_query_timestamp = 0,
    gfx_query_occlusion = 1,
};

// Where in the pipeline a timestamp is taken.
enum class gfx_pipeline_stage : std::uint32_t {
    top_of_pipe = 0,
    vertex_shader = 1,
    fragment_shader = 2,
    compute_shader = 3,
    bottom_of_pipe = 4,
};

struct gfx_query_result {
    std::uint64_t value = 0;
    bool written = false;   // the query was written into a command buffer
    bool available = false; // its value has come back
};

class gfx_query : public gfx_resource {
public:
    gfx_query(gfx_logical_device* device, gfx_query_kind kind, std::uint32_t count, std::string name)
        : gfx_resource(device, std::move(name)), m_kind(kind), m_count(count), m_results(count)
    {
    }

    // Backend: write a timestamp at a stage, or bracket an occlusion query.
    virtual void write_timestamp(gfx_command_buffer* command_buffer, std::uint32_t index, gfx_pipeline_stage stage) = 0;
    virtual void begin_query(gfx_command_buffer* command_buffer, std::uint32_t index) = 0;
    virtual void end_query(gfx_command_buffer* command_buffer, std::uint32_t index) = 0;

    // The value of an available result; reading one that is not is fatal.
    std::uint64_t read_result(std::uint32_t index) const;

    gfx_query_kind get_kind() const { return m_kind; }
    std::uint32_t get_count() const { return m_count; }
    // Nanoseconds per timestamp tick (set by the backend).
    float get_tick_period() const { return m_tick_period_ns; }
    void set_tick_period(float nanoseconds) { m_tick_period_ns = nanoseconds; }
    std::vector<gfx_query_result>& results() { return m_results; }
    const std::vector<gfx_query_result>& results() const { return m_results; }

private:
    gfx_query_kind m_kind;
    std::uint32_t m_count;
    float m_tick_period_ns = 1.0f;
    std::vector<gfx_query_result> m_results;
};
