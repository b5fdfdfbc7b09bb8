#pragma once
// The program's logical device for the tests of device creation, which
// make devices of their own. Test thread only.
#include "core/gfx/Vulkan/gfx_vk_logical_device_win32.h"
#include "core/gfx/gfx_fatal.h"

#include <memory>
#include <string>

// The factories of objects that other parts of the backend make stay
// fatal: creation, the report and windows need none of them.
class creation_only_device : public gfx_vk_logical_device_win32 {
public:
    using gfx_vk_logical_device_win32::gfx_vk_logical_device_win32;
    void create_transfer_coordinator() override { unused(); }
    gfx_object_handle<gfx_query> create_query(gfx_query_kind, std::uint32_t, const std::string&) override { unused(); }
    gfx_object_handle<gfx_storage_provider> create_storage_provider() override { unused(); }
    gfx_object_handle<gfx_command_buffer> create_command_buffer(std::uint32_t, const std::string&) override { unused(); }

protected:
    gfx_object_handle<gfx_buffer_static> make_managed_buffer(std::uint64_t, VkBufferUsageFlags, const std::string&) override
    {
        unused();
    }
    gfx_object_handle<gfx_aliasing_storage_view> make_aliasing_storage_view(const gfx_aliasing_storage_desc&,
                                                                            const std::string&) override
    {
        unused();
    }

private:
    [[noreturn]] static void unused() { gfx_abort("test", 0, "not used by the creation tests"); }
};
