/*
 * Copies rectangles of GPU images back to host memory through a pool of capture buffers. Each
 * buffer holds a texture the rectangle is blitted into, a staging buffer that texture is copied
 * into, an event and a host copy of the pixels. capture takes a free buffer, polling the device
 * while none is free, and records the blit and copy. These go into the caller's command buffer,
 * or, for async captures, into a background transfer started once that buffer has executed.
 * complete copies the staging bytes to the host copy and marks the buffer done; recycle_buffer
 * resets it and lists it as free again.
 */
#include "core/gfx/gfx_image_capture.h"

#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/gfx/gfx_sync.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/utils/UTL_mem_reserve.h"

#include <cstring>
#include <mutex>

namespace {

constexpr const char* source_name = "core/gfx/gfx_image_capture";

// The blit of both capture ways: the rectangle stretched over the whole
// buffer texture, linear filtering, mirrored when asked.
gfx_blit_region capture_blit(const gfx_rect2d& rect, bool flip_y)
{
    gfx_blit_region region;
    region.src_x = rect.x;
    region.src_y = rect.y;
    region.src_width = static_cast<std::uint32_t>(rect.width);
    region.src_height = static_cast<std::uint32_t>(rect.height);
    region.src_depth = 1;
    region.flip = flip_y ? 1 : 0;
    return region;
}

// The whole buffer texture into the staging buffer.
gfx_buffer_image_region staging_copy(gfx_image_capture_buffer& buffer)
{
    const gfx_texture_desc& desc = buffer.get_desc();
    gfx_buffer_image_region region;
    // The copy starts at the staging buffer's own offset within its memory.
    region.buffer_offset = buffer.get_staging()->get_memory_ref().offset;
    region.width = static_cast<std::uint32_t>(desc.width);
    region.height = static_cast<std::uint32_t>(desc.height);
    region.depth = 1;
    return region;
}

} // namespace

// ---- Buffers ---------------------------------------------------------------------------------

gfx_image_capture_buffer::gfx_image_capture_buffer(gfx_logical_device* device, const std::string& name,
                                                   const gfx_texture_desc& texture_desc, std::uint64_t size,
                                                   gfx_storage_provider* provider)
    : gfx_resource(device, name), m_size(size)
{
    m_texture = device->create_texture(texture_desc, gfx_sampler_desc{}, name, provider, 0);
    // The staging buffer has the size of the target image, as given by the caller.
    m_staging = device->get_transfer_coordinator()->create_transfer_buffer(0, 1, size, name);
    m_event = device->create_event(name);
    // A null allocation leaves m_pixels empty, which complete allows for.
    m_pixels.reset(static_cast<std::byte*>(UTL_mem_alloc(size)));
}

gfx_image_capture_buffer::~gfx_image_capture_buffer() = default;

const gfx_texture_desc& gfx_image_capture_buffer::get_desc() const { return m_texture->m_desc; }

void gfx_image_capture_buffer::complete(bool set_event_from_host)
{
    if (set_event_from_host)
        m_event->set();
    // A buffer that is already ready returns here, so a second completion copies nothing and does
    // not mark it done again; the host-side event set above still happens.
    if (m_ready.load(std::memory_order_acquire) != 0)
        return;
    // Without a host copy (its allocation failed and was logged) the capture
    // still completes, so that its consumer hands the buffer back; the
    // consumer finds no pixels.
    if (m_pixels) {
        // Invalidates the mapped range before reading it, so the host sees what the GPU wrote.
        m_staging->invalidate_mapped();
        std::memcpy(m_pixels.get(), m_staging->mapped_address(0), m_size);
    }
    // ready is published before mark_done runs the continuations, so they see it set and the
    // pixels copied.
    m_ready.store(1, std::memory_order_release);
    mark_done();
}

void gfx_image_capture_buffer::prepare_for_reuse()
{
    // Resets the completion, the event and the ready flag, so whoever takes this buffer next
    // starts from an unfinished capture.
    reset();
    m_event->reset();
    m_ready.store(0, std::memory_order_release);
}

