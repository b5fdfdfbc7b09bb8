#pragma once
// What the device's GPU can do, as the rest of the graphics layer consults it
// before it uses an optional feature, and the hardware check that judges it
// once per run. A base of the logical device: the device's constructor sets
// the defaults below and the backend fills the record (detect_capabilities)
// during the hardware check.
//
// Threads: filled and dumped once on the main thread during start-up, read
// from any thread afterwards (it does not change again).
#include "core/gfx/gfx_device_check_result.h"

#include <cstdint>
#include <string>

class gfx_logical_device;

// Classes of device, as the capability dump names them.
enum gfx_device_bucket : std::int32_t {
    gfx_bucket_apple_silicon = 0,
    gfx_bucket_vulkan = 1,
    gfx_bucket_vulkan_async_compute = 2,
};

class gfx_device_capabilities {
public:
    gfx_device_capabilities() = default;
    virtual ~gfx_device_capabilities() = default;
    gfx_device_capabilities(const gfx_device_capabilities&) = delete;
    gfx_device_capabilities& operator=(const gfx_device_capabilities&) = delete;

    // Alignment of a buffer of the usage bits (1 vertex, 2 index, 4 storage,
    // 16 constant, 32 indirect, 64 descriptor), from the device's limits.
    virtual std::uint64_t get_buffer_alignment(std::uint32_t usage) = 0;
    virtual std::string get_driver_version_string() = 0;
    virtual std::string get_device_name() = 0;
    virtual std::string get_api_version_string() = 0;
    // Fills the record; "--no_timer" clears both timers, "--no_shader_cache"
    // leaves shader_cache_avail clear.
    virtual void detect_capabilities(gfx_logical_device& device) = 0;
    // 2 when the device has an async-compute queue, else 1.
    virtual void compute_device_bucket(gfx_logical_device& device);
    // Logs the record as one info line, tag "GFX"; a backend's override runs
    // this first and then logs its own details.
    virtual void dump_capabilities();
    // The verdict of the backend's own check of the adapter in use.
    virtual gfx_device_check_result get_support_status() = 0;

    // The hardware check, run once by come_to_life_once: detects, buckets and
    // dumps the record (shader_cache_avail stays as the backend set it, so
    // pipeline-cache files are kept unless "--no_shader_cache"), and tells a
    // shortfall in an alert: a warning for level 1 and for level 2 with
    // "--force_run", a fatal error (the program ends once it is closed) for
    // any other level of 2 or more.
    void check_hardware(gfx_logical_device& device);

    // The record, with the device's defaults.
    std::int32_t device_bucket = gfx_bucket_apple_silicon;
    bool viewport_arr = false;             // several viewports in one pass
    bool layer_arr = false;                // several layers in one pass
    bool msaa_storage_image_avail = false; // multisampled storage images
    bool native_reverse_z = true;
    bool has_reverse_z = true;
    bool coarse_timer_avail = false; // timestamps valid on every graphics and compute queue family
    bool precise_timer_avail = false;
    bool shader_cache_avail = false; // shader modules keep pipeline-cache files only while set
    bool rebar_avail = false;        // resizable-BAR memory
    bool tess_avail = false;
    bool geom_avail = false;
    bool anisotropic_avail = false;
    float max_iso_filtering = 1.0f;
    std::int32_t max_samples = 1; // exponent n of the largest usable multisample count 2^n
    std::int32_t max_texture_size = 0;
    std::int32_t max_tex_units = 0;
    bool persistent_map = true;
    bool msaa_shader_write = false;
    bool alpha_to_one_avail = false;
    bool shader_float16 = false; // only with "--gfx_enable_fp16"
    bool shader_int16 = false;
    bool has_sparse_bindings = false;
    std::int32_t sparse_page_size = 0;

    // Entries the dump does not print, filled by the backend and read by the
    // shader modules and image captures.
    bool push_descriptors = false; // not with "--gfx_no_push_descriptors"
    std::int32_t max_dynamic_uniform_buffers = 0;
    std::int32_t max_dynamic_storage_buffers = 0;
    bool image_capture_avail = false;
    // The device samples ASTC LDR images and the backend has records for
    // every ASTC format (74-101): texture files may come in ASTC.
    bool astc_avail = false;
};

// The bucket's name in the dump ("Apple Silicon", "Vulkan", "Vulkan with
// async compute").
const char* gfx_device_bucket_name(std::int32_t bucket);
