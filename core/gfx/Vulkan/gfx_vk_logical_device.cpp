/*
 * Creates the Vulkan logical device for one physical device and reports on it. The pure helpers at
 * the top take plain inputs and return decisions: queue families by role, device extensions, the
 * sample-count exponent, the capability record, the surface format, and the heap text. The members
 * feed them real device data. The constructor selects queues, creates the device with its feature
 * chain, then makes the empty descriptor set, sparse queues and memory controller, in that order.
 * The destructor waits for the GPU, retires the queues, waits for deferred releases, and then
 * destroys objects in reverse. Later windows must match the first window's surface format.
 */
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

#include "core/gfx/Vulkan/gfx_vk_texture.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/xmap_class.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_names.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/Vulkan/gfx_vk_thread_state.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/types/app_info.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr const char* tag = "GFX/VK";

bool option(const char* name) { return UTL_cmdline_has_option(UTL_cmdline, name); }

// True only when every bit of `wanted` is present.
bool has_flags(VkQueueFlags flags, VkQueueFlags wanted) { return (flags & wanted) == wanted; }

// printf into a string.
void append_format(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Output is limited to the 1024-byte buffer. vsnprintf returns the untruncated length, so the min
// clamps the append to the 1023 characters actually written. A negative or zero length appends
// nothing.
void append_format(std::string& text, const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length > 0)
        text.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

// Pads labels to 20 columns so the report lines up as "Label   : value".
void append_label(std::string& text, const char* label) { append_format(text, "%-20s: ", label); }

// Where the validation layer's cache is kept between runs.
std::string validation_cache_path()
{
    return FILE_get_os_dir(FILE_dir_local_app_data) + get_app_info().shader_cache_folder + "vulkan/validation.pipeline";
}

} // namespace

// Works on indexes into `families`, not family indices. Example: families [0:
// graphics|compute|transfer, 1: transfer only, 2: compute only] give generic 0, dedicated transfer
// 1 and async compute 2. Presentation is 0 if family 0 can present, else the first family that
// can.
gfx_vk_queue_selection gfx_vk_select_queues(std::span<const gfx_vk_queue_family> families, bool no_async_compute,
                                            bool no_transfer)
{
    gfx_vk_queue_selection s;
    constexpr std::size_t none = gfx_vk_queue_selection::none;
    auto first = [&](auto&& wanted) {
        for (std::size_t i = 0; i < families.size(); ++i)
            if (wanted(families[i]))
                return i;
        return none;
    };
    auto flags_of = [](const gfx_vk_queue_family& f) { return f.properties.queueFlags; };

    // Prefers a family that also does sparse binding, then accepts graphics plus compute alone.
    s.generic = first([&](const gfx_vk_queue_family& f) {
        return has_flags(flags_of(f), VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_SPARSE_BINDING_BIT);
    });
    if (s.generic == none)
        s.generic = first(
            [&](const gfx_vk_queue_family& f) { return has_flags(flags_of(f), VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT); });
    // Presentation shares the generic family when possible and falls back to any presenting family
    // only further down.
    if (s.generic != none && families[s.generic].can_present)
        s.presentation = s.generic;

    if (!no_async_compute)
        s.async_compute = first([&](const gfx_vk_queue_family& f) {
            // Async compute means compute without graphics. It is left as none when no such family
            // exists or the option turns it off.
            return (flags_of(f) & VK_QUEUE_COMPUTE_BIT) && !(flags_of(f) & VK_QUEUE_GRAPHICS_BIT);
        });

    if (!no_transfer) {
        auto dedicated = [&](const gfx_vk_queue_family& f) {
            return (flags_of(f) & VK_QUEUE_TRANSFER_BIT) && !(flags_of(f) & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT));
        };
        // A dedicated transfer family has neither graphics nor compute. One that also supports
        // sparse binding is preferred.
        s.transfer = first([&](const gfx_vk_queue_family& f) {
            return dedicated(f) && (flags_of(f) & VK_QUEUE_SPARSE_BINDING_BIT);
        });
        if (s.transfer == none)
            s.transfer = first(dedicated);
    }
    // Set before the fallback below, so it records whether transfer has its own family rather than
    // borrowing the generic one.
    s.dedicated_transfer = s.transfer != none;

    if (s.presentation == none)
        s.presentation = first([](const gfx_vk_queue_family& f) { return f.can_present; });
    if (s.transfer == none)
        s.transfer = s.generic;

    // Checked in this order, so only the first missing role is reported and the lists stay empty.
    if (s.generic == none) {
        s.failure = "Failed to find a sufficient generic queue";
        return s;
    }
    if (s.transfer == none) {
        s.failure = "Failed to find a sufficient transfer queue";
        return s;
    }
    if (s.presentation == none) {
        s.failure = "Failed to find a sufficient presentation queue";
        return s;
    }
    // queue_list gets every distinct index. family_queues and family_indices get one entry per
    // distinct family index, and only for roles passed with family_role true.
    auto add = [&](std::size_t queue, bool family_role) {
        if (queue == none)
            return;
        if (std::find(s.queue_list.begin(), s.queue_list.end(), queue) == s.queue_list.end())
            s.queue_list.push_back(queue);
        if (!family_role)
            return;
        std::uint32_t family = families[queue].family_index;
        if (std::find(s.family_indices.begin(), s.family_indices.end(), family) == s.family_indices.end()) {
            s.family_queues.push_back(queue);
            s.family_indices.push_back(family);
        }
    };
    add(s.generic, true);
    add(s.transfer, true);
    add(s.async_compute, true);
    // Presentation is in queue_list but never adds a family entry, even when it uses a family of
    // its own.
    add(s.presentation, false);
    return s;
}

