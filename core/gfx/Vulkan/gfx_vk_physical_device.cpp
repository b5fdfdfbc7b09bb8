/*
 * Reads one adapter's properties, identifiers, memory heaps, extensions, features and queue
 * families in the constructor, and rates the adapter as it goes: each check raises the shared
 * status level and appends a translated line. The steps run in a fixed order because later ones
 * use what earlier ones stored, such as the vendor and name before the driver check and the
 * extension names before the feature chain and the extension choice. An API version below 1.3, a
 * hard feature gap or missing subgroup operations return early, and the queue families are then
 * never scanned. Static tables drive the driver minimums, the extensions and the required
 * features.
 */
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"

#include "core/debug/UTL_log.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_names.h"
#include "core/gfx/Vulkan/gfx_vk_surface_probe_win32.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_string.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

bool has_option(const std::string& name) { return UTL_cmdline_has_option(UTL_cmdline, name.c_str()); }

// --- Driver minimums ------------------------------------------------------------

struct driver_minimum {
    gfx_gpu_vendor vendor;
    gfx_vk_driver_version minimum;
    const char* shown_as;
};

// check_driver looks up the first row for the vendor and compares it as a (major, minor, third)
// triple after decoding. So {526, 98, 0} rejects an installed 526.97.x but accepts 527.0.0.
constexpr driver_minimum driver_minimums[] = {
    {gfx_vendor_amd, {2, 0, 213}, "AMD Adrenalin 22.2.1"},
    {gfx_vendor_nvidia, {526, 98, 0}, "Nvidia GeForce 526.98"},
    {gfx_vendor_intel, {101, 5186, 0}, "Intel 101.5186"},
};

// --- Device extensions ----------------------------------------------------------

constexpr std::uint32_t never_core = 0xFFFFFFFFu;

// core_since holds never_core for an extension that no API version absorbs. The sets bits are ORed
// into m_optional_extensions when the entry is core or enabled; entries with 0 only add their
// name.
struct extension_entry {
    const char* name;
    std::uint32_t core_since; // API version, or never_core
    gfx_vk_optional_extensions sets;
};

constexpr extension_entry required_extensions[] = {
    {"VK_KHR_swapchain", never_core, 0},
    {"VK_KHR_external_semaphore", never_core, 0},
    {"VK_KHR_external_memory", never_core, 0},
    {"VK_KHR_buffer_device_address", VK_API_VERSION_1_2, gfx_vk_ext_buffer_device_address},
    {"VK_KHR_spirv_1_4", VK_API_VERSION_1_2, 0},
    {"VK_KHR_shader_float_controls", VK_API_VERSION_1_2, 0},
};

constexpr extension_entry optional_extensions_table[] = {
    {"VK_EXT_memory_budget", never_core, 0},
    {"VK_KHR_get_memory_requirements2", VK_API_VERSION_1_1, 0},
    {"VK_KHR_dedicated_allocation", VK_API_VERSION_1_1, 0},
    {"VK_KHR_timeline_semaphore", VK_API_VERSION_1_2, gfx_vk_ext_timeline_semaphores},
    {"VK_KHR_maintenance4", VK_API_VERSION_1_3, gfx_vk_ext_maintenance4},
};

// --- Required features ----------------------------------------------------------

struct required_feature {
    std::uint32_t since; // checked only when the API version reaches it
    const char* name;
    // Returns a reference into a feature set, so the same row both reads support and writes the
    // enable request.
    VkBool32& (*field)(gfx_vk_feature_set&);
    bool software_may_lack; // a software device may lack it: our shaders do not use it
};

// Builds one table row from a feature block member. #feature also gives the name printed in status
// lines.
#define GFX_VK_FEATURE(since, block, feature, soft)                                                                 \
    required_feature                                                                                                 \
    {                                                                                                                \
        since, #feature, [](gfx_vk_feature_set& set) -> VkBool32& { return set.block.feature; }, soft                \
    }

