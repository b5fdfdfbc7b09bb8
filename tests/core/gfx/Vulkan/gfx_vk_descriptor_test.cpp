// Descriptor layouts, pools and sets on the recording fake of the Vulkan
// calls: what reaches the driver (set layouts, pipeline layouts, pools and
// their sizes, set allocations, resets) and how the pools follow the demand
// and the queue's generations.
//
// Sections: layouts and set kinds; pool sizing, recycling and static sets
// (DescriptorsOnFake); "---- Update templates ----": template entries, misses,
// placeholders, checkpoints and driver faults (TemplatesOnFake);
// "---- Descriptor buffers ----": descriptor buffers and the binding-record
// store.
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_sampler.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/Vulkan/vk_descriptor_counts.h"
#include "core/gfx/Vulkan/vk_fake.h"
#include "core/gfx/Vulkan/vk_fake_descriptors.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_test_support.h"
#include "core/thread/job_test_support.h"
#include "core/utils/option_scope.h"

#include "support/death_test_folder.h"
#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sys/mman.h>

namespace {

// Set 0: a uniform buffer and two combined image samplers; set 1: nothing;
// set 2: a dynamic uniform buffer and a storage buffer.
gfx_shader_layout_desc three_set_desc()
{
    gfx_shader_layout_desc desc;
    // The sixth argument is a stage mask that the layout turns into Vulkan stages: 1 vertex, 2
    // fragment, 4 compute, and 3 vertex and fragment, as the first layout test checks.
    desc.bindings = {vk_test_binding(0, 0, gfx_binding_uniform_buffer, 1, 0, 1),
                     vk_test_binding(0, 1, gfx_binding_combined_image_sampler, 2, 1, 2),
                     vk_test_binding(2, 0, gfx_binding_dynamic_uniform_buffer, 1, 0, 4),
                     vk_test_binding(2, 3, gfx_binding_storage_buffer, 1, 1, 3)};
    // Set 0's uniform takes slot 0 and its two samplers slots 1 and 2, so its count is 3. Set 2
    // uses slots 0 and 1.
    desc.max_slot = {3, 0, 2, 0};
    desc.dynamic_count = {0, 0, 1, 0};
    // The dynamic uniform buffer is set 2's only dynamic offset, at index 0.
    desc.bindings[2].dynamic_index = 0;
    return desc;
}

class DescriptorsOnFake : public ::testing::Test {
protected:
    // Makes the device on the fake and starts a fresh record of descriptor calls. It also takes
    // every counter's baseline after the device exists, so objects the device made for itself are
    // in neither the records nor the deltas.
    vk_runtime_device& make(const vk_fake_adapter& adapter = vk_fake_adapter{})
    {
        device = fake.make_logical_device<vk_runtime_device>(adapter, physical);
        EXPECT_TRUE(device->is_created());
        descriptors.emplace();
        for (UTL_named_var* counter : counters())
            baseline[counter] = vk_descriptor_counted(*counter);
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
    float delta(UTL_named_var& counter) { return vk_descriptor_counted(counter) - baseline[&counter]; }

    // Wraps a new layout over the fixture's device. The owner gives how many sets the layout
    // covers and which one, if any, is pushed.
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
            // The fake leaves each fence unsignalled until finish() signals it, so every
            // submission raises the queue's submission counter and holds back its committed
            // generation.
            buffers.emplace_back(new vk_test_command_buffer(queue, device.get()));
            buffers.back()->submit_empty();
        }
    }
    // The first `count` submitted buffers finished and retired.
    void finish(int count)
    {
        // Buffers finish in submission order, so the first `count` fences are the ones to signal.
        for (int i = 0; i < count; ++i)
            fake.device.signal(buffers[static_cast<std::size_t>(i)]->fence->get_fence());
        device->poll();
        device->poll();
    }

    // Waits until every deferred release and recycling job has run.
    void settle()
    {
        fake.finish_everything(*device);
        vk_test_wait_for_releases(*device);
    }

    void TearDown() override
    {
        if (device) {
            // The test's command buffers are dropped before settling, so their releases run before
            // the counters are checked.
            buffers.clear();
            settle();
            // Everything made here is gone once the releases have run.
            for (UTL_named_var* counter : counters())
                EXPECT_EQ(delta(*counter), 0.0f) << counter->name();
        }
        device.reset(); // waits for the releases it handed over
        // No timeline semaphore may be left alive once the device is gone.
        EXPECT_EQ(gfx_vk_timeline_semaphore::live_handles(), 0);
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
        // Set 1 has no bindings, so only sets 0 and 2 reach the driver.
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
        // No immutable samplers are given, so samplers come from the written descriptors.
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
        // The pipeline layout fills the gap at set 1 with the device's empty set layout, so the
        // set numbers in shaders still line up.
        EXPECT_EQ(descriptors->pipeline_layouts.at(made->get_pipeline_layout()),
                  (std::vector<VkDescriptorSetLayout>{made->get_set_layout(0), d.empty_descriptor_layout(),
                                                      made->get_set_layout(2)}));
        EXPECT_EQ(delta(gfx_vk_descriptors_num_descriptor_layouts), 2.0f);
        EXPECT_EQ(delta(gfx_vk_descriptors_num_pipeline_layouts), 1.0f);
    }
    // The handles go once the GPU has passed the work submitted before.
    settle();
    {
        std::lock_guard<std::mutex> lock(descriptors->lock());
        EXPECT_TRUE(descriptors->set_layouts.empty());
        EXPECT_TRUE(descriptors->pipeline_layouts.empty());
    }
    EXPECT_EQ(delta(gfx_vk_descriptors_num_descriptor_layouts), 0.0f);
    EXPECT_EQ(delta(gfx_vk_descriptors_num_pipeline_layouts), 0.0f);
}

