/*
 * Runs one shader module on the Vulkan backend. It loads SPIR-V binaries from the archive on
 * demand, keeps a per-module pipeline cache on disk behind a checked header, and creates and looks
 * up compiled variants. Build requests and reloads run as jobs on the module's serial queue, one
 * after another. The variant table sits behind a reader-writer lock, so lookups can come from any
 * thread. get_or_create_variant is the shared build path: it resolves the instance, checks the
 * table, builds a graphics or compute variant on a miss, and publishes it under the exclusive
 * lock.
 */
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"

#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/gfx_fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_shader_module";

// Writes value as 4 little-endian bytes, the order get32 reads back.
void put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get32(const std::uint8_t* at)
{
    // The top byte is widened before shifting, so a byte of 0x80 or more shifted by 24 does not
    // overflow int.
    return at[0] | (at[1] << 8) | (at[2] << 16) | (std::uint32_t{at[3]} << 24);
}

gfx_digest md5_of(std::span<const std::uint8_t> bytes)
{
    return gfx_digest_of(bytes.data(), bytes.size());
}

} // namespace

std::vector<std::uint8_t> gfx_vk_pipeline_cache_file(const gfx_vk_pipeline_cache_identity& identity,
                                                     std::span<const std::uint8_t> payload)
{
    // Header layout by byte offset: 0 header size, 4 magic, 8 payload size, 12 payload digest, 28
    // archive hash, 44 mapping hash, 60 vendor, 64 device, 68 driver version, 72 a fixed 8, 76
    // pipeline cache UUID. The payload starts at k_gfx_vk_pipeline_cache_header_size.
    std::vector<std::uint8_t> file(k_gfx_vk_pipeline_cache_header_size + payload.size());
    std::uint8_t* h = file.data();
    put32(h + 0, static_cast<std::uint32_t>(k_gfx_vk_pipeline_cache_header_size));
    put32(h + 4, k_gfx_vk_pipeline_cache_magic);
    put32(h + 8, static_cast<std::uint32_t>(payload.size()));
    const gfx_digest payload_hash = md5_of(payload);
    std::memcpy(h + 12, payload_hash.data(), 16);
    std::memcpy(h + 28, identity.archive_hash.data(), 16);
    std::memcpy(h + 44, identity.mapping_hash.data(), 16);
    put32(h + 60, identity.vendor_id);
    put32(h + 64, identity.device_id);
    put32(h + 68, identity.driver_version);
    put32(h + 72, 8);
    std::memcpy(h + 76, identity.pipeline_cache_uuid.data(), 16);
    // The copy is skipped for an empty payload, whose data pointer may be null, which memcpy must
    // not get.
    if (!payload.empty())
        std::memcpy(h + k_gfx_vk_pipeline_cache_header_size, payload.data(), payload.size());
    return file;
}

bool gfx_vk_pipeline_cache_file_matches(const gfx_vk_pipeline_cache_identity& identity,
                                        std::span<const std::uint8_t> file)
{
    // A header with no payload counts as a mismatch, so a file written from an empty cache is
    // never reused.
    if (file.size() <= k_gfx_vk_pipeline_cache_header_size)
        return false;
    const std::uint8_t* h = file.data();
    const auto payload = file.subspan(k_gfx_vk_pipeline_cache_header_size);
    // The fixed-field compares come first and the payload digest last, and && stops at the first
    // failure, so most stale files are rejected without hashing the payload.
    return get32(h + 0) == k_gfx_vk_pipeline_cache_header_size && get32(h + 4) == k_gfx_vk_pipeline_cache_magic &&
           get32(h + 60) == identity.vendor_id && get32(h + 64) == identity.device_id &&
           get32(h + 68) == identity.driver_version && get32(h + 72) == 8 &&
           std::memcmp(h + 28, identity.archive_hash.data(), 16) == 0 &&
           std::memcmp(h + 44, identity.mapping_hash.data(), 16) == 0 &&
           std::memcmp(h + 76, identity.pipeline_cache_uuid.data(), 16) == 0 && get32(h + 8) == payload.size() &&
           std::memcmp(md5_of(payload).data(), h + 12, 16) == 0;
}

