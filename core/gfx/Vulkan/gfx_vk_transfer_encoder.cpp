/*
 * Records transfer commands into one Vulkan command buffer, each preceded by a checkpoint when the
 * command buffer has a checkpoint allocator. Buffer fills and copies are recorded here; image
 * copies and blits are forwarded to the installed image layer, which records through this encoder.
 * Fills accumulate the stage and access masks of a single memory barrier, which finish_encoding
 * adds to the command buffer's barriers before flushing them, so finish_encoding must be called
 * after the last transfer.
 */
#include "core/gfx/Vulkan/gfx_vk_transfer_encoder.h"

#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_event.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_texture.h"

namespace {

// Used only as the source in the abort message of images().
constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_transfer_encoder";

// Reverses the integer form of a VkBuffer handle kept in a memory reference, as the transfer
// buffer stores it.
VkBuffer buffer_of(const gfx_memory_ref& ref) { return reinterpret_cast<VkBuffer>(ref.buffer); }

template <class Kind, class Fill>
void record_checkpoint(const gfx_vk_command_buffer& command_buffer, Fill&& fill)
{
    // Without a checkpoint allocator the fill callback is never run and nothing is recorded.
    if (gfx_vk_checkpoint_allocator* checkpoints = command_buffer.checkpoints())
        checkpoints->record<Kind>(std::forward<Fill>(fill));
}

void record_buffer_image_checkpoint(const gfx_vk_command_buffer& command_buffer, std::uint8_t direction,
                                    const gfx_memory_ref& range, const gfx_texture* image)
{
    record_checkpoint<gfx_vk_copy_buffer_image_checkpoint>(command_buffer,
                                                            [&](gfx_vk_copy_buffer_image_checkpoint& checkpoint) {
                                                                checkpoint.direction = direction;
                                                                checkpoint.range = range;
                                                                checkpoint.image = image;
                                                            });
}

} // namespace

gfx_vk_transfer_encoder::gfx_vk_transfer_encoder(gfx_vk_command_buffer& command_buffer,
                                                 gfx_vk_image_transfers* images)
    : m_command_buffer(command_buffer), m_images(images)
{
    // The marker is recorded once per encoder, at construction.
    gfx_vk_record_marker(command_buffer, "Transfer encoder");
}

VkCommandBuffer gfx_vk_transfer_encoder::get_vk_command_buffer() const
{
    return m_command_buffer.get_vk_command_buffer();
}

void gfx_vk_transfer_encoder::fill_buffer(const gfx_memory_ref& destination, std::uint8_t value)
{
    // The checkpoint goes before the command so it records the fill that follows.
    record_checkpoint<gfx_vk_fill_buffer_checkpoint>(m_command_buffer, [&](gfx_vk_fill_buffer_checkpoint& checkpoint) {
        checkpoint.range = destination;
        checkpoint.value = value;
    });
    // vkCmdFillBuffer writes a 32-bit word, so the byte is repeated into all four bytes: value
    // 0x7F gives 0x7F7F7F7F.
    const std::uint32_t data = 0x01010101u * value;
    vkCmdFillBuffer(m_command_buffer.get_vk_command_buffer(), buffer_of(destination), destination.offset,
                    destination.size, data);
    // Masks are ORed, so several fills share one barrier recorded at finish_encoding.
    m_source_stages |= VK_PIPELINE_STAGE_TRANSFER_BIT;
    m_destination_stages |= VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    m_source_access |= VK_ACCESS_TRANSFER_WRITE_BIT;
    m_destination_access |= VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    m_barrier_pending = true;
}

void gfx_vk_transfer_encoder::copy_buffer(const gfx_memory_ref& source, const gfx_memory_ref& destination,
                                          std::uint64_t size)
{
    record_checkpoint<gfx_vk_copy_buffer_checkpoint>(m_command_buffer, [&](gfx_vk_copy_buffer_checkpoint& checkpoint) {
        checkpoint.source = source;
        checkpoint.destination = destination;
        checkpoint.size = size;
    });
    // One region per call; a plain copy collects no barrier of its own.
    VkBufferCopy region{source.offset, destination.offset, size};
    vkCmdCopyBuffer(m_command_buffer.get_vk_command_buffer(), buffer_of(source), buffer_of(destination), 1, &region);
}

