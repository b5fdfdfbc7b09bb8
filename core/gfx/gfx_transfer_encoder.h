#pragma once
// A transfer encoder: what the callback of a transfer receives. It records
// fills, copies and blits into one command buffer, keeps the objects they
// touch alive until the GPU has executed them, and offers two completion
// points: the encoder itself (its UTL_continuable base) completes when the
// GPU has executed the transfer; the recording waitable completes as soon as
// the encoder has finished recording. The backend records the operations.
//
// Threads: an encoder is used by the thread running the transfer's callback;
// its completions run on whichever thread observes them.
#include "core/gfx/gfx_memory_ref.h"
#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_continuation.h"

#include <cstdint>
#include <memory>
#include <vector>

class gfx_bindable_image;
class gfx_command_buffer;
class gfx_event;
class gfx_texture;

// One layer of one mip level between a buffer and an image. Rows are tightly
// packed. Colour aspect; offsets and extents in texels.
struct gfx_buffer_image_region {
    std::uint64_t buffer_offset = 0; // absolute within the referenced buffer
    std::uint32_t mip_level = 0;
    std::uint32_t array_layer = 0;
    std::int32_t x = 0, y = 0, z = 0;
    std::uint32_t width = 0, height = 0, depth = 0;
};
static_assert(sizeof(gfx_buffer_image_region) == 40);

struct gfx_image_copy_region {
    std::int32_t src_x = 0, src_y = 0, src_z = 0;
    std::uint32_t src_mip = 0;
    std::uint32_t src_layer = 0;
    std::int32_t dst_x = 0, dst_y = 0, dst_z = 0;
    std::uint32_t dst_mip = 0;
    std::uint32_t dst_layer = 0;
    std::uint32_t layer_count = 1;
    std::uint32_t width = 0, height = 0, depth = 0;
};
static_assert(sizeof(gfx_image_copy_region) == 56);

// The source box ends at offset + extent; the destination box runs from the
// destination offset to the full size of the destination mip level, mirrored
// vertically when `flip` is set.
struct gfx_blit_region {
    std::int32_t src_x = 0, src_y = 0, src_z = 0;
    std::uint32_t src_width = 0, src_height = 0, src_depth = 0;
    std::uint32_t src_mip = 0;
    std::uint32_t src_layer = 0;
    std::int32_t dst_x = 0, dst_y = 0, dst_z = 0;
    std::uint32_t dst_mip = 0;
    std::uint32_t dst_layer = 0;
    std::uint32_t layer_count = 1;
    std::uint8_t flip = 0;
};
static_assert(sizeof(gfx_blit_region) == 60);

// Blit filters, handed to the backend unchanged.
enum gfx_blit_filter : std::uint32_t {
    gfx_blit_nearest = 0,
    gfx_blit_linear = 1,
};

class gfx_transfer_encoder : public UTL_continuable {
public:
    gfx_transfer_encoder();
    // Deletes the recording waitable, then releases the kept objects in the
    // order they were added.
    ~gfx_transfer_encoder() override;

    // Fills the referenced range with the byte value in every byte.
    virtual void fill_buffer(const gfx_memory_ref& destination, std::uint8_t value) = 0;
    // Copies `size` bytes from the source offset to the destination offset.
    virtual void copy_buffer(const gfx_memory_ref& source, const gfx_memory_ref& destination, std::uint64_t size) = 0;
    // Into or out of the texture's current image.
    virtual void copy_buffer_to_image(const gfx_memory_ref& source, gfx_texture* destination,
                                      const std::vector<gfx_buffer_image_region>& regions) = 0;
    virtual void copy_image_to_buffer(gfx_texture* source, const gfx_memory_ref& destination,
                                      const std::vector<gfx_buffer_image_region>& regions) = 0;
    virtual void copy_image(gfx_texture* source, gfx_texture* destination,
                            const std::vector<gfx_image_copy_region>& regions) = 0;
    // From any bindable image (a texture, a view's texture, a framebuffer
    // attachment or window image).
    virtual void blit_image(gfx_bindable_image* source, gfx_texture* destination,
                            const std::vector<gfx_blit_region>& regions, gfx_blit_filter filter) = 0;
    // Signals the event once the transfer stage is done.
    virtual void set_event(gfx_event* event) = 0;

    // Backend: records what the operations left pending (their closing
    // barrier), so that the encoding can be submitted.
    virtual void finish_encoding() = 0;
    // Backend: the layout changes the operations deferred to the queue that
    // uses the images, recorded on that queue's command buffer.
    virtual void apply_deferred_transitions(gfx_command_buffer* command_buffer) = 0;

    // Holds one reference on the object until the encoder is destroyed; the
    // same object may be kept more than once. Null is kept without effect.
    void keep_alive(gfx_object* object);
    // Runs the continuation once recording has finished (at once when it has).
    void then(UTL_continuation&& continuation) { m_recorded->add_continuation(std::move(continuation)); }
    // The recording waitable.
    UTL_continuable& recorded() { return *m_recorded; }

private:
    std::unique_ptr<UTL_continuable> m_recorded;
    std::vector<gfx_object*> m_kept;
};