std::optional<std::vector<std::uint8_t>> gfx_vk_take_pipeline_cache_file(const std::string& path,
                                                                          const gfx_vk_pipeline_cache_identity& identity,
                                                                          const std::string& module_name)
{
    std::vector<std::uint8_t> file;
    // A failed read and a file too short to hold any payload both count as having no copy.
    const bool have_copy = FILE_read_file(path, file) == 0 && file.size() > k_gfx_vk_pipeline_cache_header_size;
    // Gone before the driver sees the data: a driver that crashes on a damaged
    // cache leaves no file for the next start.
    FILE_delete(path);
    if (!have_copy)
        return std::nullopt;
    // The mismatching file is already deleted at this point, so the next start also begins fresh
    // unless the cache is saved again.
    if (!gfx_vk_pipeline_cache_file_matches(identity, file)) {
        UTL_log_printf(UTL_log_info, "GFX/VK", "Starting with fresh pipeline cache for shader %s due to header mismatch",
                       module_name.c_str());
        return std::nullopt;
    }
    return file;
}

gfx_vk_shader_module::gfx_vk_shader_module(gfx_vk_logical_device* device, const gfx_shader_module_desc& desc,
                                           missing_pipeline_callback&& callback, const std::string& resource_prefix)
    : gfx_shader_module(device, desc, resource_prefix, std::move(callback), resource_prefix), m_vk_device(device),
      m_serial_queue(UTL_serial_queue::create())
{
    // Room for 8 variants up front; the table can still grow past that.
    m_variants.reserve(8);
    // Runs after the initializer list, so m_vk_device is set by the time the cache is made.
    create_pipeline_cache();
}

gfx_vk_shader_module::~gfx_vk_shader_module()
{
    // Build jobs hold the queue's own reference while they run; none may still
    // run when a module goes away (the program ends with its modules).
    m_serial_queue.reset();
    // m_variants holds raw pointers into m_variant_store, so it is cleared first. Variants go
    // before the shader modules and the cache they were built from.
    m_variants.clear();
    m_variant_store.clear();
    VkDevice vk_device = m_vk_device->get_device();
    for (auto& [id, module] : m_spirv_modules)
        vkDestroyShaderModule(vk_device, module, g_vk_allocation_callbacks);
    // Modules retired by reload are kept until now, because variants still in m_variant_store may
    // have been built from them.
    for (VkShaderModule module : m_retired_modules)
        vkDestroyShaderModule(vk_device, module, g_vk_allocation_callbacks);
    // m_cache stays null when the device has no shader cache.
    if (m_cache)
        vkDestroyPipelineCache(vk_device, m_cache, g_vk_allocation_callbacks);
}

gfx_vk_pipeline_cache_identity gfx_vk_shader_module::pipeline_cache_identity() const
{
    // The identity ties a cache file to this module's archive and mapping hashes and to the exact
    // GPU, driver version and pipeline cache UUID; a change in any of them makes an old file
    // mismatch.
    const VkPhysicalDeviceProperties& properties = m_vk_device->get_physical_device_vk().properties();
    gfx_vk_pipeline_cache_identity identity;
    identity.archive_hash = get_archive_hash();
    identity.mapping_hash = get_mapping_hash();
    identity.vendor_id = properties.vendorID;
    identity.device_id = properties.deviceID;
    identity.driver_version = properties.driverVersion;
    std::memcpy(identity.pipeline_cache_uuid.data(), properties.pipelineCacheUUID, 16);
    return identity;
}

