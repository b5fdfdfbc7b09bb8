#pragma once
// The memory defragmenter: compacts the allocator's default block lists by
// moving the resources that the device's resource pool lists as movable. The
// allocator plans the moves of a pass (at most 32 allocations); for each move
// of a registered resource a new Vulkan handle is made at the new place, the
// contents are copied on the GPU in one "Defragment" command buffer on the
// root queue, the new handle replaces the old one in the resource, and the
// old handles are destroyed once two more frames have begun and the queues
// have finished with them. Allocations of other owners stay where they are.
//
// Textures (each image that is not busy and has been written), static
// buffers and device-resident managed buffers take part; managed buffers are
// held at residency 3 from registration to the end, so the manager does not
// move them meanwhile. After a pass moved a texture, the views made over its
// old image are made again. A texture or buffer that a live static
// descriptor set names (directly or through a view) stays where it is: the
// set keeps the handles it had when it was written.
//
// Threads: launched by the memory controller; registration and the pass
// planning run on background workers, the recording, submission and handle
// swap on the main thread's run loop between frames, the end of a pass on a
// background worker. One defragmentation at a time (the controller's flag).
#include "core/gfx/Vulkan/gfx_vk_alloc_defragmentation.h"
#include "core/thread/UTL_continuation.h"

#include <memory>
#include <unordered_map>
#include <vector>

class gfx_command_buffer;
class gfx_memory_resource;
class gfx_object;
class gfx_vk_buffer_static;
class gfx_vk_image;
class gfx_vk_managed_buffer;
class gfx_vk_logical_device;
class gfx_vk_memory_controller;
class gfx_vk_resource_pool;

// The copy of a moved image: one region per mip level of `info`, every
// layer, zero offsets, the extent halved per level (at least 1 each way).
std::vector<VkImageCopy> gfx_vk_mip_chain_copy_regions(const VkImageCreateInfo& info, VkImageAspectFlags aspect);

class gfx_vk_memory_defragmenter final : public UTL_continuable {
public:
    // Installs the launcher of the device's defragmentations in its memory
    // controller. Main thread, once, when the device has its resource pool.
    static void install(gfx_vk_logical_device& device, gfx_vk_memory_controller& controller);

    gfx_vk_memory_defragmenter(gfx_vk_logical_device& device, gfx_vk_memory_controller& controller);
    // Fatal unless every list was emptied by the end of the defragmentation.
    ~gfx_vk_memory_defragmenter() override;
    gfx_vk_memory_defragmenter(const gfx_vk_memory_defragmenter&) = delete;
    gfx_vk_memory_defragmenter& operator=(const gfx_vk_memory_defragmenter&) = delete;

    // Registers the movable resources of the pool, under its lock.
    void fill(gfx_vk_resource_pool& pool);
    // Runs the passes on background workers and the main run loop, then
    // completes. With nothing registered it completes at once.
    void start();

private:
    // A registered resource; exactly one of the first three pointers is set.
    struct entry {
        gfx_vk_image* image = nullptr;
        gfx_vk_buffer_static* static_buffer = nullptr;
        gfx_vk_managed_buffer* managed_buffer = nullptr;
        // The texture or buffer whose handles static descriptor sets may name.
        const gfx_memory_resource* owner = nullptr;
    };
    struct move {
        entry* resource;
        VkBuffer new_buffer;
        VkImage new_image;
        gfx_vk_alloc_allocation allocation;
    };
    // The barriers around a pass's copies, gathered move by move.
    struct pass_barriers;

    void register_allocation(gfx_vk_alloc_allocation allocation, gfx_object* object, entry resource);
    void next_pass();
    void record_pass();
    void record_moves(VkCommandBuffer commands);
    // COPY: a new handle at the move's destination, its barriers gathered;
    // IGNORE (false) for an image never written or in a layout the barrier
    // table does not know.
    bool plan_image_move(gfx_vk_alloc_move& proposed, entry& resource, pass_barriers& barriers);
    VkBuffer plan_buffer_move(gfx_vk_alloc_move& proposed, const VkBufferCreateInfo& create_info,
                              VkBuffer old_buffer, pass_barriers& barriers);
    void refresh_views();
    void swap_moved();
    void end_pass();
    void finish();

    gfx_vk_logical_device& m_device;
    gfx_vk_memory_controller& m_controller;
    std::vector<gfx_vk_alloc_allocation> m_allocations;
    std::vector<gfx_object*> m_resources; // one reference each
    std::unordered_map<gfx_vk_alloc_allocation, entry> m_resource_map;
    std::unique_ptr<gfx_vk_alloc_defragmentation> m_defragmentation;
    std::vector<gfx_vk_alloc_move> m_pass;
    std::vector<move> m_moves;
    std::vector<gfx_vk_alloc_allocation> m_moved; // of the pass, refreshed after it ended
    std::vector<gfx_vk_managed_buffer*> m_held;    // managed buffers at residency 3
    UTL_counted_handle<gfx_command_buffer> m_command_buffer;
    std::vector<VkImageView> m_to_delete_image_views;
    std::vector<VkImage> m_to_delete_images;
    std::vector<VkBuffer> m_to_delete_buffers;
};
