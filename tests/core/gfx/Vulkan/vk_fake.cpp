// The recording fake of the Vulkan calls. Sections: enumeration helpers; "---
// The fake entry points": instance and adapter queries; "--- The fake
// device": device, queue, descriptor, fence, command, query, semaphore,
// image, event, validation-cache, buffer and memory calls, then the table
// the fake vkGetDeviceProcAddr hands out; the saved pointers; the fake
// adapters' defaults and the fake itself.
#include "core/gfx/Vulkan/vk_fake.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// The fake that every entry point reads and writes. The vk_fake constructor sets it and the
// destructor clears it, so an entry point called with no live vk_fake would dereference null.
vk_fake* g_fake = nullptr;

// A VkPhysicalDevice here is the address of a vk_fake_adapter (see vk_fake::handle), so the cast
// back holds only while that adapter has not moved.
vk_fake_adapter& adapter_of(VkPhysicalDevice handle) { return *reinterpret_cast<vk_fake_adapter*>(handle); }

// The count-then-list protocol of the enumeration calls.
template <typename T, typename Fill>
VkResult enumerate(std::uint32_t* count, T* out, std::size_t available, Fill fill)
{
    // With no output array the call reports how many exist, the first half of Vulkan's
    // count-then-list protocol.
    if (!out) {
        *count = static_cast<std::uint32_t>(available);
        return VK_SUCCESS;
    }
    // Fills as many as the caller has room for: with *count 2 and 3 available, two are written,
    // *count becomes 2 and VK_INCOMPLETE tells the caller there were more.
    std::uint32_t written = std::min<std::uint32_t>(*count, static_cast<std::uint32_t>(available));
    for (std::uint32_t i = 0; i < written; ++i)
        fill(out[i], i);
    *count = written;
    return written < available ? VK_INCOMPLETE : VK_SUCCESS;
}

void copy_name(char* target, const std::string& name, std::size_t size)
{
    // The whole field is zeroed first so that the name always ends in a terminator: a name of size
    // characters or more is cut to size - 1, and the last byte stays 0.
    std::memset(target, 0, size);
    std::memcpy(target, name.data(), std::min(name.size(), size - 1));
}

VkResult extension_list(std::uint32_t* count, VkExtensionProperties* out, const std::vector<std::string>& names)
{
    // Only the names come from the list; every extension reports spec version 1.
    return enumerate(count, out, names.size(), [&](VkExtensionProperties& e, std::uint32_t i) {
        copy_name(e.extensionName, names[i], sizeof e.extensionName);
        e.specVersion = 1;
    });
}

// Every VkBool32 of a feature block after its sType and pNext.
template <typename Block>
void set_all(Block& block)
{
    // The first VkBool32 sits right after the pNext pointer. This relies on every member from
    // there to the end of Block being a VkBool32, as in the versioned feature blocks it is applied
    // to.
    auto* first = reinterpret_cast<VkBool32*>(reinterpret_cast<char*>(&block) + offsetof(Block, pNext) + sizeof(void*));
    auto* end = reinterpret_cast<VkBool32*>(reinterpret_cast<char*>(&block) + sizeof(Block));
    std::fill(first, end, VK_TRUE);
}

// --- The fake entry points --------------------------------------------------------------

