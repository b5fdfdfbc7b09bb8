#pragma once
// The factory interfaces that make up the logical device, in the device's
// base order. Each makes the GPU objects of its kind and returns them as
// counted handles; the backend's device implements them. Factories whose
// products are not part of the graphics layer yet declare no operations:
// each gets its operations together with the products it makes.
//
// Threads: any thread on which the device is current.
#include "core/gfx/gfx_memory_resource.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_query.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_texture_desc.h"
#include "core/gfx/gfx_texture_utils.h"
#include "core/gfx/gfx_timeline_semaphore.h"

#include <cstdint>
#include <functional>
#include <memory>

class gfx_aliasing_storage_view;
class gfx_buffer_allocator;
class gfx_buffer_static;
class gfx_readback_buffer;
class gfx_command_buffer;
class gfx_event;
class gfx_storage_provider;
class gfx_texture;
struct gfx_aliasing_storage_desc;
struct gfx_texture_copy_descriptor;
#include <span>
#include <string>

class gfx_perf_report_container;

class gfx_descriptor_set_layout;
class gfx_descriptor_set_static;
class gfx_descriptor_set_update_template;
class gfx_shader_module;
struct gfx_shader_layout_desc;
struct gfx_shader_module_desc;
struct gfx_update_template_entries;

class gfx_descriptor_set_factory {
public:
    // A static set written once from `data` (the caller's bound-data block
    // of `count` bindings, which must outlive the set).
    virtual gfx_object_handle<gfx_descriptor_set_static> create_descriptor_set(const void* data,
                                                                               std::uint32_t count);
    // The layout of one binding layout of a module's mapping file, and a
    // template that writes the listed bindings of one set of a layout. The
    // graphics layer's records unless the backend makes its own kinds.
    virtual gfx_object_handle<gfx_descriptor_set_layout> create_descriptor_set_layout(gfx_shader_module* module,
                                                                                      const gfx_shader_layout_desc& desc);
    virtual gfx_object_handle<gfx_descriptor_set_update_template>
    create_descriptor_set_update_template(const gfx_object_handle<gfx_descriptor_set_layout>& layout,
                                          const gfx_update_template_entries& entries);

protected:
    ~gfx_descriptor_set_factory() = default;
};

class gfx_depth_probe;

class gfx_depth_probe_factory {
public:
    // A ring of `ring_length` depth read-backs of scenes drawn with
    // `depth_format`; none on a device without them.
    virtual gfx_object_handle<gfx_depth_probe> create_depth_probe(std::uint32_t ring_length,
                                                                  gfx_render_surface_format depth_format);

protected:
    ~gfx_depth_probe_factory() = default;
};

class gfx_framebuffer;
class gfx_framebuffer_attachment;
class gfx_render_pass;
struct gfx_render_pass_desc;
struct gfx_render_pass_format_desc;
struct gfx_sampler_desc;

class gfx_render_pass_factory {
public:
    // A load or store op outside 0 to 2 is fatal: "Unknown attachment load up".
    virtual gfx_object_handle<gfx_render_pass> create_render_pass(const gfx_render_pass_format_desc& desc,
                                                                  const std::string& name) = 0;

protected:
    ~gfx_render_pass_factory() = default;
};

class gfx_framebuffer_factory {
public:
    // A framebuffer whose attachments are made without memory; the provider
    // keeps it until its commit gives them storage and builds the views.
    virtual gfx_object_handle<gfx_framebuffer> create_framebuffer(const gfx_render_pass_desc& desc,
                                                                  gfx_storage_provider* provider,
                                                                  const std::string& name) = 0;
    // An offscreen image to render into, read with a sampler of `sampler`.
    virtual gfx_object_handle<gfx_framebuffer_attachment>
    create_image_attachment(const gfx_texture_desc& desc, const gfx_sampler_desc& sampler, const std::string& name) = 0;
    // The same without a sampler.
    virtual gfx_object_handle<gfx_framebuffer_attachment>
    create_image_attachment_with_defaults(const gfx_texture_desc& desc, const std::string& name) = 0;

protected:
    ~gfx_framebuffer_factory() = default;
};