// Rows are checked in table order, and the first missing row picks the status heading. Only the
// two dynamic-indexing rows carry true, so only they can turn into warnings on a software device.
const required_feature required_features[] = {
    GFX_VK_FEATURE(0, core, imageCubeArray, false),
    GFX_VK_FEATURE(0, core, independentBlend, false),
    GFX_VK_FEATURE(0, core, sampleRateShading, false),
    GFX_VK_FEATURE(0, core, multiDrawIndirect, false),
    GFX_VK_FEATURE(0, core, drawIndirectFirstInstance, false),
    GFX_VK_FEATURE(0, core, depthClamp, false),
    GFX_VK_FEATURE(0, core, depthBiasClamp, false),
    GFX_VK_FEATURE(0, core, fillModeNonSolid, false),
    GFX_VK_FEATURE(0, core, largePoints, false),
    GFX_VK_FEATURE(0, core, multiViewport, false),
    GFX_VK_FEATURE(0, core, shaderImageGatherExtended, false),
    GFX_VK_FEATURE(0, core, samplerAnisotropy, false),
    GFX_VK_FEATURE(0, core, textureCompressionBC, false),
    GFX_VK_FEATURE(0, core, occlusionQueryPrecise, false),
    GFX_VK_FEATURE(0, core, vertexPipelineStoresAndAtomics, false),
    GFX_VK_FEATURE(0, core, fragmentStoresAndAtomics, false),
    GFX_VK_FEATURE(0, core, shaderUniformBufferArrayDynamicIndexing, true),
    GFX_VK_FEATURE(0, core, shaderSampledImageArrayDynamicIndexing, true),
    GFX_VK_FEATURE(0, v11, shaderDrawParameters, false),
    GFX_VK_FEATURE(0, v11, storageBuffer16BitAccess, false),
    GFX_VK_FEATURE(VK_API_VERSION_1_2, v12, timelineSemaphore, false),
    GFX_VK_FEATURE(VK_API_VERSION_1_2, v12, shaderOutputLayer, false),
    GFX_VK_FEATURE(VK_API_VERSION_1_2, v12, shaderOutputViewportIndex, false),
    GFX_VK_FEATURE(VK_API_VERSION_1_3, v13, dynamicRendering, false),
    GFX_VK_FEATURE(VK_API_VERSION_1_3, v13, synchronization2, false),
};

#undef GFX_VK_FEATURE

void warn_software_gap(const std::string& device_name, const char* what)
{
    UTL_log_printf(UTL_log_warning, "GFX/VK", "Software device %s lacks %s, which our shaders do not use",
                   device_name.c_str(), what);
}

} // namespace

// --- Free helpers -------------------------------------------------------------------

gfx_vk_driver_version gfx_vk_decode_driver_version(gfx_gpu_vendor vendor, std::uint32_t v)
{
    switch (vendor) {
    // This case packs 10 bits of major, 8 of minor and 8 of third, starting at bit 6. For example,
    // (526 << 22) | (98 << 14) decodes to {526, 98, 0}.
    case gfx_vendor_nvidia: return {v >> 22, (v >> 14) & 0xFF, (v >> 6) & 0xFF};
    // Major sits above bit 14 and minor in the low 14 bits, so (101 << 14) | 5186 decodes to {101,
    // 5186, 0}.
    case gfx_vendor_intel: return {v >> 14, v & 0x3FFF, 0};
    // Every other vendor uses the plain Vulkan version layout: 10 bits of major, 10 of minor and
    // 12 of patch.
    default: return {v >> 22, (v >> 12) & 0x3FF, v & 0xFFF};
    }
}

// --- Construction -------------------------------------------------------------------

gfx_vk_physical_device::gfx_vk_physical_device(VkPhysicalDevice device, const gfx_vk_surface_probe& probe)
    : m_device(device)
{
    vkGetPhysicalDeviceProperties(m_device, &m_properties);
    // Below 1.3 nothing else is read: the level-3 line is the only verdict, and every later member
    // keeps its default.
    if (m_properties.apiVersion < VK_API_VERSION_1_3) {
        m_status.raise_level(3);
        m_status.add_message(translate_text(
            "Your graphics drivers cannot support Vulkan Skyloom. Skyloom requires Vulkan 1.3 support or newer"));
        return;
    }
    // read_identity sets vendor, name and the full properties that check_driver needs.
    // --gfx_bypass_driver skips only the driver check.
    read_identity();
    if (!has_option("--gfx_bypass_driver"))
        check_driver();
    read_memory();
    // Virtual GPUs count as discrete. --gfx_external_gpu overrides whatever the device type gave.
    switch (m_properties.deviceType) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: gpu_kind = gfx_gpu_integrated; break;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: gpu_kind = gfx_gpu_discrete; break;
    default: gpu_kind = gfx_gpu_other; break;
    }
    if (has_option("--gfx_external_gpu"))
        gpu_kind = gfx_gpu_external;
    read_extensions();
    read_features();
    choose_extensions();
    // A false result from either check returns before the queue scan, so queue_families() stays
    // empty for a rejected adapter.
    if (!check_required_features(m_properties.apiVersion, m_features, is_software_device(), m_status, m_name))
        return;
    if (!check_subgroup_operations())
        return;
    scan_queue_families(probe);
}

