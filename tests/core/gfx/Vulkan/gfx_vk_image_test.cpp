// The backend's images: memory bound through the memory controller on the
// test machine's driver, handles released only when owned, and clears on the
// recording fake of the Vulkan commands.
#include "core/gfx/Vulkan/gfx_vk_image.h"

#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/Vulkan/vk_test_memory_device.h"
#include "core/gfx/gfx_recording_device.h"
#include "vk_fake_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a render-target description; only the mipmapped flag varies beyond format and size,
// stored as 1 or 0.
gfx_texture_desc target_desc(gfx_render_surface_format format, int width, int height, bool mipmapped)
{
    gfx_texture_desc desc;
    desc.format = format;
    desc.usage = gfx_texture_usage::render_target;
    desc.width = width;
    desc.height = height;
    desc.mipmapped = mipmapped ? 1 : 0;
    return desc;
}

// Each format's clear records three commands: a barrier into GENERAL, the clear, and a barrier
// into the requested final layout. The aspect comes from the format: depth24_stencil8 gives depth
// and stencil, and depth32f gives depth only.
TEST(ImageClears, ColourAndDepthClearsGoThroughGeneral)
{
    gfx_recording_device device;
    std::vector<std::string> released;
    gfx_vk_buffer_device resources;
    resources.device = &device;
    // Records each release and whether the image owned its handles; this test expects no call.
    resources.release_image = [&](VkImage, VkImageView, bool owns, gfx_vk_allocation*) {
        released.push_back(owns ? "owned" : "borrowed");
    };
    struct {
        gfx_render_surface_format format;
        const char* clear;
        VkImageAspectFlags aspect;
    } const cases[] = {
        {gfx_render_surface_format::rgba8, "clear_color", VK_IMAGE_ASPECT_COLOR_BIT},
        {gfx_render_surface_format::depth24_stencil8, "clear_depth_stencil",
         VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT},
        {gfx_render_surface_format::depth32f, "clear_depth_stencil", VK_IMAGE_ASPECT_DEPTH_BIT},
    };
    for (const auto& c : cases) {
        vk_fake_commands fake;
        // Wraps an existing handle with no view, starting in SHADER_READ_ONLY_OPTIMAL, which the
        // first barrier must take as its old layout.
        gfx_object_handle<gfx_vk_image> image(new gfx_vk_image(resources, "", target_desc(c.format, 4, 4, false),
                                                               reinterpret_cast<VkImage>(0x42), VK_NULL_HANDLE,
                                                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false));
        EXPECT_EQ(image->aspect_mask(), c.aspect);
        // The four values are red, green, blue and alpha. A depth clear takes red (0.25) as its
        // depth, and a colour clear keeps blue (0.75) in float32[2].
        image->clear(fake.handle(), 0.25f, 0.5f, 0.75f, 1.0f, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        ASSERT_EQ(fake.commands.size(), 3u);
        EXPECT_EQ(fake.commands[0].image_barriers[0].oldLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        EXPECT_EQ(fake.commands[0].image_barriers[0].newLayout, VK_IMAGE_LAYOUT_GENERAL);
        // Both changes cover the whole image in its own aspects and move no
        // ownership; the clear's write is waited for on either side.
        for (std::size_t i : {std::size_t{0}, std::size_t{2}}) {
            ASSERT_EQ(fake.commands[i].image_barriers.size(), 1u);
            const VkImageMemoryBarrier& barrier = fake.commands[i].image_barriers[0];
            EXPECT_EQ(barrier.image, reinterpret_cast<VkImage>(0x42));
            EXPECT_EQ(barrier.subresourceRange.aspectMask, c.aspect);
            EXPECT_EQ(barrier.subresourceRange.baseMipLevel, 0u);
            EXPECT_EQ(barrier.subresourceRange.levelCount, VK_REMAINING_MIP_LEVELS);
            EXPECT_EQ(barrier.subresourceRange.baseArrayLayer, 0u);
            EXPECT_EQ(barrier.subresourceRange.layerCount, VK_REMAINING_ARRAY_LAYERS);
            EXPECT_EQ(barrier.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
            EXPECT_EQ(barrier.dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
            EXPECT_TRUE(barrier.srcAccessMask & VK_ACCESS_TRANSFER_WRITE_BIT) << i;
            EXPECT_TRUE(barrier.dstAccessMask & VK_ACCESS_TRANSFER_WRITE_BIT) << i;
        }
        // The clear is a transfer command, so the barrier into GENERAL must reach the transfer
        // stage.
        EXPECT_TRUE(fake.commands[0].destination_stages & VK_PIPELINE_STAGE_TRANSFER_BIT);
        EXPECT_EQ(fake.commands[1].name, c.clear);
        EXPECT_EQ(fake.commands[1].layout, VK_IMAGE_LAYOUT_GENERAL);
        EXPECT_EQ(fake.commands[1].range.aspectMask, c.aspect);
        EXPECT_EQ(fake.commands[1].range.levelCount, VK_REMAINING_MIP_LEVELS);
        if (fake.commands[1].name == "clear_color")
            EXPECT_EQ(fake.commands[1].color.float32[2], 0.75f);
        else
            EXPECT_EQ(fake.commands[1].depth_stencil.depth, 0.25f) << "the red value is the depth";
        EXPECT_EQ(fake.commands[2].image_barriers[0].newLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        // The image tracks the layout it was left in, so later barriers start from
        // TRANSFER_SRC_OPTIMAL.
        EXPECT_EQ(image->layout(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    }
    EXPECT_TRUE(released.empty()) << "a wrapped image without memory leaves its handles alone";
}

// The delegate hears each layout the clear moves the image into, in order: GENERAL, then the
// requested final layout.
TEST(ImageClears, TheDelegateHearsEveryLayout)
{
    gfx_recording_device device;
    gfx_vk_buffer_device resources;
    resources.device = &device;
    struct listener : gfx_vk_image_delegate {
        std::vector<VkImageLayout> layouts;
        void set_layout(VkImageLayout layout) override { layouts.push_back(layout); }
    } delegate;
    vk_fake_commands fake;
    gfx_object_handle<gfx_vk_image> image(new gfx_vk_image(resources, "", target_desc(gfx_render_surface_format::rgba8,
                                                                                     4, 4, false),
                                                           reinterpret_cast<VkImage>(0x42), VK_NULL_HANDLE,
                                                           VK_IMAGE_LAYOUT_UNDEFINED, false));
    image->set_delegate(&delegate);
    image->clear(fake.handle(), 0, 0, 0, 0, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(delegate.layouts,
              (std::vector<VkImageLayout>{VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}));
    ASSERT_EQ(fake.commands.size(), 3u);
    // Starting from UNDEFINED, the first barrier waits on no earlier access.
    EXPECT_EQ(fake.commands[0].image_barriers[0].srcAccessMask, 0u) << "undefined contents are not waited for";
}

// Binds images to real memory through a memory controller on the test driver. The release callback
// destroys the view and image only when they are owned, frees any allocation, and counts each
// call.
class ImagesOnLavapipe : public vk_gpu_test {
protected:
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        // With no device from the base setup, the members stay null.
        if (!device)
            return;
        memory_device = std::make_unique<lavapipe_memory_device>(*device);
        controller = std::make_unique<gfx_vk_memory_controller>(*memory_device);
        resources.device = &recording;
        resources.vk_device = memory_device->device();
        resources.memory = controller.get();
        resources.queue_family_indices = {memory_device->queue_family()};
        resources.release_image = [this](VkImage image, VkImageView view, bool owns, gfx_vk_allocation* allocation) {
            if (owns) {
                vkDestroyImageView(memory_device->device(), view, nullptr);
                vkDestroyImage(memory_device->device(), image, nullptr);
            }
            if (allocation)
                controller->free(allocation);
            ++released;
        };
    }
    void TearDown() override
    {
        // The controller was built from *memory_device, so it is destroyed first, while the memory
        // device still exists.
        controller.reset();
        memory_device.reset();
        vk_gpu_test::TearDown();
    }

    // The allocations once the frees handed to workers have run.
    std::uint32_t live_allocations()
    {
        // Frees run on background jobs, so the count is only exact after waiting for them.
        controller->wait_for_background_jobs();
        return controller->allocator().calculate_statistics().total.statistics.allocation_count;
    }

    std::unique_ptr<lavapipe_memory_device> memory_device;
    gfx_recording_device recording;
    std::unique_ptr<gfx_vk_memory_controller> controller;
    gfx_vk_buffer_device resources;
    int released = 0;
};

// Construction makes the VkImage but no view; create_image binds memory and makes the default
// view. 64 x 32 RGBA8 needs at least 8192 bytes for level 0 alone.
TEST_F(ImagesOnLavapipe, MemoryIsBoundAndTheDefaultViewMadeThenBothGoBack)
{
    {
        gfx_object_handle<gfx_vk_image> image(
            new gfx_vk_image(resources, "Test image", target_desc(gfx_render_surface_format::rgba8, 64, 32, true)));
        EXPECT_NE(image->image(), VK_NULL_HANDLE);
        EXPECT_EQ(image->view(), VK_NULL_HANDLE);
        EXPECT_GE(image->memory_size(), 64u * 32u * 4u);
        EXPECT_EQ(image->create_image(gfx_memory_pool_main), VK_SUCCESS);
        EXPECT_NE(image->allocation(), nullptr);
        EXPECT_NE(image->view(), VK_NULL_HANDLE);
        EXPECT_EQ(live_allocations(), 1u);

        gfx_object_handle<gfx_vk_image> depth(
            new gfx_vk_image(resources, "", target_desc(gfx_render_surface_format::depth32f, 16, 16, false)));
        EXPECT_EQ(depth->create_image(gfx_memory_pool_main), VK_SUCCESS);
        // A depth32f image has no stencil aspect.
        EXPECT_EQ(depth->aspect_mask(), static_cast<VkImageAspectFlags>(VK_IMAGE_ASPECT_DEPTH_BIT));
    }
    // Leaving the scope released both images, so the callback ran twice and the controller holds
    // no allocations.
    EXPECT_EQ(released, 2);
    EXPECT_EQ(live_allocations(), 0u);
}

} // namespace
