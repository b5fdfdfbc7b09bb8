#pragma once
// The depth probe: while drawing, the caller asks for the scene depth under
// a screen point; the backend copies the depth around that point when the
// pass that draws the scene ends, and reading the entry later gives the
// world position of the point. A ring of entries, its length fixed at
// creation; a request on an entry still in use overwrites it.
//
// Threads: request_probe on the drawing thread (it reads that thread's
// drawing state and current command buffer); read_probe on any thread.
#include "core/gfx/gfx_object.h"

#include <cstdint>

class gfx_depth_probe : public gfx_resource {
public:
    // `flag`: what the backend was made with (the Vulkan backend's depth format).
    gfx_depth_probe(gfx_logical_device* device, std::uint32_t ring_length, std::uint32_t flag)
        : gfx_resource(device, "gfx_depth_probe"), m_ring_length(ring_length), m_flag(flag)
    {
    }

    // The index of the ring entry that will hold the depth read at (x, y),
    // window coordinates inside the current viewport.
    virtual std::uint32_t request_probe(std::int32_t x, std::int32_t y) = 0;
    // Waits, keeping the device going, until the entry's copy has executed,
    // then writes the world position of its point (0, 0, 0 when the point
    // cannot be unprojected).
    virtual void read_probe(std::uint32_t index, float out[3]) = 0;

    std::uint32_t get_ring_length() const { return m_ring_length; }
    std::uint32_t get_flag() const { return m_flag; }

private:
    std::uint32_t m_ring_length;
    std::uint32_t m_flag;
};
