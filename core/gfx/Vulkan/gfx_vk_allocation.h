#pragma once
// A piece of device memory as the buffers and images of the backend hold it:
// made and freed only by the memory controller (gfx_vk_memory_controller).
// Either pages of the allocator (one page unless a sparse resource asked for
// several), or dedicated memory that the request's own allocate function made.
//
// Threads: an allocation belongs to one resource; it is bound once, by the
// thread that received it, before anything records a use of the resource.
#include "core/gfx/Vulkan/gfx_vk_alloc_allocator.h"
#include "core/utils/UTL_small_vector.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class gfx_logical_device;
class gfx_object;
class gfx_transfer_coordinator;
class gfx_vk_memory_controller;
class gfx_vk_resource_pool;

class gfx_vk_allocation {
public:
    // Binds the whole buffer (or image) to the allocation: dedicated memory at
    // offset 0, else the one page at its offset. Several pages are a fatal
    // assertion: such an allocation is bound with sparse binds.
    void bind_buffer(VkBuffer buffer);
    void bind_image(VkImage image);

    // Before the host reads what the device wrote into a mapped allocation:
    // non-coherent memory is invalidated (dedicated memory is never mapped).
    void invalidate_mapped();
    // The host address of page 0 of a mapped, host-visible allocation; null otherwise.
    void* mapped_data() const { return m_allocation_infos.empty() ? nullptr : m_allocation_infos[0].mapped_data; }
    bool dedicated() const { return pages.empty(); }
    // Reads page 0's place again after the allocator moved it (defragmentation).
    void refresh_page_info() { m_allocation_infos[0] = allocator->get_allocation_info(pages[0]); }
    // One page of the allocator, the memory defragmenter can move it.
    bool movable() const { return pages.size() == 1 && allocator != nullptr; }

    std::uint32_t memory_type = 0;
    // Generation of its pool record when it was made (pools other than the main one).
    std::uint32_t generation = 0;
    VkDeviceMemory dedicated_memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    std::uint32_t pool = 0;
    UTL_small_vector<gfx_vk_alloc_allocation, 8> pages;
    UTL_small_vector<gfx_vk_alloc_allocation_info, 8> m_allocation_infos; // one per page, in page order
    gfx_vk_alloc_allocator* allocator = nullptr;
    VkDevice device = VK_NULL_HANDLE;
    bool tracked = false;
};

// What the backend's buffers and images need of their Vulkan device. The device runtime
// fills it in once, when the device has come to life; buffers keep a pointer
// to it for their whole life.
struct gfx_vk_buffer_device {
    gfx_logical_device* device = nullptr; // the graphics layer's side: capabilities, queues, memory reports
    VkDevice vk_device = VK_NULL_HANDLE;
    gfx_vk_memory_controller* memory = nullptr;
    gfx_transfer_coordinator* transfers = nullptr;
    // The registry of live buffers the memory defragmenter moves, and their
    // pending release; none: buffers are neither registered nor held back.
    gfx_vk_resource_pool* resources = nullptr;
    // More than one: buffers that more than one queue uses are shared concurrently.
    std::vector<std::uint32_t> queue_family_indices;
    bool device_addresses = false; // bufferDeviceAddress enabled
    bool sparse_memory = false;    // buffers are bound with sparse binds
    bool debug_names = false;      // debug-utils object names enabled
    bool rebar = false;            // host-visible device-local memory to stream into
    bool integrated = false;       // device-local memory is host memory: no staging uploads
    // Queues the binds of a sparse buffer's pages on every sparse queue of the
    // device; `resource` is kept alive until they have executed (devices
    // with sparse memory only).
    std::function<void(gfx_object* resource, VkBuffer, gfx_vk_allocation*)> bind_sparse;
    // Runs the function once every sparse queue has submitted the binds
    // queued so far, on the thread that submits the last of them.
    std::function<void(std::function<void()>)> when_sparse_binds_flushed;
    // Destroys the buffer and frees its memory once the GPU work submitted so
    // far has finished (the deferred release of the device).
    std::function<void(VkBuffer, gfx_vk_allocation*)> release_storage;
    // The same for images: the view and image are destroyed only when owned.
    std::function<void(VkImage, VkImageView, bool owns_handles, gfx_vk_allocation*)> release_image;
    // The same as bind_sparse for an image's pages (one opaque bind).
    std::function<void(gfx_object* resource, VkImage, gfx_vk_allocation*)> bind_sparse_image;
};

// Vulkan usage flags of gfx_buffer_usage bits, without transfer bits; the
// device-address bit is added when device addresses are enabled.
VkBufferUsageFlags gfx_vk_buffer_usage_flags(std::uint32_t usage, bool device_addresses);
// gfx_buffer_usage bits of Vulkan usage flags (the reverse; either
// descriptor-buffer bit gives the descriptor bit).
std::uint32_t gfx_vk_buffer_usage_bits(VkBufferUsageFlags flags);
// A buffer of `flags` that every queue family of the device may use without
// ownership transfers (concurrent sharing when there is more than one).
VkBufferCreateInfo gfx_vk_shared_buffer_info(const gfx_vk_buffer_device& device, std::uint64_t size,
                                             VkBufferUsageFlags flags);
// The buffer's GPU address, 0 without device addresses.
VkDeviceAddress gfx_vk_buffer_address(const gfx_vk_buffer_device& device, VkBuffer buffer);
// Gives the buffer a debug name when names are enabled and `name` is not empty.
void gfx_vk_name_buffer(const gfx_vk_buffer_device& device, VkBuffer buffer, const std::string& name);
// bind_buffer, or the sparse binds on a device with sparse memory (which
// keep `resource` alive until they have executed).
void gfx_vk_bind_buffer_storage(const gfx_vk_buffer_device& device, gfx_object* resource,
                                gfx_vk_allocation* allocation, VkBuffer buffer);
