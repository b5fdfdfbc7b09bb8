#pragma once
// The Vulkan aliasing storage view: textures and buffers that share device
// memory, of which only those alive in the active pass hold meaningful
// contents. At commit the storage provider places the objects
// (gfx_storage_provider::commit_aliasing_storage) and hands each memory
// group to allocate_storage: the group's block is one dedicated
// vkAllocateMemory through the memory controller, and every object of the
// group is created inside it at its offset. Moving to another pass records
// the aliasing barrier when an image came alive in it.
//
// Threads: made and committed by one thread; the block arrives on a
// memory-controller thread, which creates the group's objects into their own
// entries; passes are activated by the thread that records the command
// buffer. The allocation list has its own lock (several groups may arrive at
// once).
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/platform/UTL_spin_lock.h"

#include <cstdint>
#include <string>
#include <vector>

class gfx_vk_logical_device;

class gfx_vk_aliasing_storage_view final : public gfx_aliasing_storage_view {
public:
    gfx_vk_aliasing_storage_view(gfx_vk_logical_device* device, std::string name, const gfx_aliasing_storage_desc& desc);
    // The blocks go back to the memory controller once the GPU work submitted
    // so far has finished; the objects in the entries are released.
    ~gfx_vk_aliasing_storage_view() override;

    // The graphics layer's rule, then, when an image came alive, a memory
    // barrier (shader writes before shader reads and writes, all graphics
    // stages) in the command buffer's pending batch.
    bool activate_placed_object(std::uint32_t pass, gfx_command_buffer* command_buffer) override;

    // The placement's allocation callback for one memory group: a block of
    // `size` bytes from the memory types of `memory_type_bits`, and the
    // group's objects made inside it. With `immediate` the block is allocated
    // and the objects exist on return; otherwise the request goes through the
    // controller's queue and `group` stays pending until they exist.
    void allocate_storage(const std::vector<gfx_aliasing_placement>& objects, std::uint32_t memory_type_bits,
                          std::uint64_t alignment, std::uint64_t size,
                          const UTL_counted_handle<UTL_continuation_group>& group, bool immediate);

    // The memory blocks the view holds, one per memory group that has arrived.
    std::vector<gfx_vk_allocation*> allocations() const;

private:
    gfx_vk_memory_request block_request(std::uint32_t memory_type_bits, std::uint64_t alignment,
                                        std::uint64_t size) const;
    // Keeps the block and creates the group's objects inside it.
    void materialise(const std::vector<gfx_aliasing_placement>& objects, gfx_vk_allocation* allocation);
    gfx_object_handle<gfx_bindable_image> make_texture(const gfx_aliasing_object_desc& object, VkDeviceMemory memory,
                                                       std::uint64_t offset);

    gfx_vk_logical_device* m_vk_device;
    mutable UTL_spin_lock m_allocations_lock;
    std::vector<gfx_vk_allocation*> m_allocations; // guarded by m_allocations_lock
};