// Starts from the adapter's own list and appends the optional extensions in a fixed order, setting
// a choice flag for each one added.
gfx_vk_extension_choice gfx_vk_choose_device_extensions(const gfx_vk_extension_request& request)
{
    gfx_vk_extension_choice choice;
    choice.names = request.adapter_extensions;
    // An empty `supported` function makes every optional extension that needs support unsupported.
    auto supported = [&](const char* name) { return request.supported && request.supported(name); };
    // Added on the feature bit alone, without the `supported` check.
    if (request.descriptor_buffer_feature) {
        choice.names.emplace_back("VK_EXT_descriptor_buffer");
        choice.descriptor_buffers = true;
    }
    // Push descriptors are never combined with descriptor buffers and can be turned off by option.
    if (!request.no_push_descriptors && !choice.descriptor_buffers && supported("VK_KHR_push_descriptor")) {
        choice.names.emplace_back("VK_KHR_push_descriptor");
        choice.push_descriptors = true;
    }
    if (supported("VK_EXT_shader_viewport_index_layer"))
        choice.names.emplace_back("VK_EXT_shader_viewport_index_layer");
    // Pageable memory brings memory priority with it, added under the same check.
    if (supported("VK_EXT_pageable_device_local_memory") && request.pageable_memory_feature) {
        choice.names.emplace_back("VK_EXT_pageable_device_local_memory");
        choice.names.emplace_back("VK_EXT_memory_priority");
        choice.pageable_memory = true;
    }
    if (request.aftermath && supported("VK_AMD_buffer_marker")) {
        choice.names.emplace_back("VK_AMD_buffer_marker");
        choice.amd_buffer_markers = true;
    }
    if (request.extended_dynamic_state_feature && supported("VK_EXT_extended_dynamic_state")) {
        choice.names.emplace_back("VK_EXT_extended_dynamic_state");
        choice.extended_dynamic_state = true;
    }
    // Full-screen exclusive mode is a Windows mechanism: never asked for here.
    if (supported("VK_EXT_validation_cache")) {
        choice.names.emplace_back("VK_EXT_validation_cache");
        choice.validation_cache = true;
    }
    return choice;
}

// Returns k such that every count from 1 up to 2^k samples is supported for color and depth
// together and for stencil, capped at k = 3.
std::int32_t gfx_vk_max_sample_exponent(VkSampleCountFlags color, VkSampleCountFlags depth, VkSampleCountFlags stencil)
{
    const VkSampleCountFlags color_depth = color & depth;
    std::int32_t best = 0;
    for (std::int32_t k = 0; k <= 3; ++k) {
        // Example: for k = 2, (2 << 2) - 1 = 0x7 covers 1, 2 and 4 samples. With color&depth =
        // 0x1F and stencil = 0x7, k = 3 needs 0xF, fails, and the result is 2.
        const VkSampleCountFlags bits = (2u << k) - 1; // bits 0 .. k
        if ((color_depth & bits) == bits && (stencil & bits) == bits)
            best = k;
        else
            break;
    }
    return best;
}

