// Textures, views and samplers of the Vulkan backend on Mesa's software
// driver, with the validation layer on: uploads in the background and with
// the next graphics submission read back equal level by level, dynamic
// textures rotate through their images, clears, views named after their
// swizzle, and the device's sampler cache. Contents are read back with
// image-to-buffer copies, and sampled by a shader through a descriptor set
// the backend writes.
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_sampler.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_transfer_coordinator.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/Vulkan/vk_test_draw.h"
#include "core/gfx/gfx_pass_description.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/gfx/gfx_texture_copy.h"
#include "core/gfx/gfx_texture_view.h"
#include "support/test_shaders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

using format = gfx_render_surface_format;

// Names given to image views, through volk's pointer.
struct view_names {
    // Static so that the capture-less lambda, which converts to a plain function pointer, can
    // reach the list and the saved pointer.
    static inline std::vector<std::string> names;
    static inline PFN_vkSetDebugUtilsObjectNameEXT real = nullptr;

    // Installing the hook also clears earlier names, so only views named during this object's life
    // are recorded.
    view_names()
    {
        names.clear();
        real = vkSetDebugUtilsObjectNameEXT;
        vkSetDebugUtilsObjectNameEXT = [](VkDevice device, const VkDebugUtilsObjectNameInfoEXT* info) {
            if (info->objectType == VK_OBJECT_TYPE_IMAGE_VIEW)
                names.push_back(info->pObjectName);
            // Forwards to the saved function when there is one, and otherwise reports success, so
            // naming still works without debug utils.
            return real ? real(device, info) : VK_SUCCESS;
        };
    }
    // Restores the saved pointer so later tests call the real function directly.
    ~view_names() { vkSetDebugUtilsObjectNameEXT = real; }
};

class TexturesOnLavapipe : public vk_gpu_test {
protected:
    // Submits what was enqueued and waits until the GPU has run it and its
    // completions have run.
    void flush_and_wait()
    {
        transfers->flush();
        device->wait_idle();
        // Polling after the idle wait runs the completions of the finished work, such as the
        // is_busy and is_done changes the tests check.
        device->poll();
    }

    static gfx_texture_desc rgba8(std::int32_t width, std::int32_t height, bool mipmapped, std::uint32_t usage)
    {
        gfx_texture_desc desc;
        desc.format = format::rgba8;
        desc.width = width;
        desc.height = height;
        desc.mipmapped = mipmapped ? 1 : 0;
        desc.usage = usage;
        return desc;
    }

    // Level `level` of layer 0 of the texture's current image, as RGBA8 words.
    std::vector<std::uint32_t> read_level(gfx_texture* texture, std::uint32_t level)
    {
        // Each level halves the size, never below 1. A 16×8 texture at level 4 gives 1×1.
        const std::uint32_t width = std::max(1, texture->m_desc.width >> level);
        const std::uint32_t height = std::max(1, texture->m_desc.height >> level);
        // Holds 4 bytes per texel, one RGBA8 word each. The region addresses the buffer through
        // its memory's offset.
        auto target = transfers->create_transfer_buffer(gfx_buffer_usage::storage, 1, width * height * 4, "Read back");
        gfx_buffer_image_region region;
        region.buffer_offset = target->get_memory_ref().offset;
        region.mip_level = level;
        region.width = width;
        region.height = height;
        region.depth = 1;
        // The lambda captures locals by reference, which is valid because the flush and wait below
        // finish before this function returns.
        transfers->enqueue(gfx_transfer_with_graphics, [&](gfx_transfer_encoder* encoder) {
            encoder->copy_image_to_buffer(texture, target->get_memory_ref(), {region});
        });
        flush_and_wait();
        std::vector<std::uint32_t> words(width * height);
        // The buffer is read only after the GPU work has finished.
        std::memcpy(words.data(), target->mapped_address(0), words.size() * 4);
        return words;
    }