// ---- Captures --------------------------------------------------------------------------------

gfx_image_capture::gfx_image_capture(gfx_logical_device* device, const std::string& name,
                                     const gfx_image_capture_desc& desc, std::int32_t count,
                                     gfx_storage_provider* provider)
    : gfx_resource(device, name), m_desc(desc)
{
    // Without a provider the capture makes its own from the current device, or from this one when
    // there is none, and commits it once all buffers are made.
    gfx_object_handle<gfx_storage_provider> own_provider;
    if (provider == nullptr) {
        gfx_logical_device* current = gfx_get_current_device();
        own_provider = (current != nullptr ? current : device)->create_storage_provider();
        provider = own_provider.get();
    }
    // Target format none keeps the source format.
    if (m_desc.target_format == gfx_render_surface_format::none)
        m_desc.target_format = m_desc.source_format;
    const gfx_format_info& target_format = device->get_format_info(m_desc.target_format);
    if (target_format.block_width != 1 || target_format.block_height != 1)
        gfx_assert_msg("target_format.block_width == 1 && target_format.block_height == 1", source_name, __LINE__,
                       "Block size of the target format must be 1");

    gfx_texture_desc texture_desc;
    texture_desc.type = gfx_texture_2d;
    texture_desc.format = m_desc.target_format;
    texture_desc.width = m_desc.width;
    texture_desc.height = m_desc.height;
    texture_desc.usage = gfx_texture_usage::sampled | gfx_texture_usage::copy_source |
                         gfx_texture_usage::copy_destination;
    // A device that cannot blit into a plain sampled image renders into it.
    if (!device->image_capture_avail)
        texture_desc.usage |= gfx_texture_usage::render_target;
    // Every buffer's staging buffer and host copy have this size.
    m_buffer_size = target_format.image_size(static_cast<std::uint32_t>(m_desc.width),
                                             static_cast<std::uint32_t>(m_desc.height));

    // Each buffer is on the free list before the counter is signalled, so a woken taker finds it
    // there; m_buffers keeps the buffers alive.
    for (std::int32_t i = 0; i < count; ++i) {
        gfx_object_handle<gfx_image_capture_buffer> buffer(
                new gfx_generic_image_capture_buffer(device, name, texture_desc, m_buffer_size, provider));
        {
            UTL_critical_section_guard guard(m_free_lock);
            m_free.push_back(buffer.get());
        }
        m_count.signal();
        m_buffers.push_back(std::move(buffer));
    }
    if (own_provider)
        own_provider->commit_immediately();
}

gfx_image_capture::~gfx_image_capture() = default;

std::size_t gfx_image_capture::free_count()
{
    UTL_critical_section_guard guard(m_free_lock);
    return m_free.size();
}

gfx_image_capture_buffer* gfx_image_capture::take_free_buffer(int timeout_ms)
{
    // The counter counts free buffers; a timeout gives no buffer.
    if (!m_count.wait(timeout_ms))
        return nullptr;
    UTL_critical_section_guard guard(m_free_lock);
    // Checked again under the lock; an empty list also gives no buffer.
    if (m_free.empty())
        return nullptr;
    gfx_image_capture_buffer* buffer = m_free.front();
    m_free.pop_front();
    return buffer;
}

gfx_object_handle<gfx_image_capture_buffer> gfx_image_capture::capture(gfx_command_buffer* command_buffer,
                                                                       gfx_bindable_image* source,
                                                                       const gfx_rect2d& rect)
{
    // Waits 1 ms at a time and polls the device between tries until a buffer is free.
    gfx_image_capture_buffer* buffer = take_free_buffer(1);
    // Polling retires finished GPU work, which may complete earlier captures
    // whose consumers then recycle their buffers.
    while (buffer == nullptr) {
        get_device()->poll();
        buffer = take_free_buffer(1);
    }
    if (m_desc.async)
        capture_async(command_buffer, buffer, source, rect);
    else
        capture_inband(command_buffer, buffer, source, rect);
    gfx_object::retain(buffer);
    return gfx_object_handle<gfx_image_capture_buffer>(buffer);
}