void gfx_vk_physical_device::read_identity()
{
    // One call fills the chain properties2 → ID → 1.1 → 1.2 → 1.3. properties13 lives only in this
    // frame, which is why the chain is cut again after the query.
    VkPhysicalDeviceVulkan13Properties properties13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES};
    m_properties12.pNext = &properties13;
    m_properties11.pNext = &m_properties12;
    VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES, &m_properties11};
    VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &id};
    vkGetPhysicalDeviceProperties2(m_device, &properties2);
    // Clearing pNext keeps the stored 1.1 and 1.2 structs from pointing at the local 1.3 struct
    // after return.
    m_properties11.pNext = nullptr;
    m_properties12.pNext = nullptr;
    m_properties = properties2.properties;

    std::copy(std::begin(id.deviceUUID), std::end(id.deviceUUID), device_uuid.begin());
    std::copy(std::begin(id.driverUUID), std::end(id.driverUUID), driver_uuid.begin());
    std::copy(std::begin(id.deviceLUID), std::end(id.deviceLUID), device_luid.begin());
    luid_valid = id.deviceLUIDValid == VK_TRUE;
    // Each LUID byte is appended in hex with no separator, and the text exists only when the
    // driver marks the LUID valid.
    if (luid_valid) {
        for (std::uint8_t byte : id.deviceLUID)
            m_luid_text += string_printf("%x", unsigned(byte));
        m_has_luid_text = true;
    }

    vendor = gfx_gpu_vendor_from_id(m_properties.vendorID);
    gfx_vk_driver_version driver = decode_driver_version();
    std::uint32_t api = m_properties.apiVersion;
    // For example, API 1.3.250 with driver {526, 98, 0} reads "Vulkan: 1.3.250, driver: 526.98.0".
    m_identifier = string_printf("Vulkan: %u.%u.%u, driver: %u.%u.%u", VK_API_VERSION_MAJOR(api),
                                 VK_API_VERSION_MINOR(api), VK_API_VERSION_PATCH(api), driver.major, driver.minor,
                                 driver.third);
    m_name = m_properties.deviceName;
}

void gfx_vk_physical_device::check_driver()
{
    // This vendor has no minimum: its id and name are logged and no status is raised.
    if (vendor == gfx_vendor_qualcomm) {
        UTL_log_printf(UTL_log_info, "GFX/VK", "0x%x (Qualcomm) %s", m_properties.vendorID, m_name.c_str());
        return;
    }
    auto it = std::find_if(std::begin(driver_minimums), std::end(driver_minimums),
                           [&](const driver_minimum& entry) { return entry.vendor == vendor; });
    // A vendor without a row in the table gets only a level-1 warning.
    if (it == std::end(driver_minimums)) {
        m_status.raise_level(1);
        m_status.add_message(
            translate_text("Your graphics card is not known to Skyloom and might not be properly supported."));
        return;
    }
    gfx_vk_driver_version installed = decode_driver_version();
    if (installed >= it->minimum)
        return;
    // An old driver raises level 2 and names the row's shown_as text. The installed version is
    // added for one vendor only.
    m_status.raise_level(2);
    m_status.add_message(
        translate_text("Your graphics drivers cannot support Vulkan Skyloom. Skyloom requires at least ") +
        it->shown_as);
    if (vendor == gfx_vendor_nvidia)
        m_status.add_message(translate_text("Installed driver version: ") +
                             string_printf("%u.%u.%u", installed.major, installed.minor, installed.third));
}

