/*
 * Puts functions that record their arguments in place of volk's pointers for descriptor set
 * layouts, pipeline layouts, descriptor pools and sets, update templates, descriptor-buffer
 * queries and samplers. The records go into the one live vk_fake_descriptors, reached through
 * g_descriptors. The constructor saves the current pointers in g_saved_descriptors, installs the
 * fakes and sets g_descriptors. The destructor restores the saved pointers and clears
 * g_descriptors, so a scope must start after the device load it wants restored. Every fake takes
 * the object's mutex before touching its maps and vectors, which lets a worker call in while the
 * test reads under lock().
 */
#include "core/gfx/Vulkan/vk_fake_descriptors.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Set by the constructor and cleared by the destructor; the fakes reach the recording only through
// this pointer.
vk_fake_descriptors* g_descriptors = nullptr;

template <typename Handle>
Handle new_descriptor_handle()
{
    // The static lives in each instantiation, so every Handle type has its own counter and a pool
    // and a layout can get the same value. The first handle of each type is 0x7000010 and the next
    // 0x7000020. Counters are never reset between scopes, so within a type a value is never handed
    // out twice.
    static std::uintptr_t next = 0x7000000;
    return reinterpret_cast<Handle>(next += 0x10);
}

using guard = std::lock_guard<std::mutex>;