void gfx_vk_shader_module::create_pipeline_cache()
{
    // Without shader cache support no cache is made, so pipelines are created without one and
    // save_pipeline_cache does nothing.
    if (!m_vk_device->shader_cache_avail)
        return;
    // The cache path and the name are joined directly, so the path needs its own trailing
    // separator.
    const std::string path = get_cache_path() + get_name() + ".pipeline";
    std::optional<std::vector<std::uint8_t>> file =
        gfx_vk_take_pipeline_cache_file(path, pipeline_cache_identity(), get_name());

    VkDevice vk_device = m_vk_device->get_device();
    VkPipelineCacheCreateInfo create_info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    // Only the payload after the header goes to the driver; e.g. a file of header size plus 5000
    // bytes passes 5000 bytes.
    if (file) {
        create_info.initialDataSize = file->size() - k_gfx_vk_pipeline_cache_header_size;
        create_info.pInitialData = file->data() + k_gfx_vk_pipeline_cache_header_size;
    }
    // Negative VkResult values are errors; a positive result keeps the created cache.
    if (vkCreatePipelineCache(vk_device, &create_info, g_vk_allocation_callbacks, &m_cache) < 0) {
        // The driver refused the data: start empty.
        create_info.initialDataSize = 0;
        create_info.pInitialData = nullptr;
        gfx_vk_check_result_at(vkCreatePipelineCache(vk_device, &create_info, g_vk_allocation_callbacks, &m_cache),
                               "vkCreatePipelineCache(vk_device, &create_info, g_vk_allocation_callbacks, &m_cache)",
                               source_name, __LINE__);
    }
    // The file was deleted when taken. It is written back unchanged only after cache creation has
    // returned, so a crash inside the driver leaves no file behind.
    if (file)
        FILE_write_file(path, reinterpret_cast<const char*>(file->data()),
                        reinterpret_cast<const char*>(file->data() + file->size()));
}

void gfx_vk_shader_module::save_pipeline_cache(const std::string& folder)
{
    if (!m_cache)
        return;
    VkDevice vk_device = m_vk_device->get_device();
    std::size_t size = 0;
    // This is the two-call query, size first and then the data. A result other than VK_SUCCESS on
    // either call skips the save. The second call can report fewer bytes than the first, hence the
    // resize.
    if (vkGetPipelineCacheData(vk_device, m_cache, &size, nullptr) != VK_SUCCESS)
        return;
    std::vector<std::uint8_t> payload(size);
    if (vkGetPipelineCacheData(vk_device, m_cache, &size, payload.data()) != VK_SUCCESS)
        return;
    payload.resize(size);
    const std::vector<std::uint8_t> file = gfx_vk_pipeline_cache_file(pipeline_cache_identity(), payload);
    // The file goes to the given folder, with the same name suffix create_pipeline_cache reads.
    FILE_write_file(folder + get_name() + ".pipeline", reinterpret_cast<const char*>(file.data()),
                    reinterpret_cast<const char*>(file.data() + file.size()));
}