VKAPI_ATTR VkResult VKAPI_CALL fake_enumerate_instance_version(std::uint32_t* version)
{
    *version = g_fake->loader.instance_version;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_enumerate_instance_extensions(const char* layer, std::uint32_t* count,
                                                                   VkExtensionProperties* out)
{
    vk_fake_loader& loader = g_fake->loader;
    // With no layer: if extension_enumeration holds a negative VkResult, that error is returned,
    // otherwise the loader's instance extension list. A named layer gives that layer's list; an
    // unknown name gives VK_ERROR_LAYER_NOT_PRESENT.
    if (!layer) {
        if (loader.extension_enumeration < 0)
            return loader.extension_enumeration;
        return extension_list(count, out, loader.instance_extensions);
    }
    for (const vk_fake_layer& l : loader.layers)
        if (l.name == layer)
            return extension_list(count, out, l.extensions);
    return VK_ERROR_LAYER_NOT_PRESENT;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_enumerate_layers(std::uint32_t* count, VkLayerProperties* out)
{
    vk_fake_loader& loader = g_fake->loader;
    // A negative layer_enumeration is returned as the error of the whole call.
    if (loader.layer_enumeration < 0)
        return loader.layer_enumeration;
    return enumerate(count, out, loader.layers.size(), [&](VkLayerProperties& p, std::uint32_t i) {
        // The description stays empty because the whole record is zeroed first.
        std::memset(&p, 0, sizeof p);
        copy_name(p.layerName, loader.layers[i].name, sizeof p.layerName);
        p.implementationVersion = loader.layers[i].implementation_version;
        p.specVersion = VK_API_VERSION_1_3;
    });
}

// Records everything the caller asked for, so that tests can inspect it: layers, extensions,
// application and engine names and versions, and the API version.
VKAPI_ATTR VkResult VKAPI_CALL fake_create_instance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks*,
                                                    VkInstance* instance)
{
    vk_fake_loader& loader = g_fake->loader;
    loader.create_called = true;
    loader.requested_layers.assign(info->ppEnabledLayerNames, info->ppEnabledLayerNames + info->enabledLayerCount);
    loader.requested_extensions.assign(info->ppEnabledExtensionNames,
                                       info->ppEnabledExtensionNames + info->enabledExtensionCount);
    // Without application info the application fields keep what they held before. A null name
    // becomes an empty string.
    if (const VkApplicationInfo* app = info->pApplicationInfo) {
        loader.application_name = app->pApplicationName ? app->pApplicationName : "";
        loader.application_version = app->applicationVersion;
        loader.engine_name = app->pEngineName ? app->pEngineName : "";
        loader.engine_version = app->engineVersion;
        loader.requested_api_version = app->apiVersion;
    }
    // The loader's layer-disable variable as it stands when the instance is created, or an empty
    // optional if it is unset.
    const char* disabled = std::getenv("VK_LOADER_LAYERS_DISABLE");
    loader.layers_disable_at_create = disabled ? std::optional<std::string>(disabled) : std::nullopt;
    *instance = VK_NULL_HANDLE;
    // The result is whatever the test put in loader.create_instance, so a failing creation can be
    // played through. The handle is always null.
    return loader.create_instance;
}

// The whole structure is zeroed first, so every limit and field not copied from the adapter reads
// 0.
VKAPI_ATTR void VKAPI_CALL fake_get_properties(VkPhysicalDevice handle, VkPhysicalDeviceProperties* properties)
{
    const vk_fake_adapter& adapter = adapter_of(handle);
    *properties = VkPhysicalDeviceProperties{};
    properties->apiVersion = adapter.api_version;
    properties->driverVersion = adapter.driver_version;
    properties->vendorID = adapter.vendor_id;
    properties->deviceID = adapter.device_id;
    properties->deviceType = adapter.type;
    properties->limits = adapter.limits;
    std::memcpy(properties->pipelineCacheUUID, adapter.pipeline_cache_uuid, VK_UUID_SIZE);
    copy_name(properties->deviceName, adapter.name, sizeof properties->deviceName);
}

// Walks the caller's pNext chain and fills only the three structure types it knows. Any other
// structure in the chain is left as the caller passed it.
VKAPI_ATTR void VKAPI_CALL fake_get_properties2(VkPhysicalDevice handle, VkPhysicalDeviceProperties2* properties)
{
    const vk_fake_adapter& adapter = adapter_of(handle);
    fake_get_properties(handle, &properties->properties);
    for (auto* next = static_cast<VkBaseOutStructure*>(properties->pNext); next; next = next->pNext) {
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES) {
            auto* id = reinterpret_cast<VkPhysicalDeviceIDProperties*>(next);
            // The LUID bytes are copied even when luid_valid is false; deviceLUIDValid says
            // whether they count.
            std::memcpy(id->deviceLUID, adapter.luid, sizeof adapter.luid);
            id->deviceLUIDValid = adapter.luid_valid ? VK_TRUE : VK_FALSE;
        } else if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES) {
            reinterpret_cast<VkPhysicalDeviceVulkan11Properties*>(next)->subgroupSupportedOperations =
                adapter.subgroup_operations;
        } else if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_PROPERTIES_EXT) {
            auto* buffers = reinterpret_cast<VkPhysicalDeviceDescriptorBufferPropertiesEXT*>(next);
            // Only the offset alignment comes from the adapter; the descriptor sizes are the same
            // for every adapter.
            buffers->descriptorBufferOffsetAlignment = adapter.descriptor_buffer_offset_alignment;
            // Descriptor sizes of a typical desktop driver.
            buffers->samplerDescriptorSize = 16;
            buffers->combinedImageSamplerDescriptorSize = 32;
            buffers->sampledImageDescriptorSize = 32;
            buffers->storageImageDescriptorSize = 32;
            buffers->uniformBufferDescriptorSize = 16;
            buffers->storageBufferDescriptorSize = 16;
        }
    }
}

// Heaps and types are copied in the adapter's order into fixed arrays. The adapter may list at
// most VK_MAX_MEMORY_HEAPS heaps and VK_MAX_MEMORY_TYPES types.
VKAPI_ATTR void VKAPI_CALL fake_get_memory_properties(VkPhysicalDevice handle, VkPhysicalDeviceMemoryProperties* memory)
{
    const vk_fake_adapter& adapter = adapter_of(handle);
    *memory = VkPhysicalDeviceMemoryProperties{};
    memory->memoryHeapCount = static_cast<std::uint32_t>(adapter.heaps.size());
    std::copy(adapter.heaps.begin(), adapter.heaps.end(), memory->memoryHeaps);
    memory->memoryTypeCount = static_cast<std::uint32_t>(adapter.memory_types.size());
    std::copy(adapter.memory_types.begin(), adapter.memory_types.end(), memory->memoryTypes);
}

VKAPI_ATTR VkResult VKAPI_CALL fake_enumerate_device_extensions(VkPhysicalDevice handle, const char*,
                                                                 std::uint32_t* count, VkExtensionProperties* out)
{
    // The layer name is ignored: every query sees the adapter's own extension list.
    return extension_list(count, out, adapter_of(handle).extensions);
}

template <typename Block>
void copy_block(VkBaseOutStructure* target, const Block& source)
{
    // The whole structure, including sType, is overwritten with the adapter's block. The caller's
    // pNext is then put back so that the walk can go on along the caller's chain.
    void* next = target->pNext;
    *reinterpret_cast<Block*>(target) = source;
    target->pNext = static_cast<VkBaseOutStructure*>(next);
}

VKAPI_ATTR void VKAPI_CALL fake_get_features2(VkPhysicalDevice handle, VkPhysicalDeviceFeatures2* features)
{
    const vk_fake_adapter& adapter = adapter_of(handle);
    // The core features are assigned directly because they sit inside VkPhysicalDeviceFeatures2
    // rather than in the chain.
    features->features = adapter.features.core;
    for (auto* next = static_cast<VkBaseOutStructure*>(features->pNext); next; next = next->pNext) {
        // The chain's sType selects the versioned block. A structure type not named here is left
        // untouched.
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES)
            copy_block(next, adapter.features.v11);
        else if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES)
            copy_block(next, adapter.features.v12);
        else if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES)
            copy_block(next, adapter.features.v13);
        else if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_FEATURES_EXT)
            reinterpret_cast<VkPhysicalDeviceDescriptorBufferFeaturesEXT*>(next)->descriptorBuffer =
                std::count(adapter.extensions.begin(), adapter.extensions.end(), "VK_EXT_descriptor_buffer") ? VK_TRUE
                                                                                                              : VK_FALSE;
    }
}