void gfx_vk_transfer_encoder::copy_buffer_to_image(const gfx_memory_ref& source, gfx_texture* destination,
                                                   const std::vector<gfx_buffer_image_region>& regions)
{
    record_buffer_image_checkpoint(m_command_buffer, gfx_vk_copy_buffer_image_checkpoint::buffer_to_image, source,
                                   destination);
    // images() aborts here when no image layer was installed.
    images().copy_buffer_to_image(*this, source, destination, regions);
}

void gfx_vk_transfer_encoder::copy_image_to_buffer(gfx_texture* source, const gfx_memory_ref& destination,
                                                   const std::vector<gfx_buffer_image_region>& regions)
{
    // For this direction the buffer reference passed as the checkpoint range is the destination,
    // and the image is the source.
    record_buffer_image_checkpoint(m_command_buffer, gfx_vk_copy_buffer_image_checkpoint::image_to_buffer,
                                   destination, source);
    images().copy_image_to_buffer(*this, source, destination, regions);
}

void gfx_vk_transfer_encoder::copy_image(gfx_texture* source, gfx_texture* destination,
                                         const std::vector<gfx_image_copy_region>& regions)
{
    record_checkpoint<gfx_vk_copy_image_to_image_checkpoint>(
            m_command_buffer, [&](gfx_vk_copy_image_to_image_checkpoint& checkpoint) {
                checkpoint.source = source;
                checkpoint.destination = destination;
            });
    images().copy_image(*this, source, destination, regions);
}

void gfx_vk_transfer_encoder::blit_image(gfx_bindable_image* source, gfx_texture* destination,
                                         const std::vector<gfx_blit_region>& regions, gfx_blit_filter filter)
{
    record_checkpoint<gfx_vk_blit_image_checkpoint>(m_command_buffer, [&](gfx_vk_blit_image_checkpoint& checkpoint) {
        checkpoint.source = source;
        checkpoint.destination = destination;
        // The checkpoint keeps the filter as 0 for nearest and 1 for any other filter.
        checkpoint.filter = filter == gfx_blit_nearest ? 0 : 1;
    });
    images().blit_image(*this, source, destination, regions, filter);
}

void gfx_vk_transfer_encoder::set_event(gfx_event* event)
{
    // The event is set once transfer-stage work before it in the command buffer completes.
    vkCmdSetEvent(m_command_buffer.get_vk_command_buffer(), static_cast<gfx_vk_event*>(event)->get_event(),
                  VK_PIPELINE_STAGE_TRANSFER_BIT);
}

void gfx_vk_transfer_encoder::finish_encoding()
{
    if (m_barrier_pending) {
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = m_source_access;
        barrier.dstAccessMask = m_destination_access;
        m_command_buffer.barriers().add_memory_barrier(barrier, m_source_stages, m_destination_stages);
        // Masks and flag are cleared so a second finish_encoding adds no duplicate barrier.
        m_source_stages = m_destination_stages = 0;
        m_source_access = m_destination_access = 0;
        m_barrier_pending = false;
    }
    // Flushing runs even with no fill barrier, to record barriers others added, such as the image
    // layer's.
    m_command_buffer.flush_barriers();
}

void gfx_vk_transfer_encoder::apply_deferred_transitions(gfx_command_buffer* command_buffer)
{
    // Only image uploads defer layout changes.
    if (m_images != nullptr)
        m_images->apply_deferred_transitions(*this, static_cast<gfx_vk_command_buffer&>(*command_buffer));
}

gfx_vk_image_transfers& gfx_vk_transfer_encoder::images()
{
    // gfx_abort is taken to end the process; no image transfer proceeds without the image layer.
    if (m_images == nullptr)
        gfx_abort(source_name, __LINE__, "Image transfers need the image layer of the device");
    return *m_images;
}