VkShaderModule gfx_vk_shader_module::get_spirv_module(std::uint32_t id)
{
    // Takes no lock. The shown callers reach this through jobs on the module's serial queue, which
    // run one at a time. A loaded ID returns its module at once.
    auto found = m_spirv_modules.find(id);
    if (found != m_spirv_modules.end())
        return found->second;

    // The archive name is the module name, an underscore, the decimal ID and .spv; e.g. module
    // blur with ID 3 reads blur_3.spv.
    const std::string file_name = get_name() + "_" + std::to_string(id) + ".spv";
    unsigned char* memory = nullptr;
    const int size = load_shader_from_archive(file_name, &memory);
    if (!(size > 0 && memory))
        gfx_assert_msg("size > 0 && memory", source_name, __LINE__, "Couldn't open file %i", static_cast<int>(id));
    // SPIR-V is a stream of 32-bit words, and pCode below reads the buffer as words, so the byte
    // size must divide by 4.
    if (!((size % 4) == 0))
        gfx_assert_msg("(size % 4) == 0", source_name, __LINE__, "SPIR-V size must be a multiple of 4 bytes!");

    VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    module_info.codeSize = static_cast<std::size_t>(size);
    module_info.pCode = reinterpret_cast<const std::uint32_t*>(memory);
    VkShaderModuleValidationCacheCreateInfoEXT validation_info{
        VK_STRUCTURE_TYPE_SHADER_MODULE_VALIDATION_CACHE_CREATE_INFO_EXT};
    // The device's validation cache, if it has one, is chained through pNext for this module's
    // creation.
    if (m_vk_device->validation_cache()) {
        validation_info.validationCache = m_vk_device->validation_cache();
        module_info.pNext = &validation_info;
    }
    VkShaderModule module = VK_NULL_HANDLE;
    gfx_vk_check_result_at(vkCreateShaderModule(m_vk_device->get_device(), &module_info, g_vk_allocation_callbacks, &module),
                           "vkCreateShaderModule(device->get_device(), &module_info, g_vk_allocation_callbacks, "
                           "&module)",
                           source_name, __LINE__);
    // The archive buffer is freed with free once the module exists, because Vulkan does not keep
    // pCode after creation.
    std::free(memory);

    // Naming needs both the device flag and a loaded vkSetDebugUtilsObjectNameEXT pointer, which
    // is null when debug utils are absent.
    if (m_vk_device->has_debug_names() && vkSetDebugUtilsObjectNameEXT) {
        VkDebugUtilsObjectNameInfoEXT name_info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
        name_info.objectType = VK_OBJECT_TYPE_SHADER_MODULE;
        name_info.objectHandle = reinterpret_cast<std::uint64_t>(module);
        name_info.pObjectName = file_name.c_str();
        vkSetDebugUtilsObjectNameEXT(m_vk_device->get_device(), &name_info);
    }
    m_spirv_modules.emplace(id, module);
    return module;
}

gfx_vk_shader* gfx_vk_shader_module::get_or_create_variant(const gfx_shader_variant_key& key,
                                                           std::uint32_t streaming_set_word, std::uint32_t variant_flag)
{
    // force_key_flag changes only the flag used to choose the instance; the table key below takes
    // the caller's spec constants.
    gfx_shader_variant_key chosen = key;
    if (get_descriptor().force_key_flag)
        chosen.flag = 1;
    const gfx_shader_instance* instance = get_shader_instance(chosen, variant_flag);
    // Two keys that pick the same instance with the same constants share one variant.
    gfx_vk_variant_key table_key{instance->index, key.spec_constants};

    // The shared lock covers only the lookup. The variant is built unlocked, so slow pipeline
    // creation does not block readers.
    m_variant_lock.lock_shared();
    auto found = m_variants.find(table_key);
    gfx_vk_shader* existing = found != m_variants.end() ? found->second : nullptr;
    m_variant_lock.unlock_shared();
    if (existing)
        return existing;

    const VkPipelineLayout layout = gfx_vk_pipeline_layout_of(instance->layout.get());
    std::unique_ptr<gfx_vk_shader> made;
    if (get_pipeline_type() == gfx_pipeline_type::graphics_pipeline) {
        std::vector<gfx_vk_graphics_shader::vertex_layout_entry> entries;
        // Each permutation of the instance gives one entry, with its vertex and fragment SPIR-V
        // loaded or reused by ID.
        for (const gfx_shader_permutation& set : instance->permutations) {
            // A permutation whose vertex word is k_gfx_no_shader_id has no vertex shader, which is
            // fatal; the fragment word is not checked.
            if (!(set.stage_words[0] != k_gfx_no_shader_id))
                gfx_assert_msg("set.graphics_primitive.vertex_index != 0xffffffffui32", source_name, __LINE__,
                               "Requested ID for an invalid shader!");
            gfx_vk_graphics_shader::vertex_layout_entry entry;
            entry.vertex_id = set.stage_words[0];
            entry.vertex = get_spirv_module(entry.vertex_id);
            entry.fragment_id = set.stage_words[1];
            entry.fragment = get_spirv_module(entry.fragment_id);
            entry.layout_word = set.vertex_components;
            entries.push_back(entry);
        }
        made = std::make_unique<gfx_vk_graphics_shader>(m_vk_device, this, std::move(entries), streaming_set_word,
                                                        chosen, m_cache, layout);
    } else {
        // A compute instance uses its first permutation: word 0 is the SPIR-V ID and words 1 to 3
        // are the workgroup size. at throws if the list is empty.
        const gfx_shader_permutation& compute = instance->permutations.at(0);
        made = std::make_unique<gfx_vk_compute_shader>(
            m_vk_device, this, get_spirv_module(compute.stage_words[0]), compute.stage_words[0],
            std::array<std::uint32_t, 3>{compute.stage_words[1], compute.stage_words[2], compute.stage_words[3]},
            chosen, m_cache, layout);
    }

    // The instance is set before publishing, so readers never find the variant without it.
    made->set_instance(instance);
    m_variant_lock.lock();
    // When the key is already present, slot points at the other variant, and made is freed on
    // return together with its compute pipeline or pipeline sets.
    auto [slot, inserted] = m_variants.emplace(std::move(table_key), made.get());
    gfx_vk_shader* result = slot->second;
    if (inserted)
        m_variant_store.push_back(std::move(made));
    m_variant_lock.unlock();
    return result; // a variant made meanwhile by another job wins; ours goes
}