TEST_F(DescriptorsOnFake, SetsBeyondTheSetCountAreLeftOutAndThePushSetIsMarkedWhenTheDevicePushes)
{
    vk_fake_adapter adapter;
    adapter.extensions.push_back("VK_KHR_push_descriptor");
    vk_runtime_device& d = make(adapter);
    ASSERT_TRUE(d.has_push_descriptors());
    // A set count of 2 drops set 2 even though it has bindings. Set 0 is the push set.
    auto made = layout(three_set_desc(), 2, 0);
    std::lock_guard<std::mutex> lock(descriptors->lock());
    EXPECT_EQ(made->get_set_layout(2), VK_NULL_HANDLE) << "beyond the set count";
    // A push set's layout carries the push-descriptor flag. The other sets carry no flags.
    EXPECT_EQ(descriptors->set_layouts.at(made->get_set_layout(0)).flags,
              VkDescriptorSetLayoutCreateFlags{VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR});
    EXPECT_EQ(descriptors->pipeline_layouts.at(made->get_pipeline_layout()),
              (std::vector<VkDescriptorSetLayout>{made->get_set_layout(0), d.empty_descriptor_layout()}));
    EXPECT_TRUE(made->is_push_set(0));
    EXPECT_FALSE(made->is_push_set(1));
}

TEST(DescriptorKinds, EveryKindHasItsVulkanTypeAndAnyOtherValueIsFatal)
{
    // Binding kinds 1 to 8 each map to one Vulkan descriptor type. Values 0 and 9 lie outside the
    // kinds and end in the fatal alert.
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
    // The rows fit this rule: the candidate is the smallest power of two at or above the average,
    // kept within 8 to 2048. It replaces the size when it is larger, or when it is at most a
    // quarter of the size. For example, size 128 with average 63 gives candidate 64, which is
    // above 32, so 128 stays. Size 32 with average 1 gives candidate 8, which is at most 8, so the
    // size becomes 8. Size 16 with average 1 gives 8, which is above 4, so 16 stays.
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
    // The first eight sets fill a pool of eight, and the ninth needs a second pool.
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
        // Set 2 has two data slots of 32 bytes each and one dynamic offset.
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
    // Every pool has all its sets allocated in a single call of eight. That is why three pools
    // count as 24 sets, though only nine were handed out.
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
    // Seven submissions lift the submission counter to 7, which becomes the stamp of the pool that
    // runs out.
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
    // The exhausted pool is stamped with the queue's submission counter at the time. It may be
    // reused only once the committed generation reaches that stamp.
    EXPECT_EQ(first->stamp(), 7u);
    const VkDescriptorPool first_pool = first->get_pool();

    // Only six buffers finish, so the committed generation is 6, still one short of the stamp.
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
        // While waiting, the pool is neither destroyed nor reset.
        EXPECT_TRUE(descriptors->pools.at(first_pool).live);
        EXPECT_EQ(descriptors->pools.at(first_pool).resets, 0u);
    }

    finish(7);
    ASSERT_EQ(queue->get_committed_generation(), 7u);
    d.begin_frame();
    // The frame boundary hands the pool, now passed by the GPU, to a worker that resets it. The
    // wait lets that worker finish before the lists are read.
    vk_test_wait_for_releases(d); // the recycling runs on a worker
    {
        UTL_spin_lock_guard guard(&container->lock());
        EXPECT_EQ(allocator->exhausted_count(), 0u);
        EXPECT_EQ(allocator->free_count(), 1u);
    }
    {
        std::lock_guard<std::mutex> lock(descriptors->lock());
        EXPECT_TRUE(descriptors->pools.at(first_pool).live);
        EXPECT_EQ(descriptors->pools.at(first_pool).resets, 1u);
        // One allocation record from the pool's first fill and one from its refill after the
        // reset.
        EXPECT_EQ(std::count_if(descriptors->allocations.begin(), descriptors->allocations.end(),
                                [&](const auto& a) { return a.first == first_pool; }),
                  2)
            << "all 8 sets allocated again in one call after the reset";
    }
    // The recycled pool serves once the current one runs out; no pool is made.
    for (int i = 0; i < 8; ++i)
        entries.push_back(gfx_vk_acquire_set_entry(*made, 2, queue, false, nullptr));
    // The ninth set left seven sets in the second pool. The next seven use them up, and the eighth
    // comes from the recycled first pool.
    EXPECT_EQ(entries.back()->pool, first);
    // Still three pools of eight: the recycled pool served instead of a new one.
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
    // Nine sets in one frame raise the new-pool size to 16. The exhausted pool of 8 is then too
    // small to keep, so it is destroyed rather than reset, as the GPU has already passed it.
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
    // Sixteen frames of 100 sets each raise the average to 100, so new pools hold 128. By the
    // sizing rule, 8 jumps straight to 128, so no pool of 16 is ever made.
    frames(16, 100);
    const gfx_vk_dynamic_descriptor_allocator* allocator =
        made->find_container(queue->get_queue_family_index())->dynamic_allocator(2);
    EXPECT_EQ(allocator->pool_size(), 128u);
    EXPECT_GT(descriptors->pools_of(128), 0u);
    EXPECT_EQ(descriptors->pools_of(16), 0u) << "the size follows the average, not each pool";
    EXPECT_EQ(gfx_vk_descriptors_dynamic_average_usage.get_float(), 100.0f);

    // After sixteen frames of 20, the average is exactly 20, so the frames of 100 no longer count.
    // The candidate 32 is at most a quarter of 128, so the size shrinks.
    frames(16, 20);
    EXPECT_EQ(allocator->pool_size(), 32u) << "pools made from now on hold 32 sets";
    EXPECT_EQ(gfx_vk_descriptors_dynamic_average_usage.get_float(), 20.0f);
}

