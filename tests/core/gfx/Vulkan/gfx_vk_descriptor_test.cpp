// Descriptor layouts, pools and sets on the recording fake of the Vulkan
// calls: what reaches the driver (set layouts, pipeline layouts, pools and
// their sizes, set allocations, resets) and how the pools follow the demand
// and the queue's generations.
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/Vulkan/vk_fake.h"
#include "core/gfx/Vulkan/vk_fake_descriptors.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

namespace {

gfx_shader_binding_desc binding(std::uint32_t set, std::uint32_t number, gfx_binding_type type,
                                std::uint32_t count = 1, std::uint32_t first_slot = 0, std::uint8_t stages = 3)
{
    gfx_shader_binding_desc record;
    record.name = "b" + std::to_string(set) + "_" + std::to_string(number);
    record.set = set;
    record.binding = number;
    record.type = type;
    record.count = count;
    record.first_slot = first_slot;
    record.stage_mask = stages;
    return record;
}

// Set 0: a uniform buffer and two combined image samplers; set 1: nothing;
// set 2: a dynamic uniform buffer and a storage buffer.
gfx_shader_layout_desc three_set_desc()
{
    gfx_shader_layout_desc desc;
    desc.bindings = {binding(0, 0, gfx_binding_uniform_buffer, 1, 0, 1),
                     binding(0, 1, gfx_binding_combined_image_sampler, 2, 1, 2),
                     binding(2, 0, gfx_binding_dynamic_uniform_buffer, 1, 0, 4),
                     binding(2, 3, gfx_binding_storage_buffer, 1, 1, 3)};
    desc.max_slot = {3, 0, 2, 0};
    desc.dynamic_count = {0, 0, 1, 0};
    desc.bindings[2].dynamic_index = 0;
    return desc;
}

class DescriptorsOnFake : public ::testing::Test {
protected:
    vk_runtime_device& make(const vk_fake_adapter& adapter = vk_fake_adapter{})
    {
        fake.adapters = {adapter};
        physical = fake.make_device(0);
        testing::internal::CaptureStdout();
        device = std::make_unique<vk_runtime_device>(*physical);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(device->is_created());
        descriptors.emplace();
        for (UTL_named_var* counter : counters())
            baseline[counter] = counter->get_float();
        return *device;
    }

    // The counters this code keeps, and their change since the device was made
    // (other suites of the program may hold layouts of their own).
    static std::vector<UTL_named_var*> counters()
    {
        return {&gfx_vk_descriptors_num_descriptor_layouts, &gfx_vk_descriptors_num_pipeline_layouts,
                &gfx_vk_descriptors_num_pool_containers,    &gfx_vk_descriptors_dynamic_num_pools,
                &gfx_vk_descriptors_dynamic_num_sets,       &gfx_vk_descriptors_static_num_pools,
                &gfx_vk_descriptors_static_sets_total};
    }
    float delta(UTL_named_var& counter) { return counter.get_float() - baseline[&counter]; }

    gfx_object_handle<gfx_vk_descriptor_set_layout> layout(const gfx_shader_layout_desc& desc,
                                                           std::uint32_t set_count = 3,
                                                           std::uint32_t push_set = 0xFFFFFFFFu)
    {
        gfx_vk_layout_owner owner{set_count, push_set, VK_PIPELINE_BIND_POINT_GRAPHICS};
        return gfx_object_handle<gfx_vk_descriptor_set_layout>(
            new gfx_vk_descriptor_set_layout(device.get(), owner, desc));
    }

    // Begins, ends and submits `count` buffers on the queue; their fences
    // stay unsignalled until the test signals them.
    void submit(gfx_vk_queue* queue, int count)
    {
        for (int i = 0; i < count; ++i) {
            buffers.emplace_back(new vk_test_command_buffer(queue, device.get()));
            buffers.back()->submit_empty();
        }
    }
    // The first `count` submitted buffers finished and retired.
    void finish(int count)
    {
        for (int i = 0; i < count; ++i)
            fake.device.signal(buffers[static_cast<std::size_t>(i)]->fence->get_fence());
        device->poll();
        device->poll();
    }

    // Waits until every deferred release and recycling job has run.
    void settle()
    {
        for (auto& [fence, status] : fake.device.fence_status)
            status = VK_SUCCESS;
        device->wait_idle();
        device->poll();
        device->poll();
    }