// Copies enabled features, limits and option switches into the backend-neutral capability record.
// Fields guarded by a condition keep their previous value when the condition is false.
void gfx_vk_fill_capabilities(const gfx_vk_capability_inputs& in, gfx_device_capabilities& caps)
{
    const gfx_vk_feature_set& enabled = *in.enabled;
    const VkPhysicalDeviceLimits& limits = *in.limits;

    bool timers = !in.no_timer;
    // One graphics or compute family without timestamp bits turns off both timer kinds.
    for (const gfx_vk_queue_family& family : in.families)
        if ((family.properties.queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) &&
            family.properties.timestampValidBits == 0)
            timers = false;
    caps.coarse_timer_avail = timers;
    caps.precise_timer_avail = timers;
    caps.shader_cache_avail = !in.no_shader_cache;
    caps.viewport_arr = enabled.v12.shaderOutputLayer && enabled.v12.shaderOutputViewportIndex;
    caps.layer_arr = caps.viewport_arr;
    caps.tess_avail = enabled.core.tessellationShader;
    caps.geom_avail = enabled.core.geometryShader;
    caps.anisotropic_avail = enabled.core.samplerAnisotropy;
    if (caps.anisotropic_avail)
        caps.max_iso_filtering = limits.maxSamplerAnisotropy;
    caps.max_texture_size = static_cast<std::int32_t>(limits.maxImageDimension2D);
    caps.max_tex_units = static_cast<std::int32_t>(limits.maxPerStageDescriptorSampledImages);
    caps.alpha_to_one_avail = enabled.core.alphaToOne;
    caps.msaa_shader_write = true;
    caps.shader_float16 = enabled.v12.shaderFloat16 && in.enable_fp16;
    caps.shader_int16 = enabled.core.shaderInt16;
    caps.msaa_storage_image_avail = enabled.core.shaderStorageImageMultisample;
    caps.rebar_avail = in.rebar;
    // The dynamic-buffer limits are set only on the descriptor-set path.
    if (!in.descriptor_buffers) {
        caps.max_dynamic_uniform_buffers = static_cast<std::int32_t>(limits.maxDescriptorSetUniformBuffersDynamic);
        caps.max_dynamic_storage_buffers = static_cast<std::int32_t>(limits.maxDescriptorSetStorageBuffersDynamic);
    }
    caps.has_sparse_bindings = in.sparse_bindings;
    if (in.sparse_bindings)
        caps.sparse_page_size = in.sparse_page_size;
    caps.max_samples = gfx_vk_max_sample_exponent(limits.framebufferColorSampleCounts,
                                                  limits.framebufferDepthSampleCounts,
                                                  limits.framebufferStencilSampleCounts);
    caps.image_capture_avail = true;
    // Needs both the device's LDR ASTC feature and the format-table check done in
    // detect_capabilities.
    caps.astc_avail = enabled.core.textureCompressionASTC_LDR && in.astc_records;
}

// On success it returns the first offered entry whose format matches, in the surface's order,
// ignoring color space, and writes `chosen`. On failure it returns null, writes `error`, and
// leaves `chosen` unchanged.
const VkSurfaceFormatKHR* gfx_vk_pick_surface_format(std::span<const VkSurfaceFormatKHR> offered,
                                                     gfx_render_surface_format common,
                                                     gfx_render_surface_format* chosen, const char** error)
{
    auto first_of = [&](std::uint32_t vk_format) -> const VkSurfaceFormatKHR* {
        for (const VkSurfaceFormatKHR& entry : offered)
            if (static_cast<std::uint32_t>(entry.format) == vk_format)
                return &entry;
        return nullptr;
    };
    // Once a common format exists, only an exact match is accepted. No other candidate is tried.
    if (common != gfx_render_surface_format::none) {
        const VkSurfaceFormatKHR* match = first_of(gfx_vk_find_format_info(common).vk_format);
        if (!match)
            *error = "Failed to find suitable color format that matches the common window surface format";
        else
            *chosen = common;
        return match;
    }
    // Each candidate must be a render target in the format table before it is searched for among
    // the offered formats.
    const gfx_render_surface_format candidates[] = {gfx_render_surface_format::sbgra8};
    for (gfx_render_surface_format candidate : candidates) {
        const gfx_format_info& info = gfx_vk_find_format_info(candidate);
        if (!(info.capabilities & gfx_texture_capability::render_target))
            continue;
        if (const VkSurfaceFormatKHR* match = first_of(info.vk_format)) {
            *chosen = candidate;
            return match;
        }
    }
    *error = "Failed to find suitable color format";
    return nullptr;
}

std::string gfx_vk_heap_info_text(const VkPhysicalDeviceMemoryProperties& memory)
{
    std::string text = "Heap info (" + std::to_string(memory.memoryHeapCount) + " heaps)\n";
    for (std::uint32_t heap = 0; heap < memory.memoryHeapCount; ++heap)
        text += "\tHeap " + std::to_string(heap) + " - Flags: " +
                gfx_vk_memory_heap_flags_text(memory.memoryHeaps[heap].flags) +
                ", size: " + gfx_format_memory_size(memory.memoryHeaps[heap].size) + "\n";
    text += "Memory type info (" + std::to_string(memory.memoryTypeCount) + " types)\n";
    for (std::uint32_t type = 0; type < memory.memoryTypeCount; ++type)
        text += "\tHeap: " + std::to_string(memory.memoryTypes[type].heapIndex) +
                ", flags: " + gfx_vk_memory_property_flags_text(memory.memoryTypes[type].propertyFlags) + "\n";
    return text;
}