class gfx_image_capture;
struct gfx_image_capture_desc;

class gfx_image_capture_factory {
public:
    // A capture with `count` buffers on this device, through `provider` or,
    // when none, a provider of its own committed at once. The same for every
    // backend.
    virtual gfx_object_handle<gfx_image_capture> create_image_capture(const gfx_image_capture_desc& desc,
                                                                      std::int32_t count, const std::string& name,
                                                                      gfx_storage_provider* provider);

protected:
    ~gfx_image_capture_factory() = default;
};

class gfx_event_factory {
public:
    virtual gfx_object_handle<gfx_event> create_event(const std::string& name) = 0;

protected:
    ~gfx_event_factory() = default;
};

class gfx_texture_factory {
public:
    // A texture of the backend's kind. With a storage provider the texture
    // and `flag` (clear the new storage) are handed to it, and it gets its
    // memory at the provider's commit. A sampled texture takes its sampler
    // from the device's sampler cache.
    virtual gfx_object_handle<gfx_texture> create_texture(const gfx_texture_desc& desc,
                                                          const gfx_sampler_desc& sampler_desc,
                                                          const std::string& name, gfx_storage_provider* provider,
                                                          std::uint8_t flag) = 0;
    // A new texture made from a range of the source's levels and layers, its
    // contents copied on the GPU once it has storage (first transfer batch).
    virtual gfx_object_handle<gfx_texture> create_copy_of_texture(gfx_texture* source,
                                                                  const gfx_texture_copy_descriptor& descriptor);
    // The record of a format in the backend's process-wide table (linear
    // search); a format without a record is fatal: "Unknown texture format %s".
    virtual const gfx_format_info& get_format_info(gfx_render_surface_format format) = 0;

    // The first candidate whose record has every wanted capability bit, in
    // list order; none when no candidate qualifies.
    gfx_render_surface_format pick_format(std::span<const gfx_render_surface_format> candidates,
                                          std::uint32_t wanted_capabilities);

protected:
    ~gfx_texture_factory() = default;
};

class gfx_sampler_factory {
public:
    // The cached sampler of an equal description, else a new one (made
    // outside the cache's lock, then cached: when two threads make one for
    // the same description at once, the first insertion is cached and each
    // keeps its own).
    virtual gfx_object_handle<gfx_sampler> create_sampler(const gfx_sampler_desc& desc);
    gfx_sampler_cache& sampler_cache() { return m_sampler_cache; }

protected:
    ~gfx_sampler_factory() = default;
    // Backend: a new sampler of its kind.
    virtual gfx_object_handle<gfx_sampler> make_sampler(const gfx_sampler_desc& desc) = 0;

private:
    gfx_sampler_cache m_sampler_cache;
};

class gfx_buffer_factory {
public:
    // Allocation behaviour 0 makes a static buffer in device memory, 1 a
    // managed buffer, 2 a static buffer in host memory.
    virtual gfx_object_handle<gfx_buffer_static> create_buffer(std::uint64_t size, std::uint32_t usage,
                                                               std::uint32_t memory_pool, const std::string& name,
                                                               std::uint32_t allocation_behaviour) = 0;
    // Host memory of `size` bytes that command buffers copy GPU buffer
    // ranges into (gfx_readback_buffer::copy_from).
    virtual gfx_object_handle<gfx_readback_buffer> create_readback_buffer(std::uint64_t size, std::uint32_t usage,
                                                                          const std::string& name) = 0;
    // The calling thread's streaming allocators: the first of the thread's
    // list whose usage covers every requested bit, made on first need. The
    // host-written ones feed the streaming buffers; the GPU-only ones hold
    // data that only the GPU writes. They live as long as the thread's state.
    virtual gfx_buffer_allocator* get_buffer_allocator(std::uint32_t usage) = 0;
    virtual gfx_buffer_allocator* get_streaming_buffer_allocator(std::uint32_t usage) = 0;

protected:
    ~gfx_buffer_factory() = default;
};