    void TearDown() override
    {
        if (device) {
            buffers.clear();
            settle();
            // Everything made here is gone once the releases have run.
            EXPECT_TRUE(job_test::eventually([&] {
                for (UTL_named_var* counter : counters())
                    if (delta(*counter) != 0.0f)
                        return false;
                return true;
            }));
        }
        device.reset();
        EXPECT_TRUE(job_test::eventually([] { return gfx_vk_timeline_semaphore::live_handles() == 0; }));
    }

    job_test::session session{1, 1};
    vk_fake fake;
    std::unique_ptr<gfx_vk_physical_device> physical;
    std::optional<vk_fake_descriptors> descriptors; // outlives the device and its releases
    std::unique_ptr<vk_runtime_device> device;
    std::vector<gfx_object_handle<vk_test_command_buffer>> buffers;
    std::map<UTL_named_var*, float> baseline;
};

TEST_F(DescriptorsOnFake, LayoutMakesOneSetLayoutPerSetWithBindingsAndThePipelineLayoutFillsTheGaps)
{
    vk_runtime_device& d = make();
    {
        auto made = layout(three_set_desc());
        std::lock_guard<std::mutex> lock(descriptors->lock());
        ASSERT_EQ(descriptors->set_layouts.size(), 2u);
        EXPECT_EQ(made->get_set_layout(1), VK_NULL_HANDLE);
        const vk_fake_set_layout& set0 = descriptors->set_layouts.at(made->get_set_layout(0));
        EXPECT_EQ(set0.flags, 0u);
        ASSERT_EQ(set0.bindings.size(), 2u);
        EXPECT_EQ(set0.bindings[0].descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        EXPECT_EQ(set0.bindings[0].stageFlags, VkShaderStageFlags{VK_SHADER_STAGE_VERTEX_BIT});
        EXPECT_EQ(set0.bindings[1].binding, 1u);
        EXPECT_EQ(set0.bindings[1].descriptorCount, 2u);
        EXPECT_EQ(set0.bindings[1].descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
        EXPECT_EQ(set0.bindings[1].stageFlags, VkShaderStageFlags{VK_SHADER_STAGE_FRAGMENT_BIT});
        EXPECT_EQ(set0.bindings[1].pImmutableSamplers, nullptr);
        const vk_fake_set_layout& set2 = descriptors->set_layouts.at(made->get_set_layout(2));
        ASSERT_EQ(set2.bindings.size(), 2u);
        EXPECT_EQ(set2.bindings[0].descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
        EXPECT_EQ(set2.bindings[0].stageFlags, VkShaderStageFlags{VK_SHADER_STAGE_COMPUTE_BIT});
        EXPECT_EQ(set2.bindings[1].binding, 3u);
        EXPECT_EQ(set2.bindings[1].stageFlags,
                  VkShaderStageFlags{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT});

        ASSERT_EQ(descriptors->pipeline_layouts.count(made->get_pipeline_layout()), 1u);
        EXPECT_EQ(gfx_vk_pipeline_layout_of(made.get()), made->get_pipeline_layout()) << "what pipelines are built with";
        EXPECT_EQ(descriptors->pipeline_layouts.at(made->get_pipeline_layout()),
                  (std::vector<VkDescriptorSetLayout>{made->get_set_layout(0), d.empty_descriptor_layout(),
                                                      made->get_set_layout(2)}));
        EXPECT_EQ(delta(gfx_vk_descriptors_num_descriptor_layouts), 2.0f);
        EXPECT_EQ(delta(gfx_vk_descriptors_num_pipeline_layouts), 1.0f);
    }
    // The handles go once the GPU has passed the work submitted before.
    settle();
    EXPECT_TRUE(job_test::eventually([&] {
        std::lock_guard<std::mutex> lock(descriptors->lock());
        return descriptors->set_layouts.empty() && descriptors->pipeline_layouts.empty();
    }));
    EXPECT_EQ(delta(gfx_vk_descriptors_num_descriptor_layouts), 0.0f);
    EXPECT_EQ(delta(gfx_vk_descriptors_num_pipeline_layouts), 0.0f);
}

TEST_F(DescriptorsOnFake, SetsBeyondTheSetCountAreLeftOutAndThePushSetIsMarkedWhenTheDevicePushes)
{
    vk_fake_adapter adapter;
    adapter.extensions.push_back("VK_KHR_push_descriptor");
    vk_runtime_device& d = make(adapter);
    ASSERT_TRUE(d.has_push_descriptors());
    auto made = layout(three_set_desc(), 2, 0);
    std::lock_guard<std::mutex> lock(descriptors->lock());
    EXPECT_EQ(made->get_set_layout(2), VK_NULL_HANDLE) << "beyond the set count";
    EXPECT_EQ(descriptors->set_layouts.at(made->get_set_layout(0)).flags,
              VkDescriptorSetLayoutCreateFlags{VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR});
    EXPECT_EQ(descriptors->pipeline_layouts.at(made->get_pipeline_layout()),
              (std::vector<VkDescriptorSetLayout>{made->get_set_layout(0), d.empty_descriptor_layout()}));
    EXPECT_TRUE(made->is_push_set(0));
    EXPECT_FALSE(made->is_push_set(1));
}

TEST(DescriptorKinds, EveryKindHasItsVulkanTypeAndAnyOtherValueIsFatal)
{
    const std::pair<std::uint32_t, VkDescriptorType> table[] = {
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}, {2, VK_DESCRIPTOR_TYPE_SAMPLER},
        {3, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},          {4, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE},
        {5, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},         {6, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
        {7, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC}, {8, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC},
    };
    for (const auto& [kind, type] : table)
        EXPECT_EQ(gfx_vk_descriptor_type(kind), type) << kind;
    EXPECT_DEATH(gfx_vk_descriptor_type(0), "Unknown descriptor type");
    EXPECT_DEATH(gfx_vk_descriptor_type(9), "Unknown descriptor type");
}

TEST(DescriptorPoolSizing, NewPoolsFollowTheAverageDemandBetween8And2048)
{
    struct row {
        std::uint32_t size, average, expected;
    };
    const row table[] = {
        {8, 0, 8},        {8, 8, 8},       {8, 9, 16},     {8, 100, 128},  {128, 100, 128},
        {128, 64, 128},   {128, 63, 128},  {128, 32, 32},  {128, 20, 32},  {32, 20, 32},
        {16, 1, 16},      {32, 1, 8},      {8, 5000, 2048}, {2048, 1500, 2048}, {2048, 1000, 2048}, {2048, 500, 512},
    };
    for (const row& r : table)
        EXPECT_EQ(gfx_vk_adapt_dynamic_pool_size(r.size, r.average), r.expected) << r.size << " " << r.average;
}

TEST_F(DescriptorsOnFake, NineStreamingSetsOfOneFrameComeFromTwoPoolsOfEight)
{
    vk_runtime_device& d = make();
    auto made = layout(three_set_desc());
    gfx_vk_queue* queue = d.generic_queue();
    std::vector<gfx_descriptor_set_entry*> entries;
    for (int i = 0; i < 9; ++i)
        entries.push_back(gfx_vk_acquire_set_entry(*made, 2, queue, false, nullptr));

    // The container made a first pool for set 0 and set 2; set 2 needed a second.
    EXPECT_EQ(descriptors->pools_of(8), 3u);
    std::lock_guard<std::mutex> lock(descriptors->lock());
    ASSERT_EQ(descriptors->pools.size(), 3u);
    std::set<VkDescriptorSet> sets;
    for (auto* entry : entries) {
        EXPECT_NE(entry->set, VK_NULL_HANDLE);
        sets.insert(entry->set);
        EXPECT_EQ(entry->data.size(), 2u * 32u);
        EXPECT_EQ(entry->dynamic_offsets.size(), 1u);
    }
    EXPECT_EQ(sets.size(), 9u);
    EXPECT_EQ(entries[7]->pool, entries[0]->pool);
    EXPECT_NE(entries[8]->pool, entries[0]->pool);
    // Each pool holds 8 sets of set 2's bindings, allocated in one call.
    const vk_fake_pool& second = descriptors->pools.at(entries[8]->pool->get_pool());
    ASSERT_EQ(second.sizes.size(), 2u);
    EXPECT_EQ(second.sizes[0].type, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
    EXPECT_EQ(second.sizes[0].descriptorCount, 8u);
    EXPECT_EQ(second.sizes[1].type, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    EXPECT_EQ(second.sizes[1].descriptorCount, 8u);
    for (const auto& [pool, count] : descriptors->allocations)
        EXPECT_EQ(count, 8u);
    EXPECT_EQ(delta(gfx_vk_descriptors_dynamic_num_pools), 3.0f);
    EXPECT_EQ(delta(gfx_vk_descriptors_dynamic_num_sets), 24.0f);
    EXPECT_EQ(delta(gfx_vk_descriptors_num_pool_containers), 1.0f);
}

TEST_F(DescriptorsOnFake, AnExhaustedPoolStaysUntilTheQueueHasCommittedItsStampThenComesBackReset)
{
    vk_runtime_device& d = make();
    auto made = layout(three_set_desc());
    gfx_vk_queue* queue = d.generic_queue();
    submit(queue, 7);
    ASSERT_EQ(queue->get_submission_counter(), 7u);
    // Eight sets one frame and one the next: the first pool runs out, and the
    // average demand (4) keeps new pools at 8 sets.
    std::vector<gfx_descriptor_set_entry*> entries;
    for (int i = 0; i < 8; ++i)
        entries.push_back(gfx_vk_acquire_set_entry(*made, 2, queue, false, nullptr));
    d.begin_frame();
    entries.push_back(gfx_vk_acquire_set_entry(*made, 2, queue, false, nullptr));
    gfx_vk_descriptor_set_pool* first = entries[0]->pool;
    ASSERT_NE(entries[8]->pool, first);
    EXPECT_EQ(first->stamp(), 7u);
    const VkDescriptorPool first_pool = first->get_pool();

    finish(6);
    ASSERT_EQ(queue->get_committed_generation(), 6u);
    d.begin_frame();
    gfx_vk_descriptor_pool_container* container = made->find_container(queue->get_queue_family_index());
    ASSERT_NE(container, nullptr);
    const gfx_vk_dynamic_descriptor_allocator* allocator = container->dynamic_allocator(2);
    EXPECT_EQ(allocator->pool_size(), 8u);
    EXPECT_EQ(allocator->exhausted_count(), 1u) << "stamp 7 is above the committed 6";
    EXPECT_EQ(allocator->free_count(), 0u);
    {
        std::lock_guard<std::mutex> lock(descriptors->lock());
        EXPECT_TRUE(descriptors->pools.at(first_pool).live);
        EXPECT_EQ(descriptors->pools.at(first_pool).resets, 0u);
    }

    finish(7);
    ASSERT_EQ(queue->get_committed_generation(), 7u);
    d.begin_frame();
    EXPECT_TRUE(job_test::eventually([&] {
        UTL_spin_lock_guard guard(&container->lock());
        return allocator->exhausted_count() == 0 && allocator->free_count() == 1;
    }));
    {
        std::lock_guard<std::mutex> lock(descriptors->lock());
        EXPECT_TRUE(descriptors->pools.at(first_pool).live);
        EXPECT_EQ(descriptors->pools.at(first_pool).resets, 1u);
        EXPECT_EQ(std::count_if(descriptors->allocations.begin(), descriptors->allocations.end(),
                                [&](const auto& a) { return a.first == first_pool; }),
                  2)
            << "all 8 sets allocated again in one call after the reset";
    }
    // The recycled pool serves once the current one runs out; no pool is made.
    for (int i = 0; i < 8; ++i)
        entries.push_back(gfx_vk_acquire_set_entry(*made, 2, queue, false, nullptr));
    EXPECT_EQ(entries.back()->pool, first);
    EXPECT_EQ(descriptors->pools_of(8), 3u);
}

TEST_F(DescriptorsOnFake, AnExhaustedPoolSmallerThanNewPoolsIsDestroyedOnceTheGpuPassedIt)
{
    vk_runtime_device& d = make();
    auto made = layout(three_set_desc());
    gfx_vk_queue* queue = d.generic_queue();
    submit(queue, 1);
    std::vector<gfx_descriptor_set_entry*> entries;
    for (int i = 0; i < 9; ++i)
        entries.push_back(gfx_vk_acquire_set_entry(*made, 2, queue, false, nullptr));
    const VkDescriptorPool first_pool = entries[0]->pool->get_pool();
    finish(1);
    d.begin_frame(); // 9 sets a frame: new pools hold 16
    const gfx_vk_dynamic_descriptor_allocator* allocator =
        made->find_container(queue->get_queue_family_index())->dynamic_allocator(2);
    EXPECT_EQ(allocator->pool_size(), 16u);
    EXPECT_EQ(allocator->exhausted_count(), 0u);
    std::lock_guard<std::mutex> lock(descriptors->lock());
    EXPECT_FALSE(descriptors->pools.at(first_pool).live);
    EXPECT_EQ(descriptors->pools.at(first_pool).resets, 0u);
}

TEST_F(DescriptorsOnFake, NewPoolsGrowTo128ForADemandOf100AndShrinkTo32ForADemandOf20)
{
    vk_runtime_device& d = make();
    auto made = layout(three_set_desc());
    gfx_vk_queue* queue = d.generic_queue();
    auto frames = [&](int count, int sets) {
        for (int f = 0; f < count; ++f) {
            for (int i = 0; i < sets; ++i)
                gfx_vk_acquire_set_entry(*made, 2, queue, false, nullptr);
            d.begin_frame();
        }
    };
    frames(16, 100);
    const gfx_vk_dynamic_descriptor_allocator* allocator =
        made->find_container(queue->get_queue_family_index())->dynamic_allocator(2);
    EXPECT_EQ(allocator->pool_size(), 128u);
    EXPECT_GT(descriptors->pools_of(128), 0u);
    EXPECT_EQ(descriptors->pools_of(16), 0u) << "the size follows the average, not each pool";
    EXPECT_EQ(gfx_vk_descriptors_dynamic_average_usage.get_float(), 100.0f);

    frames(16, 20);
    EXPECT_EQ(allocator->pool_size(), 32u) << "pools made from now on hold 32 sets";
    EXPECT_EQ(gfx_vk_descriptors_dynamic_average_usage.get_float(), 20.0f);
}

TEST_F(DescriptorsOnFake, PushSetPoolsHandOutDataBlocksWithoutAllocatingSets)
{
    vk_fake_adapter adapter;
    adapter.extensions.push_back("VK_KHR_push_descriptor");
    vk_runtime_device& d = make(adapter);
    auto made = layout(three_set_desc(), 3, 0);
    gfx_vk_queue* queue = d.generic_queue();
    std::vector<gfx_descriptor_set_entry*> pushed;
    for (int i = 0; i < 9; ++i)
        pushed.push_back(gfx_vk_acquire_set_entry(*made, 0, queue, false, nullptr));
    gfx_descriptor_set_entry* streaming = gfx_vk_acquire_set_entry(*made, 2, queue, false, nullptr);

    std::lock_guard<std::mutex> lock(descriptors->lock());
    for (gfx_descriptor_set_entry* entry : pushed) {
        EXPECT_EQ(entry->set, VK_NULL_HANDLE);
        EXPECT_FALSE(entry->pool->allocates_sets());
        EXPECT_EQ(entry->data.size(), 3u * 32u);
        EXPECT_NE(descriptors->pools.count(entry->pool->get_pool()), 0u) << "the pool itself exists";
    }
    EXPECT_NE(pushed[8]->pool, pushed[0]->pool);
    EXPECT_NE(pushed[8]->data.data(), pushed[0]->data.data());
    ASSERT_EQ(descriptors->allocations.size(), 1u) << "only set 2 allocates";
    EXPECT_EQ(descriptors->allocations[0].first, streaming->pool->get_pool());
    EXPECT_NE(streaming->set, VK_NULL_HANDLE);
}

TEST_F(DescriptorsOnFake, ARewrittenStaticSetHoldsANewEntryAndTheOldOneIsFreeOnlyAfterTheGpuPassedIt)
{
    vk_runtime_device& d = make();
    auto made = layout(three_set_desc());
    gfx_vk_queue* queue = d.generic_queue();
    gfx_descriptor_set_entry* first = gfx_vk_acquire_set_entry(*made, 0, queue, true, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->pool->is_static());
    EXPECT_EQ(first->pool->size(), 128u);
    EXPECT_EQ(first->references.size(), 3u) << "one per data slot";
    EXPECT_NE(first->write_counter, 0u);
    gfx_object_handle<gfx_object> held(new gfx_object("held"));
    first->references[1] = held;

    submit(queue, 1); // work the GPU has not finished when the set is rewritten
    gfx_descriptor_set_entry* second = gfx_vk_acquire_set_entry(*made, 0, queue, true, first);
    EXPECT_NE(second, first);
    EXPECT_EQ(held->reference_count(), 1) << "the old entry's references go at once";
    EXPECT_EQ(delta(gfx_vk_descriptors_static_num_pools), 1.0f);
    EXPECT_EQ(delta(gfx_vk_descriptors_static_sets_total), 128.0f);
    d.begin_frame();
    EXPECT_EQ(gfx_vk_descriptors_static_sets_allocated.get_float(), 2.0f);
    EXPECT_EQ(gfx_vk_descriptors_static_sets_free.get_float(), 126.0f);

    device->poll();
    {
        UTL_spin_lock_guard guard(&first->pool->container().lock());
        EXPECT_NE(first->write_counter, 0u) << "the GPU may still read it";
    }
    finish(1);
    EXPECT_TRUE(job_test::eventually([&] {
        UTL_spin_lock_guard guard(&first->pool->container().lock());
        return first->write_counter == 0;
    }));
    d.begin_frame();
    EXPECT_EQ(gfx_vk_descriptors_static_sets_allocated.get_float(), 1.0f);
    gfx_vk_release_set_entry(second);
}

} // namespace