void gfx_image_capture::capture_async(gfx_command_buffer* command_buffer, gfx_image_capture_buffer* buffer,
                                      gfx_bindable_image* source, const gfx_rect2d& rect)
{
    gfx_transfer_coordinator* transfers = get_device()->get_transfer_coordinator();
    // The capture and the buffer live until the completion has run, even
    // when their owners let go of them meanwhile.
    gfx_object::retain(this);
    gfx_object_handle<gfx_image_capture> self(this);
    gfx_object::retain(buffer);
    gfx_object_handle<gfx_image_capture_buffer> target(buffer);
    const gfx_blit_region blit = capture_blit(rect, m_desc.flip_y != 0);
    // Records only the blit into the caller's command buffer; the copy to the staging buffer is
    // recorded later, in a background transfer.
    transfers->encode_with(command_buffer, [&](gfx_transfer_encoder* encoder) {
        encoder->blit_image(source, target->get_texture(), {blit}, gfx_blit_linear);
        // The encoder completes once the GPU has executed the caller's buffer.
        encoder->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [transfers, self, target] {
            // The background copy starts only after the caller's buffer has executed, so the
            // blitted pixels are in the texture when it is copied.
            transfers->enqueue(gfx_transfer_background, [self, target](gfx_transfer_encoder* copy) {
                copy->copy_image_to_buffer(target->get_texture(), target->get_staging()->get_memory_ref(),
                                           {staging_copy(*target)});
                copy->keep_alive(target->get_staging());
                copy->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [self, target] {
                    // Nothing in this path records the event on the GPU, so completion sets it
                    // from the host.
                    target->complete(true);
                }));
            });
        }));
    });
}

void gfx_image_capture::capture_inband(gfx_command_buffer* command_buffer, gfx_image_capture_buffer* buffer,
                                       gfx_bindable_image* source, const gfx_rect2d& rect)
{
    gfx_object::retain(this);
    gfx_object_handle<gfx_image_capture> self(this);
    gfx_object::retain(buffer);
    gfx_object_handle<gfx_image_capture_buffer> target(buffer);
    const gfx_blit_region blit = capture_blit(rect, m_desc.flip_y != 0);
    get_device()->get_transfer_coordinator()->encode_with(command_buffer, [&](gfx_transfer_encoder* encoder) {
        // Blit, copy and event all go into the caller's command buffer, in that order.
        encoder->blit_image(source, target->get_texture(), {blit}, gfx_blit_linear);
        encoder->copy_image_to_buffer(target->get_texture(), target->get_staging()->get_memory_ref(),
                                      {staging_copy(*target)});
        encoder->keep_alive(target->get_staging());
        // The GPU sets the event here, so the completion below passes false.
        encoder->set_event(target->get_event());
        // The host copy waits for the executed completion, not the recorded
        // one: when the commands are merely recorded the staging buffer does
        // not hold the pixels yet.
        encoder->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [self, target] {
            target->complete(false);
        }));
    });
}

void gfx_image_capture::recycle_buffer(gfx_image_capture_buffer* buffer)
{
    // Reset before the buffer is listed and the counter signalled, so a taker never receives it
    // still marked done.
    buffer->prepare_for_reuse();
    {
        UTL_critical_section_guard guard(m_free_lock);
        m_free.push_back(buffer);
    }
    m_count.signal();
}

// ---- Factory ---------------------------------------------------------------------------------

gfx_object_handle<gfx_image_capture> gfx_image_capture_factory::create_image_capture(
        const gfx_image_capture_desc& desc, std::int32_t count, const std::string& name, gfx_storage_provider* provider)
{
    // The factory object is cast to the device, so this assumes the factory is a
    // gfx_logical_device.
    auto* device = static_cast<gfx_logical_device*>(this);
    return gfx_object_handle<gfx_image_capture>(new gfx_generic_image_capture(device, name, desc, count, provider));
}
