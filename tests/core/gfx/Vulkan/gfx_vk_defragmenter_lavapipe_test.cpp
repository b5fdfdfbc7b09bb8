// The memory defragmenter on the software driver with the validation layer
// on: registered static buffers, textures and device-resident managed buffers
// spread over two blocks move together into one, keep their contents, and
// the emptied block goes back to the driver.
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

// A moved image copies every mip level of every layer, each level's extent
// halved down to 1 x 1 x 1; an image without mips copies level 0 only.
TEST(DefragmenterImageCopies, OneRegionPerMipLevelDownToOnePixel)
{
    struct {
        VkExtent3D extent;
        std::uint32_t levels, layers;
        VkExtent3D last;
    } const cases[] = {
        {{256, 128, 1}, 9, 1, {1, 1, 1}},   // a mipmapped 256 x 128 image
        {{256, 128, 1}, 1, 1, {256, 128, 1}}, // the same without mips
        {{8, 32, 1}, 6, 6, {1, 1, 1}},      // six layers, the narrow side stays at 1
    };
    for (const auto& c : cases) {
        VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.extent = c.extent;
        info.mipLevels = c.levels;
        info.arrayLayers = c.layers;
        std::vector<VkImageCopy> regions = gfx_vk_mip_chain_copy_regions(info, VK_IMAGE_ASPECT_COLOR_BIT);
        ASSERT_EQ(regions.size(), c.levels);
        for (std::uint32_t level = 0; level < c.levels; ++level) {
            EXPECT_EQ(regions[level].srcSubresource.mipLevel, level);
            EXPECT_EQ(regions[level].dstSubresource.mipLevel, level);
            EXPECT_EQ(regions[level].srcSubresource.baseArrayLayer, 0u);
            EXPECT_EQ(regions[level].srcSubresource.layerCount, c.layers);
            EXPECT_EQ(regions[level].srcOffset.x, 0);
            EXPECT_EQ(regions[level].dstOffset.y, 0);
        }
        EXPECT_EQ(regions[0].extent.width, c.extent.width);
        EXPECT_EQ(regions[1 % c.levels].extent.height, c.levels > 1 ? c.extent.height / 2 : c.extent.height);
        EXPECT_EQ(regions.back().extent.width, c.last.width);
        EXPECT_EQ(regions.back().extent.height, c.last.height);
        EXPECT_EQ(regions.back().extent.depth, c.last.depth);
    }
}

