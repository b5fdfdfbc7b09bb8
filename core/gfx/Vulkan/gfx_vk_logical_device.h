#pragma once
// The Vulkan logical device: made once at start-up on the adapter the
// instance picked. Its constructor selects the queues, creates the VkDevice
// with the extensions and features the backend relies on, fetches the queues,
// fills the format table's capabilities, prepares the empty descriptor set
// and records which optional mechanisms are on. It also fills the graphics
// layer's capability record, chooses the surface format all windows share,
// and describes itself in the log.
//
// The choices of creation (queue roles, extensions, capabilities) are pure
// functions below, so that adapters other than the one at hand can be tested.
//
// Threads: made, described and given windows on the main thread; published to
// other threads only after the constructor returns.
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_background_work.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_command_seams.h"
#include "core/gfx/Vulkan/gfx_vk_state_binding.h"
#include "core/gfx/Vulkan/gfx_vk_dynamic_rendering.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_storage_seams.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_managed_buffer.h"
#include "core/thread/UTL_thread.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Roles of the queue families, as indices into the adapter's usable families.
struct gfx_vk_queue_selection {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t generic = none;
    std::size_t transfer = none; // the generic family when there is no dedicated one
    std::size_t presentation = none;
    std::size_t async_compute = none;
    bool dedicated_transfer = false; // the graphics layer's transfer slot is set
    // Every role's family once: generic, transfer, async compute, then presentation.
    std::vector<std::size_t> queue_list;
    // One per distinct family among generic, transfer and async compute.
    std::vector<std::size_t> family_queues;
    std::vector<std::uint32_t> family_indices;
    // The error line when a role could not be filled; null on success.
    const char* failure = nullptr;
};
gfx_vk_queue_selection gfx_vk_select_queues(std::span<const gfx_vk_queue_family> families, bool no_async_compute,
                                            bool no_transfer);

// What device creation asks of the adapter and the command line to choose the
// device extensions beyond the adapter's own list.
struct gfx_vk_extension_request {
    std::vector<std::string> adapter_extensions; // the adapter's extensions to enable
    std::function<bool(const std::string&)> supported;
    bool descriptor_buffer_feature = false;      // only queried with "--gfx_descriptor_buffers"
    bool pageable_memory_feature = false;
    bool extended_dynamic_state_feature = false;
    bool no_push_descriptors = false; // "--gfx_no_push_descriptors"
    bool aftermath = false;           // "--aftermath"
};
struct gfx_vk_extension_choice {
    std::vector<std::string> names;
    bool descriptor_buffers = false;
    bool push_descriptors = false;
    bool pageable_memory = false;
    bool amd_buffer_markers = false;
    bool extended_dynamic_state = false;
    bool validation_cache = false;
};
gfx_vk_extension_choice gfx_vk_choose_device_extensions(const gfx_vk_extension_request& request);

// What the capability record is made of: the features enabled at creation,
// the adapter's limits and queue families, and the decisions of creation.
struct gfx_vk_capability_inputs {
    const gfx_vk_feature_set* enabled = nullptr;
    const VkPhysicalDeviceLimits* limits = nullptr;
    std::span<const gfx_vk_queue_family> families;
    bool snorm16_vertex_data = false; // VK_FORMAT_R16G16B16_SNORM as vertex data
    bool descriptor_buffers = false;
    bool sparse_bindings = false;
    std::int32_t sparse_page_size = 0;
    bool rebar = false;
    bool no_timer = false;        // "--no_timer"
    bool no_shader_cache = false; // "--no_shader_cache"
    bool enable_fp16 = false;     // "--gfx_enable_fp16"
    bool astc_records = false;    // the format table has every ASTC format (74-101)
};
void gfx_vk_fill_capabilities(const gfx_vk_capability_inputs& inputs, gfx_device_capabilities& capabilities);

// The largest k (0 to 3) such that sample counts 1 to 2^k are all supported
// for colour with depth and for stencil.
std::int32_t gfx_vk_max_sample_exponent(VkSampleCountFlags color, VkSampleCountFlags depth,
                                        VkSampleCountFlags stencil);

