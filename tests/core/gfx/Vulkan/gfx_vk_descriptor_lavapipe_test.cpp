// Descriptor layouts, pools and sets on Mesa's software driver with the
// validation layer on: the driver takes the layouts (a push set when the
// device pushes descriptors, a set without bindings in the middle), the pool
// sizes, the batch allocations and the recycling resets.
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/Vulkan/vk_descriptor_counts.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"

#include <gtest/gtest.h>

namespace {

// Fixture whose layout description leaves set 1 empty between two described sets. Set 0 holds a
// uniform buffer in slot 0 and a storage buffer in slot 1. Set 2 holds three combined image
// samplers in slots 0 to 2, a dynamic uniform buffer in slot 3 and a sampler in slot 4.
class DescriptorsOnLavapipe : public vk_gpu_test {
protected:
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        // Without a device the description stays empty.
        if (!device)
            return;
        desc.bindings = {vk_test_binding(0, 0, gfx_binding_uniform_buffer, 1, 0),
                         vk_test_binding(0, 1, gfx_binding_storage_buffer, 1, 1),
                         vk_test_binding(2, 0, gfx_binding_combined_image_sampler, 3, 0),
                         vk_test_binding(2, 1, gfx_binding_dynamic_uniform_buffer, 1, 3),
                         vk_test_binding(2, 2, gfx_binding_sampler, 1, 4)};
        // The dynamic uniform buffer takes its set's dynamic offset 0. The dynamic_count below
        // gives set 2 exactly one such offset.
        desc.bindings[3].dynamic_index = 0;
        // One past the highest data slot of each set: 2 for set 0, and 5 for set 2, whose samplers
        // fill slots 0 to 2.
        desc.max_slot = {2, 0, 5, 0};
        desc.dynamic_count = {0, 0, 1, 0};
    }

    gfx_shader_layout_desc desc;
};

TEST_F(DescriptorsOnLavapipe, StreamingSetsCycleThroughRecycledPoolsAndStaticSetsComeBack)
{
    gfx_vk_queue* queue = device->generic_queue();
    // Set 0 is the module's push set; set 1 has no bindings.
    gfx_object_handle<gfx_vk_descriptor_set_layout> layout(
        new gfx_vk_descriptor_set_layout(device, {3, 0, VK_PIPELINE_BIND_POINT_GRAPHICS}, desc));
    EXPECT_NE(layout->get_set_layout(0), VK_NULL_HANDLE);
    EXPECT_EQ(layout->get_set_layout(1), VK_NULL_HANDLE);
    EXPECT_NE(layout->get_pipeline_layout(), VK_NULL_HANDLE);
    // Set 0 is named as the push set in the owner above. It becomes a push set only when the
    // device can push descriptors.
    EXPECT_EQ(layout->is_push_set(0), device->has_push_descriptors());

    // Three frames of streaming sets: pools run out, are stamped, come back
    // reset from the recycling job and are allocated again.
    for (int frame = 0; frame < 3; ++frame) {
        // Twenty streaming sets of set 2 per frame outrun a first pool, so each frame exhausts
        // pools that the next frames must recycle.
        for (int i = 0; i < 20; ++i) {
            gfx_descriptor_set_entry* entry = gfx_vk_acquire_set_entry(*layout, 2, queue, false, nullptr);
            ASSERT_NE(entry->set, VK_NULL_HANDLE);
            // Each data slot takes 32 bytes in the entry's block, so set 2's five slots give 160
            // bytes.
            ASSERT_EQ(entry->data.size(), 5u * 32u);
            // With push descriptors, set 0's entry is only a data block, with no VkDescriptorSet
            // behind it.
            gfx_descriptor_set_entry* pushed = gfx_vk_acquire_set_entry(*layout, 0, queue, false, nullptr);
            EXPECT_EQ(pushed->set == VK_NULL_HANDLE, device->has_push_descriptors());
        }
        // The frame boundary stamps the exhausted pools. Waiting for idle and polling then lets
        // the queue commit past those stamps, so the pools can come back.
        device->begin_frame();
        device->wait_idle();
        device->poll();
    }
    gfx_vk_descriptor_pool_container* container = layout->find_container(queue->get_queue_family_index());
    ASSERT_NE(container, nullptr);
    // A worker resets the recycled pools.
    settle();
    {
        UTL_spin_lock_guard guard(&container->lock());
        // The container's spin lock guards the allocator's lists, which the recycling worker also
        // changes.
        EXPECT_GT(container->dynamic_allocator(2)->free_count(), 0u) << "recycled pools are back on the free list";
    }

    gfx_descriptor_set_entry* first = gfx_vk_acquire_set_entry(*layout, 2, queue, true, nullptr);
    // Passing the first entry as the previous one rewrites the static set, which yields a
    // different entry.
    gfx_descriptor_set_entry* second = gfx_vk_acquire_set_entry(*layout, 2, queue, true, first);
    EXPECT_NE(first, second);
    gfx_vk_release_set_entry(second);
    device->begin_frame();
}


