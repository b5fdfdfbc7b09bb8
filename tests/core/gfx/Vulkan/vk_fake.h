#pragma once
// A recording fake of the Vulkan calls that instance and adapter set-up make,
// and of the device-level calls of a logical device made on a fake adapter
// (queues, fences, semaphores, events, command and query pools, submissions,
// sparse binds; vk_fake_commands records what goes into command buffers), installed
// through volk's function pointers for the life of a vk_fake scope. The
// device-level entry points reach volk through the fake vkGetDeviceProcAddr,
// so a device made on a fake adapter loads them itself; a real device used
// after the scope must be loaded again (volkLoadDevice).
// It stands in for adapters and loaders that the test machine does not have
// (other vendors, old drivers, missing features, odd queue families, layers of
// other programs). Test thread only, while no other thread calls Vulkan;
// the one exception is vkDestroyImageView, which a texture's deferred release
// calls on a worker.
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_surface_probe_win32.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One adapter. The defaults describe a discrete NVIDIA card with a recent
// driver that meets every requirement and has one generic family that presents.
struct vk_fake_adapter {
    std::string name = "Fake GPU";
    std::uint32_t vendor_id = 0x10DE;
    std::uint32_t driver_version = (530u << 22) | (41u << 14) | (3u << 6);
    std::uint32_t api_version = VK_API_VERSION_1_3;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    bool luid_valid = false;
    std::uint8_t luid[8] = {};
    VkSubgroupFeatureFlags subgroup_operations = 0xFF;
    gfx_vk_feature_set features = all_features();
    std::vector<std::string> extensions = {"VK_KHR_swapchain", "VK_KHR_external_semaphore", "VK_KHR_external_memory"};
    std::vector<VkQueueFamilyProperties> families = {{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1}};
    std::vector<bool> presents = {true}; // per family
    std::vector<VkMemoryHeap> heaps = {{8ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {16ull << 30, 0}};
    // Memory types {propertyFlags, heapIndex}; none by default (nothing can
    // be allocated). Memory the fake device allocates is host memory the
    // test can read and write through its mapping.
    std::vector<VkMemoryType> memory_types;
    std::uint32_t device_id = 0x2684;
    std::uint8_t pipeline_cache_uuid[VK_UUID_SIZE] = {};
    VkPhysicalDeviceLimits limits = default_limits();
    VkDeviceSize descriptor_buffer_offset_alignment = 64;
    // Optimal-tiling features of the formats listed; every other format can do everything.
    std::map<VkFormat, VkFormatFeatureFlags> format_features;

    static gfx_vk_feature_set all_features();
    static VkPhysicalDeviceLimits default_limits();
    // Clears one required feature by its name ("depthClamp").
    vk_fake_adapter& without_feature(const std::string& name);
};

struct vk_fake_layer {
    std::string name;
    std::uint32_t implementation_version = 1;
    std::vector<std::string> extensions;
};

// What the fake loader offers and what it was asked.
struct vk_fake_loader {
    std::uint32_t instance_version = VK_API_VERSION_1_3;
    VkResult extension_enumeration = VK_SUCCESS;
    VkResult layer_enumeration = VK_SUCCESS;
    std::vector<std::string> instance_extensions = {"VK_KHR_surface", "VK_KHR_xcb_surface",
                                                    "VK_KHR_get_physical_device_properties2",
                                                    "VK_KHR_external_memory_capabilities",
                                                    "VK_KHR_external_semaphore_capabilities"};
    std::vector<vk_fake_layer> layers;
    // Instance creation always fails with this result (the fake makes no instance).
    VkResult create_instance = VK_ERROR_INCOMPATIBLE_DRIVER;