// The surface format windows share. With a common format already chosen, the
// first offered entry of its Vulkan format (colour space not compared);
// otherwise the first offered VK_FORMAT_B8G8R8A8_SRGB when sbgra8 can be a
// render target. Null when nothing matches; `error` then names why.
const VkSurfaceFormatKHR* gfx_vk_pick_surface_format(std::span<const VkSurfaceFormatKHR> offered,
                                                     gfx_render_surface_format common,
                                                     gfx_render_surface_format* chosen, const char** error);

// The device report's description of the memory heaps and types: each heap's
// flags and size, each memory type's heap and flags.
std::string gfx_vk_heap_info_text(const VkPhysicalDeviceMemoryProperties& memory);

struct gfx_vk_thread_state;

// The running alignment of a buffer offset for a usage (gfx_buffer_usage
// bits): the uniform alignment for constant data, 4 for vertex, index and
// indirect data, the storage and descriptor-buffer alignments; rounded up
// to multiples without assuming powers of two.
std::uint64_t gfx_vk_buffer_alignment(std::uint32_t usage, const VkPhysicalDeviceLimits& limits,
                                      std::uint64_t descriptor_buffer_offset_alignment);

// The 16 MD5 bytes of the shader fingerprint as "%x" each (no zero padding).
std::string gfx_vk_fingerprint_text(const std::uint8_t (&digest)[16]);

// Timeline semaphores are core from Vulkan 1.2 on, else they need the
// extension "VK_KHR_timeline_semaphore"; whenever they are available,
// submissions chain their timeline values.
bool gfx_vk_timeline_semaphores_available(std::uint32_t api_version, bool has_extension);

// The queue role of a command buffer's type bits: graphics selects the root
// queue, compute alone the async-compute queue, transfer alone the transfer
// queue; none for other combinations.
enum class gfx_vk_command_queue_role { root, async_compute, transfer, none };
gfx_vk_command_queue_role gfx_vk_command_buffer_role(std::uint32_t type_bits);