// A buffer of host-visible memory of the test's own, for descriptors to point at.
class raw_buffer {
public:
    // Makes a buffer usable as both uniform and storage, backed by host-visible memory. The test
    // passes only its handle and offsets to descriptors and never maps it.
    raw_buffer(gfx_vk_logical_device& device, VkDeviceSize size) : m_device(device.get_device())
    {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = size;
        info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        EXPECT_EQ(vkCreateBuffer(m_device, &info, nullptr, &m_buffer), VK_SUCCESS);
        VkMemoryRequirements requirements{};
        vkGetBufferMemoryRequirements(m_device, m_buffer, &requirements);
        const VkPhysicalDeviceMemoryProperties& memory = device.memory_properties();
        std::uint32_t type = 0;
        // Takes the lowest memory type index that the buffer's requirements allow and that is
        // host-visible.
        while (!((requirements.memoryTypeBits >> type) & 1u) ||
               !(memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
            ++type;
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = type;
        EXPECT_EQ(vkAllocateMemory(m_device, &allocate, nullptr, &m_memory), VK_SUCCESS);
        EXPECT_EQ(vkBindBufferMemory(m_device, m_buffer, m_memory, 0), VK_SUCCESS);
    }
    ~raw_buffer()
    {
        vkDestroyBuffer(m_device, m_buffer, nullptr);
        vkFreeMemory(m_device, m_memory, nullptr);
    }
    gfx_memory_ref ref(VkDeviceSize offset, VkDeviceSize size) const
    {
        // The fields are the handle as a 64-bit value, then size, then offset, then a device
        // address of 0.
        return gfx_memory_ref{reinterpret_cast<std::uint64_t>(m_buffer), size, offset, 0};
    }

private:
    VkDevice m_device;
    VkBuffer m_buffer = VK_NULL_HANDLE;
    VkDeviceMemory m_memory = VK_NULL_HANDLE;
};

TEST_F(DescriptorsOnLavapipe, TemplatesWriteStreamingAndStaticSetsAndThePushSetsTemplateIsMade)
{
    // The counter before this test, so the end can check that every template made here is gone.
    const float templates = vk_descriptor_counted(gfx_vk_descriptors_num_descriptor_templates);
    // Set 0: a uniform buffer (the module's push set); set 1: a dynamic
    // uniform buffer and a storage buffer given inline.
    gfx_shader_layout_desc buffers;
    buffers.bindings = {vk_test_binding(0, 0, gfx_binding_uniform_buffer, 1, 0),
                        vk_test_binding(1, 0, gfx_binding_dynamic_uniform_buffer, 1, 0),
                        vk_test_binding(1, 1, gfx_binding_storage_buffer, 1, 1)};
    buffers.bindings[1].dynamic_index = 0;
    // Set 1's storage buffer is read from byte 8 of the caller's block, after the uniform buffer
    // pointer at byte 0, matching the struct below.
    buffers.bindings[2].data_offset = 8;
    buffers.max_slot = {1, 2, 0, 0};
    buffers.dynamic_count = {0, 1, 0, 0};
    gfx_object_handle<gfx_descriptor_set_layout> layout(
        new gfx_vk_descriptor_set_layout(device, {2, 0, VK_PIPELINE_BIND_POINT_GRAPHICS}, buffers));
    // A template over set 1's slots 0 and 1, and a second over set 0's slot 0, which is the push
    // set.
    auto set_template = device->create_descriptor_set_update_template(layout, {1, {0, 1}});
    auto push_template = device->create_descriptor_set_update_template(layout, {0, {0}});
    EXPECT_EQ(static_cast<gfx_vk_descriptor_set_update_template&>(*push_template).is_push(),
              device->has_push_descriptors());

    raw_buffer memory(*device, 4096);
    const VkDeviceSize alignment = device->get_physical_device_vk().properties().limits.minUniformBufferOffsetAlignment;
    // The uniform buffer sits at one alignment step into the memory, so its offset is a valid
    // dynamic offset.
    gfx_buffer_wrapper uniform(memory.ref(alignment, 64), gfx_buffer_usage::constant);
    struct {
        gfx_buffer* uniform;
        gfx_memory_ref storage;
    } data{&uniform, memory.ref(1024, 256)};

    gfx_descriptor_set_streaming streaming(device, device->generic_queue());
    set_template->update(streaming, &data);
    ASSERT_NE(streaming.get_entry(), nullptr);
    // A dynamic uniform buffer's offset goes into the entry's dynamic offsets, not into the
    // written descriptor.
    EXPECT_EQ(streaming.get_entry()->dynamic_offsets[0], alignment);
    gfx_buffer_wrapper moved(memory.ref(2 * alignment, 64), gfx_buffer_usage::constant);
    data.uniform = &moved;
    // Only the dynamic offset differs, so the entry still counts as up to date and its offset is
    // changed in place.
    EXPECT_TRUE(set_template->is_up_to_date(streaming, &data));
    EXPECT_EQ(streaming.get_entry()->dynamic_offsets[0], 2 * alignment);

    gfx_object_handle<gfx_descriptor_set_static> fixed = device->create_descriptor_set(&data, 2);
    set_template->update(*fixed, &data);
    set_template->update(*fixed, &data);
    // All handles are dropped after a frame boundary, then the deferred releases run. The template
    // count must then match the count from before the test.
    device->begin_frame();
    fixed = gfx_object_handle<gfx_descriptor_set_static>();
    set_template = gfx_object_handle<gfx_descriptor_set_update_template>();
    push_template = gfx_object_handle<gfx_descriptor_set_update_template>();
    layout = gfx_object_handle<gfx_descriptor_set_layout>();
    settle();
    EXPECT_EQ(vk_descriptor_counted(gfx_vk_descriptors_num_descriptor_templates), templates);
}

} // namespace
