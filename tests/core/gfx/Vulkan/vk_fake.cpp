#include "core/gfx/Vulkan/vk_fake.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

vk_fake* g_fake = nullptr;

vk_fake_adapter& adapter_of(VkPhysicalDevice handle) { return *reinterpret_cast<vk_fake_adapter*>(handle); }

// The count-then-list protocol of the enumeration calls.
template <typename T, typename Fill>
VkResult enumerate(std::uint32_t* count, T* out, std::size_t available, Fill fill)
{
    if (!out) {
        *count = static_cast<std::uint32_t>(available);
        return VK_SUCCESS;
    }
    std::uint32_t written = std::min<std::uint32_t>(*count, static_cast<std::uint32_t>(available));
    for (std::uint32_t i = 0; i < written; ++i)
        fill(out[i], i);
    *count = written;
    return written < available ? VK_INCOMPLETE : VK_SUCCESS;
}

void copy_name(char* target, const std::string& name, std::size_t size)
{
    std::memset(target, 0, size);
    std::memcpy(target, name.data(), std::min(name.size(), size - 1));
}

VkResult extension_list(std::uint32_t* count, VkExtensionProperties* out, const std::vector<std::string>& names)
{
    return enumerate(count, out, names.size(), [&](VkExtensionProperties& e, std::uint32_t i) {
        copy_name(e.extensionName, names[i], sizeof e.extensionName);
        e.specVersion = 1;
    });
}

// Every VkBool32 of a feature block after its sType and pNext.
template <typename Block>
void set_all(Block& block)
{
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
    if (loader.layer_enumeration < 0)
        return loader.layer_enumeration;
    return enumerate(count, out, loader.layers.size(), [&](VkLayerProperties& p, std::uint32_t i) {
        std::memset(&p, 0, sizeof p);
        copy_name(p.layerName, loader.layers[i].name, sizeof p.layerName);
        p.implementationVersion = loader.layers[i].implementation_version;
        p.specVersion = VK_API_VERSION_1_3;
    });
}

VKAPI_ATTR VkResult VKAPI_CALL fake_create_instance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks*,
                                                    VkInstance* instance)
{
    vk_fake_loader& loader = g_fake->loader;
    loader.create_called = true;
    loader.requested_layers.assign(info->ppEnabledLayerNames, info->ppEnabledLayerNames + info->enabledLayerCount);
    loader.requested_extensions.assign(info->ppEnabledExtensionNames,
                                       info->ppEnabledExtensionNames + info->enabledExtensionCount);
    if (const VkApplicationInfo* app = info->pApplicationInfo) {
        loader.application_name = app->pApplicationName ? app->pApplicationName : "";
        loader.application_version = app->applicationVersion;
        loader.engine_name = app->pEngineName ? app->pEngineName : "";
        loader.engine_version = app->engineVersion;
        loader.requested_api_version = app->apiVersion;
    }
    const char* disabled = std::getenv("VK_LOADER_LAYERS_DISABLE");
    loader.layers_disable_at_create = disabled ? std::optional<std::string>(disabled) : std::nullopt;
    *instance = VK_NULL_HANDLE;
    return loader.create_instance;
}

VKAPI_ATTR void VKAPI_CALL fake_get_properties(VkPhysicalDevice handle, VkPhysicalDeviceProperties* properties)
{
    const vk_fake_adapter& adapter = adapter_of(handle);
    *properties = VkPhysicalDeviceProperties{};
    properties->apiVersion = adapter.api_version;
    properties->driverVersion = adapter.driver_version;
    properties->vendorID = adapter.vendor_id;
    properties->deviceType = adapter.type;
    copy_name(properties->deviceName, adapter.name, sizeof properties->deviceName);
}

VKAPI_ATTR void VKAPI_CALL fake_get_properties2(VkPhysicalDevice handle, VkPhysicalDeviceProperties2* properties)
{
    const vk_fake_adapter& adapter = adapter_of(handle);
    fake_get_properties(handle, &properties->properties);
    for (auto* next = static_cast<VkBaseOutStructure*>(properties->pNext); next; next = next->pNext) {
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES) {
            auto* id = reinterpret_cast<VkPhysicalDeviceIDProperties*>(next);
            std::memcpy(id->deviceLUID, adapter.luid, sizeof adapter.luid);
            id->deviceLUIDValid = adapter.luid_valid ? VK_TRUE : VK_FALSE;
        } else if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES) {
            reinterpret_cast<VkPhysicalDeviceVulkan11Properties*>(next)->subgroupSupportedOperations =
                adapter.subgroup_operations;
        }
    }
}