class gfx_vk_logical_device : public gfx_logical_device,
                              public gfx_vk_memory_device,
                              public gfx_vk_device_loss_reporter {
public:
    // Builds the device on the picked adapter. When queue selection fails the
    // constructor stops after logging why: the device then has no VkDevice
    // (is_created() is false) and must not be used.
    explicit gfx_vk_logical_device(gfx_vk_physical_device& physical_device);
    ~gfx_vk_logical_device() override;

    bool is_created() const { return m_device != VK_NULL_HANDLE; }
    bool has_sparse_bindings() const { return m_sparse_bindings; }
    // The queues whose family binds sparsely, on a device with sparse binding.
    UTL_small_vector<gfx_vk_queue*, 8> get_sparse_queues() const { return m_sparse_queues; }
    // Queues the binds of a sparse buffer's (or image's) pages on every sparse
    // queue, in list order; `resource` lives until they have executed. Any thread.
    void bind_buffer_pages(gfx_object* resource, const gfx_vk_allocation& allocation, VkBuffer buffer);
    void bind_image_pages(gfx_object* resource, const gfx_vk_allocation& allocation, VkImage image);
    // Runs `then` once every sparse queue has submitted what it has queued so
    // far, on the thread that submits the last of them. Any thread.
    void when_sparse_binds_flushed(std::function<void()> then);
    // gfx_vk_timeline_semaphores_available for the adapter.
    bool uses_timeline_semaphores() const;
    // Names a Vulkan object for debuggers when the device names objects and
    // the name is not empty.
    void set_debug_name(VkObjectType type, std::uint64_t handle, const std::string& name) const;
    // Why queue selection failed (the logged line); null when it did not.
    // A device that is not created always has one.
    const char* queue_failure() const { return m_queue_failure; }
    VkDevice get_device() const { return m_device; }
    gfx_vk_physical_device& get_physical_device_vk() const { return m_physical_device; }
    bool has_extension(const std::string& name) const;
    const std::vector<std::string>& enabled_extensions() const { return m_enabled_extensions; }
    const gfx_vk_feature_set& enabled_features() const { return m_enabled_features; }
    const VkPhysicalDeviceMemoryProperties& memory_properties() const { return m_memory_properties; }
    gfx_vk_optional_extensions optional_extensions() const { return m_optional_extensions; }

    gfx_vk_queue* generic_queue() const { return m_generic_queue; }
    gfx_vk_queue* transfer_queue() const { return m_transfer_queue_vk; }
    gfx_vk_queue* presentation_queue() const { return m_presentation_queue; }
    gfx_vk_queue* async_compute_queue() const { return m_async_compute_queue_vk; }
    const std::vector<gfx_vk_queue*>& queue_list() const { return m_queue_list; }
    const std::vector<gfx_vk_queue*>& family_queues() const { return m_family_queues; }
    const std::vector<std::uint32_t>& family_indices() const { return m_family_indices; }

    VkDescriptorSetLayout empty_descriptor_layout() const { return m_empty_descriptor_layout; }
    VkDescriptorSet empty_descriptor_set() const { return m_empty_descriptor_set; }
    VkValidationCacheEXT validation_cache() const { return m_validation_cache; }

    bool no_managed_buffers() const { return m_no_managed_buffers; }
    bool uses_descriptor_buffers() const { return m_uses_descriptor_buffers; }
    bool has_debug_names() const { return m_debug_names; }
    bool has_amd_buffer_markers() const { return m_amd_buffer_markers; }
    bool has_extended_dynamic_state() const { return m_extended_dynamic_state; }
    bool has_push_descriptors() const { return m_push_descriptors; }
    bool depth_clamp_available() const { return m_depth_clamp; }

    // What command recording asks of the parts built on it (installed by them).
    gfx_vk_command_seams& command_seams() { return m_command_seams; }
    // What the storage provider asks of textures and framebuffers (installed by them).
    gfx_vk_storage_seams& storage_seams() { return m_storage_seams; }

    // The two halves of creation.
    bool select_queues();
    bool create_device();

    // Chooses the format of a new window's surface (the common one once the
    // first window has it). False after an error line and the alert of a
    // surface without usable formats.
    bool choose_surface_format(VkSurfaceKHR surface, VkSurfaceFormatKHR& format);
    // The alert of a window surface without usable formats (type 4).
    void report_no_surface_formats();

    // ---- Runtime: frames, polling, idling, per-thread state ----

    // The thread gets its state (allocators, command pools, command-buffer
    // stack); a second call on the same thread keeps the state it has.
    void make_current() override;
    void clear_current() override;
    void begin_frame() override;
    // Recycles every thread's allocators under the thread-state lock.
    void end_frame() override;
    // Flushes transfers, retires finished work, releases pending objects.
    void poll() override;
    // Nothing pending in transfers and nothing submitted but not retired.
    bool is_idle() override;
    void wait_idle() override;
    void finish_deferred_releases() override;
    // Waits until the device is idle with every queue locked, runs the
    // function (which must not submit or lock a queue), then unlocks and
    // completes what the wait found finished.
    void wait_idle_and_run(const std::function<void()>& function);
    // Submits every queue's pending sparse binds (nothing without sparse binding).
    void flush_sparse_binds() override;
    void save_validation_cache() override;
    void set_memory_controller(gfx_memory_controller* controller) override;
    gfx_memory_controller* get_memory_controller() override;
    void save_memory_report() override;
    gfx_object_handle<gfx_perf_report> create_memory_report() override;
    gfx_render_surface_format get_depth_format() override;
    gfx_render_surface_format get_depth_stencil_format() override;

    // The calling thread's state; null on a thread that never made the device current.
    gfx_vk_thread_state* thread_state() const;
    std::size_t thread_state_count();
    gfx_vk_resource_pool& resource_pool() { return m_resource_pool; }
    // The device's managed buffers; begin_frame runs its pass.
    gfx_managed_buffer_manager& managed_buffers() { return *m_managed_buffers; }
    gfx_vk_memory_controller* memory_controller() const { return m_memory_controller.get(); }
    // Deferred releases handed to a usage probe and not yet finished; the
    // destructor waits for them before their memory and the device go.
    gfx_vk_background_work& deferred_releases() { return m_deferred_releases; }
    // Deferred releases asked off the main thread and posted to its run loop,
    // not yet run there (they are not handed to a probe before).
    gfx_vk_background_work& posted_releases() { return m_posted_releases; }
    // What buffers and streaming allocators need of the device; lives as long as it.
    // Workers read it while they upload, so nothing in it changes after start-up.
    const gfx_vk_buffer_device& buffer_device() const { return m_buffer_device; }
    // The queue that runs command buffers of the type bits; fatal for a
    // combination no queue serves.
    gfx_vk_queue* command_buffer_queue(std::uint32_t type_bits) const;
    // The calling thread's command pool set for the queue's family (made on
    // the queue, pool flag 0, on first use); fatal on a thread the device was
    // not made current on.
    gfx_vk_command_pool_set& thread_command_pools(gfx_vk_queue& queue);

    // gfx_vk_memory_device
    facts memory_facts() override;
    std::unique_ptr<gfx_vk_alloc_device_memory> make_allocator_memory() override;

    // ---- Factories ----
    // Descriptor layouts, static sets and update templates of the device's
    // kind: descriptor buffers when it uses them, else sets from descriptor
    // pools (gfx_vk_descriptor_set.cpp).
    gfx_object_handle<gfx_descriptor_set_layout> create_descriptor_set_layout(gfx_shader_module* module,
                                                                              const gfx_shader_layout_desc& desc) override;
    gfx_object_handle<gfx_descriptor_set_static> create_descriptor_set(const void* data, std::uint32_t count) override;
    gfx_object_handle<gfx_descriptor_set_update_template>
    create_descriptor_set_update_template(const gfx_object_handle<gfx_descriptor_set_layout>& layout,
                                          const gfx_update_template_entries& entries) override;
    // A gfx_vk_render_pass (its rendering-attachment templates).
    gfx_object_handle<gfx_render_pass> create_render_pass(const gfx_render_pass_format_desc& desc,
                                                          const std::string& name) override;
    // A gfx_vk_framebuffer, handed to the provider (when there is one) for
    // its attachments' storage and views.
    gfx_object_handle<gfx_framebuffer> create_framebuffer(const gfx_render_pass_desc& desc,
                                                          gfx_storage_provider* provider,
                                                          const std::string& name) override;
    // A gfx_vk_image_attachment (with a sampler of `sampler`).
    gfx_object_handle<gfx_framebuffer_attachment> create_image_attachment(const gfx_texture_desc& desc,
                                                                          const gfx_sampler_desc& sampler,
                                                                          const std::string& name) override;
    gfx_object_handle<gfx_framebuffer_attachment> create_image_attachment_with_defaults(const gfx_texture_desc& desc,
                                                                                        const std::string& name) override;
    gfx_object_handle<gfx_event> create_event(const std::string& name) override;
    // A gfx_vk_depth_probe.
    gfx_object_handle<gfx_depth_probe> create_depth_probe(std::uint32_t ring_length,
                                                          gfx_render_surface_format depth_format) override;
    gfx_object_handle<gfx_timeline_semaphore> create_timeline_semaphore(const std::string& name) override;
    // A gfx_vk_query (timestamps for kind 0, occlusion otherwise).
    gfx_object_handle<gfx_query> create_query(gfx_query_kind kind, std::uint32_t count,
                                              const std::string& name) override;
    // A command buffer on the queue of the type bits, leasing from the
    // calling thread's pool set on that queue (made on first use).
    gfx_object_handle<gfx_command_buffer> create_command_buffer(std::uint32_t type_bits,
                                                                const std::string& name) override;
    void push_command_buffer(gfx_command_buffer* command_buffer) override;
    void pop_command_buffer() override;
    gfx_command_buffer* get_current_command_buffer() override;
    gfx_buffer_allocator* get_buffer_allocator(std::uint32_t usage) override;
    gfx_buffer_allocator* get_streaming_buffer_allocator(std::uint32_t usage) override;
    std::uint64_t get_buffer_alignment(std::uint32_t usage) override;
    gfx_memory_requirements get_texture_memory_requirements(const gfx_texture_desc& desc) override;
    gfx_memory_requirements get_buffer_memory_requirements(std::uint64_t size, std::uint32_t usage) override;
    std::uint64_t get_buffer_image_granularity() override;
    gfx_memory_statistics get_memory_statistics() override;
    // Allocation behaviour 0: a static buffer in device memory; 1: a managed
    // buffer (a static one when managed buffers are off); 2: a static buffer
    // in host memory. Any other behaviour is fatal.
    gfx_object_handle<gfx_buffer_static> create_buffer(std::uint64_t size, std::uint32_t usage,
                                                       std::uint32_t memory_pool, const std::string& name,
                                                       std::uint32_t allocation_behaviour) override;
    // A gfx_vk_texture; with a provider the texture is handed to it with
    // `flag` (clear the new storage).
    gfx_object_handle<gfx_texture> create_texture(const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc,
                                                  const std::string& name, gfx_storage_provider* provider,
                                                  std::uint8_t flag) override;
    gfx_object_handle<gfx_readback_buffer> create_readback_buffer(std::uint64_t size, std::uint32_t usage,
                                                                  const std::string& name) override;
    // A gfx_vk_storage_provider.
    gfx_object_handle<gfx_storage_provider> create_storage_provider() override;
    // The view, added to the provider's aliasing storage; a missing provider is fatal.
    gfx_object_handle<gfx_aliasing_storage_view>
    create_aliasing_textures_with_desc(const gfx_aliasing_storage_desc& desc, gfx_storage_provider* provider,
                                       const std::string& name) override;
    // Names the device's folder of the shader cache: MD5 over deviceID,
    // vendorID and pipelineCacheUUID.
    std::string get_shader_fingerprint() override;

    // gfx_logical_device
    std::string get_backend_name() override { return "vulkan"; }
    gfx_render_surface_format get_window_surface_format() override { return m_window_surface_format; }
    std::vector<gfx_queue*> get_queues() override;
    // Made current on the calling thread: the global constant buffer, the
    // backend's transfer coordinator (gfx_vk_transfer_coordinator) and the
    // 256-byte "Empty" buffer.
    void create_transfer_coordinator() override;
    // The "Empty" buffer (none before the device came to life).
    gfx_buffer_static* get_empty_buffer() const { return m_empty_buffer.get(); }
    const gfx_format_info& get_format_info(gfx_render_surface_format format) override;
    // Shader modules (gfx_vk_shader_module.cpp).
    std::unique_ptr<gfx_shader_module> create_shader_module(const gfx_shader_module_desc& desc,
                                                            missing_pipeline_callback&& callback) override;

    // gfx_device_capabilities
    std::string get_driver_version_string() override { return m_driver_version_text; }
    std::string get_device_name() override { return m_physical_device.get_name(); }
    std::string get_api_version_string() override { return m_api_version_text; }
    void detect_capabilities(gfx_logical_device& device) override;
    void dump_capabilities() override;
    gfx_device_check_result get_support_status() override { return m_physical_device.status(); }

    // ---- GPU crashes (gfx_vk_device_crash.cpp) ----

    // With checkpoints on, the per-queue crash diagnostics first; then the
    // device-loss alert. Any thread; does not return.
    [[noreturn]] void report_device_loss(VkResult result, const char* expression, const char* file,
                                         int line) override;
    // Logs, queue by queue, the checkpoints of the first pending command
    // buffer that the GPU had started and not finished, then shows the
    // GPU-crash alert (which does not return). Returns only when no queue
    // had any.
    void report_gpu_crash(VkResult result, const char* expression, const char* file, int line);

    // The report's texts, built from what creation decided.
    std::string device_report_text() const;
    std::string queue_report_text() const;

protected:
    // A streaming allocator of the thread state for exactly `usage`.
    virtual gfx_object_handle<gfx_buffer_allocator> make_buffer_allocator(std::uint32_t usage, bool host_written);
    // The buffer objects behind create_buffer: a static buffer with its
    // memory usage (gfx_vk_memory_usage), no owner; a managed buffer in the
    // device's manager, with the usage already mapped to Vulkan bits.
    virtual gfx_object_handle<gfx_buffer_static> make_static_buffer(std::uint64_t size, std::uint32_t usage,
                                                                    std::uint32_t memory_pool, const std::string& name,
                                                                    std::uint32_t memory_usage);
    virtual gfx_object_handle<gfx_buffer_static> make_managed_buffer(std::uint64_t size, VkBufferUsageFlags usage,
                                                                     const std::string& name);
    // A gfx_vk_sampler (create_sampler caches it).
    gfx_object_handle<gfx_sampler> make_sampler(const gfx_sampler_desc& desc) override;
    // The aliasing storage view behind create_aliasing_textures_with_desc
    // (a gfx_vk_aliasing_storage_view).
    virtual gfx_object_handle<gfx_aliasing_storage_view> make_aliasing_storage_view(const gfx_aliasing_storage_desc& desc,
                                                                                    const std::string& name);
    // Makes `coordinator` the device's transfer coordinator, the one that
    // buffers made afterwards enqueue their uploads on. Owner thread, before
    // any buffer or texture of the device exists or while none transfers.
    void install_transfer_coordinator(std::unique_ptr<gfx_transfer_coordinator> coordinator);

private:
    gfx_vk_thread_state* make_thread_state();
    void fill_buffer_device();
    gfx_render_surface_format pick_depth_format(std::span<const gfx_render_surface_format> candidates,
                                                const char* message);
    void read_options();
    void create_empty_descriptor_set();
    void create_validation_cache();
    std::int32_t probe_sparse_page_size() const;

    gfx_vk_physical_device& m_physical_device;
    VkDevice m_device = VK_NULL_HANDLE;
    const char* m_queue_failure = nullptr;
    VkPhysicalDeviceMemoryProperties m_memory_properties{};
    gfx_vk_feature_set m_enabled_features;
    VkPhysicalDeviceDescriptorBufferFeaturesEXT m_descriptor_buffer_features{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_FEATURES_EXT};
    VkPhysicalDevicePageableDeviceLocalMemoryFeaturesEXT m_pageable_features{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PAGEABLE_DEVICE_LOCAL_MEMORY_FEATURES_EXT};
    VkPhysicalDeviceExtendedDynamicStateFeaturesEXT m_dynamic_state_features{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
    gfx_vk_optional_extensions m_optional_extensions = 0;
    std::vector<std::string> m_enabled_extensions;

    std::vector<std::unique_ptr<gfx_vk_queue>> m_queues; // owned: one per family that took a role
    gfx_vk_queue* m_generic_queue = nullptr;
    gfx_vk_queue* m_transfer_queue_vk = nullptr;
    gfx_vk_queue* m_presentation_queue = nullptr;
    gfx_vk_queue* m_async_compute_queue_vk = nullptr;
    std::vector<gfx_vk_queue*> m_queue_list;
    std::vector<gfx_vk_queue*> m_family_queues;
    std::vector<std::uint32_t> m_family_indices;

    VkValidationCacheEXT m_validation_cache = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_empty_descriptor_layout = VK_NULL_HANDLE;
    VkDescriptorPool m_empty_descriptor_pool = VK_NULL_HANDLE;
    VkDescriptorSet m_empty_descriptor_set = VK_NULL_HANDLE;
    gfx_object_handle<gfx_buffer_static> m_empty_buffer;
    std::string m_driver_version_text;
    std::string m_api_version_text;
    gfx_render_surface_format m_window_surface_format = gfx_render_surface_format::none;

    gfx_vk_command_seams m_command_seams;
    gfx_vk_dynamic_rendering m_dynamic_rendering;
    gfx_vk_state_binding m_state_binding{*this};
    gfx_vk_storage_seams m_storage_seams;
    gfx_vk_framebuffers m_framebuffers;

    bool m_no_managed_buffers = false;
    bool m_uses_descriptor_buffers = false;
    bool m_debug_names = false;
    bool m_amd_buffer_markers = false;
    bool m_extended_dynamic_state = false;
    bool m_validation_cache_supported = false;
    bool m_depth_clamp = false;
    bool m_push_descriptors = false;
    bool m_pageable_memory = false;
    bool m_sparse_bindings = false;
    UTL_small_vector<gfx_vk_queue*, 8> m_sparse_queues;

    gfx_vk_resource_pool m_resource_pool;
    gfx_vk_background_work m_deferred_releases;
    gfx_vk_background_work m_posted_releases;
    std::unique_ptr<gfx_managed_buffer_manager> m_managed_buffers;
    std::unique_ptr<gfx_vk_memory_controller> m_memory_controller;
    gfx_vk_buffer_device m_buffer_device;
    UTL_tls_slot m_thread_slot{};
    UTL_spin_lock m_thread_state_lock;
    std::vector<std::unique_ptr<gfx_vk_thread_state>> m_thread_states; // guarded by m_thread_state_lock
};