// Each step depends on the one before. Queue selection fills m_queue_list for the queue create
// infos. create_device sets the descriptor-buffer and sparse flags that later steps read. The
// memory controller is made only once a VkDevice exists. Either early return leaves m_device null,
// which the destructor checks.
gfx_vk_logical_device::gfx_vk_logical_device(gfx_vk_physical_device& physical_device)
    : gfx_logical_device(&physical_device, gfx_backend_vulkan,
                         physical_device.has_extension("VK_EXT_memory_budget") ? 3u : 2u),
      m_physical_device(physical_device), m_managed_buffers(std::make_unique<gfx_managed_buffer_manager>(this)),
      m_thread_slot(UTL_tls_alloc())
{
    m_storage_seams.textures = &gfx_vk_texture_storage_service::instance();
    m_optional_extensions = physical_device.optional_extensions();
    m_debug_names = g_vk_instance && g_vk_instance->has_debug_utils();
    m_no_managed_buffers = option("--gfx_no_managed_buffers");
    // On failure the reason stays in m_queue_failure and no device is created.
    if (!select_queues())
        return;
    vkGetPhysicalDeviceMemoryProperties(physical_device.get_device(), &m_memory_properties);
    if (!create_device())
        return;
    // The root queue is the generic queue. The async compute queue stays null when no family was
    // selected for that role.
    m_root_queue = m_generic_queue;
    m_async_compute_queue = m_async_compute_queue_vk;
    gfx_vk_fill_format_capabilities(physical_device.get_device());

    const gfx_vk_driver_version driver = physical_device.decode_driver_version();
    m_driver_version_text = std::to_string(driver.major) + "." + std::to_string(driver.minor) + "." +
                            std::to_string(driver.third);
    const std::uint32_t api = physical_device.properties().apiVersion;
    m_api_version_text = "Vulkan " + std::to_string(VK_API_VERSION_MAJOR(api)) + "." +
                         std::to_string(VK_API_VERSION_MINOR(api)) + "." + std::to_string(VK_API_VERSION_PATCH(api));
    // Must follow create_device, which decides m_uses_descriptor_buffers.
    create_empty_descriptor_set();
    // Every queue is switched to sparse binding, but only queues whose family has the sparse flag
    // are collected as sparse queues.
    if (m_sparse_bindings)
        for (const auto& queue : m_queues) {
            queue->enable_sparse_binding();
            if (queue->get_queue_flags() & VK_QUEUE_SPARSE_BINDING_BIT)
                m_sparse_queues.push_back(queue.get());
        }
    m_memory_controller = std::make_unique<gfx_vk_memory_controller>(*this);
    fill_buffer_device();
    m_command_seams.passes = &m_dynamic_rendering;
    m_command_seams.draw = &m_state_binding;
    m_storage_seams.framebuffers = &m_framebuffers;
}

gfx_vk_logical_device::~gfx_vk_logical_device()
{
    // The program's device lives until the process ends; a device made for a
    // while (tests) gives every Vulkan object and its thread-state slot back,
    // so the validation layer sees nothing left over.
    UTL_tls_free(m_thread_slot);
    // The thread-state slot is freed even when device creation failed. Without a VkDevice there is
    // no GPU work to wait for.
    if (m_device == VK_NULL_HANDLE)
        return;
    vkDeviceWaitIdle(m_device);
    // The GPU is done: two retires complete and retire every submission, so
    // that what waits for them runs before the queues go.
    for (gfx_vk_queue* queue : m_queue_list) {
        queue->retire_completed();
        queue->retire_completed();
    }
    get_gpu_timers().release_queries();
    sampler_cache().clear();
    {
        // Cleared under the same spin lock that guards the thread-state list elsewhere.
        UTL_spin_lock_guard guard(&m_thread_state_lock);
        m_thread_states.clear();
    }
    // Managed buffers waiting for deletion hand their copies to the deferred
    // release while the memory controller still stands.
    m_managed_buffers.reset();
    m_empty_buffer = {};
    m_resource_pool.release_pending_objects();
    for (const auto& queue : m_queues)
        queue->release_sparse_semaphores();
    // Every queue has retired, so each release left runs on a worker now;
    // they free memory and destroy handles of this device.
    m_deferred_releases.wait_until_none();
    // Must wait for the deferred releases, since they free memory of this device, and must come
    // before the queues are dropped.
    m_memory_controller.reset();
    m_queues.clear();
    if (m_empty_descriptor_pool)
        vkDestroyDescriptorPool(m_device, m_empty_descriptor_pool, g_vk_allocation_callbacks);
    if (m_empty_descriptor_layout)
        vkDestroyDescriptorSetLayout(m_device, m_empty_descriptor_layout, g_vk_allocation_callbacks);
    if (m_validation_cache)
        vkDestroyValidationCacheEXT(m_device, m_validation_cache, g_vk_allocation_callbacks);
    // Uses the same null allocator as vkCreateDevice.
    vkDestroyDevice(m_device, nullptr);
}