class gfx_storage_factory {
public:
    virtual gfx_object_handle<gfx_storage_provider> create_storage_provider() = 0;
    // A view over the description's objects, added to the provider (required),
    // which places them at its commit.
    virtual gfx_object_handle<gfx_aliasing_storage_view>
    create_aliasing_textures_with_desc(const gfx_aliasing_storage_desc& desc, gfx_storage_provider* provider,
                                       const std::string& name) = 0;
    virtual gfx_memory_requirements get_texture_memory_requirements(const gfx_texture_desc& desc) = 0;
    virtual gfx_memory_requirements get_buffer_memory_requirements(std::uint64_t size, std::uint32_t usage) = 0;
    virtual std::uint64_t get_buffer_image_granularity() = 0;

protected:
    ~gfx_storage_factory() = default;
};

class gfx_pipeline_factory {
protected:
    ~gfx_pipeline_factory() = default;
};

class gfx_shader_module_factory {
public:
    using missing_pipeline_callback = std::function<void(gfx_shader_module*, gfx_command_buffer*)>;
    // A module of the backend's kind over the description's mapping file and
    // archive (embedded resources); a missing or damaged file ends the program.
    virtual std::unique_ptr<gfx_shader_module> create_shader_module(const gfx_shader_module_desc& desc,
                                                                    missing_pipeline_callback&& callback) = 0;
    // A text that changes when the GPU or its driver changes; names the
    // pipeline caches' folder.
    virtual std::string get_shader_fingerprint() = 0;

protected:
    ~gfx_shader_module_factory() = default;
};

class gfx_window;

class gfx_window_factory {
public:
    // A renderer window: client area (x, y, width, height) on the screen, the
    // smallest and largest client size the user may drag to (the largest only
    // when both are above 0), the mode (0 fixed with a title bar, 1 resizable,
    // 2 borderless) and the title ("Weftcore" when null). None when no window
    // can be made; only a device that draws to windows makes them. Main thread.
    virtual gfx_object_handle<gfx_window> create_window(int x, int y, int width, int height, int min_width,
                                                        int min_height, int max_width, int max_height, int mode,
                                                        const char* title);

protected:
    ~gfx_window_factory() = default;
};

class gfx_query_factory {
public:
    // A set of `count` queries of the kind.
    virtual gfx_object_handle<gfx_query> create_query(gfx_query_kind kind, std::uint32_t count,
                                                      const std::string& name) = 0;

protected:
    ~gfx_query_factory() = default;
};

class gfx_command_buffer_factory {
public:
    // A buffer on the queue that serves `type_bits` (gfx_queue_capability:
    // graphics selects the generic queue, transfer the transfer queue,
    // compute alone the async-compute queue).
    virtual gfx_object_handle<gfx_command_buffer> create_command_buffer(std::uint32_t type_bits,
                                                                        const std::string& name) = 0;
    // The calling thread's stack of current command buffers for this device:
    // push takes a reference, pop drops it, get gives the top or none.
    virtual void push_command_buffer(gfx_command_buffer* command_buffer) = 0;
    virtual void pop_command_buffer() = 0;
    virtual gfx_command_buffer* get_current_command_buffer() = 0;

protected:
    ~gfx_command_buffer_factory() = default;
};

class gfx_timeline_semaphore_factory {
public:
    virtual gfx_object_handle<gfx_timeline_semaphore> create_timeline_semaphore(const std::string& name) = 0;

protected:
    ~gfx_timeline_semaphore_factory() = default;
};

class gfx_perf_report_factory {
public:
    // A new empty container for `folder`, or for the diagnostic-reports folder
    // ("Output/diagnostic reports/") when it is empty; the folder is created.
    virtual gfx_object_handle<gfx_perf_report_container> create_perf_report_container(const std::string& folder);

protected:
    ~gfx_perf_report_factory() = default;
};