TEST_F(DescriptorsOnFake, PushSetPoolsHandOutDataBlocksWithoutAllocatingSets)
{
    vk_fake_adapter adapter;
    adapter.extensions.push_back("VK_KHR_push_descriptor");
    vk_runtime_device& d = make(adapter);
    // Set 0 is pushed on a device that supports pushing.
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
        // A pushed entry is just a block for set 0's three data slots of 32 bytes. Its descriptors
        // go straight to the command buffer.
        EXPECT_EQ(entry->data.size(), 3u * 32u);
        EXPECT_NE(descriptors->pools.count(entry->pool->get_pool()), 0u) << "the pool itself exists";
    }
    // Nine push blocks need a second pool, like nine allocated sets do.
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
    // A static set comes from a static pool of 128 sets, with one reference per data slot to hold
    // what its descriptors point at.
    gfx_descriptor_set_entry* first = gfx_vk_acquire_set_entry(*made, 0, queue, true, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->pool->is_static());
    EXPECT_EQ(first->pool->size(), 128u);
    EXPECT_EQ(first->references.size(), 3u) << "one per data slot";
    EXPECT_NE(first->write_counter, 0u);
    gfx_object_handle<gfx_object> held(new gfx_object("held"));
    // Holds an object through slot 1, so the test can see when the entry lets go of it.
    first->references[1] = gfx_vk_static_slot_hold(held.get());

    submit(queue, 1); // work the GPU has not finished when the set is rewritten
    // The rewrite hands back a new entry, because work not yet finished on the GPU may still read
    // the old one.
    gfx_descriptor_set_entry* second = gfx_vk_acquire_set_entry(*made, 0, queue, true, first);
    EXPECT_NE(second, first);
    EXPECT_EQ(held->reference_count(), 1) << "the old entry's references go at once";
    EXPECT_EQ(delta(gfx_vk_descriptors_static_num_pools), 1.0f);
    EXPECT_EQ(delta(gfx_vk_descriptors_static_sets_total), 128.0f);
    d.begin_frame();
    // Both entries count as allocated until the old one is freed: 2 of the pool's 128 are taken,
    // and 126 are free.
    EXPECT_EQ(gfx_vk_descriptors_static_sets_allocated.get_float(), 2.0f);
    EXPECT_EQ(gfx_vk_descriptors_static_sets_free.get_float(), 126.0f);

    device->poll();
    {
        UTL_spin_lock_guard guard(&first->pool->container().lock());
        // One poll without the fence signalled leaves the old entry in use. A non-zero write
        // counter marks it as not yet free.
        EXPECT_NE(first->write_counter, 0u) << "the GPU may still read it";
    }
    finish(1);
    vk_test_wait_for_releases(d);
    {
        UTL_spin_lock_guard guard(&first->pool->container().lock());
        // Once its buffer has finished and the releases have run, the old entry is free, with its
        // write counter back at 0.
        EXPECT_EQ(first->write_counter, 0u);
    }
    d.begin_frame();
    EXPECT_EQ(gfx_vk_descriptors_static_sets_allocated.get_float(), 1.0f);
    gfx_vk_release_set_entry(second);
}


// ---- Update templates ----

// An image as descriptors see it: a view, a layout and a sampler.
class descriptor_image : public gfx_bindable_image {
public:
    // A test image with the given view handle and layout and a default sampler. Descriptors read
    // only these three values from it.
    descriptor_image(gfx_vk_logical_device& device, std::uint64_t view, VkImageLayout layout)
        : gfx_bindable_image(&device, "image", nullptr, gfx_memory_image, gfx_texture_desc{}, gfx_image_texture)
    {
        m_native_view = view;
        m_native_layout = static_cast<std::uint32_t>(layout);
        m_sampler = gfx_object_handle<gfx_sampler>(new gfx_vk_sampler(device, gfx_sampler_desc{}));
    }
    bool has_storage() override { return true; }
    // Does nothing, so each layout the test sets on the image stays as set.
    void transition_layout(gfx_command_buffer*, gfx_image_layout, bool) override {} // descriptors only read it
    VkSampler sampler() const { return static_cast<gfx_vk_sampler*>(get_sampler())->get_sampler(); }
};

// Set 0: a dynamic uniform buffer (slot 0), two combined image samplers
// (slots 1 and 2) and a storage buffer given inline (slot 3).
gfx_shader_layout_desc template_desc()
{
    gfx_shader_layout_desc desc;
    // The combined image samplers have an array count of 2, so they take slots 1 and 2. The
    // storage buffer then takes slot 3, and max_slot is 4.
    desc.bindings = {vk_test_binding(0, 0, gfx_binding_dynamic_uniform_buffer, 1, 0),
                     vk_test_binding(0, 1, gfx_binding_combined_image_sampler, 2, 1),
                     vk_test_binding(0, 2, gfx_binding_storage_buffer, 1, 3)};
    desc.bindings[0].dynamic_index = 0;
    desc.bindings[0].data_offset = 0;
    // The data offsets give where each binding's value sits in the caller's block. They must match
    // bound_data, which the static_assert below checks.
    desc.bindings[1].data_offset = 8;
    desc.bindings[2].data_offset = 24;
    desc.max_slot = {4, 0, 0, 0};
    desc.dynamic_count = {1, 0, 0, 0};
    return desc;
}

// The caller's block the descriptions above read.
struct bound_data {
    gfx_buffer* uniform = nullptr;
    gfx_bindable_image* images[2] = {};
    gfx_memory_ref storage;
};
// Ties the struct's field offsets to the data offsets 8 and 24 used above.
static_assert(offsetof(bound_data, images) == 8 && offsetof(bound_data, storage) == 24);