void gfx_vk_physical_device::read_memory()
{
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(m_device, &memory);
    // Takes the largest device-local heap, not the sum: device-local heaps of 8 GiB and 256 MiB
    // give 8 GiB.
    for (std::uint32_t i = 0; i < memory.memoryHeapCount; ++i)
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            m_vram_size = std::max<std::uint64_t>(m_vram_size, memory.memoryHeaps[i].size);
    gfx_device_check_result vram = check_minimum_vram(m_vram_size);
    if (!vram.is_acceptable()) {
        m_status.raise_level(vram.level);
        m_status.add_message(vram.message);
    }
}

void gfx_vk_physical_device::read_extensions()
{
    std::uint32_t extension_count = 0;
    // Standard two-call enumeration. The resize after the second call keeps only the entries
    // actually written if the count dropped between the calls.
    gfx_vk_check_result(vkEnumerateDeviceExtensionProperties(m_device, nullptr, &extension_count, nullptr));
    m_raw_extensions.resize(extension_count);
    gfx_vk_check_result(
        vkEnumerateDeviceExtensionProperties(m_device, nullptr, &extension_count, m_raw_extensions.data()));
    m_raw_extensions.resize(extension_count);
    for (const VkExtensionProperties& extension : m_raw_extensions)
        m_extension_names.insert(extension.extensionName);
}

void gfx_vk_physical_device::read_features()
{
    VkPhysicalDeviceExtendedDynamicStateFeaturesEXT dynamic_state{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
    VkPhysicalDevicePageableDeviceLocalMemoryFeaturesEXT pageable{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PAGEABLE_DEVICE_LOCAL_MEMORY_FEATURES_EXT};
    // Descriptor-buffer features are queried only when the extension exists and
    // --gfx_descriptor_buffers is given.
    bool descriptor_buffers = has_extension("VK_EXT_descriptor_buffer") && has_option("--gfx_descriptor_buffers");

    VkPhysicalDeviceFeatures2 features2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &m_features.v11};
    m_features.v11.pNext = &m_features.v12;
    m_features.v12.pNext = &m_features.v13;
    // tail always points at the last pNext in the chain, so append links each optional block after
    // the 1.3 block, in call order.
    void** tail = &m_features.v13.pNext;
    auto append = [&](auto& block) {
        *tail = &block;
        tail = &block.pNext;
    };
    if (has_extension("VK_EXT_extended_dynamic_state"))
        append(dynamic_state);
    if (descriptor_buffers)
        append(m_descriptor_buffer_features);
    if (has_extension("VK_EXT_pageable_device_local_memory"))
        append(pageable);
    vkGetPhysicalDeviceFeatures2(m_device, &features2);
    m_features.core = features2.features;
    // dynamic_state and pageable die at return, so every stored pNext is cleared and copies of
    // m_features carry no stale chain.
    m_features.v11.pNext = m_features.v12.pNext = m_features.v13.pNext = nullptr;
    m_descriptor_buffer_features.pNext = nullptr;
    // A block that was never chained keeps its zero-initialized VK_FALSE, so a missing extension
    // reads as unsupported.
    m_extended_dynamic_state = dynamic_state.extendedDynamicState == VK_TRUE;
    m_pageable_memory = pageable.pageableDeviceLocalMemory == VK_TRUE;

    if (descriptor_buffers) {
        VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2,
                                                &m_descriptor_buffer_properties};
        vkGetPhysicalDeviceProperties2(m_device, &properties2);
        m_descriptor_buffer_properties.pNext = nullptr;
    }
}

