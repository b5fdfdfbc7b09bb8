#pragma once
// The backend's own image: one VkImage with its device memory, its
// whole-image default view, its current layout and its aspect mask. The
// graphics layer's objects own images: a texture one (or up to three), an
// image attachment one, a swapchain attachment one per swapchain image
// (wrapped: no memory of its own, handles not owned).
//
// Threads: made on any thread that makes its owner; the asynchronous
// create_image completes on the thread that serves memory requests; layout
// changes are recorded by the thread that records the command buffer.
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture_desc.h"

#include <cstdint>
#include <functional>
#include <string>

class gfx_queue;
class gfx_vk_command_buffer;

// The owner told of every layout change of its image, and asked to take the
// image's handles again after they changed (the defragmenter moved it).
class gfx_vk_image_delegate {
public:
    virtual void set_layout(VkImageLayout layout) = 0;
    virtual void refresh_image() {}

protected:
    ~gfx_vk_image_delegate() = default;
};

// The queue value of a transition request that names the outside of the
// Vulkan device (VK_QUEUE_FAMILY_EXTERNAL).
inline gfx_queue* const gfx_vk_external_queue = reinterpret_cast<gfx_queue*>(static_cast<std::intptr_t>(-2));

// One layout change as the transition operations ask for it. The extra masks
// are ORed into the barrier table's; both queues null (no ownership
// transfer) or both set.
struct gfx_vk_transition_request {
    VkImageLayout old_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImageLayout new_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkPipelineStageFlags extra_source_stages = 0;
    VkPipelineStageFlags extra_destination_stages = 0;
    VkAccessFlags extra_source_access = 0;
    VkAccessFlags extra_destination_access = 0;
    std::uint32_t base_mip = 0;
    std::uint32_t level_count = VK_REMAINING_MIP_LEVELS;
    std::uint32_t base_layer = 0;
    std::uint32_t layer_count = VK_REMAINING_ARRAY_LAYERS;
    gfx_queue* source_queue = nullptr;
    gfx_queue* destination_queue = nullptr;
};

class gfx_vk_image : public gfx_resource {
public:
    // A new VkImage of the description (owns its handles, no memory yet).
    // `device` must outlive the image.
    gfx_vk_image(const gfx_vk_buffer_device& device, std::string name, const gfx_texture_desc& desc);
    // Adopts existing handles (swapchain images; aliased images).
    gfx_vk_image(const gfx_vk_buffer_device& device, std::string name, const gfx_texture_desc& desc, VkImage image,
                 VkImageView view, VkImageLayout layout, bool owns_handles);
    // Hands the handles it owns and its memory to the device's deferred release.
    ~gfx_vk_image() override;

    // Allocates and binds memory now and makes the default view. VK_SUCCESS,
    // or VK_ERROR_OUT_OF_DEVICE_MEMORY when no allocation came back (a failed
    // allocation normally ends in the controller's out-of-memory alert).
    VkResult create_image(std::uint32_t pool);
    // The same through the memory controller's queue; the continuation runs
    // once the memory is bound and the view exists.
    void create_image(std::uint32_t pool, std::function<void()> continuation);
    // Binds the allocation: dense, or one sparse bind per page.
    void bind_storage();
    // The view of all levels and layers (alpha8 reads red as alpha).
    void create_default_view();

    // Clears every level and layer outside a pass: from the current layout to
    // GENERAL, the clear (depth formats take red as the depth, stencil 0),
    // then to `final_layout`. The barriers are recorded at once.
    void clear(VkCommandBuffer command_buffer, float red, float green, float blue, float alpha,
               VkImageLayout final_layout);

    // Adds the barrier of the request to the command buffer's pending batch
    // (masks from the barrier table, narrowed to what the buffer's queue can
    // run; an empty access mask becomes memory read and write), and makes
    // the new layout current. Discard starts from UNDEFINED; UNDEFINED to
    // UNDEFINED records nothing. Equal layouts still get their barrier.
    void record_transition(gfx_vk_command_buffer& command_buffer, gfx_vk_transition_request request, bool discard);

    // For the memory defragmenter: the new VkImage, already bound at the
    // allocation's new place, replaces the old one, which (with its view) is
    // the caller's to destroy; the default view is made again, the image
    // named and the delegate asked to take the new handles. Main thread,
    // between frames.
    void replace_image(VkImage image);

    // The layout after the last recorded transition; the delegate is told.
    void set_layout(VkImageLayout layout);
    VkImageLayout layout() const { return m_layout; }
    VkImage image() const { return m_image; }
    VkImageView view() const { return m_view; }
    VkImageAspectFlags aspect_mask() const { return m_aspect_mask; }
    const gfx_texture_desc& description() const { return m_desc; }
    gfx_vk_allocation* allocation() const { return m_allocation; }
    std::uint64_t memory_size() const { return m_memory_size; }
    bool owns_handles() const { return m_owns_handles; }
    void set_delegate(gfx_vk_image_delegate* delegate) { m_delegate = delegate; }
    std::uint64_t last_use_generation = 0;

private:
    gfx_vk_memory_request memory_request(std::uint32_t pool) const;
    void name_object(VkObjectType type, std::uint64_t handle) const;

    const gfx_vk_buffer_device& m_device;
    gfx_texture_desc m_desc;
    gfx_vk_image_delegate* m_delegate = nullptr;
    bool m_owns_handles = true;
    VkImage m_image = VK_NULL_HANDLE;
    VkImageView m_view = VK_NULL_HANDLE;
    VkImageLayout m_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImageAspectFlags m_aspect_mask = 0;
    gfx_vk_allocation* m_allocation = nullptr;
    std::uint64_t m_memory_size = 0;
};
