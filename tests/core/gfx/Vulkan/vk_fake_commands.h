#pragma once
// The command-recording part of the recording fake of the Vulkan calls: while
// a vk_fake_commands scope lives, the vkCmd* entry points the backend records
// with write one line each into `calls` instead of reaching a driver, so that
// tests compare what a command buffer would hold. It works over any device
// (the software driver's or the fake's): only the vkCmd* pointers of volk are
// replaced and put back. Test thread only, while no other thread records.
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

    // The calls of one entry point, in order.
    std::vector<std::string> of(const std::string& name) const;

    // Result reads (vkGetQueryPoolResults) are recorded as calls too
    // ("vkGetQueryPoolResults <pool> <first> <count>") and answered by this:
    // it fills one value and one availability word per query and returns
    // the result. Unset, the driver answers.
    std::function<VkResult(VkQueryPool pool, std::uint32_t first, std::uint32_t count, std::uint64_t* words)>
        query_results;
};
