// The logical device on Mesa's software driver under Xvfb, with the
// validation layer on: creation, its report, windows from the factory, and a
// clean destruction. The creation tests make devices of their own; the others
// use the program's shared device.
#include "core/gfx/Vulkan/gfx_vk_backend.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device_win32.h"
#include "core/gfx/Vulkan/gfx_vk_surface.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/Vulkan/vk_fake.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/Vulkan/vk_test_creation_device.h"
#include "core/gfx/gfx_fatal.h"
#include "core/platform/platform_events.h"
#include "core/utils/option_scope.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {


class LavapipeDevice : public vk_gpu_test {
protected:
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        // The adapter is picked only when the base has set up its device; otherwise it stays null.
        if (device)
            adapter = &vk_test_gpu::instance().pick_physical_device();
    }

    // A device of the test's own, for the tests of creation.
    std::unique_ptr<creation_only_device> make_device()
    {
        // Construction prints the "Picking device:" line to stdout, so stdout is captured around
        // it and kept in picked.
        testing::internal::CaptureStdout();
        auto made = std::make_unique<creation_only_device>(*adapter);
        picked = testing::internal::GetCapturedStdout();
        return made;
    }

    // Null until SetUp picks the adapter, and make_device dereferences it.
    gfx_vk_physical_device* adapter = nullptr;
    std::string picked;
    // Captures the log from the fixture's construction on, so each test searches only what its own
    // set-up and calls logged.
    log_capture log;
};