void gfx_vk_physical_device::choose_extensions()
{
    std::uint32_t api = m_properties.apiVersion;
    // An entry with core_since 1.2 counts as core on a 1.3 device; never_core entries never do.
    auto is_core = [&](const extension_entry& entry) { return entry.core_since != never_core && api >= entry.core_since; };
    // A --gfx_no_<name> option turns off an extension the device has, for example
    // --gfx_no_VK_KHR_maintenance4.
    auto is_enabled = [&](const extension_entry& entry) {
        return has_extension(entry.name) && !has_option(std::string("--gfx_no_") + entry.name);
    };

    std::string missing;
    for (const extension_entry& entry : required_extensions) {
        bool core = is_core(entry);
        bool enabled = is_enabled(entry);
        // Core or enabled, the entry's bits are set either way. A core entry needs no name in the
        // enable list.
        if (core || enabled)
            m_optional_extensions |= entry.sets;
        if (core)
            continue;
        // A non-core required extension that is absent, or switched off by its --gfx_no_ option,
        // goes into the missing text as one indented name per line.
        if (enabled)
            m_extensions_to_enable.push_back(entry.name);
        else
            missing += std::string("  ") + entry.name + "\n";
    }
    if (!missing.empty()) {
        m_status.raise_level(2);
        m_status.add_message(translate_text("Your graphics drivers cannot support Vulkan Skyloom. The graphics card or "
                                            "driver lacks support for a required extension:\n") +
                             missing);
    }
    // Optional entries never raise the status. Unlike required ones, an enabled entry is added to
    // the enable list even when the API version already made it core.
    for (const extension_entry& entry : optional_extensions_table) {
        bool enabled = is_enabled(entry);
        if (is_core(entry) || enabled)
            m_optional_extensions |= entry.sets;
        if (enabled)
            m_extensions_to_enable.push_back(entry.name);
    }
}

bool gfx_vk_physical_device::check_subgroup_operations()
{
    // These are the bits the shaders need that the device lacks; zero means all are present.
    VkSubgroupFeatureFlags missing = gfx_vk_required_subgroup_operations & ~m_properties11.subgroupSupportedOperations;
    if (missing == 0)
        return true;
    // Only a software device missing exactly the CLUSTERED bit passes, as a level-1 warning. Any
    // other gap raises level 3 and returns false, which stops the constructor.
    bool warning_only = is_software_device() && missing == VK_SUBGROUP_FEATURE_CLUSTERED_BIT;
    m_status.raise_level(warning_only ? 1 : 3);
    m_status.add_message(translate_text("Your graphics card doesn't support required Vulkan features") +
                         " (subgroup operations)");
    if (warning_only)
        warn_software_gap(m_name, "the CLUSTERED subgroup operations");
    return warning_only;
}

// --- Requirements -----------------------------------------------------------------

bool gfx_vk_physical_device::check_required_features(std::uint32_t api_version, const gfx_vk_feature_set& supported,
                                                     bool software_device, gfx_device_check_result& status,
                                                     const std::string& device_name)
{
    // The copy is needed because field() takes a non-const set, which the const parameter cannot
    // give.
    gfx_vk_feature_set readable = supported; // the table's accessors give writable fields
    std::vector<const required_feature*> missing;
    bool all_soft = true;
    for (const required_feature& feature : required_features) {
        // Rows newer than the device's API version are skipped, for example dynamicRendering on a
        // 1.2 device.
        if (api_version < feature.since || feature.field(readable) == VK_TRUE)
            continue;
        missing.push_back(&feature);
        // all_soft stays true only while every missing feature is one a software device may lack.
        all_soft = all_soft && feature.software_may_lack;
    }
    if (missing.empty())
        return true;

    bool warning_only = software_device && all_soft;
    std::string first = missing.front()->name;
    // Only the first missing name picks the heading. Missing samplerAnisotropy and
    // shaderOutputLayer gives the driver-update heading, because samplerAnisotropy comes first in
    // the table.
    bool card_lacks = first == "shaderOutputLayer" || first == "shaderOutputViewportIndex";
    status.raise_level(warning_only ? 1 : 2);
    status.add_message(translate_text(
        card_lacks ? "Your graphics card cannot run Skyloom, because it doesn't support one or more required features."
                   : "Your graphics card or drivers cannot run Skyloom, because they don't support one or more "
                     "required features. Please try updating your graphics drivers."));
    // Each missing name becomes its own status line, and in the warning case also its own log
    // warning.
    for (const required_feature* feature : missing) {
        status.add_message(feature->name);
        if (warning_only)
            warn_software_gap(device_name, feature->name);
    }
    // Returns true only in the software warning case; any hard gap returns false at level 2.
    return warning_only;
}