bool gfx_vk_logical_device::has_extension(const std::string& name) const
{
    // Searches the names recorded after a successful vkCreateDevice, so it is false for everything
    // before that.
    return std::find(m_enabled_extensions.begin(), m_enabled_extensions.end(), name) != m_enabled_extensions.end();
}

bool gfx_vk_logical_device::select_queues()
{
    const std::vector<gfx_vk_queue_family>& families = m_physical_device.queue_families();
    gfx_vk_queue_selection s =
        gfx_vk_select_queues(families, option("--gfx_no_async_compute"), option("--gfx_no_transfer"));
    if (s.failure) {
        UTL_log_printf(UTL_log_error, tag, "%s", s.failure);
        m_queue_failure = s.failure;
        return false;
    }
    // One queue object per family that took a role.
    std::vector<gfx_vk_queue*> by_family(families.size(), nullptr);
    // Creates queue objects lazily, at most one per index into `families`, so roles that share a
    // family share one gfx_vk_queue.
    auto queue_of = [&](std::size_t index) -> gfx_vk_queue* {
        if (index == gfx_vk_queue_selection::none)
            return nullptr;
        if (!by_family[index]) {
            m_queues.push_back(std::make_unique<gfx_vk_queue>(this, families[index]));
            by_family[index] = m_queues.back().get();
        }
        return by_family[index];
    };
    m_generic_queue = queue_of(s.generic);
    m_transfer_queue_vk = queue_of(s.transfer);
    m_presentation_queue = queue_of(s.presentation);
    m_async_compute_queue_vk = queue_of(s.async_compute);
    // m_transfer_queue is null unless transfer has a dedicated family. m_transfer_queue_vk always
    // points to a queue, falling back to the generic one.
    m_transfer_queue = s.dedicated_transfer ? m_transfer_queue_vk : nullptr;
    for (std::size_t index : s.queue_list)
        m_queue_list.push_back(queue_of(index));
    for (std::size_t index : s.family_queues)
        m_family_queues.push_back(queue_of(index));
    m_family_indices = s.family_indices;
    return true;
}

