/*
 * Supplies the Vulkan pieces that the batched coordinator calls: staging buffers, batch command
 * buffers, encoders, submission and acquire-barrier markers. Command buffers come from one pool
 * set per queue, made lazily and kept in m_pool_sets. The device builds the coordinator at
 * start-up, installs the image transfers on it, publishes it to its buffer device, and only then
 * creates the empty buffer.
 */
#include "core/gfx/Vulkan/gfx_vk_transfer_coordinator.h"

#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_texture_transfers.h"
#include "core/gfx/Vulkan/gfx_vk_transfer_buffer.h"
#include "core/gfx/gfx_commands.h"

gfx_vk_transfer_coordinator::gfx_vk_transfer_coordinator(gfx_vk_logical_device& device,
                                                         const gfx_vk_buffer_device& buffers)
    : gfx_batched_transfer_coordinator(&device), m_buffers(buffers)
{
}

gfx_vk_transfer_coordinator::~gfx_vk_transfer_coordinator() = default;

gfx_object_handle<gfx_transfer_buffer> gfx_vk_transfer_coordinator::create_transfer_buffer(std::uint32_t usage,
                                                                                           std::uint32_t kind,
                                                                                           std::uint64_t size,
                                                                                           const std::string& name)
{
    return gfx_object_handle<gfx_transfer_buffer>(new gfx_vk_transfer_buffer(m_buffers, name, usage, kind, size));
}

gfx_object_handle<gfx_command_buffer> gfx_vk_transfer_coordinator::create_batch_command_buffer(gfx_queue* queue,
                                                                                               const std::string& name)
{
    // The reference into the map lets the new pool set be stored in the same lookup; a queue seen
    // for the first time maps to null.
    gfx_vk_command_pool_set*& pools = m_pool_sets[queue];
    if (pools == nullptr)
        pools = static_cast<gfx_vk_queue*>(queue)->make_command_pool_set(1);
    // The command buffer is built on the pool set, so it records with that queue's pools.
    return gfx_object_handle<gfx_command_buffer>(new gfx_vk_command_buffer(*pools, name));
}

std::unique_ptr<gfx_transfer_encoder> gfx_vk_transfer_coordinator::create_encoder(gfx_command_buffer* command_buffer)
{
    // m_images may still be null; the encoder then aborts only when an image transfer is asked of
    // it.
    return std::make_unique<gfx_vk_transfer_encoder>(*static_cast<gfx_vk_command_buffer*>(command_buffer), m_images);
}

void gfx_vk_transfer_coordinator::submit_batch(gfx_command_buffer* command_buffer)
{
    // false is passed to submit_with so that submitting a batch does not flush the coordinator
    // again.
    static_cast<gfx_vk_command_buffer*>(command_buffer)->submit_with(false);
}

void gfx_vk_transfer_coordinator::mark_acquire_barriers(gfx_command_buffer* command_buffer, bool begin)
{
    gfx_vk_record_marker(*static_cast<gfx_vk_command_buffer*>(command_buffer),
                         begin ? "Transfer acquire begin" : "Transfer acquire end");
}

void gfx_vk_logical_device::create_transfer_coordinator()
{
    // Start-up's first use of the device on this thread: the coordinator's
    // first batch records through the thread's command pools.
    make_current();
    // Runs after make_current, before the coordinator exists.
    gfx_create_env_constant_buffer();
    auto coordinator = std::make_unique<gfx_vk_transfer_coordinator>(*this, buffer_device());
    // Image transfers are set before the install so that no thread sees the coordinator without
    // them.
    coordinator->set_image_transfers(&gfx_vk_texture_transfers::instance());
    install_transfer_coordinator(std::move(coordinator));
    // Vertex, index and storage; device memory of pool 2.
    constexpr std::uint32_t empty_usage =
            gfx_buffer_usage::vertex | gfx_buffer_usage::index | gfx_buffer_usage::storage;
    // 256 bytes, made only after the install, once the buffer device already points at the
    // coordinator.
    m_empty_buffer = create_buffer(256, empty_usage, 2, "Empty", 0);
    // Storage is provided only when create_buffer returned a buffer.
    if (m_empty_buffer)
        m_empty_buffer->provide_storage();
}

void gfx_vk_logical_device::install_transfer_coordinator(std::unique_ptr<gfx_transfer_coordinator> coordinator)
{
    // The coordinator is made after the device, so the buffer device learns
    // of it here, once, rather than on every read.
    m_transfer_coordinator = std::move(coordinator);
    // The buffer device keeps a plain pointer; the unique_ptr in m_transfer_coordinator owns it.
    m_buffer_device.transfers = m_transfer_coordinator.get();
}
