// Sparse binding of buffers on the recording fake (the software driver binds
// no sparse memory): an allocation's pages become the binds of every sparse
// queue, the queues batch them, and a static buffer gives out its address
// only once every queue has submitted its binds.
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/Vulkan/vk_fake.h"
#include "core/gfx/Vulkan/vk_fake_memory_device.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/thread/job_test_support.h"
#include "core/utils/option_scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr VkDeviceSize page = 65536;

// A device whose generic family and a transfer family both bind sparsely.
class SparseBuffersOnFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        options.set("--gfx_want_sparse_memory");
        vk_fake_adapter adapter;
        adapter.families = {{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT |
                                     VK_QUEUE_SPARSE_BINDING_BIT,
                             1},
                            {VK_QUEUE_TRANSFER_BIT | VK_QUEUE_SPARSE_BINDING_BIT, 1}};
        adapter.presents = {true, false};
        device = fake.make_logical_device<vk_runtime_device>(adapter, physical);
        ASSERT_TRUE(device->is_created());
        ASSERT_TRUE(device->has_sparse_bindings());
        queues = device->get_sparse_queues();
    }
    void TearDown() override
    {
        if (device) {
            device->flush_sparse_binds();
            fake.finish_everything(*device);
        }
        device.reset(); // waits for the releases it handed over
        EXPECT_EQ(gfx_vk_timeline_semaphore::live_handles(), 0);
    }

    // Pages of the given sizes in made-up memory objects, as the memory controller describes them.
    static gfx_vk_allocation pages_of(const std::vector<VkDeviceSize>& sizes)
    {
        gfx_vk_allocation allocation;
        VkDeviceSize offset = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            gfx_vk_alloc_allocation_info info;
            info.device_memory = reinterpret_cast<VkDeviceMemory>(std::uintptr_t{0xD000 + i});
            info.offset = offset;
            info.size = sizes[i];
            allocation.m_allocation_infos.push_back(info);
            offset += 2 * sizes[i];
        }
        return allocation;
    }

    // The binds the fake received on a queue, flattened.
    std::vector<vk_fake_sparse_bind> binds_on(const gfx_vk_queue* queue) const
    {
        std::vector<vk_fake_sparse_bind> found;
        for (const vk_fake_sparse_bind& bind : fake.device.sparse_binds)
            if (bind.queue == queue->get_queue())
                found.push_back(bind);
        return found;
    }

    job_test::session session{1, 1};
    option_scope options;
    vk_fake fake;
    std::unique_ptr<gfx_vk_physical_device> physical;
    std::unique_ptr<vk_runtime_device> device;
    UTL_small_vector<gfx_vk_queue*, 8> queues;
    VkBuffer buffer = reinterpret_cast<VkBuffer>(std::uintptr_t{0xB0F});
};

TEST(gfx_vk_sparse_memory_binds, each_page_is_bound_where_the_pages_before_it_end)
{
    gfx_vk_allocation allocation;
    const VkDeviceSize sizes[] = {page, 3 * page, page};
    const VkDeviceSize offsets[] = {7 * page, 0, 2 * page};
    for (int i = 0; i < 3; ++i) {
        gfx_vk_alloc_allocation_info info;
        info.device_memory = reinterpret_cast<VkDeviceMemory>(std::uintptr_t{0xD0 + unsigned(i)});
        info.offset = offsets[i];
        info.size = sizes[i];
        allocation.m_allocation_infos.push_back(info);
    }
    UTL_small_vector<VkSparseMemoryBind, 8> binds = gfx_vk_sparse_memory_binds(allocation);
    ASSERT_EQ(binds.size(), 3u);
    const VkDeviceSize resource_offsets[] = {0, page, 4 * page};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(binds.begin()[i].resourceOffset, resource_offsets[i]);
        EXPECT_EQ(binds.begin()[i].size, sizes[i]);
        EXPECT_EQ(binds.begin()[i].memory, allocation.m_allocation_infos[i].device_memory);
        EXPECT_EQ(binds.begin()[i].memoryOffset, offsets[i]);
        EXPECT_EQ(binds.begin()[i].flags, 0u);
    }
}

TEST_F(SparseBuffersOnFake, pages_go_to_every_sparse_queue_and_wait_for_its_flush)
{
    ASSERT_EQ(queues.size(), 2u);
    EXPECT_NE(queues.begin()[0], queues.begin()[1]);
    gfx_object_handle<vk_test_bound_object> object(new vk_test_bound_object);
    gfx_vk_allocation three = pages_of({page, 2 * page, page});
    device->bind_buffer_pages(object.get(), three, buffer);
    EXPECT_TRUE(fake.device.sparse_binds.empty()) << "queued until a flush";
    EXPECT_EQ(object->reference_count(), 3) << "each queue keeps it alive";

    int flushed = 0;
    device->when_sparse_binds_flushed([&] { ++flushed; });
    {
        UTL_spin_lock_guard guard(&queues.begin()[0]->lock());
        queues.begin()[0]->submit_sparse_binds();
    }
    EXPECT_EQ(flushed, 0) << "one queue has not submitted yet";
    device->flush_sparse_binds();
    EXPECT_EQ(flushed, 1);

    for (gfx_vk_queue* queue : queues) {
        std::vector<vk_fake_sparse_bind> binds = binds_on(queue);
        ASSERT_EQ(binds.size(), 1u);
        EXPECT_EQ(binds[0].buffers, std::vector<VkBuffer>{buffer});
        EXPECT_EQ(binds[0].offsets, (std::vector<VkDeviceSize>{0, page, 3 * page}));
    }

    // A single page is still a sparse bind, at the start of the buffer.
    gfx_vk_allocation one = pages_of({4 * page});
    device->bind_buffer_pages(object.get(), one, buffer);
    device->flush_sparse_binds();
    for (gfx_vk_queue* queue : queues) {
        std::vector<vk_fake_sparse_bind> binds = binds_on(queue);
        ASSERT_EQ(binds.size(), 2u);
        EXPECT_EQ(binds[1].offsets, std::vector<VkDeviceSize>{0});
    }
}