bool gfx_vk_logical_device::create_device()
{
    // Each distinct family gets one queue. `priority` is referenced by pointer and must outlive
    // vkCreateDevice.
    const float priority = 1.0f;
    std::vector<VkDeviceQueueCreateInfo> queue_infos;
    for (gfx_vk_queue* queue : m_queue_list) {
        VkDeviceQueueCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        info.queueFamilyIndex = queue->get_queue_family_index();
        info.queueCount = 1;
        info.pQueuePriorities = &priority;
        queue_infos.push_back(info);
    }

    const gfx_vk_feature_set& supported = m_physical_device.features();
    const std::uint32_t api = m_physical_device.properties().apiVersion;
    // Required features are set first. The optional ones below are copied only where the adapter
    // supports them.
    m_physical_device.enable_required_features(m_enabled_features);
    VkPhysicalDeviceFeatures& core = m_enabled_features.core;
    core.alphaToOne = supported.core.alphaToOne;
    core.samplerAnisotropy = supported.core.samplerAnisotropy;
    core.depthClamp = supported.core.depthClamp;
    m_depth_clamp = core.depthClamp;
    core.wideLines = supported.core.wideLines;
    core.shaderStorageImageMultisample = supported.core.shaderStorageImageMultisample;
    core.shaderInt16 = supported.core.shaderInt16;
    // With --no_robust_buffers, robustBufferAccess is left as the required-feature step set it.
    if (!option("--no_robust_buffers"))
        core.robustBufferAccess = supported.core.robustBufferAccess;
    m_enabled_features.v12.bufferDeviceAddress = supported.v12.bufferDeviceAddress;
    m_enabled_features.v12.shaderFloat16 = supported.v12.shaderFloat16;

    // Sparse memory needs the option and all three sparse features. Otherwise none of the three is
    // enabled.
    if (option("--gfx_want_sparse_memory") && supported.core.sparseBinding && supported.core.sparseResidencyBuffer &&
        supported.core.sparseResidencyImage2D) {
        core.sparseBinding = core.sparseResidencyBuffer = core.sparseResidencyImage2D = VK_TRUE;
        m_sparse_bindings = true;
    }

    gfx_vk_extension_request request;
    request.adapter_extensions = m_physical_device.extensions_to_enable();
    request.supported = [this](const std::string& name) { return m_physical_device.has_extension(name); };
    request.descriptor_buffer_feature = m_physical_device.descriptor_buffer_features().descriptorBuffer;
    request.pageable_memory_feature = m_physical_device.has_pageable_memory();
    request.extended_dynamic_state_feature = m_physical_device.has_extended_dynamic_state();
    request.no_push_descriptors = option("--gfx_no_push_descriptors");
    request.aftermath = option("--aftermath");
    gfx_vk_extension_choice choice = gfx_vk_choose_device_extensions(request);
    m_uses_descriptor_buffers = choice.descriptor_buffers;
    m_push_descriptors = choice.push_descriptors;
    m_pageable_memory = choice.pageable_memory;
    m_amd_buffer_markers = choice.amd_buffer_markers;
    m_extended_dynamic_state = choice.extended_dynamic_state;
    m_validation_cache_supported = choice.validation_cache;

    // The chain: extended dynamic state, 1.3, 1.2, 1.1, pageable memory,
    // descriptor buffer.
    void* chain = nullptr;
    // Each structure is put in front of the current head, so the last pushed comes first in the
    // chain. The feature structures are members, so they outlive the create call.
    auto push_front = [&chain](auto& structure) {
        structure.pNext = chain;
        chain = &structure;
    };
    if (m_uses_descriptor_buffers) {
        m_descriptor_buffer_features.descriptorBuffer = VK_TRUE;
        push_front(m_descriptor_buffer_features);
    }
    if (m_pageable_memory) {
        m_pageable_features.pageableDeviceLocalMemory = VK_TRUE;
        push_front(m_pageable_features);
    }
    // The 1.1 and 1.2 feature structures are chained only from API 1.2, and the 1.3 structure only
    // from 1.3.
    if (api >= VK_API_VERSION_1_2) {
        push_front(m_enabled_features.v11);
        push_front(m_enabled_features.v12);
    }
    if (api >= VK_API_VERSION_1_3)
        push_front(m_enabled_features.v13);
    if (m_extended_dynamic_state) {
        m_dynamic_state_features.extendedDynamicState = VK_TRUE;
        push_front(m_dynamic_state_features);
    }

    // `names` points into choice.names, which is moved into m_enabled_extensions only after
    // vkCreateDevice.
    std::vector<const char*> names;
    for (const std::string& name : choice.names)
        names.push_back(name.c_str());
    VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    device_info.pNext = chain;
    device_info.queueCreateInfoCount = static_cast<std::uint32_t>(queue_infos.size());
    device_info.pQueueCreateInfos = queue_infos.data();
    device_info.enabledExtensionCount = static_cast<std::uint32_t>(names.size());
    device_info.ppEnabledExtensionNames = names.data();
    device_info.pEnabledFeatures = &core;
    gfx_vk_check_result(vkCreateDevice(m_physical_device.get_device(), &device_info, nullptr, &m_device));
    // Loads the device-level entry points, including vkGetDeviceQueue used just below.
    volkLoadDevice(m_device);
    m_enabled_extensions = std::move(choice.names);

    for (gfx_vk_queue* queue : m_queue_list) {
        VkQueue handle = VK_NULL_HANDLE;
        // Queue index 0, since each family was created with exactly one queue.
        vkGetDeviceQueue(m_device, queue->get_queue_family_index(), 0, &handle);
        queue->set_queue(handle);
    }
    // Debug names stay on only when the object-name and label entry points all loaded.
    if (m_debug_names &&
        (!vkSetDebugUtilsObjectNameEXT || !vkCmdBeginDebugUtilsLabelEXT || !vkCmdEndDebugUtilsLabelEXT))
        m_debug_names = false;
    if (m_validation_cache_supported)
        create_validation_cache();
    return true;
}

void gfx_vk_logical_device::create_validation_cache()
{
    // A missing or unreadable file gives an empty cache.
    xmap_class file(validation_cache_path());
    VkValidationCacheCreateInfoEXT create_info{VK_STRUCTURE_TYPE_VALIDATION_CACHE_CREATE_INFO_EXT};
    if (file.is_open()) {
        create_info.initialDataSize = static_cast<std::size_t>(file.end() - file.begin());
        create_info.pInitialData = file.begin();
    }
    gfx_vk_check_result(vkCreateValidationCacheEXT(m_device, &create_info, g_vk_allocation_callbacks, &m_validation_cache));
}

void gfx_vk_logical_device::create_empty_descriptor_set()
{
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // A layout without bindings. With descriptor buffers only the layout is needed, so no pool or
    // set is made.
    info.flags = m_uses_descriptor_buffers ? VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT : 0;
    gfx_vk_check_result(vkCreateDescriptorSetLayout(m_device, &info, g_vk_allocation_callbacks, &m_empty_descriptor_layout));
    if (m_uses_descriptor_buffers)
        return;
    // The pool allows up to 5 sets, but only one empty set is allocated from it.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 5};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 5;
    pool_info.poolSizeCount = 1;
    pool_info.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    gfx_vk_check_result(vkCreateDescriptorPool(m_device, &pool_info, g_vk_allocation_callbacks, &pool));
    m_empty_descriptor_pool = pool;
    VkDescriptorSetAllocateInfo allocate_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate_info.descriptorPool = pool;
    allocate_info.descriptorSetCount = 1;
    allocate_info.pSetLayouts = &m_empty_descriptor_layout;
    gfx_vk_check_result(vkAllocateDescriptorSets(m_device, &allocate_info, &m_empty_descriptor_set));
}