    // Recorded by vkCreateInstance.
    bool create_called = false;
    std::vector<std::string> requested_layers;
    std::vector<std::string> requested_extensions;
    std::string application_name;
    std::uint32_t application_version = 0;
    std::string engine_name;
    std::uint32_t engine_version = 0;
    std::uint32_t requested_api_version = 0;
    // The value of VK_LOADER_LAYERS_DISABLE when the instance was created (none: unset).
    std::optional<std::string> layers_disable_at_create;
};

// What the fake device was asked, and the state the tests steer.
// The semaphores and fence of one queue submission or sparse bind.
struct vk_fake_queue_work {
    VkQueue queue = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    std::vector<VkSemaphore> waits;
    std::vector<std::uint64_t> wait_values; // empty without a timeline record
    std::vector<VkSemaphore> signals;
    std::vector<std::uint64_t> signal_values;
    bool timeline = false; // a VkTimelineSemaphoreSubmitInfo was chained
};
struct vk_fake_submit : vk_fake_queue_work {
    std::vector<VkPipelineStageFlags> wait_stages;
};
struct vk_fake_sparse_bind : vk_fake_queue_work {
    std::vector<VkBuffer> buffers;     // one per buffer bind info
    std::vector<VkImage> images;       // one per image opaque bind info
    std::vector<VkDeviceSize> offsets; // resourceOffset of every memory bind, in order
};
// A present: the queue, the semaphores waited on and the image of each swapchain.
struct vk_fake_present {
    VkQueue queue = VK_NULL_HANDLE;
    std::vector<VkSemaphore> waits;
    std::vector<std::uint32_t> image_indices;
};
struct vk_fake_device {
    bool created = false;
    std::vector<std::string> enabled_extensions;
    // Fences are unsignalled until a test signals them; a reset unsignals.
    std::map<VkFence, VkResult> fence_status;
    std::vector<std::vector<VkFence>> fence_resets; // one entry per vkResetFences call
    std::vector<vk_fake_submit> submits;
    std::vector<vk_fake_sparse_bind> sparse_binds;
    std::map<VkSemaphore, std::uint64_t> semaphore_values;
    std::map<VkEvent, bool> events;
    std::map<std::uint64_t, std::string> names; // debug names by handle
    int queue_wait_idles = 0;
    int device_wait_idles = 0;
    std::int64_t live_fences = 0;
    std::int64_t live_semaphores = 0;
    // Views made and not destroyed yet: counted on both threads, see above.
    std::atomic<std::int64_t> live_image_views = 0;
    // Device memory: host bytes per memory object.
    std::map<VkDeviceMemory, std::vector<std::uint8_t>> memory;
    // Command pools and query pools; the pools reset, one entry per reset.
    std::int64_t live_command_pools = 0;
    std::int64_t live_query_pools = 0;
    std::vector<VkCommandPool> command_pool_resets;
    // What vkGetValidationCacheDataEXT hands out.
    std::vector<std::uint8_t> validation_cache_data;
    bool validation_cache_created = false;
    // Swapchains on any surface: as many made-up images as asked for, handed
    // out in turn by the acquires, each available at once (the acquire's
    // fence is signalled); the presents are listed.
    std::map<VkSwapchainKHR, std::vector<VkImage>> swapchains;
    std::map<VkSwapchainKHR, std::uint32_t> next_image;
    std::vector<vk_fake_present> presents;

    void signal(VkFence fence) { fence_status[fence] = VK_SUCCESS; }
};

// Installs the fake for its lifetime and puts volk's pointers back afterwards.
class vk_fake {
public:
    vk_fake();
    ~vk_fake();
    vk_fake(const vk_fake&) = delete;
    vk_fake& operator=(const vk_fake&) = delete;

    vk_fake_loader loader;
    std::vector<vk_fake_adapter> adapters;
    vk_fake_device device;

    // The handle of an adapter (valid while the list is not resized).
    VkPhysicalDevice handle(std::size_t index);
    // Builds the backend's physical device for an adapter, tested against the fake probe.
    std::unique_ptr<gfx_vk_physical_device> make_device(std::size_t index);

    // The physical device of one adapter, built under a fake of its own (the
    // device calls Vulkan only while it is built).
    static std::unique_ptr<gfx_vk_physical_device> device_for(const vk_fake_adapter& adapter);

    // A logical device of `Device` on `adapter`, which becomes the fake's only
    // one; its physical device goes to `physical`, which must outlive the
    // logical one. What the device prints while it is made is dropped.
    template <class Device>
    std::unique_ptr<Device> make_logical_device(const vk_fake_adapter& adapter,
                                                std::unique_ptr<gfx_vk_physical_device>& physical)
    {
        adapters = {adapter};
        physical = make_device(0);
        testing::internal::CaptureStdout();
        auto made = std::make_unique<Device>(*physical);
        testing::internal::GetCapturedStdout();
        return made;
    }

    // The GPU done with everything submitted to `logical`: every fence
    // signalled, then the device idle and polled twice.
    template <class Device>
    void finish_everything(Device& logical)
    {
        for (auto& [fence, status] : device.fence_status)
            status = VK_SUCCESS;
        logical.wait_idle();
        logical.poll();
        logical.poll();
    }
};

// Presentation support as the fake adapters declare it; no surface.
class vk_fake_probe : public gfx_vk_surface_probe {
public:
    vk_fake_probe() : gfx_vk_surface_probe(VK_NULL_HANDLE) {}
    bool supports_presentation(VkPhysicalDevice device, std::uint32_t family) const override;
};