void gfx_vk_shader_module::compile_pipelines(const gfx_shader_pipeline_desc& desc, UTL_continuation&& done)
{
    // The job keeps the queue busy until its pipelines exist (manual mode).
    UTL_serial_queue::post_manual(m_serial_queue.get(),
                                  UTL_make_continuation(job_system::ctx_background_back,
                                                        [this, request = desc, done = std::move(done)]() mutable {
                                                            // Runs on a background context. The request was
                                                            // copied into the lambda, so the caller's desc need
                                                            // not outlive the job.
                                                            run_compile_job(request, std::move(done));
                                                        }));
}

void gfx_vk_shader_module::run_compile_job(const gfx_shader_pipeline_desc& desc, UTL_continuation done)
{
    // Each set queues its pipeline builds into this group. The continuations added at the end hang
    // off the group, after those builds.
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    std::vector<gfx_rendering_pipeline_info> by_flag[2];
    // Targets are split by whether the device supports viewport arrays for their flags. Each group
    // builds against the variant made with that flag value, 0 or 1.
    for (const gfx_rendering_pipeline_info& target : desc.targets)
        by_flag[gfx_supports_viewport_array(*m_vk_device, target.flags) ? 1 : 0].push_back(target);
    for (std::uint32_t flag = 0; flag < 2; ++flag) {
        // A flag with no targets creates no variant.
        if (by_flag[flag].empty())
            continue;
        gfx_vk_shader* variant = get_or_create_variant(desc.key, desc.streaming_set_word, flag);
        auto* graphics = dynamic_cast<gfx_vk_graphics_shader*>(variant);
        // A compute variant has no pipeline sets to queue, because its pipeline was made with the
        // variant.
        if (!graphics)
            continue;
        // Entries sharing a set queue its pipelines once.
        std::vector<gfx_vk_pipeline_set*> queued;
        for (const auto& entry : graphics->entries()) {
            if (std::find(queued.begin(), queued.end(), entry.pipelines) != queued.end())
                continue;
            queued.push_back(entry.pipelines);
            entry.pipelines->queue_pipelines(desc.owner, desc.pipelines, by_flag[flag], group.get());
        }
    }
    // Releases the serial queue held since post_manual; without it the module's later jobs,
    // including reloads, would never run.
    group->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [queue = m_serial_queue.get()] {
        UTL_serial_queue::finish_current(queue);
    }));
    group->add_continuation(std::move(done));
}