std::vector<gfx_queue*> gfx_vk_logical_device::get_queues()
{
    // Distinct queue objects in selection order, as base-class pointers.
    return std::vector<gfx_queue*>(m_queue_list.begin(), m_queue_list.end());
}

const gfx_format_info& gfx_vk_logical_device::get_format_info(gfx_render_surface_format format)
{
    return gfx_vk_find_format_info(format);
}

std::int32_t gfx_vk_logical_device::probe_sparse_page_size() const
{
    // A 256-byte sparse buffer is created only to read its memory alignment, which serves as the
    // sparse page size. It returns 0 when the buffer cannot be made.
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.flags = VK_BUFFER_CREATE_SPARSE_BINDING_BIT;
    info.size = 256;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    if (vkCreateBuffer(m_device, &info, g_vk_allocation_callbacks, &buffer) != VK_SUCCESS)
        return 0;
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(m_device, buffer, &requirements);
    vkDestroyBuffer(m_device, buffer, g_vk_allocation_callbacks);
    return static_cast<std::int32_t>(requirements.alignment);
}

void gfx_vk_logical_device::detect_capabilities(gfx_logical_device&)
{
    // Queried for snorm16_vertex_data among the capability inputs.
    VkFormatProperties snorm16{};
    vkGetPhysicalDeviceFormatProperties(m_physical_device.get_device(), VK_FORMAT_R16G16B16_SNORM, &snorm16);
    gfx_vk_capability_inputs in;
    in.enabled = &m_enabled_features;
    in.limits = &m_physical_device.properties().limits;
    in.families = m_physical_device.queue_families();
    in.snorm16_vertex_data = (snorm16.bufferFeatures & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT) != 0;
    in.descriptor_buffers = m_uses_descriptor_buffers;
    in.sparse_bindings = m_sparse_bindings;
    in.sparse_page_size = m_sparse_bindings ? probe_sparse_page_size() : 0;
    in.no_timer = option("--no_timer");
    in.no_shader_cache = option("--no_shader_cache");
    in.enable_fp16 = option("--gfx_enable_fp16");
    in.astc_records = true;
    // astc_records stays true only when every format value in this range has a row in the format
    // table. One missing row turns ASTC support off in gfx_vk_fill_capabilities.
    for (int format = 74; format <= 101; ++format) {
        const auto wanted = static_cast<gfx_render_surface_format>(format);
        in.astc_records = in.astc_records && std::ranges::any_of(gfx_vk_format_table(), [wanted](const gfx_format_info& info) {
                              return info.format == wanted;
                          });
    }
    gfx_vk_fill_capabilities(in, *this);
    // Set after the fill, from the choice made in create_device.
    push_descriptors = m_push_descriptors;
}

bool gfx_vk_logical_device::choose_surface_format(VkSurfaceKHR surface, VkSurfaceFormatKHR& format)
{
    VkPhysicalDevice physical = m_physical_device.get_device();
    VkBool32 surface_supported = VK_FALSE;
    // The surface is first checked against the presentation family. Failure logs, raises the alert
    // and returns false.
    gfx_vk_check_result(vkGetPhysicalDeviceSurfaceSupportKHR(
        physical, m_presentation_queue->get_queue_family_index(), surface, &surface_supported));
    if (!surface_supported) {
        UTL_log_printf(UTL_log_error, tag,
                       "The device can't render to the surface. Make sure that your GPU is attached to the monitor "
                       "and that your drivers are up-to-date");
        report_no_surface_formats();
        return false;
    }
    std::uint32_t count = 0;
    // Two-call query. A zero count skips the second call and ends in the no-formats report.
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> offered(count);
    if (count)
        vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, offered.data());
    offered.resize(count);
    if (offered.empty()) {
        UTL_log_printf(UTL_log_error, tag,
                       "The device can't render to the surface, no surface formats found. Make sure that your GPU is "
                       "attached to the monitor and that your drivers are up-to-date");
        report_no_surface_formats();
        return false;
    }
    UTL_log_printf(UTL_log_info, tag, "Surface formats for surface:");
    for (const VkSurfaceFormatKHR& entry : offered)
        UTL_log_printf(UTL_log_info, tag, "\t%s", gfx_vk_format_name(entry.format));

    // The first successful window fixes the common format. Later windows must offer that same
    // format. Example: if the first picks sbgra8, a later surface without it fails.
    const bool first_window = m_window_surface_format == gfx_render_surface_format::none;
    gfx_render_surface_format chosen = m_window_surface_format;
    const char* error = nullptr;
    const VkSurfaceFormatKHR* match = gfx_vk_pick_surface_format(offered, m_window_surface_format, &chosen, &error);
    if (!match) {
        UTL_log_printf(UTL_log_error, tag, "%s", error);
        report_no_surface_formats();
        return false;
    }
    format = *match;
    // The chosen format is stored only after a successful match, so a failing first window leaves
    // the choice open.
    if (first_window) {
        m_window_surface_format = chosen;
        UTL_log_printf(UTL_log_info, tag, "Picked %s as the common window surface format",
                       gfx_vk_format_name(match->format));
    }
    return true;
}

