// The memory defragmenter on the software driver with the validation layer
// on: registered static buffers spread over two blocks move together into
// one, keep their contents, and the emptied block goes back to the driver.
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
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

    std::vector<std::uint32_t> read_back(gfx_vk_buffer_static& buffer)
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

    static constexpr std::uint64_t buffer_size = 4u << 20;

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
    std::map<VkDeviceMemory, std::vector<std::uint32_t>> by_block;
    for (std::uint32_t i = 0; i < buffers.size(); ++i)
        by_block[buffers[i]->movable_allocation()->m_allocation_infos[0].device_memory].push_back(i);
    ASSERT_EQ(by_block.size(), 2u);
    const std::vector<std::uint32_t>& first = by_block.begin()->second.size() > by_block.rbegin()->second.size()
                                                      ? by_block.begin()->second
                                                      : by_block.rbegin()->second;
    const std::vector<std::uint32_t>& second = &first == &by_block.begin()->second ? by_block.rbegin()->second
                                                                                    : by_block.begin()->second;
    ASSERT_GE(second.size(), 2u);
    std::vector<std::uint32_t> kept;
    for (std::size_t i = 0; i < first.size(); ++i)
        if (i % 2 == 0)
            kept.push_back(first[i]);
    kept.push_back(second[0]);
    kept.push_back(second[1]);
    std::map<std::uint32_t, VkBuffer> handles;
    for (std::uint32_t i = 0; i < buffers.size(); ++i) {
        if (std::find(kept.begin(), kept.end(), i) == kept.end())
            buffers[i].reset();
        else
            handles[i] = buffers[i]->vk_buffer();
    }
    ASSERT_TRUE(run_frames_until([&] { return statistics().allocation_count == others + kept.size(); }));
    const std::uint32_t blocks = statistics().block_count;

    // What "gfx defragment run" does.
    controller->start_defragmenter();
    EXPECT_TRUE(controller->is_busy());
    ASSERT_TRUE(run_frames_until([&] { return !controller->is_busy(); }));

    EXPECT_EQ(statistics().block_count, blocks - 1) << "the emptied block went back";
    EXPECT_EQ(statistics().allocation_count, others + kept.size());
    int moved = 0;
    std::set<VkDeviceMemory> memories;
    for (std::uint32_t i : kept) {
        gfx_vk_buffer_static& buffer = *buffers[i];
        memories.insert(buffer.movable_allocation()->m_allocation_infos[0].device_memory);
        EXPECT_EQ(buffer.get_memory_ref().buffer, reinterpret_cast<std::uint64_t>(buffer.vk_buffer()));
        if (buffer.vk_buffer() != handles[i])
            ++moved;
        EXPECT_EQ(read_back(buffer), pattern(i)) << "buffer " << i;
    }
    EXPECT_EQ(moved, 2) << "the two buffers of the emptier block";
    EXPECT_EQ(memories.size(), 1u) << "all in one block now";
}

} // namespace
