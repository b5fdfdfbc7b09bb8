/*
 * Implements the streaming buffers. map asks the factory for the calling thread's allocator for
 * this buffer's usage, holds a reference to it, takes a slice of count times stride bytes, and
 * records the slice's reference and the allocator's generation. unmap reports the written size
 * through finish_allocation, and is_current compares the stored generation with the allocator's
 * present one.
 */
#include "core/gfx/gfx_buffer_streaming.h"

#include "core/gfx/gfx_buffer_allocator.h"
#include "core/gfx/gfx_device_factories.h"
#include "core/gfx/gfx_fatal.h"

namespace {

const char* const source_name = "core/gfx/gfx_buffer_streaming";

} // namespace

gfx_buffer_streaming::gfx_buffer_streaming(gfx_buffer_factory* factory, std::uint32_t usage, std::uint64_t stride)
    : gfx_buffer(usage), m_factory(factory), m_stride(stride)
{
}

std::byte* gfx_buffer_streaming::map(std::uint64_t count)
{
    gfx_buffer_allocator* allocator = m_factory->get_buffer_allocator(get_usage());
    // The retain comes before the handle is built, as keep_alive does with m_owned, so the
    // allocator stays alive for unmap and is_current after the thread's set drops it.
    gfx_object::retain(allocator);
    m_allocator = gfx_object_handle<gfx_buffer_allocator>(allocator);
    // For example, a vertex stride of 20 and a count of 100 ask for 2000 bytes, which allocate
    // rounds up to the alignment.
    gfx_buffer_slice slice = m_allocator->allocate(count * m_stride);
    m_ref = slice.ref;
    m_generation = slice.generation;
    return slice.data;
}

void gfx_buffer_streaming::unmap(std::uint64_t count)
{
    // Calling unmap before any map fails this assertion.
    if (!m_allocator)
        gfx_assert("m_allocator != nullptr", source_name, __LINE__);
    // A count of 0 passes 0 bytes, which finish_allocation treats as the whole slice.
    m_allocator->finish_allocation(m_ref, count * m_stride);
}

bool gfx_buffer_streaming::is_current() const
{
    // This is false before the first map, because there is no allocator yet.
    return m_allocator && m_allocator->get_generation() == m_generation;
}

gfx_vertex_buffer_streaming::gfx_vertex_buffer_streaming(gfx_vertex_layout layout, gfx_buffer_factory* factory,
                                                         std::uint32_t usage)
    : gfx_buffer_streaming(factory, usage, stride_of(layout)), m_layout(layout)
{
}

std::uint64_t gfx_vertex_buffer_streaming::stride_of(gfx_vertex_layout layout)
{
    std::uint64_t stride = 0;
    // Each of the five attributes takes one 4-bit field of components (its count) and one of
    // formats.
    for (int attribute = 0; attribute < 5; ++attribute) {
        std::uint32_t count = (layout.components >> (4 * attribute)) & 0xf;
        std::uint32_t format = (layout.formats >> (4 * attribute)) & 0xf;
        // An attribute with no components is skipped before its format is checked.
        if (count == 0)
            continue;
        std::uint64_t component_bytes = 0;
        switch (format) {
        case 0: component_bytes = 4; break; // float32
        case 1: component_bytes = 2; break; // int16
        default:
            gfx_abort(source_name, __LINE__, "Unknown vertex component format %u of attribute %d", format,
                      attribute);
        }
        // For example, 3 float32 components give 12 bytes, and 3 int16 components give 6 bytes,
        // which round up to 8, so the stride is 20.
        stride += (count * component_bytes + 3) / 4 * 4;
    }
    return stride;
}