void gfx_vk_logical_device::report_no_surface_formats()
{
    UTL_alert(translate_text("Failed to create Vulkan window, no surface formats found"),
              translate_text("Make sure that your graphics card is attached to the monitor and that your drivers are "
                             "up-to-date"),
              std::string(), translate_text("See the Log.txt file for detailed error information."), 4,
              "core/gfx/Vulkan/gfx_vk_logical_device", __LINE__);
}

std::string gfx_vk_logical_device::device_report_text() const
{
    // Builds aligned "label: value" lines: device and LUID, API and driver versions, the device's
    // extensions, and flag columns.
    std::string text;
    const std::uint32_t api = m_physical_device.properties().apiVersion;
    const gfx_vk_driver_version driver = m_physical_device.decode_driver_version();
    append_label(text, "Vulkan Device");
    text += m_physical_device.get_name() + " (" + m_physical_device.luid_text() + ")\n";
    append_label(text, "Vulkan Version");
    append_format(text, "%d.%d.%d\n", VK_API_VERSION_MAJOR(api), VK_API_VERSION_MINOR(api), VK_API_VERSION_PATCH(api));
    append_label(text, "Vulkan Driver");
    append_format(text, "%d.%d.%d\n", driver.major, driver.minor, driver.third);
    append_label(text, "Vulkan Extensions");
    for (const VkExtensionProperties& extension : m_physical_device.raw_extensions())
        text += std::string(extension.extensionName) + " ";
    text += "\n";
    append_label(text, "Vulkan Instance Extensions");
    // The instance extensions are queried from the loader again rather than taken from the
    // instance's cached list.
    std::uint32_t count = 0;
    gfx_vk_check_result(vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr));
    std::vector<VkExtensionProperties> extensions(count);
    gfx_vk_check_result(vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data()));
    extensions.resize(count);
    for (const VkExtensionProperties& extension : extensions)
        text += std::string(extension.extensionName) + " ";
    text += "\n";
    append_label(text, "checkpoints");
    append_format(text, "%d\t", m_amd_buffer_markers ? 1 : 0);
    append_label(text, "aftermath");
    // Always 0 here, whatever --aftermath asked for.
    text += "0\t";
    append_label(text, "descriptor buffers");
    append_format(text, "%d\t", m_uses_descriptor_buffers ? 1 : 0);
    text += "\n";
    return text;
}

std::string gfx_vk_logical_device::queue_report_text() const
{
    std::string text;
    // -1 for a missing queue never equals a family index. A family sharing several roles lists
    // each of them.
    auto family_of = [](const gfx_vk_queue* queue) -> std::int64_t {
        return queue ? static_cast<std::int64_t>(queue->get_queue_family_index()) : -1;
    };
    for (const gfx_vk_queue_family& family : m_physical_device.queue_families()) {
        const std::int64_t index = family.family_index;
        append_format(text, "Queue %u:", family.family_index);
        if (family_of(m_generic_queue) == index)
            text += " Generic,";
        if (family_of(m_transfer_queue_vk) == index)
            text += " Transfer,";
        if (family_of(m_presentation_queue) == index)
            text += " Presentation,";
        if (family_of(m_async_compute_queue_vk) == index)
            text += " Async Compute,";
        text += " (" + gfx_vk_queue_flags_text(family.properties.queueFlags) + ")\n";
    }
    return text;
}

void gfx_vk_logical_device::dump_capabilities()
{
    // Logs in order: device report, base capabilities, queues, heaps, then the instance's ranked
    // device list when an instance exists.
    UTL_log_printf(UTL_log_info, tag, "\n%s", device_report_text().c_str());
    gfx_device_capabilities::dump_capabilities();
    UTL_log_printf(UTL_log_info, tag, "Device Queues:\n%s", queue_report_text().c_str());
    UTL_log_printf(UTL_log_info, tag, "%s", gfx_vk_heap_info_text(m_memory_properties).c_str());
    UTL_log_flush();
    if (g_vk_instance)
        g_vk_instance->log_device_list();
}
