// The memory defragmenter on the software driver with the validation layer
// on: registered static buffers, textures and device-resident managed buffers
// spread over two blocks move together into one, keep their contents, and
// the emptied block goes back to the driver.
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/gfx/Vulkan/vk_test_device_suite.h"
#include "core/gfx/Vulkan/vk_test_gpu.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>
#include <thread>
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

class DefragmenterOnLavapipe : public vk_device_suite<vk_transfer_device> {
protected:
    void SetUp() override
    {
        vk_device_suite::SetUp();
        if (!device)
            return;
        if (!device->get_transfer_coordinator())
            device->create_transfer_coordinator();
        transfers = device->get_transfer_coordinator();
        controller = device->memory_controller();
        gfx_vk_memory_defragmenter::install(*device, *controller);
    }
    void TearDown() override
    {
        if (device) {
            EXPECT_TRUE(run_frames_until([this] { return statistics().allocation_count == 0; }));
            controller->set_defragment_launcher({});
        }
        vk_device_suite::TearDown();
    }

    gfx_vk_alloc_statistics statistics() const
    {
        return controller->allocator().calculate_statistics().total.statistics;
    }

    // Frames and run-loop turns until `done`, as the program's main loop gives them.
    template <class F>
    bool run_frames_until(F done)
    {
        for (int turn = 0; turn < 3000 && !done(); ++turn) {
            while (UTL_runloop_run_one()) {
            }
            device->begin_frame();
            device->end_frame();
            device->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

    // What "gfx defragment run" does, until it has finished.
    bool defragment()
    {
        controller->start_defragmenter();
        EXPECT_TRUE(controller->is_busy());
        return run_frames_until([&] { return !controller->is_busy(); });
    }

    static constexpr std::uint64_t buffer_size = 4u << 20;
    static constexpr std::int32_t texture_side = 1024;

    job_test::session session{1, 1};
    vk_validation_watch watch;
    gfx_transfer_coordinator* transfers = nullptr;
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
    // Allocations the device holds of its own, counted before the uploads make staging buffers.
    const std::uint32_t others = statistics().allocation_count;

    // Enough buffers for the first (small) block and a second one.
    std::vector<gfx_object_handle<gfx_vk_buffer_static>> buffers;
    for (std::uint32_t i = 0; i < 12; ++i)
        buffers.push_back(uploaded(i));
    transfers->flush();
    ASSERT_TRUE(run_frames_until([&] {
        for (auto& buffer : buffers)
            if (!buffer->is_done() || !buffer->registered())
                return false;
        return true;
    }));
    // The uploads' staging buffers go back through a deferred release after their copies ran.
    ASSERT_TRUE(run_frames_until([&] { return statistics().allocation_count == others + buffers.size(); }));

    // Half of the first block and all but two of the second one go.
    std::vector<VkDeviceMemory> memories;
    for (auto& buffer : buffers)
        memories.push_back(buffer->movable_allocation()->m_allocation_infos[0].device_memory);
    const std::vector<std::uint32_t> kept = kept_when_fragmented(memories);
    ASSERT_FALSE(kept.empty());
    std::map<std::uint32_t, VkBuffer> handles;
    for (std::uint32_t i = 0; i < buffers.size(); ++i) {
        if (!contains(kept, i))
            buffers[i].reset();
        else
            handles[i] = buffers[i]->vk_buffer();
    }
    ASSERT_TRUE(run_frames_until([&] { return statistics().allocation_count == others + kept.size(); }));
    const std::uint32_t blocks = statistics().block_count;

    ASSERT_TRUE(defragment());

    // The old places go once the GPU has retired the copies.
    EXPECT_TRUE(run_frames_until([&] {
        return statistics().block_count == blocks - 1 && statistics().allocation_count == others + kept.size();
    })) << "the emptied block went back";
    int moved = 0;
    std::set<VkDeviceMemory> blocks_used;
    for (std::uint32_t i : kept) {
        gfx_vk_buffer_static& buffer = *buffers[i];
        blocks_used.insert(buffer.movable_allocation()->m_allocation_infos[0].device_memory);
        EXPECT_EQ(buffer.get_memory_ref().buffer, reinterpret_cast<std::uint64_t>(buffer.vk_buffer()));
        if (buffer.vk_buffer() != handles[i])
            ++moved;
        EXPECT_EQ(read_back(buffer), pattern(i)) << "buffer " << i;
    }
    EXPECT_EQ(moved, 2) << "the two buffers of the emptier block";
    EXPECT_EQ(blocks_used.size(), 1u) << "all in one block now";
}

// Textures move with their contents and their views are made again over the
// new image.
TEST_F(DefragmenterOnLavapipe, registered_textures_of_two_blocks_move_into_one_with_their_contents)
{
    const std::uint32_t others = statistics().allocation_count;
    std::vector<gfx_object_handle<gfx_texture>> textures;
    for (std::uint32_t i = 0; i < 12; ++i)
        textures.push_back(uploaded_texture(i));
    transfers->flush();
    auto vk = [&](std::uint32_t i) { return static_cast<gfx_vk_texture*>(textures[i].get()); };
    ASSERT_TRUE(run_frames_until([&] {
        for (std::uint32_t i = 0; i < textures.size(); ++i)
            if (!textures[i]->is_done() || !vk(i)->is_registered() || vk(i)->is_busy())
                return false;
        return true;
    }));
    ASSERT_TRUE(run_frames_until([&] { return statistics().allocation_count == others + textures.size(); }));

    std::vector<VkDeviceMemory> memories;
    for (std::uint32_t i = 0; i < textures.size(); ++i)
        memories.push_back(vk(i)->current_image()->allocation()->m_allocation_infos[0].device_memory);
    const std::vector<std::uint32_t> kept = kept_when_fragmented(memories);
    ASSERT_FALSE(kept.empty());
    std::map<std::uint32_t, VkImage> images;
    std::map<std::uint32_t, gfx_object_handle<gfx_texture_view>> views;
    for (std::uint32_t i = 0; i < textures.size(); ++i) {
        if (!contains(kept, i)) {
            textures[i].reset();
            continue;
        }
        images[i] = vk(i)->current_image()->image();
        views[i] = textures[i]->create_view(gfx_render_surface_format::rgba8, 0, 0, 1, 0, 1, false,
                                            gfx_texture_usage::sampled);
    }
    ASSERT_TRUE(run_frames_until([&] { return statistics().allocation_count == others + kept.size(); }));
    const std::uint32_t blocks = statistics().block_count;

    ASSERT_TRUE(defragment());

    // The old places go once the GPU has retired the copies.
    EXPECT_TRUE(run_frames_until([&] {
        return statistics().block_count == blocks - 1 && statistics().allocation_count == others + kept.size();
    })) << "the emptied block went back";
    int moved = 0;
    std::set<VkDeviceMemory> blocks_used;
    for (std::uint32_t i : kept) {
        gfx_vk_image* image = vk(i)->current_image();
        blocks_used.insert(image->allocation()->m_allocation_infos[0].device_memory);
        EXPECT_EQ(textures[i]->m_native_image, reinterpret_cast<std::uint64_t>(image->image()));
        EXPECT_EQ(textures[i]->m_native_view, reinterpret_cast<std::uint64_t>(image->view()));
        EXPECT_EQ(views[i]->m_native_image, textures[i]->m_native_image) << "the view follows its texture";
        EXPECT_EQ(views[i]->m_native_layout, textures[i]->m_native_layout);
        if (image->image() != images[i])
            ++moved;
        EXPECT_EQ(read_back(textures[i].get()), pattern(i)) << "texture " << i;
    }
    EXPECT_EQ(moved, 2) << "the two textures of the emptier block";
    EXPECT_EQ(blocks_used.size(), 1u) << "all in one block now";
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

} // namespace