// A queue flushes its pending binds before it takes more once 20 are pending,
// or when the same resource comes again; below that it only appends.
TEST_F(SparseBuffersOnFake, a_queue_batches_binds_up_to_twenty_and_one_flush_per_resource)
{
    gfx_vk_queue* queue = queues.begin()[0];
    std::vector<gfx_object_handle<vk_test_bound_object>> objects;
    for (int i = 0; i < 4; ++i)
        objects.emplace_back(new vk_test_bound_object);
    struct step {
        int object;
        std::size_t pages;
        std::size_t flushes_after; // on this queue
        std::size_t pending_after;
    };
    const step steps[] = {
        {0, 19, 0, 19}, // 19 pending
        {1, 1, 0, 20},  // 19 pending: appended
        {2, 1, 1, 1},   // 20 pending: flushed first
        {2, 2, 2, 2},   // the same resource again: flushed first
        {3, 3, 2, 5},
    };
    for (const step& s : steps) {
        gfx_vk_allocation pages = pages_of(std::vector<VkDeviceSize>(s.pages, page));
        UTL_small_vector<VkSparseMemoryBind, 8> binds = gfx_vk_sparse_memory_binds(pages);
        queue->bind_sparse(objects[s.object].get(), buffer, binds.begin(), static_cast<std::uint32_t>(binds.size()));
        EXPECT_EQ(binds_on(queue).size(), s.flushes_after) << "object " << s.object;
        EXPECT_EQ(queue->pending_sparse_bind_count(), s.pending_after) << "object " << s.object;
    }
    EXPECT_EQ(binds_on(queue)[0].offsets.size(), 20u);
}

// On a sparse device a static buffer is bound by sparse binds, even with one
// page, and its reference carries address 0 until every queue has submitted them.
TEST_F(SparseBuffersOnFake, a_static_buffer_publishes_its_address_after_the_binds_were_submitted)
{
    fake_memory_device memory;
    memory.known.sparse_bindings = true;
    memory.known.sparse_page_size = page;
    gfx_vk_memory_controller controller(memory);
    gfx_vk_buffer_device buffers = device->buffer_device();
    buffers.memory = &controller;
    buffers.resources = nullptr;
    buffers.device_addresses = true;
    // The release goes to a worker, where the controller frees at once; the
    // count says the whole free has run, not only that the pages went back.
    std::atomic<int> releases{0};
    buffers.release_storage = [&](VkBuffer, gfx_vk_allocation* allocation) {
        job_system::dispatch(job_system::make_function_item([&controller, &releases, allocation] {
                                 controller.free(allocation);
                                 releases.fetch_add(1);
                                 releases.notify_all();
                             }),
                             job_system::ctx_background_back);
    };
    ASSERT_TRUE(buffers.sparse_memory);

    gfx_object_handle<gfx_vk_buffer_static> provided(new gfx_vk_buffer_static(
            buffers, "Sparse", nullptr, page, gfx_buffer_usage::storage, gfx_vk_memory_usage_gpu_only, 0));
    EXPECT_FALSE(provided->defragmentable()) << "sparse memory never moves";
    provided->provide_storage();
    controller.wait_for_background_jobs(); // the memory arrives on a worker
    ASSERT_TRUE(provided->is_done());
    VkBuffer made = provided->vk_buffer();
    ASSERT_NE(made, VK_NULL_HANDLE);
    gfx_memory_ref ref = provided->get_memory_ref();
    EXPECT_EQ(ref.buffer, reinterpret_cast<std::uint64_t>(made));
    EXPECT_EQ(ref.address, 0u) << "binds not submitted yet";
    EXPECT_EQ(provided->get_address(), 0u);

    {
        UTL_spin_lock_guard guard(&queues.begin()[1]->lock());
        queues.begin()[1]->submit_sparse_binds();
    }
    EXPECT_EQ(provided->get_memory_ref().address, 0u) << "the other queue still holds them";
    device->flush_sparse_binds();
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = made;
    const VkDeviceAddress expected = vkGetBufferDeviceAddress(device->get_device(), &info);
    EXPECT_NE(expected, 0u);
    EXPECT_EQ(provided->get_memory_ref().address, expected);
    EXPECT_EQ(provided->get_address(), expected);
    for (gfx_vk_queue* queue : queues) {
        std::vector<vk_fake_sparse_bind> binds = binds_on(queue);
        ASSERT_EQ(binds.size(), 1u);
        EXPECT_EQ(binds[0].buffers, std::vector<VkBuffer>{made});
        EXPECT_EQ(binds[0].offsets, std::vector<VkDeviceSize>{0});
    }
    // The queues let the buffer go once their binds have executed; its memory
    // goes back before the controller does.
    provided.reset();
    for (auto& [fence, status] : fake.device.fence_status)
        status = VK_SUCCESS;
    device->poll();
    device->poll();
    releases.wait(0); // until the test's release job has run
    ASSERT_EQ(releases.load(), 1);
    EXPECT_EQ(controller.allocator().calculate_statistics().total.statistics.allocation_count, 0u);
}

} // namespace