class DefragmenterOnLavapipe : public vk_gpu_test {
protected:
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        if (!device)
            return;
        controller = device->memory_controller();
        gfx_vk_memory_defragmenter::install(*device, *controller);
    }
    void TearDown() override
    {
        if (device) {
            EXPECT_TRUE(run_frames_until([this] { return !controller->is_busy(); }));
            controller->set_defragment_launcher({});
        }
        vk_gpu_test::TearDown();
    }

    gfx_vk_alloc_statistics statistics() const
    {
        return controller->allocator().calculate_statistics().total.statistics;
    }

    // Frames until `done` (at most `frames`), as the program's main loop
    // gives them, each settled: the GPU idle and every worker job, release
    // and run-loop item it started run. A defragmentation takes a few
    // frames a pass, whatever the machine's speed.
    template <class F>
    bool run_frames_until(F done, int frames = 200)
    {
        for (int frame = 0; frame < frames && !done(); ++frame) {
            device->begin_frame();
            device->end_frame();
            settle();
        }
        return done();
    }
    // The same while the GPU waits for something only the test signals: the
    // device is polled, never waited for; the controller's worker jobs and
    // what they post to the run loop still run to their end each frame.
    template <class F>
    bool run_frames_without_waiting_until(F done, int frames)
    {
        for (int frame = 0; frame < frames && !done(); ++frame) {
            device->begin_frame();
            device->end_frame();
            device->poll();
            run_background_work();
        }
        return done();
    }

    // A device-local static buffer uploaded with its own pattern, published and registered.
    gfx_object_handle<gfx_vk_buffer_static> uploaded(std::uint32_t seed)
    {
        gfx_object_handle<gfx_vk_buffer_static> buffer(new gfx_vk_buffer_static(
                device->buffer_device(), "Moved " + std::to_string(seed), nullptr, buffer_size,
                gfx_buffer_usage::storage, gfx_vk_memory_usage_gpu_only, 0));
        std::vector<std::uint32_t> words = pattern(seed);
        std::memcpy(buffer->begin_specify(), words.data(), buffer_size);
        buffer->end_specify();
        return buffer;
    }

    static std::vector<std::uint32_t> pattern(std::uint32_t seed)
    {
        std::vector<std::uint32_t> words(buffer_size / 4);
        for (std::uint32_t i = 0; i < words.size(); ++i)
            words[i] = (i + 1) * 2654435761u ^ seed;
        return words;
    }

    std::vector<std::uint32_t> read_back(gfx_buffer_static& buffer)
    {
        auto copy = transfers->create_transfer_buffer(gfx_buffer_usage::storage, 1, buffer_size, "Read back");
        gfx_memory_ref source = buffer.get_memory_ref();
        transfers->enqueue(gfx_transfer_with_graphics, [&](gfx_transfer_encoder* encoder) {
            encoder->copy_buffer(source, copy->get_memory_ref(), buffer_size);
        });
        transfers->flush();
        device->wait_idle();
        device->poll();
        std::vector<std::uint32_t> words(buffer_size / 4);
        std::memcpy(words.data(), copy->mapped_address(0), buffer_size);
        return words;
    }

    // A 1024 x 1024 RGBA8 texture (the size of a buffer) uploaded with its own pattern.
    gfx_object_handle<gfx_texture> uploaded_texture(std::uint32_t seed)
    {
        gfx_texture_desc desc;
        desc.format = gfx_render_surface_format::rgba8;
        desc.width = texture_side;
        desc.height = texture_side;
        desc.usage = gfx_texture_usage::sampled;
        gfx_object_handle<gfx_texture> texture =
                device->create_texture(desc, {}, "Moved texture " + std::to_string(seed), nullptr, 0);
        texture->begin_specify(gfx_specify_mode{});
        std::vector<std::uint32_t> words = pattern(seed);
        texture->specify_level(words.data(), 0, 0, gfx_render_surface_format::rgba8);
        texture->end_specify();
        return texture;
    }

    std::vector<std::uint32_t> read_back(gfx_texture* texture)
    {
        auto target = transfers->create_transfer_buffer(gfx_buffer_usage::storage, 1, buffer_size, "Read back");
        gfx_buffer_image_region region;
        region.buffer_offset = target->get_memory_ref().offset;
        region.width = texture_side;
        region.height = texture_side;
        region.depth = 1;
        transfers->enqueue(gfx_transfer_with_graphics, [&](gfx_transfer_encoder* encoder) {
            encoder->copy_image_to_buffer(texture, target->get_memory_ref(), {region});
        });
        transfers->flush();
        device->wait_idle();
        device->poll();
        std::vector<std::uint32_t> words(buffer_size / 4);
        std::memcpy(words.data(), target->mapped_address(0), buffer_size);
        return words;
    }

    // Which of `count` resources to keep, by the block each one's memory lies
    // in: every other one of the fuller block and two of the other, so that
    // the allocator can empty the second block by moving those two.
    static std::vector<std::uint32_t> kept_when_fragmented(const std::vector<VkDeviceMemory>& memories)
    {
        std::map<VkDeviceMemory, std::vector<std::uint32_t>> by_block;
        for (std::uint32_t i = 0; i < memories.size(); ++i)
            by_block[memories[i]].push_back(i);
        EXPECT_EQ(by_block.size(), 2u);
        if (by_block.size() != 2)
            return {};
        const std::vector<std::uint32_t>* first = &by_block.begin()->second;
        const std::vector<std::uint32_t>* second = &by_block.rbegin()->second;
        if (first->size() < second->size())
            std::swap(first, second);
        EXPECT_GE(second->size(), 2u);
        std::vector<std::uint32_t> kept;
        for (std::size_t i = 0; i < first->size(); i += 2)
            kept.push_back((*first)[i]);
        kept.push_back((*second)[0]);
        kept.push_back((*second)[1]);
        return kept;
    }

    static bool contains(const std::vector<std::uint32_t>& list, std::uint32_t value)
    {
        return std::find(list.begin(), list.end(), value) != list.end();
    }

    struct fragmented_buffers {
        std::vector<gfx_object_handle<gfx_vk_buffer_static>> buffers; // empty where let go
        std::vector<std::uint32_t> kept;                              // none when the set-up failed
        std::map<std::uint32_t, VkBuffer> handles;                    // of the kept ones before moving
        std::uint32_t others = 0; // allocations the device holds of its own

        int moved() const
        {
            int count = 0;
            for (std::uint32_t i : kept)
                count += buffers[i]->vk_buffer() != handles.at(i) ? 1 : 0;
            return count;
        }
    };

    // Twelve registered buffers uploaded over the first (small) block and a
    // second one, of which those kept_when_fragmented stay.
    fragmented_buffers fragment_buffers()
    {
        fragmented_buffers result;
        // Counted before the uploads make staging buffers.
        result.others = statistics().allocation_count;
        for (std::uint32_t i = 0; i < 12; ++i)
            result.buffers.push_back(uploaded(i));
        transfers->flush();
        const bool registered = run_frames_until([&] {
            for (auto& buffer : result.buffers)
                if (!buffer->is_done() || !buffer->registered())
                    return false;
            return true;
        });
        // The uploads' staging buffers go back through a deferred release after their copies ran.
        if (!registered || !run_frames_until([&] {
                return statistics().allocation_count == result.others + result.buffers.size();
            })) {
            ADD_FAILURE() << "the uploads did not settle";
            return result;
        }
        std::vector<VkDeviceMemory> memories;
        for (auto& buffer : result.buffers)
            memories.push_back(buffer->movable_allocation()->m_allocation_infos[0].device_memory);
        std::vector<std::uint32_t> kept = kept_when_fragmented(memories);
        for (std::uint32_t i = 0; i < result.buffers.size(); ++i) {
            if (!contains(kept, i))
                result.buffers[i].reset();
            else
                result.handles[i] = result.buffers[i]->vk_buffer();
        }
        if (!run_frames_until(
                    [&] { return statistics().allocation_count == result.others + kept.size(); })) {
            ADD_FAILURE() << "the buffers let go did not go";
            return result;
        }
        result.kept = std::move(kept);
        return result;
    }

    struct fragmented_textures {
        std::vector<gfx_object_handle<gfx_texture>> textures; // empty where let go
        std::vector<std::uint32_t> kept;                     // none when the set-up failed
        std::map<std::uint32_t, VkImage> images;             // of the kept ones before moving
        std::map<std::uint32_t, gfx_object_handle<gfx_texture_view>> views; // one per kept texture
        std::uint32_t others = 0;

        gfx_vk_texture* vk(std::uint32_t i) const { return static_cast<gfx_vk_texture*>(textures[i].get()); }
        VkDeviceMemory block_of(std::uint32_t i) const
        {
            return vk(i)->current_image()->allocation()->m_allocation_infos[0].device_memory;
        }
        // The kept textures in the block of texture `i`.
        std::vector<std::uint32_t> in_block_of(std::uint32_t i) const
        {
            std::vector<std::uint32_t> same;
            for (std::uint32_t k : kept)
                if (block_of(k) == block_of(i))
                    same.push_back(k);
            return same;
        }
        // The kept textures on another image than before.
        std::vector<std::uint32_t> moved() const
        {
            std::vector<std::uint32_t> list;
            for (std::uint32_t i : kept)
                if (vk(i)->current_image()->image() != images.at(i))
                    list.push_back(i);
            return list;
        }
    };

    // Twelve uploaded 1024 x 1024 textures over two blocks, of which those
    // kept_when_fragmented stay, each with a view.
    fragmented_textures fragment_textures()
    {
        fragmented_textures result;
        result.others = statistics().allocation_count;
        for (std::uint32_t i = 0; i < 12; ++i)
            result.textures.push_back(uploaded_texture(i));
        transfers->flush();
        const bool registered = run_frames_until([&] {
            for (std::uint32_t i = 0; i < result.textures.size(); ++i)
                if (!result.textures[i]->is_done() || !result.vk(i)->is_registered() || result.vk(i)->is_busy())
                    return false;
            return true;
        });
        if (!registered || !run_frames_until([&] {
                return statistics().allocation_count == result.others + result.textures.size();
            })) {
            ADD_FAILURE() << "the uploads did not settle";
            return result;
        }
        std::vector<VkDeviceMemory> memories;
        for (std::uint32_t i = 0; i < result.textures.size(); ++i)
            memories.push_back(result.block_of(i));
        std::vector<std::uint32_t> kept = kept_when_fragmented(memories);
        for (std::uint32_t i = 0; i < result.textures.size(); ++i) {
            if (!contains(kept, i)) {
                result.textures[i].reset();
                continue;
            }
            result.images[i] = result.vk(i)->current_image()->image();
            result.views[i] = result.textures[i]->create_view(gfx_render_surface_format::rgba8, 0, 0, 1, 0, 1, false,
                                                              gfx_texture_usage::sampled);
        }
        if (!run_frames_until([&] { return statistics().allocation_count == result.others + kept.size(); })) {
            ADD_FAILURE() << "the textures let go did not go";
            return result;
        }
        result.kept = std::move(kept);
        return result;
    }

    // What "gfx defragment run" does, until it has finished.
    bool defragment()
    {
        controller->start_defragmenter();
        EXPECT_TRUE(controller->is_busy());
        return run_frames_until([&] { return !controller->is_busy(); });
    }

    static constexpr std::uint64_t buffer_size = 4u << 20;
    static constexpr std::int32_t texture_side = 1024;

    gfx_vk_memory_controller* controller = nullptr;
};