TEST_F(LavapipeDevice, CreationPicksTheAdapterAndReportsItsQueues)
{
    auto device = make_device();
    ASSERT_TRUE(device->is_created());
    EXPECT_EQ(picked.rfind("Picking device: llvmpipe", 0), 0u) << picked;

    // Lavapipe has one family for everything: one queue in every role.
    EXPECT_NE(device->generic_queue(), nullptr);
    // With a single family, the transfer and presentation roles return the generic queue object
    // itself.
    EXPECT_EQ(device->transfer_queue(), device->generic_queue());
    EXPECT_EQ(device->presentation_queue(), device->generic_queue());
    EXPECT_EQ(device->get_transfer_queue(), nullptr); // no dedicated transfer queue
    EXPECT_EQ(device->get_root_queue(), device->generic_queue());
    EXPECT_EQ(device->queue_list().size(), 1u);
    EXPECT_EQ(device->family_indices().size(), 1u);
    EXPECT_NE(device->generic_queue()->get_queue(), VK_NULL_HANDLE);
    EXPECT_TRUE(device->has_extension("VK_KHR_swapchain"));
    EXPECT_NE(device->empty_descriptor_layout(), VK_NULL_HANDLE);
    EXPECT_NE(device->empty_descriptor_set(), VK_NULL_HANDLE);
    // A starts-with check on the version string.
    EXPECT_EQ(device->get_api_version_string().rfind("Vulkan 1.3.", 0), 0u);

    // The format table knows what the device can do with its formats.
    EXPECT_TRUE(gfx_vk_find_format_info(gfx_render_surface_format::rgba8).capabilities &
                gfx_texture_capability::render_target);
    EXPECT_TRUE(gfx_vk_find_format_info(gfx_render_surface_format::depth32f).capabilities &
                gfx_texture_capability::render_target);

    // The device is passed to its own detect_capabilities, which fills fields such as
    // max_texture_size.
    device->detect_capabilities(*device);
    EXPECT_GT(device->max_texture_size, 0);
    // The dump goes to the log, which the searches below read.
    device->dump_capabilities();
    std::string text = log.text();
    EXPECT_NE(text.find("Vulkan Device       : llvmpipe"), std::string::npos) << text;
    EXPECT_NE(text.find("Vulkan Instance Extensions: "), std::string::npos);
    EXPECT_NE(text.find("checkpoints         : 0\taftermath           : 0\tdescriptor buffers  : 0\t"),
              std::string::npos);
    EXPECT_NE(text.find("Device Queues:\nQueue 0: Generic, Transfer, Presentation, (VK_QUEUE_GRAPHICS_BIT|"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("I/GFX/VK: Heap info (1 heaps)\n\tHeap 0 - Flags: VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, size: "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Discovered Vulkan devices, in order of preference:"), std::string::npos);
}

TEST_F(LavapipeDevice, WindowsFromTheFactoryShareOneSurfaceFormat)
{
    auto device = make_device();
    ASSERT_TRUE(device->is_created());
    // With a null title, the window gets the default title "Weftcore", which is checked below.
    gfx_object_handle<gfx_window> first = device->create_window(50, 60, 320, 240, 100, 100, 0, 0, 1, nullptr);
    ASSERT_TRUE(first);
    // The factory's windows are gfx_vk_window_win32 objects, so the static cast reaches the native
    // window and its description.
    auto* native = static_cast<gfx_vk_window_win32*>(first.get());
    EXPECT_EQ(native->native_window().title(), "Weftcore");
    EXPECT_EQ(native->description().width, 320u);
    EXPECT_EQ(native->description().surface_format.format, VK_FORMAT_B8G8R8A8_SRGB);
    // The common format VK_FORMAT_B8G8R8A8_SRGB is reported to the rest of the program as sbgra8.
    EXPECT_EQ(device->get_window_surface_format(), gfx_render_surface_format::sbgra8);
    EXPECT_NE(log.text().find("Picked VK_FORMAT_B8G8R8A8_SRGB as the common window surface format"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Surface formats for surface:"), std::string::npos);

    // The second window gets the common format that was picked for the first.
    gfx_object_handle<gfx_window> second = device->create_window(0, 0, 200, 100, 0, 0, 0, 0, 2, "Second");
    ASSERT_TRUE(second);
    EXPECT_EQ(static_cast<gfx_vk_window_win32*>(second.get())->native_window().title(), "Second");
    EXPECT_EQ(static_cast<gfx_vk_window_win32*>(second.get())->description().surface_format.format,
              VK_FORMAT_B8G8R8A8_SRGB);
}

TEST_F(LavapipeDevice, CreatingAndDestroyingUnderValidationReportsNothing)
{
    {
        auto device = make_device();
        ASSERT_TRUE(device->is_created());
        // Declared after the device, the window and its surface are destroyed before the device
        // when the block ends.
        gfx_object_handle<gfx_window> window = device->create_window(0, 0, 64, 64, 0, 0, 0, 0, 1, "Short-lived");
        ASSERT_TRUE(window);
    }
    // The watch fails the test on any validation message, also from the
    // destruction of the window, its surface and the device.
}

TEST_F(LavapipeDevice, StartUpMakesAndRegistersTheDeviceOnlyOnAnAcceptableStatus)
{
    int made = 0;
    // Counts how often the start-up asks for a device, so the refusals below can be shown to make
    // none.
    gfx_vk_device_maker maker = [&](gfx_vk_physical_device& on) -> std::unique_ptr<gfx_vk_logical_device> {
        ++made;
        return std::make_unique<creation_only_device>(on);
    };
    struct {
        const char* name;
        gfx_device_check_result status;
        bool force_run;
    } const refused[] = {
        {"level 2 without --force_run", {2, "Too little VRAM", "", ""}, false},
        {"level 3 even with --force_run", {3, "No Vulkan 1.1 capable instance found", "", ""}, true},
    };
    for (const auto& c : refused) {
        option_scope options;
        if (c.force_run)
            options.set("--force_run");
        // For a refused status, the start-up returns the level and message unchanged, makes no
        // device and registers no process device.
        gfx_device_check_result result = gfx_vk_start_device(c.status, *adapter, maker);
        EXPECT_EQ(made, 0) << c.name;
        EXPECT_EQ(result.level, c.status.level) << c.name;
        EXPECT_EQ(result.message, c.status.message) << c.name;
        EXPECT_EQ(gfx_process_device(), nullptr) << c.name;
    }

    // Lavapipe's own status (level 1, with its warning lines) gets the device,
    // made current on this thread, and the lines stay for the hardware check.
    // In a child, so that this program's other tests keep no process device.
    EXPECT_EXIT(
        {
            gfx_device_check_result result = gfx_vk_start_device(vk_test_gpu::startup_status(), *adapter, maker);
            gfx_logical_device* device = gfx_get_current_device();
            std::fprintf(stderr, "level %d, %d made, %s, %s\n", result.level, made,
                         device && device == gfx_process_device() ? "current" : "not current",
                         result.message == vk_test_gpu::startup_status().message ? "same lines" : "other lines");
            // Both devices of the child live until it ends, as the program's
            // does: no exit handlers, whose tear-down of the validation
            // layer's tables would show their objects as leaks.
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "level 1, 1 made, current, same lines\n");
}

TEST_F(LavapipeDevice, StartUpRefusesADeviceWhoseQueuesCannotBeSelected)
{
    vk_fake_adapter compute_only;
    // Compute and transfer without graphics, so no generic queue can be selected.
    compute_only.families = {{VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1}};
    std::unique_ptr<gfx_vk_physical_device> without_graphics = vk_fake::device_for(compute_only);
    bool destroyed = false;
    // Sets the flag in its destructor, which shows that the start-up destroyed the device it made
    // and then refused.
    struct watched_device : creation_only_device {
        watched_device(gfx_vk_physical_device& on, bool* destroyed) : creation_only_device(on), flag(destroyed) {}
        ~watched_device() override { *flag = true; }
        bool* flag;
    };
    gfx_device_check_result result = gfx_vk_start_device(
        vk_test_gpu::startup_status(), *without_graphics,
        [&](gfx_vk_physical_device& on) { return std::make_unique<watched_device>(on, &destroyed); });
    EXPECT_EQ(result.level, 3);
    EXPECT_FALSE(result.is_acceptable());
    // The queue failure is appended to the start-up message after a newline, and the level becomes
    // 3.
    EXPECT_EQ(result.message, vk_test_gpu::startup_status().message + "\nFailed to find a sufficient generic queue");
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(gfx_process_device(), nullptr);
    EXPECT_NE(log.text().find("E/GFX/VK: Failed to find a sufficient generic queue\n"), std::string::npos)
        << log.text();
}

} // namespace

namespace {

// A device-local image of the description with its memory, for views.
struct device_local_image {
    VkDevice device = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;

    // The image's handle and memory are released by the destructor against the owner's VkDevice,
    // so the owner must outlive this object.
    device_local_image(const gfx_vk_logical_device& owner, const gfx_texture_desc& desc) : device(owner.get_device())
    {
        VkImageCreateInfo info = gfx_vk_image_create_info(desc, owner);
        EXPECT_EQ(vkCreateImage(device, &info, nullptr, &image), VK_SUCCESS);
        VkMemoryRequirements requirements{};
        vkGetImageMemoryRequirements(device, image, &requirements);
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocate.allocationSize = requirements.size;
        // Takes the lowest memory type index that the image's requirements allow; the memory
        // property flags are not consulted. If no bit matches, the index keeps the zero from the
        // value-initialized struct.
        for (std::uint32_t type = 0; type < owner.memory_properties().memoryTypeCount; ++type)
            if (requirements.memoryTypeBits & (1u << type)) {
                allocate.memoryTypeIndex = type;
                break;
            }
        EXPECT_EQ(vkAllocateMemory(device, &allocate, nullptr, &memory), VK_SUCCESS);
        EXPECT_EQ(vkBindImageMemory(device, image, memory, 0), VK_SUCCESS);
    }
    // Destroys the image before freeing the memory bound to it.
    ~device_local_image()
    {
        vkDestroyImage(device, image, nullptr);
        vkFreeMemory(device, memory, nullptr);
    }
};

TEST_F(LavapipeDevice, ImagesAndViewsFromDescriptions)
{
    // The swizzle input passed to gfx_vk_component_mapping for every view.
    const std::uint8_t identity[4] = {0, 0, 0, 0};

    gfx_texture_desc cubes;
    cubes.type = gfx_texture_cube_array;
    cubes.format = gfx_render_surface_format::rgba8;
    cubes.usage = gfx_texture_usage::sampled;
    cubes.width = cubes.height = 64;
    // Two cubes in one image; the first view covers every layer and mip level through the
    // VK_REMAINING_* counts.
    cubes.layers = 2;
    cubes.mipmapped = 1;
    device_local_image cube_image(*device, cubes);
    VkImageView all = gfx_vk_create_image_view(device->get_device(), cube_image.image, VK_IMAGE_ASPECT_COLOR_BIT, cubes,
                                               gfx_vk_component_mapping(cubes.format, identity), 0,
                                               VK_REMAINING_ARRAY_LAYERS, 0, VK_REMAINING_MIP_LEVELS);
    EXPECT_NE(all, VK_NULL_HANDLE);
    gfx_texture_desc one_cube = cubes;
    one_cube.type = gfx_texture_cube;
    // A cube view over layers 0 to 5, the six faces of the first cube, with only mip level 0.
    VkImageView first = gfx_vk_create_image_view(device->get_device(), cube_image.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                                 one_cube, gfx_vk_component_mapping(cubes.format, identity), 0, 6, 0, 1);
    EXPECT_NE(first, VK_NULL_HANDLE);

    gfx_texture_desc depth;
    depth.format = gfx_render_surface_format::depth32f;
    depth.usage = gfx_texture_usage::render_target | gfx_texture_usage::sampled;
    depth.width = depth.height = 32;
    device_local_image depth_image(*device, depth);
    // The aspect mask is derived from the depth format, rather than fixed to colour as it is for
    // the cube views.
    VkImageView depth_view = gfx_vk_create_image_view(device->get_device(), depth_image.image,
                                                      gfx_vk_aspect_mask(depth.format), depth,
                                                      gfx_vk_component_mapping(depth.format, identity), 0, 1, 0, 1);
    EXPECT_NE(depth_view, VK_NULL_HANDLE);

    // The views are destroyed here, before the images that the device_local_image destructors
    // release at the end of the test.
    for (VkImageView view : {all, first, depth_view})
        vkDestroyImageView(device->get_device(), view, nullptr);
}

} // namespace
