#pragma once
// The device's transfer coordinator on Vulkan: the graphics layer's two
// batches (gfx_batched_transfer_coordinator) recorded into "Transfers" and
// "Transfer acquire" command buffers of its own pools (one pool set per
// queue, pool flag 1), with Vulkan transfer encoders, and submitted without
// flushing the coordinator again. Staging buffers are gfx_vk_transfer_buffer.
//
// Threads: as gfx_batched_transfer_coordinator; the image transfers are
// installed before any thread transfers.
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_transfer_encoder.h"
#include "core/gfx/gfx_transfer_batches.h"

#include <map>
#include <memory>

class gfx_vk_command_pool_set;
class gfx_vk_logical_device;

class gfx_vk_transfer_coordinator final : public gfx_batched_transfer_coordinator {
public:
    // `buffers` must outlive the coordinator.
    gfx_vk_transfer_coordinator(gfx_vk_logical_device& device, const gfx_vk_buffer_device& buffers);
    ~gfx_vk_transfer_coordinator() override;

    gfx_object_handle<gfx_transfer_buffer> create_transfer_buffer(std::uint32_t usage, std::uint32_t kind,
                                                                  std::uint64_t size, const std::string& name) override;

    // The image layer's transfers (none until it is installed).
    void set_image_transfers(gfx_vk_image_transfers* images) { m_images = images; }

protected:
    gfx_object_handle<gfx_command_buffer> create_batch_command_buffer(gfx_queue* queue,
                                                                      const std::string& name) override;
    std::unique_ptr<gfx_transfer_encoder> create_encoder(gfx_command_buffer* command_buffer) override;
    void submit_batch(gfx_command_buffer* command_buffer) override;
    void mark_acquire_barriers(gfx_command_buffer* command_buffer, bool begin) override;

private:
    const gfx_vk_buffer_device& m_buffers;
    gfx_vk_image_transfers* m_images = nullptr;
    // The coordinator's pools on each queue (owned by the queue), made on first
    // use under the coordinator's lock (the batches record under it).
    std::map<gfx_queue*, gfx_vk_command_pool_set*> m_pool_sets;
};