VKAPI_ATTR void VKAPI_CALL fake_get_queue_families(VkPhysicalDevice handle, std::uint32_t* count,
                                                   VkQueueFamilyProperties* out)
{
    const vk_fake_adapter& adapter = adapter_of(handle);
    // The VkResult of enumerate is dropped because this Vulkan call returns nothing.
    enumerate(count, out, adapter.families.size(),
              [&](VkQueueFamilyProperties& family, std::uint32_t i) { family = adapter.families[i]; });
}


// --- The fake device -----------------------------------------------------------------------

vk_fake_device& fake_device() { return g_fake->device; }

// Each Handle type has its own counter, since there is one static per template instance. Each
// counter starts at 0x10000 and steps by 0x10, so the first handle of a type is 0x10010 and the
// next 0x10020, and handles of different types can have the same value.
template <typename Handle>
Handle new_handle()
{
    static std::uintptr_t next = 0x10000;
    return reinterpret_cast<Handle>(next += 0x10);
}

VKAPI_ATTR void VKAPI_CALL fake_get_format_properties(VkPhysicalDevice handle, VkFormat format,
                                                       VkFormatProperties* properties)
{
    // Every format reports every feature bit for linear tiling, optimal tiling and buffers.
    properties->linearTilingFeatures = ~VkFormatFeatureFlags{0};
    properties->optimalTilingFeatures = ~VkFormatFeatureFlags{0};
    properties->bufferFeatures = ~VkFormatFeatureFlags{0};
    const vk_fake_adapter& adapter = adapter_of(handle);
    // A listed format replaces only its optimal-tiling features. Listing a format with 0, for
    // instance, leaves it no optimal-tiling feature while linear and buffer use stay fully
    // supported.
    auto listed = adapter.format_features.find(format);
    if (listed != adapter.format_features.end())
        properties->optimalTilingFeatures = listed->second;
}

// Only the enabled extensions are recorded. The VkDevice handed back is the address of the fake
// device itself, so device calls need not look anything up.
VKAPI_ATTR VkResult VKAPI_CALL fake_create_device(VkPhysicalDevice, const VkDeviceCreateInfo* info,
                                                  const VkAllocationCallbacks*, VkDevice* device)
{
    vk_fake_device& d = fake_device();
    d.created = true;
    d.enabled_extensions.assign(info->ppEnabledExtensionNames,
                                info->ppEnabledExtensionNames + info->enabledExtensionCount);
    *device = reinterpret_cast<VkDevice>(&d);
    return VK_SUCCESS;
}

// Destroying only clears the created flag; what the device recorded stays for the test to read.
VKAPI_ATTR void VKAPI_CALL fake_destroy_device(VkDevice, const VkAllocationCallbacks*) { fake_device().created = false; }

// The handle depends only on the family: family 0 gives 0x1000 and family 2 gives 0x1020. Every
// queue index of a family gets the same handle.
VKAPI_ATTR void VKAPI_CALL fake_get_device_queue(VkDevice, std::uint32_t family, std::uint32_t, VkQueue* queue)
{
    *queue = reinterpret_cast<VkQueue>(static_cast<std::uintptr_t>(0x1000 + family * 0x10));
}