void gfx_vk_shader_module::prebuild_shader(const gfx_shader_variant_key& key, UTL_continuation&& done)
{
    // Posted as a normal job, so the queue moves on when the lambda returns. It builds the variant
    // for flag 0 and streaming word 0 but queues nothing into its pipeline sets.
    UTL_serial_queue::post(m_serial_queue.get(), UTL_make_continuation(job_system::ctx_background_back,
                                                                       [this, key, done = std::move(done)]() mutable {
                                                                           // A null variant is fatal; done resumes only after
                                                                           // the variant exists.
                                                                           if (!get_or_create_variant(key, 0, 0))
                                                                               gfx_assert_msg(
                                                                                   "shader", source_name, __LINE__,
                                                                                   "Shader must not be nullptr!");
                                                                           done.resume();
                                                                       }));
}

std::pair<gfx_shader*, gfx_descriptor_set_layout*> gfx_vk_shader_module::get_shader(const gfx_shader_variant_key& key,
                                                                                    const gfx_render_pass* pass)
{
    // Builds the same table key as get_or_create_variant, so only a variant already published by a
    // build job is found; nothing is built here.
    gfx_shader_variant_key chosen = key;
    if (get_descriptor().force_key_flag)
        chosen.flag = 1;
    const gfx_shader_instance* instance = select_shader(chosen, pass);
    const gfx_vk_variant_key table_key{instance->index, key.spec_constants};
    m_variant_lock.lock_shared();
    auto found = m_variants.find(table_key);
    gfx_vk_shader* variant = found != m_variants.end() ? found->second : nullptr;
    // The miss is logged with the key's specialization while the shared lock is held, and the log
    // is flushed at once.
    if (!variant) {
        UTL_log_printf(UTL_log_error, "GFX/VK", "Missing shader for %s\n", get_name().c_str());
        log_specialization(chosen, select_view_flag(pass));
        UTL_log_flush();
    }
    m_variant_lock.unlock_shared();
    if (!variant)
        return {nullptr, nullptr};
    // The layout returned is that of the selected instance, the one the variant was keyed on.
    return {variant, instance->layout.get()};
}

std::uint64_t gfx_vk_shader_module::count_pipelines(std::optional<std::uintptr_t> owner) const
{
    // The shared lock is held for the whole sum, so a reload cannot clear the table during the
    // count.
    m_variant_lock.lock_shared();
    std::uint64_t count = 0;
    for (const auto& [key, variant] : m_variants)
        count += variant->count_pipelines(owner);
    m_variant_lock.unlock_shared();
    return count;
}

void gfx_vk_shader_module::reload()
{
    // On the module's serial queue: the SPIR-V table belongs to the build jobs,
    // and a reload between two of their steps would pull the archive from
    // under them.
    UTL_serial_queue::post(m_serial_queue.get(), UTL_make_continuation(job_system::ctx_background_back, [this] {
                               // Clearing drops only the table's raw pointers. The variants stay
                               // in m_variant_store, so pointers handed out earlier remain valid.
                               m_variant_lock.lock();
                               m_variants.clear();
                               m_variant_lock.unlock();
                               // SPIR-V modules are retired, not destroyed, because kept variants
                               // may still use them; the destructor frees them. Any ID requested
                               // later is loaded again by get_spirv_module.
                               for (auto& [id, module] : m_spirv_modules)
                                   m_retired_modules.push_back(module);
                               m_spirv_modules.clear();
                               gfx_shader_module::reload();
                           }));
}

std::unique_ptr<gfx_shader_module> gfx_vk_logical_device::create_shader_module(const gfx_shader_module_desc& desc,
                                                                                missing_pipeline_callback&& callback)
{
    // Returns the Vulkan module as the backend-neutral type; the device pointer it keeps means
    // this device must outlive it.
    return std::make_unique<gfx_vk_shader_module>(this, desc, std::move(callback));
}