TEST_F(DefragmenterOnLavapipe, with_nothing_registered_it_completes_at_once)
{
    controller->start_defragmenter();
    EXPECT_TRUE(controller->is_busy());
    EXPECT_TRUE(run_frames_until([&] { return !controller->is_busy(); }));
    EXPECT_EQ(controller->deletions(), 0u);
}

TEST_F(DefragmenterOnLavapipe, registered_buffers_of_two_blocks_move_into_one_with_their_contents)
{
    const fragmented_buffers fragmented = fragment_buffers();
    ASSERT_FALSE(fragmented.kept.empty());
    const std::uint32_t blocks = statistics().block_count;

    ASSERT_TRUE(defragment());

    // The old places go once the GPU has retired the copies.
    EXPECT_TRUE(run_frames_until([&] {
        return statistics().block_count == blocks - 1 &&
               statistics().allocation_count == fragmented.others + fragmented.kept.size();
    })) << "the emptied block went back";
    std::set<VkDeviceMemory> blocks_used;
    for (std::uint32_t i : fragmented.kept) {
        gfx_vk_buffer_static& buffer = *fragmented.buffers[i];
        blocks_used.insert(buffer.movable_allocation()->m_allocation_infos[0].device_memory);
        EXPECT_EQ(buffer.get_memory_ref().buffer, reinterpret_cast<std::uint64_t>(buffer.vk_buffer()));
        EXPECT_EQ(read_back(buffer), pattern(i)) << "buffer " << i;
    }
    EXPECT_EQ(fragmented.moved(), 2) << "the two buffers of the emptier block";
    EXPECT_EQ(blocks_used.size(), 1u) << "all in one block now";
}

