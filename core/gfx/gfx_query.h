#pragma once
// A set of GPU queries (timestamps or occlusion counts) made by the device's
// query factory. Results and their read-back come with the GPU timers.
#include "core/gfx/gfx_object.h"

#include <cstdint>

enum gfx_query_kind : std::int32_t {
    gfx_query_timestamp = 0,
    gfx_query_occlusion = 1,
};

class gfx_query : public gfx_resource {
public:
    gfx_query(gfx_logical_device* device, gfx_query_kind kind, std::uint32_t count, std::string name)
        : gfx_resource(device, std::move(name)), m_kind(kind), m_count(count)
    {
    }

    gfx_query_kind get_kind() const { return m_kind; }
    std::uint32_t get_count() const { return m_count; }

private:
    gfx_query_kind m_kind;
    std::uint32_t m_count;
};