VKAPI_ATTR void VKAPI_CALL fake_get_memory_properties(VkPhysicalDevice handle, VkPhysicalDeviceMemoryProperties* memory)
{
    const vk_fake_adapter& adapter = adapter_of(handle);
    *memory = VkPhysicalDeviceMemoryProperties{};
    memory->memoryHeapCount = static_cast<std::uint32_t>(adapter.heaps.size());
    std::copy(adapter.heaps.begin(), adapter.heaps.end(), memory->memoryHeaps);
}

VKAPI_ATTR VkResult VKAPI_CALL fake_enumerate_device_extensions(VkPhysicalDevice handle, const char*,
                                                                 std::uint32_t* count, VkExtensionProperties* out)
{
    return extension_list(count, out, adapter_of(handle).extensions);
}

template <typename Block>
void copy_block(VkBaseOutStructure* target, const Block& source)
{
    void* next = target->pNext;
    *reinterpret_cast<Block*>(target) = source;
    target->pNext = static_cast<VkBaseOutStructure*>(next);
}

VKAPI_ATTR void VKAPI_CALL fake_get_features2(VkPhysicalDevice handle, VkPhysicalDeviceFeatures2* features)
{
    const vk_fake_adapter& adapter = adapter_of(handle);
    features->features = adapter.features.core;
    for (auto* next = static_cast<VkBaseOutStructure*>(features->pNext); next; next = next->pNext) {
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES)
            copy_block(next, adapter.features.v11);
        else if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES)
            copy_block(next, adapter.features.v12);
        else if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES)
            copy_block(next, adapter.features.v13);
    }
}

VKAPI_ATTR void VKAPI_CALL fake_get_queue_families(VkPhysicalDevice handle, std::uint32_t* count,
                                                   VkQueueFamilyProperties* out)
{
    const vk_fake_adapter& adapter = adapter_of(handle);
    enumerate(count, out, adapter.families.size(),
              [&](VkQueueFamilyProperties& family, std::uint32_t i) { family = adapter.families[i]; });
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
    X(vkGetPhysicalDeviceQueueFamilyProperties, fake_get_queue_families)

struct saved_entry_points {
#define VK_FAKE_SAVED(name, fake) PFN_##name name = nullptr;
    VK_FAKE_ENTRY_POINTS(VK_FAKE_SAVED)
#undef VK_FAKE_SAVED
};
saved_entry_points g_saved;

} // namespace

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

vk_fake_adapter& vk_fake_adapter::without_feature(const std::string& name)
{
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

vk_fake::vk_fake()
{
#define VK_FAKE_INSTALL(name, fake)                                                                                  \
    g_saved.name = name;                                                                                             \
    name = fake;
    VK_FAKE_ENTRY_POINTS(VK_FAKE_INSTALL)
#undef VK_FAKE_INSTALL
    g_fake = this;
}

vk_fake::~vk_fake()
{
#define VK_FAKE_RESTORE(name, fake) name = g_saved.name;
    VK_FAKE_ENTRY_POINTS(VK_FAKE_RESTORE)
#undef VK_FAKE_RESTORE
    g_fake = nullptr;
}

VkPhysicalDevice vk_fake::handle(std::size_t index) { return reinterpret_cast<VkPhysicalDevice>(&adapters.at(index)); }

std::unique_ptr<gfx_vk_physical_device> vk_fake::make_device(std::size_t index)
{
    vk_fake_probe probe;
    return std::make_unique<gfx_vk_physical_device>(handle(index), probe);
}

std::unique_ptr<gfx_vk_physical_device> vk_fake::device_for(const vk_fake_adapter& adapter)
{
    vk_fake fake;
    fake.adapters = {adapter};
    return fake.make_device(0);
}

bool vk_fake_probe::supports_presentation(VkPhysicalDevice device, std::uint32_t family) const
{
    const vk_fake_adapter& adapter = adapter_of(device);
    return family < adapter.presents.size() && adapter.presents[family];
}