// The copies of a pass wait on the device's async-compute sync point and
// signal it once they are done: while asynchronous compute has not reached
// the value the point waits for nothing moves, and afterwards the point's
// signal semaphore reaches the value the defragmenter signalled.
TEST_F(DefragmenterOnLavapipe, a_pass_waits_on_the_async_compute_sync_point_and_signals_it_after_its_copies)
{
    const fragmented_buffers fragmented = fragment_buffers();
    ASSERT_FALSE(fragmented.kept.empty());
    gfx_sync_point& point = device->get_async_compute_sync_point();
    // The device outlives the test: its point goes back to disabled, and a
    // pass left waiting (a failed check) is let go.
    struct disabled_again {
        gfx_sync_point& point;
        ~disabled_again()
        {
            if (point.wait_semaphore && point.wait_semaphore->get_value() < point.wait_value)
                point.wait_semaphore->signal(point.wait_value);
            point = gfx_sync_point{};
        }
    } restore{point};
    point.enabled = true;
    point.wait_semaphore = device->create_timeline_semaphore("Async compute work");
    point.wait_value = 1;
    point.signal_semaphore = device->create_timeline_semaphore("Async compute may go on");

    controller->start_defragmenter();
    ASSERT_TRUE(run_frames_without_waiting_until([&] { return point.signalled; }, 200)) << "the pass was recorded";
    EXPECT_EQ(point.last_signalled, 1u);
    EXPECT_FALSE(run_frames_without_waiting_until([&] { return fragmented.moved() > 0 || !controller->is_busy(); }, 100))
            << "the copies wait for the async compute work";
    EXPECT_EQ(point.signal_semaphore->get_value(), 0u);

    point.wait_semaphore->signal(1);
    ASSERT_TRUE(run_frames_until([&] { return !controller->is_busy(); }));
    EXPECT_EQ(point.signal_semaphore->get_value(), point.last_signalled) << "signalled after the copies";
    EXPECT_EQ(fragmented.moved(), 2);
    for (std::uint32_t i : fragmented.kept)
        EXPECT_EQ(read_back(*fragmented.buffers[i]), pattern(i)) << "buffer " << i;
}