void gfx_vk_physical_device::enable_required_features(gfx_vk_feature_set& features) const
{
    gfx_vk_feature_set supported = m_features; // the table's accessors give writable fields
    for (const required_feature& feature : required_features) {
        // Rows above the API version are not requested, matching what the check skipped.
        if (m_properties.apiVersion < feature.since)
            continue;
        // A software device leaves out a soft feature it does not support. Every other row that
        // reaches its version is set to true.
        if (feature.software_may_lack && is_software_device() && feature.field(supported) != VK_TRUE)
            continue;
        feature.field(features) = VK_TRUE;
    }
}

gfx_vk_driver_version gfx_vk_physical_device::decode_driver_version() const
{
    return gfx_vk_decode_driver_version(static_cast<gfx_gpu_vendor>(vendor), m_properties.driverVersion);
}

bool gfx_vk_physical_device::is_driver_at_least(std::uint32_t major, std::uint32_t minor, std::uint32_t third) const
{
    // Compared as triples: asking for (526, 98, 0) is true for 526.98.0 and 527.0.0, and false for
    // 526.97.99.
    return decode_driver_version() >= gfx_vk_driver_version{major, minor, third};
}

// --- Queue families -----------------------------------------------------------------

void gfx_vk_physical_device::scan_queue_families(const gfx_vk_surface_probe& probe)
{
    // Two-call query; the resize trims the vector to the count the second call wrote.
    vkGetPhysicalDeviceQueueFamilyProperties(m_device, &m_queue_family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(m_queue_family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(m_device, &m_queue_family_count, families.data());
    families.resize(m_queue_family_count);

    bool log_devices = has_option("--gfx_log_devices");
    if (log_devices)
        UTL_log_printf(UTL_log_info, "GFX/VK", "Queue info for device %s\n", m_name.c_str());

    bool generic_found = false;
    bool transfer_found = false;
    bool present_found = false;
    for (std::uint32_t queue = 0; queue < m_queue_family_count; ++queue) {
        const VkQueueFamilyProperties& family = families[queue];
        // When a surface exists, the surface query replaces the probe's answer; without one, the
        // probe's answer stands.
        bool can_present = probe.supports_presentation(m_device, queue);
        if (can_present && probe.surface()) {
            VkBool32 surface_supported = VK_FALSE;
            gfx_vk_check_result(
                vkGetPhysicalDeviceSurfaceSupportKHR(m_device, queue, probe.surface(), &surface_supported));
            can_present = surface_supported == VK_TRUE;
        }
        if (log_devices)
            UTL_log_printf(UTL_log_info, "GFX/VK", "Device queue %u:\n\tQueue count: %u\tQueue flags: %s\n%s", queue,
                           family.queueCount, gfx_vk_queue_flags_text(family.queueFlags).c_str(),
                           can_present ? "\tCan present\n" : "");

        VkQueueFlags flags = family.queueFlags;
        bool graphics = flags & VK_QUEUE_GRAPHICS_BIT;
        bool compute = flags & VK_QUEUE_COMPUTE_BIT;
        bool transfer = flags & VK_QUEUE_TRANSFER_BIT;
        gfx_vk_queue_kind kind;
        // GRAPHICS|COMPUTE|TRANSFER is generic, COMPUTE|TRANSFER is compute, and TRANSFER alone is
        // transfer. A family with graphics but no transfer bit is skipped entirely.
        if (graphics && transfer)
            kind = gfx_vk_queue_generic;
        else if (compute && !graphics)
            kind = gfx_vk_queue_compute;
        else if (transfer && !graphics && !compute)
            kind = gfx_vk_queue_transfer;
        else
            continue;
        m_queue_families.push_back({kind, queue, family, can_present});
        // A generic family also counts as the transfer family.
        if (kind == gfx_vk_queue_generic)
            generic_found = transfer_found = true;
        present_found = present_found || can_present;
    }

    // No presenting family gives level 2; no generic or no transfer family gives level 3.
    if (!present_found) {
        m_status.raise_level(2);
        m_status.add_message(translate_text("Cannot run with the device, no present queue present"));
    }
    if (!generic_found) {
        m_status.raise_level(3);
        m_status.add_message(translate_text("Cannot run with the device, no generic queue present"));
    }
    if (!transfer_found) {
        m_status.raise_level(3);
        m_status.add_message(translate_text("Cannot run with the device, no transfer queue present"));
    }
}