    // Level `level` of the texture as a shader samples it: a target of the
    // level's size drawn whole by a pipeline that reads the texture at the
    // target's texel centres with an explicit level, through a static set
    // written by the backend's update template. The pipeline and the set
    // are bound with plain Vulkan calls inside a described pass.
    std::vector<std::uint32_t> sample_level(gfx_texture* texture, std::uint32_t level)
    {
        const std::uint32_t width = std::max(1, texture->m_desc.width >> level);
        const std::uint32_t height = std::max(1, texture->m_desc.height >> level);
        gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
        gfx_object_handle<gfx_texture> target = device->create_texture(
            rgba8(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), false,
                  gfx_texture_usage::render_target | gfx_texture_usage::copy_source),
            {}, "Sampled", provider.get(), 0);
        // Commits the target's storage now, so the target has an image before the pass renders
        // into it.
        provider->commit_immediately();

        gfx_shader_binding_desc binding;
        binding.name = "image";
        binding.type = gfx_binding_combined_image_sampler;
        binding.count = 1;
        binding.stage_mask = 2;
        gfx_shader_layout_desc layout_desc;
        layout_desc.bindings = {binding};
        layout_desc.max_slot = {1, 0, 0, 0};
        gfx_object_handle<gfx_descriptor_set_layout> layout(
            new gfx_vk_descriptor_set_layout(device, {1, 0xFFFFFFFFu, VK_PIPELINE_BIND_POINT_GRAPHICS}, layout_desc));
        gfx_object_handle<gfx_descriptor_set_update_template> writer =
            device->create_descriptor_set_update_template(layout, {0, {0}});
        gfx_bindable_image* images[1] = {texture};
        gfx_object_handle<gfx_descriptor_set_static> set = device->create_descriptor_set(images, 1);
        writer->update(*set, images);
        EXPECT_NE(set->get_entry()->set, VK_NULL_HANDLE);

        // The set's layout and the level as a push constant.
        const VkDescriptorSetLayout set_layout =
            static_cast<gfx_vk_descriptor_set_layout&>(*layout).get_set_layout(0);
        // The level travels as one float of push constants, visible to the fragment stage only.
        const VkPushConstantRange level_range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(float)};
        VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        layout_info.setLayoutCount = 1;
        layout_info.pSetLayouts = &set_layout;
        layout_info.pushConstantRangeCount = 1;
        layout_info.pPushConstantRanges = &level_range;
        VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreatePipelineLayout(device->get_device(), &layout_info, nullptr, &pipeline_layout), VK_SUCCESS);

        gfx_object_handle<gfx_command_buffer> commands =
            device->create_command_buffer(gfx_queue_capability::graphics, "Sampling");
        commands->begin();
        gfx_pass_description pass;
        pass.name = "sample level";
        pass.color[0].image = target.get();
        pass.color[0].store_op = gfx_store_op_store;
        commands->execute_begin_render_pass(pass);
        {
            // Triangles, nothing culled, no blending, rgba written.
            const std::uint32_t state_word = 3u | (0xfu << gfx_state_word::color_mask_shift);
            // The pipeline is built against the pass's rendering info and uses the pipeline layout
            // made above.
            vk_test_pipeline pipeline(device->get_device(), commands->get_rendering_info(), state_word,
                                      test_shader_code("fullscreen.vert"), test_shader_code("sample_level.frag"), 0,
                                      pipeline_layout);
            const VkCommandBuffer vk_commands = static_cast<gfx_vk_command_buffer&>(*commands).get_vk_command_buffer();
            // Binds the pipeline and a viewport of the target's size, so every texel of the level
            // is covered once.
            pipeline.bind(vk_commands, width, height);
            const VkDescriptorSet vk_set = set->get_entry()->set;
            vkCmdBindDescriptorSets(vk_commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 0, 1, &vk_set, 0,
                                    nullptr);
            const float level_value = static_cast<float>(level);
            vkCmdPushConstants(vk_commands, pipeline_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof level_value,
                               &level_value);
            // Three vertices in one instance, drawn with the fullscreen.vert shader.
            vkCmdDraw(vk_commands, 3, 1, 0, 0);
            commands->execute_end_render_pass();
            commands->end();
            commands->submit();
            // The GPU must be finished before the pipeline leaves this scope and before the
            // pipeline layout is destroyed.
            device->wait_idle();
            device->poll();
        }
        vkDestroyPipelineLayout(device->get_device(), pipeline_layout, nullptr);
        return read_level(target.get(), 0);
    }

    // Gives a distinct word per index, and the seed makes levels differ from one another.
    // pattern(1, 3) is {3}.
    static std::vector<std::uint32_t> pattern(std::size_t count, std::uint32_t seed)
    {
        std::vector<std::uint32_t> words(count);
        for (std::size_t i = 0; i < count; ++i)
            words[i] = static_cast<std::uint32_t>(i * 2654435761u) ^ seed;
        return words;
    }

};

