#pragma once
// The Vulkan side of a shader module: the VkShaderModule of every SPIR-V file
// it uses, loaded from the archive on first need; the module's serial queue,
// on which its build jobs and its reload run one after another; and its
// VkPipelineCache with the pipeline-cache file that keeps it between runs.
//
// The pipeline-cache file ("<archive folder><name>.pipeline") is a 92-byte
// header of 23 little-endian words (size 92, magic "tgkv", payload size,
// payload MD5, archive MD5, mapping MD5, vendorID, deviceID, driverVersion, 8,
// pipelineCacheUUID) and the driver's cache data. A file that does not match
// the module, the GPU and the driver exactly is discarded.
//
// Threads: constructed on the thread that asks the device's factory; the
// SPIR-V table is used only by jobs on the module's serial queue; the cache
// is written at shut-down on the main thread once pipeline creation stopped.
#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/thread/UTL_serial_queue.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class gfx_vk_logical_device;

// What ties a pipeline-cache file to its module, GPU and driver.
struct gfx_vk_pipeline_cache_identity {
    gfx_digest archive_hash{};
    gfx_digest mapping_hash{};
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    std::uint32_t driver_version = 0;
    std::array<std::uint8_t, 16> pipeline_cache_uuid{};
};

inline constexpr std::size_t k_gfx_vk_pipeline_cache_header_size = 92;
inline constexpr std::uint32_t k_gfx_vk_pipeline_cache_magic = 0x766b6774; // "tgkv"

// The header and the payload as one file image.
std::vector<std::uint8_t> gfx_vk_pipeline_cache_file(const gfx_vk_pipeline_cache_identity& identity,
                                                     std::span<const std::uint8_t> payload);
// True when the image is longer than the header and every field matches.
bool gfx_vk_pipeline_cache_file_matches(const gfx_vk_pipeline_cache_identity& identity,
                                        std::span<const std::uint8_t> file);
// Reads "<folder><name>.pipeline" as the module constructor does: the file is
// deleted before anything trusts it and written back only once it passed the
// checks. The payload when it passed; a mismatch logs "Starting with fresh
// pipeline cache for shader %s due to header mismatch".
std::optional<std::vector<std::uint8_t>> gfx_vk_take_pipeline_cache_file(const std::string& path,
                                                                          const gfx_vk_pipeline_cache_identity& identity,
                                                                          const std::string& module_name);

class gfx_vk_shader_module : public gfx_shader_module {
public:
    // The program's modules read embedded resources; tests name a folder.
    gfx_vk_shader_module(gfx_vk_logical_device* device, const gfx_shader_module_desc& desc,
                         missing_pipeline_callback&& callback, const std::string& resource_prefix = "RESOURCE:");
    ~gfx_vk_shader_module() override;

    // The VkShaderModule of "<name>_<id>.spv", made on first need. Build jobs only.
    VkShaderModule get_spirv_module(std::uint32_t id);
    // The variant of the key, made (with its compute pipeline) when new.
    // Build jobs only.
    gfx_vk_shader* get_or_create_variant(const gfx_shader_variant_key& key, std::uint32_t streaming_set_word,
                                         std::uint32_t variant_flag);

    // Posts a build job: the variant(s) of the key, then the pipelines of the
    // request for every target, on pool threads. The next job of the module
    // starts only once they all exist; `done` runs then.
    void compile_pipelines(const gfx_shader_pipeline_desc& desc, UTL_continuation&& done) override;
    void prebuild_shader(const gfx_shader_variant_key& key, UTL_continuation&& done) override;
    std::pair<gfx_shader*, gfx_descriptor_set_layout*> get_shader(const gfx_shader_variant_key& key,
                                                                  const gfx_render_pass* pass) override;
    std::uint64_t count_pipelines(std::optional<std::uintptr_t> owner) const override;
    // Drops the variants and the SPIR-V modules and loads the archive again,
    // as a job on the module's serial queue, so it never overlaps a build job
    // of the module; later jobs see the new archive. Returns once the job is
    // queued. Dropped objects are destroyed with the module.
    void reload() override;
    void save_pipeline_cache(const std::string& folder) override;

    VkPipelineCache get_pipeline_cache() const { return m_cache; }
    UTL_serial_queue* get_serial_queue() const { return m_serial_queue.get(); }
    gfx_vk_pipeline_cache_identity pipeline_cache_identity() const;

private:
    void create_pipeline_cache();

    gfx_vk_logical_device* m_vk_device;
    VkPipelineCache m_cache = VK_NULL_HANDLE;
    UTL_counted_handle<UTL_serial_queue> m_serial_queue;
    void run_compile_job(const gfx_shader_pipeline_desc& desc, UTL_continuation done);

    mutable gfx_vk_rw_spin_lock m_variant_lock;
    std::unordered_map<gfx_vk_variant_key, gfx_vk_shader*, gfx_vk_variant_key_hash> m_variants;
    // Every variant ever made, also those a reload dropped from the table
    // (command buffers may still hold them).
    std::vector<std::unique_ptr<gfx_vk_shader>> m_variant_store;
    std::unordered_map<std::uint64_t, VkShaderModule> m_spirv_modules;
    // Dropped by a reload; pipelines made from them may still be building, so
    // they are destroyed with the module.
    std::vector<VkShaderModule> m_retired_modules;
};
