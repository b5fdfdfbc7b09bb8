#pragma once
// Image capture: reads rendered images back to host memory without stalling
// the frame. A capture owns a fixed set of capture buffers, each a GPU
// texture of the capture size, a read-back staging buffer, an event and a
// host copy of the pixels. capture() takes a free buffer (waiting, and
// keeping the device going, until one is free), records on the caller's
// command buffer a blit of a rectangle of any bindable image into the
// buffer's texture, and later has the texture copied into the staging buffer
// and that into the host copy; the buffer (a UTL_continuable) completes once
// the host copy holds the pixels. The consumer reads them and hands the
// buffer back with recycle_buffer.
//
// Threads: capture() is called on the thread that records the command
// buffer, with the capture's device current. recycle_buffer may be called
// on any thread (the free list is guarded). Completions run on the thread
// that retires the GPU work; a buffer's host copy is written once per capture.
#include "core/gfx/gfx_command_record.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture_desc.h"
#include "core/gfx/gfx_texture_utils.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_semaphore.h"
#include "core/thread/UTL_thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class gfx_bindable_image;
class gfx_command_buffer;
class gfx_event;
class gfx_storage_provider;
class gfx_texture;
class gfx_transfer_buffer;

struct gfx_image_capture_desc {
    gfx_render_surface_format source_format = gfx_render_surface_format::none;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // none: the source format.
    gfx_render_surface_format target_format = gfx_render_surface_format::none;
    std::uint8_t flip_y = 0; // the blit mirrors the image vertically
    std::uint8_t async = 0;  // asynchronous capture instead of the in-band one
};

// One capture buffer. Its continuations run once `pixels` holds the result
// of the capture it was taken for; a recycled buffer waits again.
class gfx_image_capture_buffer : public gfx_resource, public UTL_continuable {
public:
    // Makes the texture (through `provider`, which gives it storage at its
    // commit), the read-back staging buffer, the event and the host copy.
    gfx_image_capture_buffer(gfx_logical_device* device, const std::string& name, const gfx_texture_desc& texture_desc,
                             std::uint64_t size, gfx_storage_provider* provider);
    ~gfx_image_capture_buffer() override;

    // The host copy; null when it could not be allocated (then a capture into
    // this buffer completes without pixels, see complete()).
    const std::byte* get_pixels() const { return m_pixels.get(); }
    std::uint64_t get_size() const { return m_size; }
    bool is_ready() const { return m_ready.load(std::memory_order_acquire) != 0; }
    // Format, width and height of the pixels.
    const gfx_texture_desc& get_desc() const;
    gfx_texture* get_texture() const { return m_texture.get(); }
    gfx_transfer_buffer* get_staging() const { return m_staging.get(); }
    gfx_event* get_event() const { return m_event.get(); }

    // Once the staging buffer holds the capture: sets the event from the host
    // when asked; the first completion after a recycle copies the staging
    // buffer into the host copy, sets the ready flag and completes the buffer.
    void complete(bool set_event_from_host);
    // Back to waiting: later continuations wait for the next capture.
    void prepare_for_reuse();

private:
    struct free_deleter {
        void operator()(std::byte* bytes) const { std::free(bytes); }
    };

    gfx_object_handle<gfx_event> m_event;
    gfx_object_handle<gfx_texture> m_texture;
    gfx_object_handle<gfx_transfer_buffer> m_staging;
    std::uint64_t m_size;
    std::unique_ptr<std::byte, free_deleter> m_pixels;
    std::atomic<std::uint8_t> m_ready{0};
};

// The kind every device makes; it adds nothing.
class gfx_generic_image_capture_buffer final : public gfx_image_capture_buffer {
public:
    using gfx_image_capture_buffer::gfx_image_capture_buffer;
};

class gfx_image_capture : public gfx_resource {
public:
    // `count` buffers of the description's size. Without a provider, one is
    // made on the calling thread's current device and committed at once, so
    // the textures have storage when the constructor returns; a caller's
    // provider is the caller's to commit. A target format whose blocks are
    // larger than one texel is a fatal assertion.
    gfx_image_capture(gfx_logical_device* device, const std::string& name, const gfx_image_capture_desc& desc,
                      std::int32_t count, gfx_storage_provider* provider);
    ~gfx_image_capture() override;

    // Takes a free buffer (waiting up to 1 ms at a time, polling the device
    // between the waits, without a time limit), records the capture of
    // `rect` of `source` on the command buffer and returns the buffer with a
    // reference for the caller.
    gfx_object_handle<gfx_image_capture_buffer> capture(gfx_command_buffer* command_buffer,
                                                        gfx_bindable_image* source, const gfx_rect2d& rect);
    // The blit on the caller's command buffer; the copy into the staging
    // buffer in the background once the command buffer has executed.
    void capture_async(gfx_command_buffer* command_buffer, gfx_image_capture_buffer* buffer,
                       gfx_bindable_image* source, const gfx_rect2d& rect);
    // The blit, the copy into the staging buffer and the event, all on the
    // caller's command buffer.
    void capture_inband(gfx_command_buffer* command_buffer, gfx_image_capture_buffer* buffer,
                        gfx_bindable_image* source, const gfx_rect2d& rect);
    // Gives a buffer back once its consumer is done with it.
    void recycle_buffer(gfx_image_capture_buffer* buffer);

    // With the target format resolved.
    const gfx_image_capture_desc& get_desc() const { return m_desc; }
    std::uint64_t get_buffer_size() const { return m_buffer_size; }
    std::size_t get_buffer_count() const { return m_buffers.size(); }
    // Buffers now in the free list.
    std::size_t free_count();

private:
    gfx_image_capture_buffer* take_free_buffer(int timeout_ms);

    gfx_image_capture_desc m_desc;
    std::uint64_t m_buffer_size = 0;
    UTL_critical_section m_free_lock;
    UTL_semaphore m_count{0}; // counts the free buffers
    std::deque<gfx_image_capture_buffer*> m_free;
    std::vector<gfx_object_handle<gfx_image_capture_buffer>> m_buffers;
};

// The kind every device makes; it adds nothing.
class gfx_generic_image_capture final : public gfx_image_capture {
public:
    using gfx_image_capture::gfx_image_capture;
};