// Textures move with their contents and their views are made again over the
// new image.
TEST_F(DefragmenterOnLavapipe, registered_textures_of_two_blocks_move_into_one_with_their_contents)
{
    fragmented_textures fragmented = fragment_textures();
    ASSERT_FALSE(fragmented.kept.empty());
    const std::uint32_t blocks = statistics().block_count;

    ASSERT_TRUE(defragment());

    // The old places go once the GPU has retired the copies.
    EXPECT_TRUE(run_frames_until([&] {
        return statistics().block_count == blocks - 1 &&
               statistics().allocation_count == fragmented.others + fragmented.kept.size();
    })) << "the emptied block went back";
    std::set<VkDeviceMemory> blocks_used;
    for (std::uint32_t i : fragmented.kept) {
        gfx_texture& texture = *fragmented.textures[i];
        gfx_vk_image* image = fragmented.vk(i)->current_image();
        blocks_used.insert(fragmented.block_of(i));
        EXPECT_EQ(texture.m_native_image, reinterpret_cast<std::uint64_t>(image->image()));
        EXPECT_EQ(texture.m_native_view, reinterpret_cast<std::uint64_t>(image->view()));
        EXPECT_EQ(fragmented.views[i]->m_native_image, texture.m_native_image) << "the view follows its texture";
        EXPECT_EQ(fragmented.views[i]->m_native_layout, texture.m_native_layout);
        EXPECT_EQ(read_back(&texture), pattern(i)) << "texture " << i;
    }
    EXPECT_EQ(fragmented.moved().size(), 2u) << "the two textures of the emptier block";
    EXPECT_EQ(blocks_used.size(), 1u) << "all in one block now";
}