const gfx_vk_descriptor_slot& slot(const gfx_descriptor_set_entry* entry, std::uint32_t index)
{
    // Each data slot is 32 bytes of the entry's block, so slot n starts at byte 32 × n.
    return *reinterpret_cast<const gfx_vk_descriptor_slot*>(entry->data.data() + index * 32);
}

class TemplatesOnFake : public DescriptorsOnFake {
protected:
    void SetUp() override
    {
        make();
        // The layout covers one set. The template covers all three of its bindings.
        layout_handle = layout(template_desc(), 1);
        made = make_template({0, {0, 1, 2}});
        image = gfx_object_handle<descriptor_image>(new descriptor_image(*device, 0xA1, VK_IMAGE_LAYOUT_GENERAL));
        placeholder = gfx_object_handle<descriptor_image>(
            new descriptor_image(*device, 0xB2, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
        // The hook hands out the placeholder with one extra reference, which the returned handle
        // takes.
        m_hooks.fill(gfx_vk_placeholder_texture, [this] {
            gfx_object::retain(placeholder.get());
            return gfx_object_handle<gfx_bindable_image>(placeholder.get());
        });
        data.uniform = &uniform;
        // images[1] stays null, so slot 2 is a missing texture.
        data.images[0] = image.get();
        data.storage = gfx_memory_ref{0x5100, 64, 16, 0};
    }
    void TearDown() override
    {
        m_hooks.clear();
        made = {};
        layout_handle = {};
        image = {};
        placeholder = {};
        DescriptorsOnFake::TearDown();
    }

    gfx_object_handle<gfx_vk_descriptor_set_update_template> make_template(const gfx_update_template_entries& entries)
    {
        // Adds a reference before wrapping the raw pointer in a second handle. The template's
        // handle and layout_handle then each have one to give up.
        gfx_object::retain(layout_handle.get());
        return gfx_object_handle<gfx_vk_descriptor_set_update_template>(new gfx_vk_descriptor_set_update_template(
            device.get(), gfx_object_handle<gfx_descriptor_set_layout>(layout_handle.get()), entries));
    }

    gfx_object_handle<gfx_vk_descriptor_set_layout> layout_handle;
    gfx_object_handle<gfx_vk_descriptor_set_update_template> made;
    gfx_object_handle<descriptor_image> image, placeholder;
    gfx_buffer_wrapper uniform{gfx_memory_ref{0x7100, 256, 512, 0}, gfx_buffer_usage::constant};
    bound_data data;
    hook_fills m_hooks;
};

TEST_F(TemplatesOnFake, TemplateEntriesAddressTheBindingsSlotsOfTheSetsDataBlock)
{
    std::lock_guard<std::mutex> lock(descriptors->lock());
    const vk_fake_template& created = descriptors->templates.at(made->get_template());
    EXPECT_EQ(created.type, VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_DESCRIPTOR_SET);
    EXPECT_EQ(created.set_layout, layout_handle->get_set_layout(0));
    ASSERT_EQ(created.entries.size(), 3u);
    EXPECT_EQ(created.entries[1].dstBinding, 1u);
    EXPECT_EQ(created.entries[1].descriptorCount, 2u);
    EXPECT_EQ(created.entries[1].descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    // Entry offsets and strides count in 32-byte slots. The sampler array starts at slot 1, at
    // byte 32, and the storage buffer at slot 3, at byte 96.
    EXPECT_EQ(created.entries[1].offset, 32u);
    EXPECT_EQ(created.entries[1].stride, 32u);
    EXPECT_EQ(created.entries[2].offset, 96u);
    EXPECT_EQ(created.entries[0].descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
    EXPECT_EQ(delta(gfx_vk_descriptors_num_descriptor_templates), 1.0f);
}

TEST_F(TemplatesOnFake, ATemplateOverNoBindingOfTheLayoutIsFatal)
{
    // Binding 7 is in no set of the layout, so the template would have no entries.
    EXPECT_DEATH(make_template({0, {7}}), "!template_entries.empty\\(\\)");
}

TEST_F(TemplatesOnFake, ADynamicOffsetChangeIsNoMissButBindsTheSetAgain)
{
    gfx_descriptor_set_streaming set(device.get(), device->generic_queue());
    made->update(set, &data);
    gfx_descriptor_set_entry* entry = set.get_entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->write_counter, 1u);
    EXPECT_EQ(entry->last_template, made.get());
    // The dynamic buffer's slot holds offset 0; its offset is a dynamic offset.
    EXPECT_EQ(slot(entry, 0).buffer.buffer, reinterpret_cast<VkBuffer>(std::uintptr_t{0x7100}));
    EXPECT_EQ(slot(entry, 0).buffer.offset, 0u);
    EXPECT_EQ(slot(entry, 0).buffer.range, 256u);
    EXPECT_EQ(entry->dynamic_offsets[0], 512u);
    EXPECT_EQ(slot(entry, 3).buffer.offset, 16u) << "a plain buffer keeps its offset";
    {
        std::lock_guard<std::mutex> lock(descriptors->lock());
        ASSERT_EQ(descriptors->updates.size(), 1u);
        EXPECT_EQ(descriptors->updates[0].set, entry->set);
        // One driver update of the whole block: four slots of 32 bytes each.
        EXPECT_EQ(descriptors->updates[0].data.size(), 128u);
        EXPECT_EQ(std::memcmp(descriptors->updates[0].data.data(), entry->data.data(), 128), 0);
    }
    // Both checks below count as hits, hence the rise of 2.
    const float hits = gfx_vk_descriptors_write_hit.get_float();
    EXPECT_TRUE(made->is_up_to_date(set, &data));
    EXPECT_EQ(entry->write_counter, 1u) << "nothing changed";

    gfx_buffer_wrapper moved(gfx_memory_ref{0x7100, 256, 768, 0}, gfx_buffer_usage::constant);
    data.uniform = &moved;
    // Same buffer and range at a new offset: still up to date. Only the entry's dynamic offset
    // changes to 768, and the write counter rises so the set is bound again with that offset.
    EXPECT_TRUE(made->is_up_to_date(set, &data));
    EXPECT_EQ(entry->dynamic_offsets[0], 768u);
    EXPECT_EQ(entry->write_counter, 2u) << "one write more: the set is bound again";
    EXPECT_EQ(gfx_vk_descriptors_write_hit.get_float(), hits + 2.0f);
    std::lock_guard<std::mutex> lock(descriptors->lock());
    EXPECT_EQ(descriptors->updates.size(), 1u) << "nothing written to the set";
}

TEST_F(TemplatesOnFake, EveryOtherChangeIsAMissCountedByItsReason)
{
    gfx_descriptor_set_streaming set(device.get(), device->generic_queue());
    // Before any update there is no entry to compare with.
    EXPECT_FALSE(made->is_up_to_date(set, &data)) << "no entry yet";
    made->update(set, &data);

    struct change {
        const char* what;
        std::function<void(bound_data&)> apply;
    };
    gfx_buffer_wrapper larger(gfx_memory_ref{0x7100, 512, 512, 0}, gfx_buffer_usage::constant);
    gfx_object_handle<descriptor_image> other(new descriptor_image(*device, 0xC3, VK_IMAGE_LAYOUT_GENERAL));
    // Each change leaves one slot different from what the entry holds. Each is tested on its own
    // copy of the block, so the entry keeps matching the original.
    const change changes[] = {
        {"uniform size", [&](bound_data& d) { d.uniform = &larger; }},
        {"storage offset", [](bound_data& d) { d.storage.offset = 32; }},
        {"image", [&](bound_data& d) { d.images[0] = other.get(); }},
        {"missing image becomes a texture", [&](bound_data& d) { d.images[1] = other.get(); }},
    };
    for (const change& c : changes) {
        bound_data changed = data;
        c.apply(changed);
        const float misses = gfx_vk_descriptors_write_miss_compatible.get_float();
        EXPECT_FALSE(made->is_up_to_date(set, &changed)) << c.what;
        EXPECT_EQ(gfx_vk_descriptors_write_miss_compatible.get_float(), misses + 1.0f) << c.what;
    }
    // The image's layout is read at each test for a streaming set.
    image->m_native_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    // A streaming set wrote the image's layout, so changing that layout makes the entry stale
    // until the layout is changed back.
    EXPECT_FALSE(made->is_up_to_date(set, &data));
    image->m_native_layout = VK_IMAGE_LAYOUT_GENERAL;
    EXPECT_TRUE(made->is_up_to_date(set, &data));

    // A template over fewer bindings than the one that wrote the entry counts as a template miss.
    auto narrower = make_template({0, {0, 1}});
    const float template_misses = gfx_vk_descriptors_write_miss_template.get_float();
    EXPECT_FALSE(narrower->is_up_to_date(set, &data));
    EXPECT_EQ(gfx_vk_descriptors_write_miss_template.get_float(), template_misses + 1.0f);

    auto other_layout = layout(template_desc(), 1);
    gfx_object::retain(other_layout.get());
    // A template with the same description but over another layout object counts as a layout miss.
    gfx_vk_descriptor_set_update_template foreign(
        device.get(), gfx_object_handle<gfx_descriptor_set_layout>(other_layout.get()), {0, {0, 1, 2}});
    const float layout_misses = gfx_vk_descriptors_write_miss_layout.get_float();
    EXPECT_FALSE(foreign.is_up_to_date(set, &data));
    EXPECT_EQ(gfx_vk_descriptors_write_miss_layout.get_float(), layout_misses + 1.0f);
}

TEST_F(TemplatesOnFake, AMissingTextureBindsThePlaceholderTexture)
{
    gfx_descriptor_set_streaming streaming(device.get(), device->generic_queue());
    made->update(streaming, &data);
    const gfx_vk_descriptor_slot& given = slot(streaming.get_entry(), 1);
    EXPECT_EQ(given.image.imageView, reinterpret_cast<VkImageView>(std::uintptr_t{0xA1}));
    EXPECT_EQ(given.image.sampler, image->sampler());
    EXPECT_EQ(given.image.imageLayout, VK_IMAGE_LAYOUT_GENERAL) << "a streaming set reads the image's layout";
    const gfx_vk_descriptor_slot& missing = slot(streaming.get_entry(), 2);
    EXPECT_EQ(missing.image.imageView, reinterpret_cast<VkImageView>(std::uintptr_t{0xB2}));
    EXPECT_EQ(missing.image.sampler, placeholder->sampler());
    EXPECT_EQ(missing.image.imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The slot's source is 0, so later checks see the placeholder as a missing texture rather than
    // a given image.
    EXPECT_EQ(missing.source, 0u) << "the slot remembers that no texture was given";
    EXPECT_TRUE(made->is_up_to_date(streaming, &data));

    // A static set reads images in the shader-read layout and holds what it points at.
    gfx_object_handle<gfx_descriptor_set_static> fixed = device->create_descriptor_set(&data, 3);
    const int image_refs = image->reference_count();
    const int placeholder_refs = placeholder->reference_count();
    made->update(*fixed, &data);
    gfx_descriptor_set_entry* entry = fixed->get_entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->pool->is_static());
    // A static set writes images in the shader-read layout whatever layout the image has at the
    // time.
    EXPECT_EQ(slot(entry, 1).image.imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(slot(entry, 2).image.imageView, reinterpret_cast<VkImageView>(std::uintptr_t{0xB2}));
    EXPECT_EQ(image->reference_count(), image_refs + 1);
    // A missing texture takes no reference from the static entry, so its reference slot is empty.
    EXPECT_EQ(placeholder->reference_count(), placeholder_refs) << "a missing texture holds nothing";
    EXPECT_EQ(entry->references[2].get(), nullptr);
    const float static_writes = gfx_vk_descriptors_write_count_static.get_float();
    made->update(*fixed, &data);
    EXPECT_EQ(gfx_vk_descriptors_write_count_static.get_float(), static_writes + 1.0f);
    // The full rewrite moves to a new entry. The old entry's reference to the image goes, so the
    // count stays one above where it started.
    EXPECT_NE(fixed->get_entry(), entry) << "every full write of a static set takes a fresh entry";
    EXPECT_EQ(image->reference_count(), image_refs + 1) << "the old entry let go of its image";
    fixed = gfx_object_handle<gfx_descriptor_set_static>();
    // Dropping the static set releases its last reference to the image.
    EXPECT_EQ(image->reference_count(), image_refs);
}

// A draw or dispatch whose shader's descriptor layout is given.
struct layout_checkpoint final : gfx_vk_draw_or_dispatch_checkpoint {
    // Returns the same layout for every set index. A null layout stands for a shader without one.
    const gfx_descriptor_set_layout* get_descriptor_set_layout(std::uint32_t) const override { return layout; }
    const gfx_descriptor_set_layout* layout = nullptr;
};

std::string hex16(std::uint64_t value)
{
    char text[32];
    // Zero-padded to 16 upper-case hex digits, as the checkpoint text prints handles.
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}
template <class Handle>
std::string hex16(Handle* handle)
{
    return hex16(reinterpret_cast<std::uint64_t>(handle));
}

// A checkpoint's descriptor-set text dumps every element of every binding of
// a bound set from the entry it was bound with (a dynamic buffer at the
// offset the checkpoint kept), and of the push-descriptor set from the
// pushed data, without dynamic offsets.
TEST_F(TemplatesOnFake, CheckpointsDumpTheBindingsOfBoundAndPushedSets)
{
    // The fourth field is the buffer's device address, so the dump can print effective ranges as
    // address plus offset.
    gfx_buffer_wrapper uniform_at(gfx_memory_ref{0x7100, 256, 512, 0x80000}, gfx_buffer_usage::constant);
    data.uniform = &uniform_at;
    data.storage = gfx_memory_ref{0x5100, 64, 16, 0x90000};
    gfx_descriptor_set_streaming set(device.get(), device->generic_queue());
    made->update(set, &data);
    const gfx_descriptor_set_entry* entry = set.get_entry();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->dynamic_offsets[0], 512u);

    auto dump = [&](const std::string& dynamic_offset, const std::string& effective) {
        return "\tbinding: b0_0 bind_point: 0, template_index: 0, type: VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC\n"
               "\t\tdynamic_buffer: 0000000000007100, address: 0000000000080000, offset: " +
               dynamic_offset + ", range: 256. Effective range [" + effective +
               "]\n"
               "\tbinding: b0_1 bind_point: 1, template_index: 1, type: VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER\n"
               "\t\tgfx_object: image\n"
               "\t\tsampler: " +
               hex16(image->sampler()) +
               ", view: 00000000000000A1, layout: VK_IMAGE_LAYOUT_GENERAL\n"
               "\tbinding: b0_1 bind_point: 1, template_index: 2, type: VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER\n"
               "\t\tsampler: " +
               hex16(placeholder->sampler()) +
               ", view: 00000000000000B2, layout: VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL\n"
               "\tbinding: b0_2 bind_point: 2, template_index: 3, type: VK_DESCRIPTOR_TYPE_STORAGE_BUFFER\n"
               "\t\tbuffer: 0000000000005100, address: 0000000000090000, offset: 16, range: 64. Effective range "
               "[0000000000090010, 0000000000090050]\n";
    };
    // The checkpoint reports four sets. Sets 1 to 3 were never bound, so each line ends in
    // nullptr.
    const std::string unbound = "Descriptor set 1 = nullptr;\nDescriptor set 2 = nullptr;\nDescriptor set 3 = nullptr;\n";

    // Bound: a later draw moved the entry's offset in place; the checkpoint kept 640.
    const std::uint32_t kept_offsets[] = {640};
    layout_checkpoint bound;
    bound.descriptor_sets[0] = &set;
    bound.set_entries[0] = entry;
    bound.dynamic_offsets[0] = kept_offsets;
    EXPECT_EQ(bound.describe_descriptor_sets(),
              "Descriptor set 0 = " + hex16(&set) + "\n" +
                      dump("640", "0000000000080280, 0000000000080380") + unbound);

    layout_checkpoint pushed;
    pushed.push_set_index = 0;
    pushed.layout = layout_handle.get();
    // The push data is the entry's block copied byte for byte. Pushed sets have no dynamic
    // offsets, so the dynamic buffer prints offset 0 and the range 0x80000 to 0x80100.
    std::memcpy(pushed.push_data.data(), entry->data.data(), sizeof pushed.push_data);
    EXPECT_EQ(pushed.describe_descriptor_sets(),
              "Push descriptor 0\n" + dump("0", "0000000000080000, 0000000000080100") + unbound);
    pushed.layout = nullptr;
    // Without a layout there are no bindings to dump, only the header and the unbound sets.
    EXPECT_EQ(pushed.describe_descriptor_sets(), "Push descriptor 0\n" + unbound) << "a shader without a layout";

    // A kind the backend does not know, and a slot past the data: the binding line only.
    gfx_shader_layout_desc odd;
    odd.bindings = {vk_test_binding(1, 4, static_cast<gfx_binding_type>(9), 1, 0),
                    vk_test_binding(1, 5, gfx_binding_storage_buffer, 1, 1)};
    // Only 32 bytes, one slot, are given. Slot 1 is past them, and kind 9 has no Vulkan type, so
    // each binding prints only its line.
    EXPECT_EQ(gfx_vk_describe_set_bindings(odd, 1, entry->data.first(32), {}),
              "\tbinding: b1_4 bind_point: 4, template_index: 0, type: Unhandled VkDescriptorType\n"
              "\tbinding: b1_5 bind_point: 5, template_index: 1, type: VK_DESCRIPTOR_TYPE_STORAGE_BUFFER\n");
}

// A driver whose set update faults (a write into a page it may not touch).
VKAPI_ATTR void VKAPI_CALL faulting_update(VkDevice, VkDescriptorSet, VkDescriptorUpdateTemplate, const void*)
{
    // The page is mapped with no access, so the write below raises a fault inside what the code
    // calls as the driver's update.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

// A fault inside the driver's set update: graphics become unusable, every
// element of every binding goes to the log with the values the set was given
// (an array of three gives three consecutive entries), then the fatal alert.
TEST_F(TemplatesOnFake, AFaultInTheDriversUpdateIsReportedWithTheSetsValues)
{
    gfx_shader_layout_desc desc;
    // A uniform buffer in slot 0, followed by an array of three combined image samplers in slots 1
    // to 3, read from byte 8 of the block.
    desc.bindings = {vk_test_binding(0, 0, gfx_binding_uniform_buffer, 1, 0),
                     vk_test_binding(0, 1, gfx_binding_combined_image_sampler, 3, 1)};
    desc.bindings[1].data_offset = 8;
    desc.max_slot = {4, 0, 0, 0};
    auto three_images = layout(desc, 1);
    gfx_object::retain(three_images.get());
    gfx_vk_descriptor_set_update_template reported(
        device.get(), gfx_object_handle<gfx_descriptor_set_layout>(three_images.get()), {0, {0, 1}});
    std::vector<gfx_object_handle<descriptor_image>> images;
    for (std::uint64_t view : {0xC1, 0xC2, 0xC3})
        images.emplace_back(new descriptor_image(*device, view, VK_IMAGE_LAYOUT_GENERAL));
    struct {
        gfx_buffer* uniform;
        gfx_bindable_image* images[3];
    } given{&uniform, {images[0].get(), images[1].get(), images[2].get()}};
    gfx_descriptor_set_streaming set(device.get(), device->generic_queue());

    // The child process writes its log into this folder, which the parent reads after the death.
    death_test_folder child;
    // Only the child swaps the driver entry point for the faulting one, so the parent's fake stays
    // whole.
    EXPECT_DEATH(
        {
            gfx_test_child_writes_into(child.path());
            gfx_test_alerts_to_stderr();
            vkUpdateDescriptorSetWithTemplate = &faulting_update;
            reported.update(set, &given);
        },
        "ALERT 5 core/gfx/Vulkan/gfx_vk_descriptor_set:[0-9]+ unusable=1\n"
        "\\[Skyloom has encountered a crash in the graphics driver and has to quit\\]\n\\[\\]\n\\[\\]\n"
        "\\[Please report this to Quillon Research.\\]");

    // The child made its own samplers: their handles are the fake's next
    // ones there, whatever this process made before.
    std::string expected = "E/GFX/VK: Descriptor update failed for descriptor set 0\\. Here is what we got:\n"
                           "E/GFX/VK: Binding b0_0 for layout is at offset 0 with type 5 at binding index 0\n"
                           "E/GFX/VK: Buffer: 0x7100, Offset: 512, Range: 256\n";
    // One pair of log lines per array element, at data offsets 1 to 3, each with the view handle
    // it was given.
    for (int i = 0; i < 3; ++i) {
        char lines[256];
        std::snprintf(lines, sizeof lines,
                      "E/GFX/VK: Binding b0_1 for layout is at offset %d with type 1 at binding index 1\n"
                      "E/GFX/VK: Sampler: 0x[0-9a-f]+, Image View: 0xc%d, Layout: VK_IMAGE_LAYOUT_GENERAL\n",
                      1 + i, 1 + i);
        expected += lines;
    }
    // Each log entry without its time stamp.
    const std::string log =
        std::regex_replace(gfx_test_child_log(child.path()), std::regex("(^|\n)[0-9:.]+ "), "$1");
    EXPECT_TRUE(std::regex_search(log, std::regex(expected))) << log << "\n---\n" << expected;
}

TEST_F(DescriptorsOnFake, ThePushSetsTemplatePushesIntoThePipelineLayout)
{
    vk_fake_adapter adapter;
    adapter.extensions.push_back("VK_KHR_push_descriptor");
    make(adapter);
    // One set, which is also the push set.
    auto made_layout = layout(template_desc(), 1, 0);
    gfx_object::retain(made_layout.get());
    gfx_vk_descriptor_set_update_template pushed(
        device.get(), gfx_object_handle<gfx_descriptor_set_layout>(made_layout.get()), {0, {0, 2}});
    EXPECT_TRUE(pushed.is_push());
    std::lock_guard<std::mutex> lock(descriptors->lock());
    const vk_fake_template& created = descriptors->templates.at(pushed.get_template());
    EXPECT_EQ(created.type, VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_PUSH_DESCRIPTORS_KHR);
    // A push template names the pipeline layout and set number to push into, not a set layout.
    EXPECT_EQ(created.pipeline_layout, made_layout->get_pipeline_layout());
    EXPECT_EQ(created.set, 0u);
    ASSERT_EQ(created.entries.size(), 2u);
    // Binding 2's entry starts at slot 3, byte 96, as in the set template.
    EXPECT_EQ(created.entries[1].offset, 96u);
}

// ---- Descriptor buffers ----

class DescriptorBuffersOnFake : public DescriptorsOnFake {
protected:
    void SetUp() override
    {
        // Descriptor buffers are used only when the option is set and the device has the
        // extension.
        options.set("--gfx_descriptor_buffers");
        vk_fake_adapter adapter;
        adapter.extensions.push_back("VK_EXT_descriptor_buffer");
        make(adapter);
        ASSERT_TRUE(device->uses_descriptor_buffers());
    }
    option_scope options;
};

TEST_F(DescriptorBuffersOnFake, DynamicBuffersBecomePlainDescriptorsAtTheirAddressPlusOffset)
{
    gfx_shader_layout_desc desc = template_desc();
    // Swaps the storage buffer for a dynamic storage buffer at the same slot. It becomes dynamic
    // index 1, so set 0 has two dynamic offsets.
    desc.bindings.pop_back();
    desc.bindings.push_back(vk_test_binding(0, 2, gfx_binding_dynamic_storage_buffer, 1, 3));
    desc.bindings.back().data_offset = 24;
    desc.bindings.back().dynamic_index = 1;
    desc.dynamic_count = {2, 0, 0, 0};
    gfx_object_handle<gfx_descriptor_set_layout> made_layout(
        new gfx_vk_descriptor_buffer_layout(device.get(), {1, 0xFFFFFFFFu, VK_PIPELINE_BIND_POINT_GRAPHICS}, desc));
    EXPECT_EQ(static_cast<gfx_vk_descriptor_buffer_layout&>(*made_layout).set_size(0), descriptors->layout_size);
    {
        std::lock_guard<std::mutex> lock(descriptors->lock());
        EXPECT_EQ(descriptors->set_layouts.at(static_cast<gfx_vk_descriptor_layout&>(*made_layout).get_set_layout(0)).flags,
                  VkDescriptorSetLayoutCreateFlags{VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT});
    }
    // A descriptor-buffer template makes no Vulkan update template. It keeps its own entries,
    // placed at the bindings' offsets in the set's memory.
    gfx_vk_descriptor_buffer_update_template made(device.get(), made_layout, {0, {0, 2}});
    EXPECT_EQ(made.get_template(), VK_NULL_HANDLE);
    ASSERT_EQ(made.entries().size(), 2u);
    EXPECT_EQ(made.entries()[0].offset, 0u);
    EXPECT_EQ(made.entries()[0].size, 16u);
    // Binding 2 lies two of the fake's binding steps into the set's memory.
    EXPECT_EQ(made.entries()[1].offset, 2 * descriptors->binding_offset_step);

    gfx_buffer_wrapper uniform(gfx_memory_ref{0x7100, 256, 512, 0x100000}, gfx_buffer_usage::constant);
    bound_data data;
    data.uniform = &uniform;
    data.storage = gfx_memory_ref{0x5100, 64, 16, 0x200000};
    std::vector<std::byte> memory(256, std::byte{0});
    made.write_descriptor_memory(&data, memory.data());

    std::lock_guard<std::mutex> lock(descriptors->lock());
    ASSERT_EQ(descriptors->descriptor_gets.size(), 2u);
    EXPECT_EQ(descriptors->descriptor_gets[0].type, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    // With descriptor buffers there are no dynamic offsets, so each dynamic buffer is written as a
    // plain descriptor at address plus offset: 0x100000 + 512 and 0x200000 + 16.
    EXPECT_EQ(descriptors->descriptor_gets[0].address, 0x100000u + 512u);
    EXPECT_EQ(descriptors->descriptor_gets[0].range, 256u);
    EXPECT_EQ(descriptors->descriptor_gets[0].size, 16u);
    EXPECT_EQ(descriptors->descriptor_gets[1].type, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    EXPECT_EQ(descriptors->descriptor_gets[1].address, 0x200000u + 16u);
    // Each descriptor lies at its binding's offset.
    EXPECT_EQ(memory[0], std::byte{1});
    EXPECT_EQ(memory[15], std::byte{1});
    EXPECT_EQ(memory[16], std::byte{0});
    EXPECT_EQ(memory[2 * descriptors->binding_offset_step], std::byte{2});
}

TEST(BindingRecordStore, The1025thRecordOfAFrameOpensASecondRingAndTheNextFrameReusesTheFirst)
{
    gfx_vk_binding_record_store store;
    std::set<gfx_descriptor_set_entry*> taken;
    // A ring holds 1024 records, so a frame's first 1024 takes are all distinct and fit in one
    // ring.
    for (int i = 0; i < 1024; ++i)
        taken.insert(store.take(5));
    EXPECT_EQ(taken.size(), 1024u);
    EXPECT_EQ(store.ring_count(), 1u);
    // The 1025th take in the same frame cannot reuse the first ring, so a second ring opens. The
    // new record carries the frame's stamp.
    gfx_descriptor_set_entry* extra = store.take(5);
    EXPECT_EQ(taken.count(extra), 0u);
    EXPECT_EQ(extra->stamp, 5u);
    EXPECT_EQ(store.ring_count(), 2u);
    // The next frame's records come from the first ring again, in order.
    gfx_descriptor_set_entry* next = store.take(6);
    EXPECT_EQ(taken.count(next), 1u);
    EXPECT_EQ(next->stamp, 6u);
    EXPECT_EQ(store.ring_count(), 2u);
}

} // namespace