TEST_F(TexturesOnLavapipe, ABackgroundUploadOfThreeLevelsCompletesTheTextureAndReadsAndSamplesBackEqual)
{
    gfx_sampler_desc linear;
    linear.min_filter = 2;
    linear.mag_filter = 1;
    gfx_object_handle<gfx_texture> texture =
        device->create_texture(rgba8(4, 4, true, gfx_texture_usage::sampled), linear, "Checker", nullptr, 0);
    auto* vk_texture = static_cast<gfx_vk_texture*>(texture.get());
    // A 4×4 mipmapped texture has levels of 4, 2 and 1 texels, so 3 levels.
    EXPECT_EQ(vk_texture->level_count(), 3u);
    EXPECT_FALSE(texture->is_done());
    EXPECT_FALSE(texture->has_storage());
    ASSERT_NE(texture->get_sampler(), nullptr);
    // Creating a sampler from the same description returns the texture's sampler object, not a new
    // one.
    EXPECT_EQ(texture->get_sampler(), device->create_sampler(linear).get()) << "the cached sampler";

    std::atomic<bool> continued{false};
    // Runs immediately when the texture completes and sets the flag the test checks after
    // settling.
    texture->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [&] { continued = true; }));
    // The 16, 4 and 1 words match the 4×4, 2×2 and 1×1 levels.
    std::vector<std::vector<std::uint32_t>> levels = {pattern(16, 1), pattern(4, 2), pattern(1, 3)};
    texture->begin_specify(gfx_specify_background);
    for (std::uint32_t level = 0; level < 3; ++level)
        texture->specify_level(levels[level].data(), 0, level, format::rgba8);
    texture->end_specify();

    // The memory arrives on a worker, which enqueues the upload in the background batch.
    run_background_work();
    // Only after the worker ran is the upload pending, and until the flush the texture is busy.
    ASSERT_TRUE(transfers->has_pending_transfers());
    EXPECT_TRUE(vk_texture->is_busy());
    transfers->flush();
    settle();
    ASSERT_FALSE(vk_texture->is_busy());
    EXPECT_TRUE(continued);
    EXPECT_TRUE(texture->is_done());
    EXPECT_TRUE(texture->has_storage());
    EXPECT_EQ(texture->m_native_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(texture->get_memory_size(), vk_texture->current_image()->memory_size());
    // Textures are registered exactly when the device has no sparse bindings.
    EXPECT_EQ(vk_texture->is_registered(), !device->has_sparse_bindings()) << "movable textures are registered";
    for (std::uint32_t level = 0; level < 3; ++level)
        EXPECT_EQ(read_level(texture.get(), level), levels[level]) << "level " << level;
    // Each copy to a buffer leaves the texture in the shader-read layout it had before.
    EXPECT_EQ(texture->m_native_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) << "read-backs restore the layout";
    ASSERT_FALSE(device->uses_descriptor_buffers()) << "the sampling below binds a descriptor set";
    for (std::uint32_t level = 0; level < 3; ++level)
        EXPECT_EQ(sample_level(texture.get(), level), levels[level]) << "level " << level << " sampled";
}

