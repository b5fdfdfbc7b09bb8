#pragma once
// One block of GPU memory shared by several images and buffers whose
// lifetimes, counted in render passes, do not overlap. The storage provider
// places the objects at commit (gfx_storage_provider::commit_aliasing_storage)
// and the backend creates them at their offsets; the view's waitable
// completes when every block is allocated.
//
// Threads: described and committed by one thread; the backend's allocation
// work fills distinct entries on worker threads; passes are activated by the
// thread that records them.
#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_memory_resource.h"
#include "core/gfx/gfx_texture_desc.h"
#include "core/thread/UTL_continuation.h"

#include <cstdint>
#include <string>
#include <vector>

class gfx_command_buffer;

// One object of an aliasing description.
struct gfx_aliasing_object_desc {
    bool is_image = false; // a texture; else a buffer
    std::string name;
    std::uint32_t first_pass = 0; // first pass in which the object is alive
    std::uint32_t pass_count = 0; // passes in which it is alive
    gfx_texture_desc image;       // images only
    gfx_sampler_desc sampler;     // images only
    std::uint64_t buffer_size = 0;  // buffers only
    std::uint32_t buffer_usage = 0; // buffers only: gfx_buffer_usage bits
    std::uint64_t result_index = 0; // the view's placed-object entry that receives the object
};

struct gfx_aliasing_storage_desc {
    std::vector<gfx_aliasing_object_desc> m_objects;
};

// Where one object went, and what the backend made for it.
struct gfx_aliasing_placed_object {
    gfx_object_handle<gfx_bindable_image> object; // an image, or none
    gfx_object_handle<gfx_object> memory;         // the backend's second object, or none
    std::uint32_t first_pass = 0;
    std::uint32_t pass_count = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

class gfx_aliasing_storage_view : public gfx_memory_resource, public UTL_continuable {
public:
    gfx_aliasing_storage_view(gfx_logical_device* device, std::string name,
                              std::vector<gfx_aliasing_object_desc> objects);

    // Moving to pass `pass`: every image that becomes alive in it (it was not
    // alive in the previously activated pass) is marked as holding nothing
    // (layout discard). True when any image was. The backend then records an
    // aliasing barrier.
    virtual bool activate_placed_object(std::uint32_t pass, gfx_command_buffer* command_buffer);

    const std::vector<gfx_aliasing_object_desc>& get_objects() const { return m_objects; }
    std::vector<gfx_aliasing_placed_object>& placed_objects() { return m_placed; }
    // Sum over the memory groups of the most bytes alive in one pass.
    std::uint64_t get_peak_bytes() const { return m_peak_bytes; }
    std::uint32_t get_last_activated_pass() const { return m_last_activated_pass; }

private:
    friend class gfx_storage_provider; // the placement fills the entries and the totals

    std::vector<gfx_aliasing_placed_object> m_placed;
    std::uint32_t m_last_activated_pass = 0;
    std::uint64_t m_peak_bytes = 0;
    std::vector<gfx_aliasing_object_desc> m_objects;
};
