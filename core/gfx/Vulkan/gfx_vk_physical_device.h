#pragma once
// One Vulkan adapter as the instance found it. The constructor reads everything
// the backend needs later (properties, identifiers, memory heaps, extensions,
// features, queue families) and judges whether the adapter can run the
// program: every problem raises the adapter's own status level and adds a
// user-facing line.
//
// Software devices (deviceType CPU, such as Mesa's lavapipe) lack the dynamic
// indexing of sampled-image and uniform-buffer arrays and the CLUSTERED
// subgroup operations. Our shaders use neither, so on such a device these gaps
// are level-1 warning lines and the checks go on; every other device type
// keeps the full requirements.
//
// Built on the main thread during start-up; read-only afterwards, from any
// thread.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_device_check_result.h"
#include "core/gfx/gfx_physical_device.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class gfx_vk_surface_probe;

// A driver version as the vendor counts it, compared as a triple.
struct gfx_vk_driver_version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t third = 0;
    auto operator<=>(const gfx_vk_driver_version&) const = default;
};
// Vendors count their driver versions in their own bit fields.
gfx_vk_driver_version gfx_vk_decode_driver_version(gfx_gpu_vendor vendor, std::uint32_t driver_version);

// Optional mechanisms that depend on extensions (or on the core version that
// absorbed them); copied into the logical device.
enum gfx_vk_optional_extension_bits : std::uint32_t {
    gfx_vk_ext_timeline_semaphores = 2,
    gfx_vk_ext_buffer_device_address = 4,
    gfx_vk_ext_maintenance4 = 8,
};
using gfx_vk_optional_extensions = std::uint32_t;

// Queue kinds of the graphics layer.
enum gfx_vk_queue_kind : std::int32_t {
    gfx_vk_queue_generic = 0,
    gfx_vk_queue_compute = 1,
    gfx_vk_queue_transfer = 2,
};

// One usable queue family, in family order.
struct gfx_vk_queue_family {
    gfx_vk_queue_kind kind = gfx_vk_queue_generic;
    std::uint32_t family_index = 0;
    VkQueueFamilyProperties properties{};
    bool can_present = false;
};

// The core and Vulkan 1.1 to 1.3 feature blocks, chained for one query.
struct gfx_vk_feature_set {
    VkPhysicalDeviceFeatures core{};
    VkPhysicalDeviceVulkan11Features v11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
};

// The subgroup operations the shaders need: all but ARITHMETIC.
inline constexpr VkSubgroupFeatureFlags gfx_vk_required_subgroup_operations = 0xFB;

class gfx_vk_physical_device : public gfx_physical_device {
public:
    // `probe` tests presentation support; it is used only during construction.
    gfx_vk_physical_device(VkPhysicalDevice device, const gfx_vk_surface_probe& probe);

    std::string get_name() const override { return m_name; }
    std::string get_identifier() const override { return m_identifier; }

    VkPhysicalDevice get_device() const { return m_device; }
    const gfx_device_check_result& status() const { return m_status; }
    bool is_software_device() const { return m_properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU; }

    bool has_extension(const std::string& name) const { return m_extension_names.count(name) != 0; }
    gfx_vk_driver_version decode_driver_version() const;
    bool is_driver_at_least(std::uint32_t major, std::uint32_t minor, std::uint32_t third) const;

    // Reports every required feature the set lacks into `status` (level 2, a
    // heading, then the names). On a software device the dynamic-indexing
    // features the shaders do not use are warnings (level 1) instead, as long
    // as nothing else is missing. True when the device may go on to its next
    // checks.
    // `device_name` names the device in the warning lines of the log.
    static bool check_required_features(std::uint32_t api_version, const gfx_vk_feature_set& supported,
                                        bool software_device, gfx_device_check_result& status,
                                        const std::string& device_name);
    // Turns on every required feature that this device can enable (a
    // software device leaves out the dynamic-indexing features it lacks).
    void enable_required_features(gfx_vk_feature_set& features) const;

    // The usable queue families and their presentation support; the verdict
    // on them goes into the status.
    void scan_queue_families(const gfx_vk_surface_probe& probe);

    // What the constructor read.
    const VkPhysicalDeviceProperties& properties() const { return m_properties; }
    const VkPhysicalDeviceVulkan11Properties& properties11() const { return m_properties11; }
    const VkPhysicalDeviceVulkan12Properties& properties12() const { return m_properties12; }
    const VkPhysicalDeviceDescriptorBufferPropertiesEXT& descriptor_buffer_properties() const
    {
        return m_descriptor_buffer_properties;
    }
    const gfx_vk_feature_set& features() const { return m_features; }
    bool has_extended_dynamic_state() const { return m_extended_dynamic_state; }
    const VkPhysicalDeviceDescriptorBufferFeaturesEXT& descriptor_buffer_features() const
    {
        return m_descriptor_buffer_features;
    }
    bool has_pageable_memory() const { return m_pageable_memory; }
    const std::vector<VkExtensionProperties>& raw_extensions() const { return m_raw_extensions; }
    const std::vector<std::string>& extensions_to_enable() const { return m_extensions_to_enable; }
    gfx_vk_optional_extensions optional_extensions() const { return m_optional_extensions; }
    const std::vector<gfx_vk_queue_family>& queue_families() const { return m_queue_families; }
    std::uint32_t queue_family_count() const { return m_queue_family_count; }
    std::uint64_t vram_size() const { return m_vram_size; }
    const std::string& luid_text() const { return m_luid_text; }
    bool has_luid_text() const { return m_has_luid_text; }
    std::uint32_t bridge_distance() const { return m_bridge_distance; }

private:
    void read_identity();
    void check_driver();
    void read_memory();
    void read_extensions();
    void read_features();
    void choose_extensions();
    bool check_subgroup_operations();

    VkPhysicalDevice m_device;
    VkPhysicalDeviceProperties m_properties{};
    VkPhysicalDeviceVulkan11Properties m_properties11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES};
    VkPhysicalDeviceVulkan12Properties m_properties12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES};
    VkPhysicalDeviceDescriptorBufferPropertiesEXT m_descriptor_buffer_properties{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_PROPERTIES_EXT};
    gfx_vk_feature_set m_features;
    bool m_extended_dynamic_state = false;
    VkPhysicalDeviceDescriptorBufferFeaturesEXT m_descriptor_buffer_features{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_FEATURES_EXT};
    bool m_pageable_memory = false;
    std::vector<VkExtensionProperties> m_raw_extensions;
    std::unordered_set<std::string> m_extension_names;
    std::vector<std::string> m_extensions_to_enable;
    gfx_vk_optional_extensions m_optional_extensions = 0;
    std::vector<gfx_vk_queue_family> m_queue_families;
    std::uint32_t m_queue_family_count = 0;
    std::uint64_t m_vram_size = 0;
    std::string m_name;
    std::string m_identifier;
    std::string m_luid_text;
    bool m_has_luid_text = false;
    std::uint32_t m_bridge_distance = 0xFFFFFFFFu;
    gfx_device_check_result m_status;
};