// A static descriptor set keeps the image view its texture had when it was
// written: a texture that a live static set names, directly or through one of
// its views, stays where it is, while the other texture of its block moves.
// Once the set is gone the texture moves too.
TEST_F(DefragmenterOnLavapipe, textures_named_by_static_descriptor_sets_stay_until_the_sets_go)
{
    const std::uint32_t baseline = statistics().allocation_count;
    gfx_shader_layout_desc desc;
    gfx_shader_binding_desc texture_binding;
    texture_binding.name = "named";
    texture_binding.type = gfx_binding_sampled_image;
    texture_binding.count = 1;
    texture_binding.stage_mask = 2;
    desc.bindings = {texture_binding};
    desc.max_slot = {1, 0, 0, 0};
    gfx_object_handle<gfx_descriptor_set_layout> layout(new gfx_vk_descriptor_set_layout(
            device, gfx_vk_layout_owner{1, 0xFFFFFFFFu, VK_PIPELINE_BIND_POINT_GRAPHICS}, desc));
    gfx_object_handle<gfx_vk_descriptor_set_update_template> writes(
            new gfx_vk_descriptor_set_update_template(device, layout, {0, {0}}));
    struct case_of_naming {
        const char* how;
        bool through_view;
    } const cases[] = {{"the texture itself", false}, {"a view of it", true}};
    for (const case_of_naming& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(run_frames_until([&] { return statistics().allocation_count == baseline; }));
        fragmented_textures fragmented = fragment_textures();
        ASSERT_FALSE(fragmented.kept.empty());
        const std::uint32_t blocks = statistics().block_count;
        const std::vector<std::uint32_t> pair = fragmented.in_block_of(fragmented.kept.back());
        ASSERT_EQ(pair.size(), 2u);
        const std::uint32_t named = pair[0];
        const std::uint32_t unnamed = pair[1];
        gfx_bindable_image* bound = c.through_view ? static_cast<gfx_bindable_image*>(fragmented.views[named].get())
                                                   : fragmented.textures[named].get();
        gfx_object_handle<gfx_descriptor_set_static> set = device->create_descriptor_set(&bound, 1);
        writes->update(*set, &bound);
        const VkImageView written = reinterpret_cast<const gfx_vk_descriptor_slot*>(set->get_entry()->data.data())
                                            ->image.imageView;
        EXPECT_EQ(written, reinterpret_cast<VkImageView>(bound->m_native_view));

        ASSERT_TRUE(defragment());

        EXPECT_EQ(fragmented.moved(), std::vector<std::uint32_t>{unnamed});
        EXPECT_EQ(reinterpret_cast<VkImageView>(bound->m_native_view), written) << "the set names a live view";
        EXPECT_EQ(statistics().block_count, blocks) << "the named texture keeps its block";
        EXPECT_EQ(read_back(fragmented.textures[named].get()), pattern(named));

        set = {};
        ASSERT_TRUE(defragment());
        EXPECT_EQ(fragmented.moved(), (std::vector<std::uint32_t>{named, unnamed}));
        EXPECT_TRUE(run_frames_until([&] { return statistics().block_count == blocks - 1; }))
                << "the emptied block went back";
        EXPECT_EQ(read_back(fragmented.textures[named].get()), pattern(named));
    }
    // The layout's Vulkan objects and pools go on workers: the base checks
    // that they went.
}

