#pragma once
// The command-recording part of the recording fake of the Vulkan calls: while
// a vk_fake_commands scope lives, the vkCmd* entry points the backend records
// with write one line each into `calls` instead of reaching a driver, so that
// tests compare what a command buffer would hold; barriers, blits and image
// clears are also kept whole in `commands`. It works over any device (the
// software driver's or the fake's, or none with a made-up command buffer):
// only the vkCmd* pointers of volk are replaced and put back. Test thread
// only, while no other thread records.
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A barrier, blit or image clear as it was recorded.
struct vk_fake_command {
    std::string name; // "barrier", "blit", "clear_color", "clear_depth_stencil"
    VkPipelineStageFlags source_stages = 0, destination_stages = 0;
    std::vector<VkImageMemoryBarrier> image_barriers;
    VkImageBlit blit{};
    VkFilter filter = VK_FILTER_NEAREST;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkClearColorValue color{};
    VkClearDepthStencilValue depth_stencil{};
    VkImageSubresourceRange range{};
};

class vk_fake_commands {
public:
    vk_fake_commands();
    ~vk_fake_commands();
    vk_fake_commands(const vk_fake_commands&) = delete;
    vk_fake_commands& operator=(const vk_fake_commands&) = delete;

    // Installs the recorders again after volkLoadDevice put a driver's entry
    // points back; those are the ones the destructor restores.
    void reinstall();

    // One line per call: the entry point's name and its arguments, e.g.
    // "vkCmdDrawIndexed 6 1 0 4 0" (index count, instances, first index,
    // vertex offset, first instance).
    std::vector<std::string> calls;
    // Barriers, blits and image clears, whole.
    std::vector<vk_fake_command> commands;
    // A made-up command buffer handle.
    VkCommandBuffer handle() const { return reinterpret_cast<VkCommandBuffer>(0x1234); }

    // The calls of one entry point, in order.
    std::vector<std::string> of(const std::string& name) const;
    // The last of them; "none" when there was none.
    std::string last_of(const std::string& name) const;

    // Result reads (vkGetQueryPoolResults) are recorded as calls too
    // ("vkGetQueryPoolResults <pool> <first> <count>") and answered by this:
    // it fills one value and one availability word per query and returns
    // the result. Unset, the driver answers.
    std::function<VkResult(VkQueryPool pool, std::uint32_t first, std::uint32_t count, std::uint64_t* words)>
        query_results;
};
