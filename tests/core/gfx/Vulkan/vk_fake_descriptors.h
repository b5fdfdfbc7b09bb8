#pragma once
// The descriptor part of the recording fake of the Vulkan calls: while a
// vk_fake_descriptors scope lives, the entry points that make and write
// descriptor set layouts, pipeline layouts, descriptor pools and sets,
// update templates, samplers and descriptor-buffer memory are answered by the fake,
// which keeps what it was asked. Install it after the device was made (its
// loading sets volk's device pointers); the destructor puts back what was
// there. The recording is guarded by a mutex, so a worker (a pool recycling
// job) may call in while the test thread reads under lock().
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

struct vk_fake_set_layout {
    VkDescriptorSetLayoutCreateFlags flags = 0;
    std::vector<VkDescriptorSetLayoutBinding> bindings;
};
struct vk_fake_pool {
    std::uint32_t max_sets = 0;
    std::vector<VkDescriptorPoolSize> sizes;
    bool live = true;
    std::uint32_t resets = 0;
};
struct vk_fake_template {
    VkDescriptorUpdateTemplateType type = VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_DESCRIPTOR_SET;
    std::vector<VkDescriptorUpdateTemplateEntry> entries;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    std::uint32_t set = 0;
    bool live = true;
};
// One vkUpdateDescriptorSetWithTemplate: the template's data as the driver
// would read it (entries' slots copied whole).
struct vk_fake_set_update {
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorUpdateTemplate update_template = VK_NULL_HANDLE;
    std::vector<std::uint8_t> data;
};
// One vkGetDescriptorEXT.
struct vk_fake_descriptor_get {
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_SAMPLER;
    VkDeviceAddress address = 0; // buffers
    VkDeviceSize range = 0;
    VkImageView view = VK_NULL_HANDLE; // images
    VkSampler sampler = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    std::size_t size = 0;
};

class vk_fake_descriptors {
public:
    vk_fake_descriptors();
    ~vk_fake_descriptors();
    vk_fake_descriptors(const vk_fake_descriptors&) = delete;
    vk_fake_descriptors& operator=(const vk_fake_descriptors&) = delete;

    std::mutex& lock() { return m_lock; }

    std::map<VkDescriptorSetLayout, vk_fake_set_layout> set_layouts; // live ones
    std::map<VkPipelineLayout, std::vector<VkDescriptorSetLayout>> pipeline_layouts; // live ones
    std::map<VkDescriptorPool, vk_fake_pool> pools; // destroyed ones stay, not live
    // Sets asked per vkAllocateDescriptorSets call, with the pool.
    std::vector<std::pair<VkDescriptorPool, std::uint32_t>> allocations;
    std::map<VkDescriptorUpdateTemplate, vk_fake_template> templates;
    std::vector<vk_fake_set_update> updates;
    std::vector<vk_fake_descriptor_get> descriptor_gets;
    std::int64_t live_samplers = 0;
    // What vkGetDescriptorSetLayoutSizeEXT answers for every layout, and the
    // offset of binding b: b * binding_offset_step.
    VkDeviceSize layout_size = 256;
    VkDeviceSize binding_offset_step = 64;

    std::size_t live_pools();
    // The number of pools ever made with maxSets n.
    std::size_t pools_of(std::uint32_t n);

private:
    std::mutex m_lock;
};