// Device-resident managed buffers take part held at residency 3 and come
// back device-resident, their device copies moved with their contents. (The
// software driver has one memory type: the mapped host copies, made first,
// fill the first block and stay where they are; the device copies follow in
// the second. With the last six buffers gone both blocks hold as much, and
// two device copies fit into the first block's room.)
TEST_F(DefragmenterOnLavapipe, device_resident_managed_buffers_move_and_stay_resident)
{
    const std::uint32_t others = statistics().allocation_count;
    std::vector<gfx_object_handle<gfx_vk_managed_buffer>> buffers;
    for (std::uint32_t i = 0; i < 12; ++i) {
        buffers.emplace_back(new gfx_vk_managed_buffer(device->buffer_device(), "Managed " + std::to_string(i),
                                                       &device->managed_buffers(), buffer_size,
                                                       VK_BUFFER_USAGE_STORAGE_BUFFER_BIT));
        std::vector<std::uint32_t> words = pattern(100 + i);
        std::memcpy(buffers.back()->begin_specify(), words.data(), buffer_size);
        buffers.back()->end_specify();
    }
    // Bound every turn, so that the manager keeps them hot and on the device.
    auto all_resident = [&] {
        transfers->flush();
        bool resident = true;
        for (auto& buffer : buffers)
            if (buffer) {
                buffer->get_memory_ref();
                resident = resident && buffer->get_residency() == gfx_managed_buffer::residency_device;
            }
        return resident;
    };
    ASSERT_TRUE(run_frames_until(all_resident));
    ASSERT_TRUE(run_frames_until([&] { return statistics().allocation_count == others + 2 * buffers.size(); }));

    std::map<std::uint32_t, VkBuffer> handles;
    for (std::uint32_t i = 0; i < buffers.size(); ++i) {
        if (i >= 6)
            buffers[i].reset();
        else
            handles[i] = buffers[i]->device_buffer();
    }
    ASSERT_TRUE(run_frames_until([&] { return all_resident() && statistics().allocation_count == others + 12; }));

    controller->start_defragmenter();
    ASSERT_TRUE(run_frames_until([&] {
        all_resident();
        return !controller->is_busy();
    }));

    int moved = 0;
    for (std::uint32_t i = 0; i < 6; ++i) {
        gfx_vk_managed_buffer& buffer = *buffers[i];
        EXPECT_EQ(buffer.get_residency(), gfx_managed_buffer::residency_device) << "held only while it ran";
        EXPECT_EQ(buffer.get_memory_ref().buffer, reinterpret_cast<std::uint64_t>(buffer.device_buffer()));
        if (buffer.device_buffer() != handles[i])
            ++moved;
        EXPECT_EQ(read_back(buffer), pattern(100 + i)) << "buffer " << i;
    }
    EXPECT_EQ(moved, 2) << "two device copies moved into the first block";
    // The moved copies' old memory goes once the GPU has retired the copies.
    EXPECT_TRUE(run_frames_until([&] { return statistics().allocation_count == others + 12; }));
}

// Quitting while a defragmentation runs: the shut-down's last releases end it
// after the pass under way, whose old handles wait for frames that no longer
// come, and free it. Each case runs in a child process of its own, since the
// shut-down ends the frames of the device its process shares.
class DefragmenterAtShutDownDeathTest : public DefragmenterOnLavapipe {
protected:
    // What went wrong, as the child's exit status (0: nothing).
    enum outcome { ended = 0, no_setup = 2, pass_not_under_way = 3, still_running = 4, old_places_kept = 5,
                   contents_lost = 6 };

    outcome quit_while_defragmenting(bool after_the_first_swap)
    {
        fragmented_buffers fragmented = fragment_buffers();
        if (fragmented.kept.empty())
            return no_setup;
        controller->start_defragmenter();
        // The pass's copies ran and the handles changed; the old ones wait
        // for two more frames.
        if (after_the_first_swap && !run_frames_until([&] { return fragmented.moved() == 2; }))
            return pass_not_under_way;
        device->finish_deferred_releases();
        if (controller->is_busy())
            return still_running;
        if (statistics().allocation_count != fragmented.others + fragmented.kept.size())
            return old_places_kept;
        for (std::uint32_t i : fragmented.kept)
            if (read_back(*fragmented.buffers[i]) != pattern(i))
                return contents_lost;
        return ended;
    }
};

TEST_F(DefragmenterAtShutDownDeathTest, a_running_defragmentation_ends_and_is_freed)
{
    for (bool after_the_first_swap : {false, true})
        EXPECT_EXIT(std::_Exit(quit_while_defragmenting(after_the_first_swap)), testing::ExitedWithCode(ended), "")
                << (after_the_first_swap ? "quit while the old handles wait for frames" : "quit as it starts");
}

} // namespace