VKAPI_ATTR VkResult VKAPI_CALL create_set_layout(VkDevice, const VkDescriptorSetLayoutCreateInfo* info,
                                                 const VkAllocationCallbacks*, VkDescriptorSetLayout* layout)
{
    guard lock(g_descriptors->lock());
    *layout = new_descriptor_handle<VkDescriptorSetLayout>();
    // operator[] makes the entry; since handles of one type never repeat, it is always a fresh
    // one.
    vk_fake_set_layout& made = g_descriptors->set_layouts[*layout];
    made.flags = info->flags;
    // The bindings are copied, so a test can inspect them after the caller's array is gone.
    made.bindings.assign(info->pBindings, info->pBindings + info->bindingCount);
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroy_set_layout(VkDevice, VkDescriptorSetLayout layout, const VkAllocationCallbacks*)
{
    guard lock(g_descriptors->lock());
    g_descriptors->set_layouts.erase(layout);
}
VKAPI_ATTR VkResult VKAPI_CALL create_pipeline_layout(VkDevice, const VkPipelineLayoutCreateInfo* info,
                                                      const VkAllocationCallbacks*, VkPipelineLayout* layout)
{
    guard lock(g_descriptors->lock());
    *layout = new_descriptor_handle<VkPipelineLayout>();
    g_descriptors->pipeline_layouts[*layout].assign(info->pSetLayouts, info->pSetLayouts + info->setLayoutCount);
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroy_pipeline_layout(VkDevice, VkPipelineLayout layout, const VkAllocationCallbacks*)
{
    guard lock(g_descriptors->lock());
    g_descriptors->pipeline_layouts.erase(layout);
}
VKAPI_ATTR VkResult VKAPI_CALL create_pool(VkDevice, const VkDescriptorPoolCreateInfo* info,
                                           const VkAllocationCallbacks*, VkDescriptorPool* pool)
{
    guard lock(g_descriptors->lock());
    *pool = new_descriptor_handle<VkDescriptorPool>();
    vk_fake_pool& made = g_descriptors->pools[*pool];
    made.max_sets = info->maxSets;
    made.sizes.assign(info->pPoolSizes, info->pPoolSizes + info->poolSizeCount);
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroy_pool(VkDevice, VkDescriptorPool pool, const VkAllocationCallbacks*)
{
    guard lock(g_descriptors->lock());
    // The pool's record stays with live cleared, so pools_of still counts it; a handle the fake
    // never made is ignored.
    auto found = g_descriptors->pools.find(pool);
    if (found != g_descriptors->pools.end())
        found->second.live = false;
}
VKAPI_ATTR VkResult VKAPI_CALL reset_pool(VkDevice, VkDescriptorPool pool, VkDescriptorPoolResetFlags)
{
    guard lock(g_descriptors->lock());
    // at() throws std::out_of_range for a pool this fake never made; only the count changes, the
    // pool's allocations are kept.
    ++g_descriptors->pools.at(pool).resets;
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL allocate_sets(VkDevice, const VkDescriptorSetAllocateInfo* info, VkDescriptorSet* sets)
{
    guard lock(g_descriptors->lock());
    const vk_fake_pool& pool = g_descriptors->pools.at(info->descriptorPool);
    // The limit is checked per call, not against sets already taken: with maxSets 4, two calls of
    // 3 sets each succeed. A destroyed pool refuses every call.
    if (!pool.live || info->descriptorSetCount > pool.max_sets)
        return VK_ERROR_OUT_OF_POOL_MEMORY;
    for (std::uint32_t i = 0; i < info->descriptorSetCount; ++i)
        sets[i] = new_descriptor_handle<VkDescriptorSet>();
    g_descriptors->allocations.emplace_back(info->descriptorPool, info->descriptorSetCount);
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL create_template(VkDevice, const VkDescriptorUpdateTemplateCreateInfo* info,
                                               const VkAllocationCallbacks*, VkDescriptorUpdateTemplate* made_template)
{
    guard lock(g_descriptors->lock());
    *made_template = new_descriptor_handle<VkDescriptorUpdateTemplate>();
    vk_fake_template& made = g_descriptors->templates[*made_template];
    made.type = info->templateType;
    made.entries.assign(info->pDescriptorUpdateEntries,
                        info->pDescriptorUpdateEntries + info->descriptorUpdateEntryCount);
    made.set_layout = info->descriptorSetLayout;
    made.pipeline_layout = info->pipelineLayout;
    made.set = info->set;
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroy_template(VkDevice, VkDescriptorUpdateTemplate update_template,
                                            const VkAllocationCallbacks*)
{
    guard lock(g_descriptors->lock());
    // at() throws for an unknown template; the record stays with live cleared.
    g_descriptors->templates.at(update_template).live = false;
}
VKAPI_ATTR void VKAPI_CALL update_with_template(VkDevice, VkDescriptorSet set, VkDescriptorUpdateTemplate update_template,
                                                const void* data)
{
    guard lock(g_descriptors->lock());
    const vk_fake_template& made = g_descriptors->templates.at(update_template);
    // end is the furthest byte any entry reaches, offset + descriptorCount * stride. An entry at
    // offset 16 with 2 descriptors of stride 8 gives 32 bytes copied.
    std::size_t end = 0;
    for (const VkDescriptorUpdateTemplateEntry& entry : made.entries)
        end = std::max(end, entry.offset + entry.descriptorCount * entry.stride);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The bytes are copied, so they can be checked after the caller's buffer is reused.
    g_descriptors->updates.push_back({set, update_template, std::vector<std::uint8_t>(bytes, bytes + end)});
}
// Every layout gets the same layout_size, whatever its bindings.
VKAPI_ATTR void VKAPI_CALL fake_layout_size(VkDevice, VkDescriptorSetLayout, VkDeviceSize* size)
{
    guard lock(g_descriptors->lock());
    *size = g_descriptors->layout_size;
}
// Binding 3 with the default step of 64 lands at offset 192.
VKAPI_ATTR void VKAPI_CALL binding_offset(VkDevice, VkDescriptorSetLayout, std::uint32_t binding, VkDeviceSize* offset)
{
    guard lock(g_descriptors->lock());
    *offset = binding * g_descriptors->binding_offset_step;
}
VKAPI_ATTR void VKAPI_CALL get_descriptor(VkDevice, const VkDescriptorGetInfoEXT* info, std::size_t size, void* out)
{
    guard lock(g_descriptors->lock());
    vk_fake_descriptor_get got;
    got.type = info->type;
    got.size = size;
    // pUniformBuffer and pStorageBuffer are members of one union with the same pointer type, so
    // one read serves both buffer types. A null pointer leaves address and range at 0. Any type
    // not listed is read as a VkDescriptorImageInfo.
    switch (info->type) {
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
        if (info->data.pUniformBuffer) {
            got.address = info->data.pUniformBuffer->address;
            got.range = info->data.pUniformBuffer->range;
        }
        break;
    case VK_DESCRIPTOR_TYPE_SAMPLER:
        got.sampler = *info->data.pSampler;
        break;
    default:
        if (info->data.pCombinedImageSampler) {
            got.sampler = info->data.pCombinedImageSampler->sampler;
            got.view = info->data.pCombinedImageSampler->imageView;
            got.layout = info->data.pCombinedImageSampler->imageLayout;
        }
        break;
    }
    // The push comes before the fill, so the fill value is the call's 1-based number: the third
    // call writes 0x03 bytes. Past 255 the value wraps, as memset converts it to unsigned char.
    g_descriptors->descriptor_gets.push_back(got);
    // The bytes name the call, so a test can find where each descriptor went.
    std::memset(out, static_cast<int>(g_descriptors->descriptor_gets.size()), size);
}

VKAPI_ATTR VkResult VKAPI_CALL create_sampler(VkDevice, const VkSamplerCreateInfo*, const VkAllocationCallbacks*,
                                              VkSampler* sampler)
{
    guard lock(g_descriptors->lock());
    *sampler = new_descriptor_handle<VkSampler>();
    // Only a count is kept, with no set of handles; destroy decrements whatever sampler it is
    // given.
    ++g_descriptors->live_samplers;
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroy_sampler(VkDevice, VkSampler, const VkAllocationCallbacks*)
{
    guard lock(g_descriptors->lock());
    --g_descriptors->live_samplers;
}

// Each pair is a volk pointer and its fake. The list is expanded three times: for the saved
// fields, the install and the restore. An entry added here is covered by all three.
#define VK_FAKE_DESCRIPTOR_ENTRY_POINTS(X)                                                                           \
    X(vkCreateDescriptorSetLayout, create_set_layout)                                                                \
    X(vkDestroyDescriptorSetLayout, destroy_set_layout)                                                              \
    X(vkCreatePipelineLayout, create_pipeline_layout)                                                                \
    X(vkDestroyPipelineLayout, destroy_pipeline_layout)                                                              \
    X(vkCreateDescriptorPool, create_pool)                                                                           \
    X(vkDestroyDescriptorPool, destroy_pool)                                                                         \
    X(vkResetDescriptorPool, reset_pool)                                                                             \
    X(vkAllocateDescriptorSets, allocate_sets)                                                                       \
    X(vkCreateDescriptorUpdateTemplate, create_template)                                                             \
    X(vkDestroyDescriptorUpdateTemplate, destroy_template)                                                           \
    X(vkUpdateDescriptorSetWithTemplate, update_with_template)                                                       \
    X(vkGetDescriptorSetLayoutSizeEXT, fake_layout_size)                                                                  \
    X(vkGetDescriptorSetLayoutBindingOffsetEXT, binding_offset)                                                      \
    X(vkGetDescriptorEXT, get_descriptor)                                                                            \
    X(vkCreateSampler, create_sampler)                                                                               \
    X(vkDestroySampler, destroy_sampler)

struct saved_descriptor_entry_points {
// Each field has the volk global's name and its PFN_ type.
#define VK_FAKE_SAVED(name, fake) PFN_##name name = nullptr;
    VK_FAKE_DESCRIPTOR_ENTRY_POINTS(VK_FAKE_SAVED)
#undef VK_FAKE_SAVED
};
saved_descriptor_entry_points g_saved_descriptors;

} // namespace

vk_fake_descriptors::vk_fake_descriptors()
{
    // The throw comes before any pointer is touched, so a live scope's saved pointers are not
    // overwritten.
    if (g_descriptors)
        throw std::logic_error("one descriptor fake at a time");
// The current pointer is saved before it is replaced, so the destructor puts back what volk held
// at construction.
#define VK_FAKE_INSTALL(name, fake)                                                                                  \
    g_saved_descriptors.name = name;                                                                                             \
    name = fake;
    VK_FAKE_DESCRIPTOR_ENTRY_POINTS(VK_FAKE_INSTALL)
#undef VK_FAKE_INSTALL
    g_descriptors = this;
}

vk_fake_descriptors::~vk_fake_descriptors()
{
// Only the pointers go back; the recorded data stays readable until the object itself is
// destroyed.
#define VK_FAKE_RESTORE(name, fake) name = g_saved_descriptors.name;
    VK_FAKE_DESCRIPTOR_ENTRY_POINTS(VK_FAKE_RESTORE)
#undef VK_FAKE_RESTORE
    g_descriptors = nullptr;
}

std::size_t vk_fake_descriptors::live_pools()
{
    // m_lock is the mutex that lock() hands out and the fakes take, so the count cannot interleave
    // with a worker's call.
    guard lock(m_lock);
    return static_cast<std::size_t>(
        std::count_if(pools.begin(), pools.end(), [](const auto& pool) { return pool.second.live; }));
}

std::size_t vk_fake_descriptors::pools_of(std::uint32_t n)
{
    // Destroyed pools are counted too, since destroy_pool keeps their records.
    guard lock(m_lock);
    return static_cast<std::size_t>(
        std::count_if(pools.begin(), pools.end(), [n](const auto& pool) { return pool.second.max_sets == n; }));
}