TEST_F(TexturesOnLavapipe, AnInBandUploadIsReadyWhenEnqueuedAndAClearThroughACommandBufferReplacesIt)
{
    gfx_object_handle<gfx_texture> texture = device->create_texture(
        rgba8(8, 2, false, gfx_texture_usage::sampled | gfx_texture_usage::copy_source), {}, "Strip", nullptr, 0);
    std::vector<std::uint32_t> pixels = pattern(16, 7);
    texture->begin_specify(gfx_specify_in_band);
    texture->specify_level(pixels.data(), 0, 0, format::rgba8);
    texture->end_specify();
    // An in-band upload records into batch 0, so the texture is already complete when end_specify
    // returns.
    EXPECT_TRUE(texture->is_done()) << "batch 0 completes the texture once recorded";
    EXPECT_EQ(read_level(texture.get(), 0), pixels);

    gfx_object_handle<gfx_command_buffer> buffer =
        device->create_command_buffer(gfx_queue_capability::graphics, "Clear");
    buffer->begin();
    // Clears to red 1, green 0, blue 1, alpha 1. As little-endian RGBA8 words that reads
    // 0xffff00ff.
    buffer->clear_texture(texture.get(), 1.0f, 0.0f, 1.0f, 1.0f);
    // Recording the clear into an unsubmitted command buffer already marks the texture busy, until
    // its completion is polled.
    EXPECT_TRUE(static_cast<gfx_vk_texture*>(texture.get())->is_busy());
    buffer->end();
    buffer->submit();
    device->wait_idle();
    device->poll();
    EXPECT_FALSE(static_cast<gfx_vk_texture*>(texture.get())->is_busy());
    EXPECT_EQ(texture->m_native_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(read_level(texture.get(), 0), std::vector<std::uint32_t>(16, 0xffff00ffu));
}

TEST_F(TexturesOnLavapipe, ADynamicTextureDropsContentsWhileBusyAndRotatesThroughThreeImagesAtMost)
{
    gfx_object_handle<gfx_texture> texture = device->create_texture(
        rgba8(2, 2, false, gfx_texture_usage::sampled | gfx_texture_usage::dynamic), {}, "Video", nullptr, 0);
    auto* vk_texture = static_cast<gfx_vk_texture*>(texture.get());
    EXPECT_TRUE(texture->is_done()) << "dynamic textures are complete at creation";
    auto specify = [&](std::uint32_t value) {
        std::vector<std::uint32_t> pixels(4, value);
        texture->begin_specify(gfx_specify_in_band);
        texture->specify_level(pixels.data(), 0, 0, format::rgba8);
        texture->end_specify();
    };

    // The first contents use one image, which stays busy until the transfer is flushed and
    // completed.
    specify(0x11111111u);
    EXPECT_EQ(vk_texture->image_count(), 1u);
    EXPECT_TRUE(vk_texture->is_busy());
    // Contents given while the only image is in flight are dropped, so the read below still sees
    // the first value.
    specify(0x22222222u); // in flight: dropped
    flush_and_wait();
    EXPECT_FALSE(vk_texture->is_busy());
    EXPECT_EQ(read_level(texture.get(), 0), std::vector<std::uint32_t>(4, 0x11111111u));

    // A command buffer the GPU has not finished keeps every image in use.
    gfx_object_handle<gfx_command_buffer> reader =
        device->create_command_buffer(gfx_queue_capability::graphics, "Reader");
    reader->begin();
    specify(0x33333333u);
    flush_and_wait();
    // Each new value while the reader holds the images adds one image, up to three.
    EXPECT_EQ(vk_texture->image_count(), 2u);
    specify(0x44444444u);
    flush_and_wait();
    EXPECT_EQ(vk_texture->image_count(), 3u);
    specify(0x55555555u); // all three in use: dropped
    flush_and_wait();
    EXPECT_EQ(vk_texture->image_count(), 3u);
    EXPECT_EQ(read_level(texture.get(), 0), std::vector<std::uint32_t>(4, 0x44444444u));
    // Memory size counts all three images.
    EXPECT_EQ(texture->get_memory_size(), 3 * vk_texture->current_image()->memory_size());

    reader->end();
    reader->submit();
    device->wait_idle();
    device->poll();
    device->poll();
    // The poll after submitting the reader releases the images it held.
    specify(0x66666666u); // the GPU is done with the current image: it is reused
    flush_and_wait();
    EXPECT_EQ(vk_texture->image_count(), 3u);
    EXPECT_EQ(read_level(texture.get(), 0), std::vector<std::uint32_t>(4, 0x66666666u));
}

TEST_F(TexturesOnLavapipe, ViewsWithASwizzleAreNamedAfterItAndMipTreesViewEveryLevel)
{
    gfx_object_handle<gfx_texture> texture =
        device->create_texture(rgba8(16, 8, true, gfx_texture_usage::sampled), {}, "glyphs", nullptr, 0);
    std::vector<std::uint32_t> pixels = pattern(16 * 8, 5);
    texture->begin_specify(gfx_specify_in_band);
    texture->specify_level(pixels.data(), 0, 0, format::rgba8);
    texture->end_specify();
    ASSERT_TRUE(texture->has_storage());

    view_names names;
    gfx_object_handle<gfx_texture_view> plain = texture->make_view(format::none, 0, -1, 0, -1, false, 0);
    // Two views are made after the hook is installed, but only the swizzled one is expected to get
    // a name. That name is the texture name followed by the bracketed swizzle shown.
    gfx_object_handle<gfx_texture_view> red = texture->create_view(format::none, 0x03020202, 1, 1, 0, 1, false, 0);
    EXPECT_NE(plain->m_native_view, 0u);
    EXPECT_NE(red->m_native_view, plain->m_native_view);
    // The view shares the texture's sampler.
    EXPECT_EQ(red->get_sampler(), texture->get_sampler());
    if (device->has_debug_names()) {
        EXPECT_EQ(names.names, std::vector<std::string>{"glyphs [000r]"});
    }

    gfx_object_handle<gfx_texture_mip_tree> tree(
        new gfx_texture_mip_tree(texture.get(), format::none, 0, 1, false, 0));
    // A 16×8 mipmapped texture has levels of width 16, 8, 4, 2 and 1, so 5 levels.
    ASSERT_EQ(tree->level_count(), 5u);
    for (std::uint32_t level = 0; level < 5; ++level)
        EXPECT_NE(tree->view(level)->m_native_view, 0u) << level;
}

TEST_F(TexturesOnLavapipe, EqualSamplerDescriptionsShareOneVulkanSampler)
{
    gfx_sampler_desc desc;
    desc.compare = 1;
    desc.max_lod = 3.0f;
    gfx_object_handle<gfx_sampler> first = device->create_sampler(desc);
    gfx_object_handle<gfx_sampler> second = device->create_sampler(desc);
    // Equal descriptions return the same cached object, which holds a real Vulkan sampler.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(static_cast<gfx_vk_sampler*>(first.get())->get_sampler(), VkSampler(VK_NULL_HANDLE));
    gfx_sampler_desc other = desc;
    other.max_lod = 4.0f;
    // Changing only max_lod is enough to get a different sampler.
    EXPECT_NE(device->create_sampler(other).get(), first.get());
}

TEST_F(TexturesOnLavapipe, ACopyOfOneLevelGetsItsStorageFromAProviderAndHoldsThatLevel)
{
    gfx_object_handle<gfx_texture> source =
        device->create_texture(rgba8(8, 8, true, gfx_texture_usage::sampled), {}, "Icons", nullptr, 0);
    std::vector<std::vector<std::uint32_t>> levels = {pattern(64, 1), pattern(16, 2), pattern(4, 3), pattern(1, 4)};
    source->begin_specify(gfx_specify_in_band);
    for (std::uint32_t level = 0; level < 4; ++level)
        source->specify_level(levels[level].data(), 0, level, format::rgba8);
    source->end_specify();

    // The copy described here is 4 wide and unmipmapped, so it reads back equal to level 1 of the
    // 8×8 source.
    gfx_object_handle<gfx_texture> copy = device->create_copy_of_texture(source.get(), {1, false, 0, 1});
    EXPECT_EQ(copy->m_desc.width, 4);
    EXPECT_EQ(copy->m_desc.mipmapped, 0u);
    // The copy reuses the source's sampler.
    EXPECT_EQ(copy->get_sampler(), source->get_sampler());
    // The provider's commit gives the copy its image on a worker; the copy is then enqueued.
    run_background_work();
    ASSERT_TRUE(copy->is_done());
    // The copy is complete once it has storage, but its contents are still an enqueued transfer
    // that the flush must run.
    ASSERT_TRUE(transfers->has_pending_transfers());
    flush_and_wait();
    EXPECT_EQ(read_level(copy.get(), 0), levels[1]);
}

} // namespace