VKAPI_ATTR VkResult VKAPI_CALL fake_device_wait_idle(VkDevice)
{
    // Nothing is pending in the fake, so the wait only counts and returns at once.
    ++fake_device().device_wait_idles;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_queue_wait_idle(VkQueue)
{
    ++fake_device().queue_wait_idles;
    return VK_SUCCESS;
}

// Ignores the create info and allocator and hands out a fresh handle of the requested type.
template <typename Info, typename Handle>
VkResult fake_create(const Info*, const VkAllocationCallbacks*, Handle* handle)
{
    *handle = new_handle<Handle>();
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_create_descriptor_set_layout(VkDevice, const VkDescriptorSetLayoutCreateInfo* info,
                                                                 const VkAllocationCallbacks* a,
                                                                 VkDescriptorSetLayout* layout)
{
    return fake_create(info, a, layout);
}
VKAPI_ATTR void VKAPI_CALL fake_destroy_descriptor_set_layout(VkDevice, VkDescriptorSetLayout,
                                                              const VkAllocationCallbacks*)
{
}
VKAPI_ATTR VkResult VKAPI_CALL fake_create_descriptor_pool(VkDevice, const VkDescriptorPoolCreateInfo* info,
                                                           const VkAllocationCallbacks* a, VkDescriptorPool* pool)
{
    return fake_create(info, a, pool);
}
VKAPI_ATTR void VKAPI_CALL fake_destroy_descriptor_pool(VkDevice, VkDescriptorPool, const VkAllocationCallbacks*) {}
VKAPI_ATTR VkResult VKAPI_CALL fake_allocate_descriptor_sets(VkDevice, const VkDescriptorSetAllocateInfo* info,
                                                             VkDescriptorSet* sets)
{
    // Allocation always succeeds, one fresh handle per set, whatever the pool holds.
    for (std::uint32_t i = 0; i < info->descriptorSetCount; ++i)
        sets[i] = new_handle<VkDescriptorSet>();
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_create_fence(VkDevice, const VkFenceCreateInfo* info,
                                                 const VkAllocationCallbacks* a, VkFence* fence)
{
    // A new fence starts not ready, whatever its create flags say, and counts as live until it is
    // destroyed.
    fake_create(info, a, fence);
    fake_device().fence_status[*fence] = VK_NOT_READY;
    ++fake_device().live_fences;
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL fake_destroy_fence(VkDevice, VkFence fence, const VkAllocationCallbacks*)
{
    fake_device().fence_status.erase(fence);
    --fake_device().live_fences;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_create_command_pool(VkDevice, const VkCommandPoolCreateInfo* info,
                                                        const VkAllocationCallbacks* a, VkCommandPool* pool)
{
    // Live pools are counted so that tests can check every pool is destroyed.
    ++fake_device().live_command_pools;
    return fake_create(info, a, pool);
}
VKAPI_ATTR void VKAPI_CALL fake_destroy_command_pool(VkDevice, VkCommandPool, const VkAllocationCallbacks*)
{
    --fake_device().live_command_pools;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_reset_command_pool(VkDevice, VkCommandPool pool, VkCommandPoolResetFlags)
{
    // Each reset is recorded in call order; no command buffer state is kept.
    fake_device().command_pool_resets.push_back(pool);
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_allocate_command_buffers(VkDevice, const VkCommandBufferAllocateInfo* info,
                                                             VkCommandBuffer* buffers)
{
    for (std::uint32_t i = 0; i < info->commandBufferCount; ++i)
        buffers[i] = new_handle<VkCommandBuffer>();
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_begin_command_buffer(VkCommandBuffer, const VkCommandBufferBeginInfo*)
{
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_end_command_buffer(VkCommandBuffer) { return VK_SUCCESS; }
VKAPI_ATTR VkResult VKAPI_CALL fake_create_query_pool(VkDevice, const VkQueryPoolCreateInfo* info,
                                                      const VkAllocationCallbacks* a, VkQueryPool* pool)
{
    ++fake_device().live_query_pools;
    return fake_create(info, a, pool);
}
VKAPI_ATTR void VKAPI_CALL fake_destroy_query_pool(VkDevice, VkQueryPool, const VkAllocationCallbacks*)
{
    --fake_device().live_query_pools;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_get_fence_status(VkDevice, VkFence fence)
{
    // at() throws std::out_of_range for a fence that was not created here or was already
    // destroyed.
    return fake_device().fence_status.at(fence);
}
VKAPI_ATTR VkResult VKAPI_CALL fake_reset_fences(VkDevice, std::uint32_t count, const VkFence* fences)
{
    // Each call is recorded as one list, and its fences go back to not ready.
    fake_device().fence_resets.emplace_back(fences, fences + count);
    for (std::uint32_t i = 0; i < count; ++i)
        fake_device().fence_status[fences[i]] = VK_NOT_READY;
    return VK_SUCCESS;
}

// Finds the timeline values in a submit or bind info's pNext chain, or null if there are none.
const VkTimelineSemaphoreSubmitInfo* timeline_of(const void* chain)
{
    for (auto* next = static_cast<const VkBaseInStructure*>(chain); next; next = next->pNext)
        if (next->sType == VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO)
            return reinterpret_cast<const VkTimelineSemaphoreSubmitInfo*>(next);
    return nullptr;
}

// The semaphores of a submit or bind info, with their timeline values.
template <typename Info>
void record_work(vk_fake_queue_work& work, VkQueue queue, VkFence fence, const Info& info)
{
    // Submit and sparse-bind infos share these member names, which is why one template records
    // both.
    work.queue = queue;
    work.fence = fence;
    work.waits.assign(info.pWaitSemaphores, info.pWaitSemaphores + info.waitSemaphoreCount);
    work.signals.assign(info.pSignalSemaphores, info.pSignalSemaphores + info.signalSemaphoreCount);
    // Without a timeline structure the flag stays false and the value lists stay as they were.
    if (const VkTimelineSemaphoreSubmitInfo* timeline = timeline_of(info.pNext)) {
        work.timeline = true;
        work.wait_values.assign(timeline->pWaitSemaphoreValues,
                                timeline->pWaitSemaphoreValues + timeline->waitSemaphoreValueCount);
        work.signal_values.assign(timeline->pSignalSemaphoreValues,
                                  timeline->pSignalSemaphoreValues + timeline->signalSemaphoreValueCount);
    }
}

VKAPI_ATTR VkResult VKAPI_CALL fake_queue_submit(VkQueue queue, std::uint32_t count, const VkSubmitInfo* infos,
                                                 VkFence fence)
{
    // One record per VkSubmitInfo, each with the call's fence. Nothing is executed and the fence
    // is not signalled, so a test signals it itself when a wait should succeed.
    for (std::uint32_t i = 0; i < count; ++i) {
        vk_fake_submit submit;
        record_work(submit, queue, fence, infos[i]);
        // One stage mask per wait semaphore, the count being waitSemaphoreCount.
        submit.wait_stages.assign(infos[i].pWaitDstStageMask, infos[i].pWaitDstStageMask + infos[i].waitSemaphoreCount);
        fake_device().submits.push_back(std::move(submit));
    }
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_queue_bind_sparse(VkQueue queue, std::uint32_t count, const VkBindSparseInfo* infos,
                                                      VkFence fence)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        const VkBindSparseInfo& info = infos[i];
        vk_fake_sparse_bind bind;
        record_work(bind, queue, fence, info);
        // Offsets of buffer binds and then of opaque image binds go into one list, in that order.
        // Non-opaque image binds are not recorded.
        for (std::uint32_t b = 0; b < info.bufferBindCount; ++b) {
            bind.buffers.push_back(info.pBufferBinds[b].buffer);
            for (std::uint32_t m = 0; m < info.pBufferBinds[b].bindCount; ++m)
                bind.offsets.push_back(info.pBufferBinds[b].pBinds[m].resourceOffset);
        }
        for (std::uint32_t b = 0; b < info.imageOpaqueBindCount; ++b) {
            bind.images.push_back(info.pImageOpaqueBinds[b].image);
            for (std::uint32_t m = 0; m < info.pImageOpaqueBinds[b].bindCount; ++m)
                bind.offsets.push_back(info.pImageOpaqueBinds[b].pBinds[m].resourceOffset);
        }
        fake_device().sparse_binds.push_back(std::move(bind));
    }
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_create_semaphore(VkDevice, const VkSemaphoreCreateInfo* info,
                                                     const VkAllocationCallbacks* a, VkSemaphore* semaphore)
{
    fake_create(info, a, semaphore);
    // A new semaphore starts at value 0 and counts as live until it is destroyed.
    fake_device().semaphore_values[*semaphore] = 0;
    ++fake_device().live_semaphores;
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL fake_destroy_semaphore(VkDevice, VkSemaphore semaphore, const VkAllocationCallbacks*)
{
    fake_device().semaphore_values.erase(semaphore);
    --fake_device().live_semaphores;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_signal_semaphore(VkDevice, const VkSemaphoreSignalInfo* info)
{
    // The value is set as given, so a signal can also lower it.
    fake_device().semaphore_values[info->semaphore] = info->value;
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_wait_semaphores(VkDevice, const VkSemaphoreWaitInfo* info, std::uint64_t)
{
    // Every semaphore must have reached its value, whatever the wait flags. The timeout is never
    // waited: an unmet value returns VK_TIMEOUT at once.
    for (std::uint32_t i = 0; i < info->semaphoreCount; ++i)
        if (fake_device().semaphore_values[info->pSemaphores[i]] < info->pValues[i])
            return VK_TIMEOUT;
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_get_semaphore_value(VkDevice, VkSemaphore semaphore, std::uint64_t* value)
{
    *value = fake_device().semaphore_values[semaphore];
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_create_image_view(VkDevice, const VkImageViewCreateInfo* info,
                                                      const VkAllocationCallbacks* a, VkImageView* view)
{
    fake_create(info, a, view);
    ++fake_device().live_image_views;
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL fake_destroy_image_view(VkDevice, VkImageView view, const VkAllocationCallbacks*)
{
    // A null view changes no count, as vkDestroyImageView accepts VK_NULL_HANDLE.
    if (view)
        --fake_device().live_image_views;
}
VKAPI_ATTR void VKAPI_CALL fake_destroy_image(VkDevice, VkImage, const VkAllocationCallbacks*) {}

VKAPI_ATTR VkResult VKAPI_CALL fake_create_event(VkDevice, const VkEventCreateInfo* info,
                                                 const VkAllocationCallbacks* a, VkEvent* event)
{
    fake_create(info, a, event);
    // A new event starts unset.
    fake_device().events[*event] = false;
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL fake_destroy_event(VkDevice, VkEvent event, const VkAllocationCallbacks*)
{
    fake_device().events.erase(event);
}
VKAPI_ATTR VkResult VKAPI_CALL fake_set_event(VkDevice, VkEvent event)
{
    fake_device().events[event] = true;
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_reset_event(VkDevice, VkEvent event)
{
    fake_device().events[event] = false;
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_get_event_status(VkDevice, VkEvent event)
{
    // at() throws std::out_of_range for an event that is not known.
    return fake_device().events.at(event) ? VK_EVENT_SET : VK_EVENT_RESET;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_create_validation_cache(VkDevice, const VkValidationCacheCreateInfoEXT* info,
                                                            const VkAllocationCallbacks* a, VkValidationCacheEXT* cache)
{
    // Set so that tests can see that a cache was asked for.
    fake_device().validation_cache_created = true;
    return fake_create(info, a, cache);
}
VKAPI_ATTR void VKAPI_CALL fake_destroy_validation_cache(VkDevice, VkValidationCacheEXT, const VkAllocationCallbacks*) {}
VKAPI_ATTR VkResult VKAPI_CALL fake_get_validation_cache_data(VkDevice, VkValidationCacheEXT, std::size_t* size,
                                                              void* data)
{
    const std::vector<std::uint8_t>& bytes = fake_device().validation_cache_data;
    // Two-call protocol: with data null only the size is reported; otherwise up to *size bytes are
    // copied. *size always ends as the full size.
    if (data)
        std::memcpy(data, bytes.data(), std::min(*size, bytes.size()));
    *size = bytes.size();
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_create_buffer(VkDevice, const VkBufferCreateInfo* info,
                                                  const VkAllocationCallbacks* a, VkBuffer* buffer)
{
    return fake_create(info, a, buffer);
}
VKAPI_ATTR void VKAPI_CALL fake_destroy_buffer(VkDevice, VkBuffer, const VkAllocationCallbacks*) {}
// Every buffer, whatever size it asks for, needs 64 KiB aligned to 64 KiB, and its type bits 1
// allow memory type 0 only.
VKAPI_ATTR void VKAPI_CALL fake_get_buffer_memory_requirements(VkDevice, VkBuffer, VkMemoryRequirements* requirements)
{
    *requirements = VkMemoryRequirements{65536, 65536, 1};
}

VKAPI_ATTR VkResult VKAPI_CALL fake_allocate_memory(VkDevice, const VkMemoryAllocateInfo* info,
                                                    const VkAllocationCallbacks*, VkDeviceMemory* memory)
{
    *memory = new_handle<VkDeviceMemory>();
    // Memory is a zero-filled host vector of allocationSize bytes, so a mapping gives storage that
    // a test can read and write.
    fake_device().memory[*memory].assign(info->allocationSize, 0);
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL fake_free_memory(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks*)
{
    fake_device().memory.erase(memory);
}
VKAPI_ATTR VkResult VKAPI_CALL fake_map_memory(VkDevice, VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize,
                                               VkMemoryMapFlags, void** data)
{
    *data = fake_device().memory.at(memory).data() + offset;
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL fake_unmap_memory(VkDevice, VkDeviceMemory) {}
// Memory lives on the host, so flushing and invalidating, both routed here, have nothing to do.
VKAPI_ATTR VkResult VKAPI_CALL fake_flush_memory(VkDevice, std::uint32_t, const VkMappedMemoryRange*)
{
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_bind_buffer_memory(VkDevice, VkBuffer, VkDeviceMemory, VkDeviceSize)
{
    return VK_SUCCESS;
}

// A made-up address that tells buffers apart.
VKAPI_ATTR VkDeviceAddress VKAPI_CALL fake_get_buffer_device_address(VkDevice, const VkBufferDeviceAddressInfo* info)
{
    // The handle plus 0x100000000: buffer 0x10020 gets 0x100010020, so distinct buffer handles get
    // distinct addresses.
    return 0x100000000ull + reinterpret_cast<std::uint64_t>(info->buffer);
}

VKAPI_ATTR VkResult VKAPI_CALL fake_set_object_name(VkDevice, const VkDebugUtilsObjectNameInfoEXT* info)
{
    // Names are keyed by handle value, so naming a handle again replaces its name.
    fake_device().names[info->objectHandle] = info->pObjectName;
    return VK_SUCCESS;
}

// --- Surfaces and swapchains ----------------------------------------------------------------

VKAPI_ATTR VkResult VKAPI_CALL fake_get_surface_capabilities(VkPhysicalDevice, VkSurfaceKHR,
                                                             VkSurfaceCapabilitiesKHR* capabilities)
{
    *capabilities = VkSurfaceCapabilitiesKHR{};
    // Two to three images; fake_create_swapchain makes as many as the swapchain's own
    // minImageCount.
    capabilities->minImageCount = 2;
    capabilities->maxImageCount = 3;
    capabilities->currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu}; // the swapchain's size decides
    capabilities->minImageExtent = {1, 1};
    capabilities->maxImageExtent = {16384, 16384};
    capabilities->maxImageArrayLayers = 1;
    capabilities->supportedTransforms = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    capabilities->currentTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    capabilities->supportedCompositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    capabilities->supportedUsageFlags = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                        VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                        VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_get_surface_present_modes(VkPhysicalDevice, VkSurfaceKHR, std::uint32_t* count,
                                                              VkPresentModeKHR* modes)
{
    // FIFO is the only present mode.
    return enumerate(count, modes, 1, [](VkPresentModeKHR& mode, std::uint32_t) { mode = VK_PRESENT_MODE_FIFO_KHR; });
}

VKAPI_ATTR VkResult VKAPI_CALL fake_create_swapchain(VkDevice, const VkSwapchainCreateInfoKHR* info,
                                                     const VkAllocationCallbacks* a, VkSwapchainKHR* swapchain)
{
    fake_create(info, a, swapchain);
    std::vector<VkImage>& images = fake_device().swapchains[*swapchain];
    // Exactly minImageCount images, each with a fresh handle, in creation order.
    for (std::uint32_t i = 0; i < info->minImageCount; ++i)
        images.push_back(new_handle<VkImage>());
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL fake_destroy_swapchain(VkDevice, VkSwapchainKHR swapchain, const VkAllocationCallbacks*)
{
    fake_device().swapchains.erase(swapchain);
    // Dropping the acquire position means a later swapchain with the same handle starts again at
    // image 0.
    fake_device().next_image.erase(swapchain);
}

VKAPI_ATTR VkResult VKAPI_CALL fake_get_swapchain_images(VkDevice, VkSwapchainKHR swapchain, std::uint32_t* count,
                                                         VkImage* images)
{
    const std::vector<VkImage>& made = fake_device().swapchains.at(swapchain);
    return enumerate(count, images, made.size(), [&](VkImage& image, std::uint32_t i) { image = made[i]; });
}

VKAPI_ATTR VkResult VKAPI_CALL fake_acquire_next_image(VkDevice, VkSwapchainKHR swapchain, std::uint64_t,
                                                       VkSemaphore, VkFence fence, std::uint32_t* index)
{
    // Images are handed out round robin: with two images, successive calls return 0, 1, 0 and so
    // on. The semaphore is ignored, and a given fence is signalled at once.
    std::uint32_t& next = fake_device().next_image[swapchain];
    *index = next;
    next = (next + 1) % static_cast<std::uint32_t>(fake_device().swapchains.at(swapchain).size());
    if (fence)
        fake_device().signal(fence);
    return VK_SUCCESS;
}

// A fence the test has not signalled would never be: the wait times out.
VKAPI_ATTR VkResult VKAPI_CALL fake_wait_for_fences(VkDevice, std::uint32_t count, const VkFence* fences, VkBool32,
                                                    std::uint64_t)
{
    // Every fence must be VK_SUCCESS whatever waitAll says, and the call returns at once instead
    // of waiting out the timeout.
    for (std::uint32_t i = 0; i < count; ++i)
        if (fake_device().fence_status[fences[i]] != VK_SUCCESS)
            return VK_TIMEOUT;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_queue_present(VkQueue queue, const VkPresentInfoKHR* info)
{
    // Records the queue, the wait semaphores and the image indices. Swapchain handles are not
    // recorded, and presenting does not move the acquire position.
    vk_fake_present present;
    present.queue = queue;
    present.waits.assign(info->pWaitSemaphores, info->pWaitSemaphores + info->waitSemaphoreCount);
    present.image_indices.assign(info->pImageIndices, info->pImageIndices + info->swapchainCount);
    fake_device().presents.push_back(std::move(present));
    return VK_SUCCESS;
}

// The device-level entry points, as the fake vkGetDeviceProcAddr hands them out.
#define VK_FAKE_DEVICE_ENTRY_POINTS(X)                                                                               \
    X(vkDestroyDevice, fake_destroy_device)                                                                          \
    X(vkGetDeviceQueue, fake_get_device_queue)                                                                       \
    X(vkDeviceWaitIdle, fake_device_wait_idle)                                                                       \
    X(vkQueueWaitIdle, fake_queue_wait_idle)                                                                         \
    X(vkCreateDescriptorSetLayout, fake_create_descriptor_set_layout)                                                \
    X(vkDestroyDescriptorSetLayout, fake_destroy_descriptor_set_layout)                                              \
    X(vkCreateDescriptorPool, fake_create_descriptor_pool)                                                           \
    X(vkDestroyDescriptorPool, fake_destroy_descriptor_pool)                                                         \
    X(vkAllocateDescriptorSets, fake_allocate_descriptor_sets)                                                       \
    X(vkCreateFence, fake_create_fence)                                                                              \
    X(vkDestroyFence, fake_destroy_fence)                                                                            \
    X(vkGetFenceStatus, fake_get_fence_status)                                                                       \
    X(vkCreateCommandPool, fake_create_command_pool)                                                                 \
    X(vkDestroyCommandPool, fake_destroy_command_pool)                                                               \
    X(vkResetCommandPool, fake_reset_command_pool)                                                                   \
    X(vkAllocateCommandBuffers, fake_allocate_command_buffers)                                                       \
    X(vkBeginCommandBuffer, fake_begin_command_buffer)                                                               \
    X(vkEndCommandBuffer, fake_end_command_buffer)                                                                   \
    X(vkCreateQueryPool, fake_create_query_pool)                                                                     \
    X(vkDestroyQueryPool, fake_destroy_query_pool)                                                                   \
    X(vkResetFences, fake_reset_fences)                                                                              \
    X(vkQueueSubmit, fake_queue_submit)                                                                              \
    X(vkQueueBindSparse, fake_queue_bind_sparse)                                                                     \
    X(vkCreateSemaphore, fake_create_semaphore)                                                                      \
    X(vkDestroySemaphore, fake_destroy_semaphore)                                                                    \
    X(vkSignalSemaphore, fake_signal_semaphore)                                                                      \
    X(vkWaitSemaphores, fake_wait_semaphores)                                                                        \
    X(vkGetSemaphoreCounterValue, fake_get_semaphore_value)                                                          \
    X(vkCreateImageView, fake_create_image_view)                                                                     \
    X(vkDestroyImageView, fake_destroy_image_view)                                                                   \
    X(vkDestroyImage, fake_destroy_image)                                                                            \
    X(vkCreateEvent, fake_create_event)                                                                              \
    X(vkDestroyEvent, fake_destroy_event)                                                                            \
    X(vkSetEvent, fake_set_event)                                                                                    \
    X(vkResetEvent, fake_reset_event)                                                                                \
    X(vkGetEventStatus, fake_get_event_status)                                                                       \
    X(vkCreateValidationCacheEXT, fake_create_validation_cache)                                                      \
    X(vkDestroyValidationCacheEXT, fake_destroy_validation_cache)                                                    \
    X(vkGetValidationCacheDataEXT, fake_get_validation_cache_data)                                                   \
    X(vkCreateBuffer, fake_create_buffer)                                                                            \
    X(vkDestroyBuffer, fake_destroy_buffer)                                                                          \
    X(vkGetBufferMemoryRequirements, fake_get_buffer_memory_requirements)                                            \
    X(vkGetBufferDeviceAddress, fake_get_buffer_device_address)                                                      \
    X(vkAllocateMemory, fake_allocate_memory)                                                                        \
    X(vkFreeMemory, fake_free_memory)                                                                                \
    X(vkMapMemory, fake_map_memory)                                                                                  \
    X(vkUnmapMemory, fake_unmap_memory)                                                                              \
    X(vkFlushMappedMemoryRanges, fake_flush_memory)                                                                  \
    X(vkInvalidateMappedMemoryRanges, fake_flush_memory)                                                             \
    X(vkBindBufferMemory, fake_bind_buffer_memory)                                                                   \
    X(vkCreateSwapchainKHR, fake_create_swapchain)                                                                   \
    X(vkDestroySwapchainKHR, fake_destroy_swapchain)                                                                 \
    X(vkGetSwapchainImagesKHR, fake_get_swapchain_images)                                                            \
    X(vkAcquireNextImageKHR, fake_acquire_next_image)                                                                \
    X(vkWaitForFences, fake_wait_for_fences)                                                                         \
    X(vkQueuePresentKHR, fake_queue_present)

// Matches the name against the device table one entry at a time with strcmp; an unknown name
// returns null.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL fake_get_device_proc_addr(VkDevice, const char* name)
{
#define VK_FAKE_LOOKUP(entry, fake)                                                                                  \
    if (std::strcmp(name, #entry) == 0)                                                                              \
        return reinterpret_cast<PFN_vkVoidFunction>(&fake);
    VK_FAKE_DEVICE_ENTRY_POINTS(VK_FAKE_LOOKUP)
#undef VK_FAKE_LOOKUP
    return nullptr;
}

// Every pointer the fake replaces, saved and put back.
#define VK_FAKE_ENTRY_POINTS(X)                                                                                      \
    X(vkEnumerateInstanceVersion, fake_enumerate_instance_version)                                                  \
    X(vkEnumerateInstanceExtensionProperties, fake_enumerate_instance_extensions)                                   \
    X(vkEnumerateInstanceLayerProperties, fake_enumerate_layers)                                                    \
    X(vkCreateInstance, fake_create_instance)                                                                       \
    X(vkGetPhysicalDeviceProperties, fake_get_properties)                                                           \
    X(vkGetPhysicalDeviceProperties2, fake_get_properties2)                                                         \
    X(vkGetPhysicalDeviceMemoryProperties, fake_get_memory_properties)                                              \
    X(vkEnumerateDeviceExtensionProperties, fake_enumerate_device_extensions)                                       \
    X(vkGetPhysicalDeviceFeatures2, fake_get_features2)                                                             \
    X(vkGetPhysicalDeviceQueueFamilyProperties, fake_get_queue_families)                                            \
    X(vkGetPhysicalDeviceFormatProperties, fake_get_format_properties)                                              \
    X(vkCreateDevice, fake_create_device)                                                                           \
    X(vkGetDeviceProcAddr, fake_get_device_proc_addr)                                                               \
    X(vkSetDebugUtilsObjectNameEXT, fake_set_object_name)                                                    \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR, fake_get_surface_capabilities)                                     \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR, fake_get_surface_present_modes)                                    \
    VK_FAKE_DEVICE_ENTRY_POINTS(X)

// One member per replaced pointer, with the same name as the global and its PFN type. All are null
// until a vk_fake is first made.
struct saved_entry_points {
#define VK_FAKE_SAVED(name, fake) PFN_##name name = nullptr;
    VK_FAKE_ENTRY_POINTS(VK_FAKE_SAVED)
#undef VK_FAKE_SAVED
};
saved_entry_points g_saved;

} // namespace

// VkPhysicalDeviceFeatures holds only VkBool32 members, so filling it word by word turns every
// core feature on. The versioned blocks go through set_all, which leaves their sType and pNext
// untouched.
gfx_vk_feature_set vk_fake_adapter::all_features()
{
    gfx_vk_feature_set set;
    auto* core = reinterpret_cast<VkBool32*>(&set.core);
    std::fill(core, core + sizeof(set.core) / sizeof(VkBool32), VK_TRUE);
    set_all(set.v11);
    set_all(set.v12);
    set_all(set.v13);
    return set;
}

VkPhysicalDeviceLimits vk_fake_adapter::default_limits()
{
    // Every limit not set here is 0.
    VkPhysicalDeviceLimits limits{};
    limits.maxImageDimension2D = 16384;
    limits.minUniformBufferOffsetAlignment = 256;
    limits.minStorageBufferOffsetAlignment = 16;
    limits.bufferImageGranularity = 1024;
    limits.nonCoherentAtomSize = 64;
    limits.timestampPeriod = 1.0f;
    return limits;
}

// Turns off one named feature and returns the adapter, so that calls can be chained. A name
// missing from the list below throws std::invalid_argument.
vk_fake_adapter& vk_fake_adapter::without_feature(const std::string& name)
{
// Compares the name with the field's spelling, so a feature is named exactly as its Vulkan member.
#define VK_FAKE_FEATURE(block, field)                                                                                \
    if (name == #field) {                                                                                            \
        features.block.field = VK_FALSE;                                                                             \
        return *this;                                                                                                \
    }
    VK_FAKE_FEATURE(core, depthClamp)
    VK_FAKE_FEATURE(core, textureCompressionBC)
    VK_FAKE_FEATURE(core, shaderUniformBufferArrayDynamicIndexing)
    VK_FAKE_FEATURE(core, shaderSampledImageArrayDynamicIndexing)
    VK_FAKE_FEATURE(v11, shaderDrawParameters)
    VK_FAKE_FEATURE(v12, timelineSemaphore)
    VK_FAKE_FEATURE(v12, shaderOutputLayer)
    VK_FAKE_FEATURE(v12, shaderOutputViewportIndex)
    VK_FAKE_FEATURE(v13, synchronization2)
#undef VK_FAKE_FEATURE
    throw std::invalid_argument("the fake does not know the feature " + name);
}

// Saves each current global pointer into g_saved and then installs the fake. The device entry
// points are installed directly too, so code that calls the global pointers reaches the fake
// without going through vkGetDeviceProcAddr.
vk_fake::vk_fake()
{
#define VK_FAKE_INSTALL(name, fake)                                                                                  \
    g_saved.name = name;                                                                                             \
    name = fake;
    VK_FAKE_ENTRY_POINTS(VK_FAKE_INSTALL)
#undef VK_FAKE_INSTALL
    g_fake = this;
}

// Puts back every pointer saved at construction and clears g_fake, after which the entry points
// must not be called.
vk_fake::~vk_fake()
{
#define VK_FAKE_RESTORE(name, fake) name = g_saved.name;
    VK_FAKE_ENTRY_POINTS(VK_FAKE_RESTORE)
#undef VK_FAKE_RESTORE
    g_fake = nullptr;
}

// The handle is the address of the adapter in adapters, so adapters must not grow or shrink while
// handles are in use. at() throws std::out_of_range for an index past the end.
VkPhysicalDevice vk_fake::handle(std::size_t index) { return reinterpret_cast<VkPhysicalDevice>(&adapters.at(index)); }

// The probe answers presentation support from the adapter that the handle points at.
std::unique_ptr<gfx_vk_physical_device> vk_fake::make_device(std::size_t index)
{
    vk_fake_probe probe;
    return std::make_unique<gfx_vk_physical_device>(handle(index), probe);
}

// Builds the device under a temporary fake that holds only this adapter, at index 0. The fake puts
// the pointers back when it goes at the end of the call.
std::unique_ptr<gfx_vk_physical_device> vk_fake::device_for(const vk_fake_adapter& adapter)
{
    vk_fake fake;
    fake.adapters = {adapter};
    return fake.make_device(0);
}

bool vk_fake_probe::supports_presentation(VkPhysicalDevice device, std::uint32_t family) const
{
    const vk_fake_adapter& adapter = adapter_of(device);
    // A family past the end of the adapter's presents list cannot present.
    return family < adapter.presents.size() && adapter.presents[family];
}
