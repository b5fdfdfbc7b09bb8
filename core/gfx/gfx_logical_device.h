#pragma once
// The one object through which the program creates and drives GPU objects:
// the factory interfaces, the capability record, the diagnostics, and the
// device's own operations (frames, queues, formats, the memory controller).
// The backend implements it; the rest of the program reaches it through the
// calling thread's current device (gfx_get_current_device).
//
// Threads: made and brought to life on the main thread during start-up
// (gfx_init_or_fail). Afterwards its factories may be called on any thread on
// which it is current; the backend keeps its per-thread state.
#include "core/gfx/gfx_device_capabilities.h"
#include "core/gfx/gfx_device_diagnostics.h"
#include "core/gfx/gfx_device_factories.h"
#include "core/gfx/gfx_frame_continuations.h"
#include "core/gfx/gfx_gpu_timers.h"
#include "core/gfx/gfx_legacy_index_buffers.h"
#include "core/gfx/gfx_sync.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_query.h"
#include "core/gfx/gfx_texture_utils.h"
#include "core/gfx/gfx_timeline_semaphore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class gfx_memory_controller;
class gfx_physical_device;
class gfx_queue;
class gfx_transfer_coordinator;

// Backends, as they name the shader-cache folder.
enum gfx_backend_kind : std::int32_t {
    gfx_backend_vulkan = 0,
    gfx_backend_metal = 1,
};

// State of the backend's async-compute submission: the queues it works
// between, its counter and the two semaphores that order the two queues.
struct gfx_async_compute_executor {
    std::int32_t counter = -1;
    gfx_queue* root_queue = nullptr;
    gfx_queue* async_compute_queue = nullptr;
    gfx_object_handle<gfx_timeline_semaphore> graphics_semaphore; // "Async Compute Graphics Semaphore"
    gfx_object_handle<gfx_timeline_semaphore> compute_semaphore;  // "Async Compute Semaphore"
};

class gfx_logical_device : public gfx_descriptor_set_factory,
                           public gfx_depth_probe_factory,
                           public gfx_render_pass_factory,
                           public gfx_framebuffer_factory,
                           public gfx_image_capture_factory,
                           public gfx_event_factory,
                           public gfx_texture_factory,
                           public gfx_sampler_factory,
                           public gfx_buffer_factory,
                           public gfx_storage_factory,
                           public gfx_pipeline_factory,
                           public gfx_shader_module_factory,
                           public gfx_window_factory,
                           public gfx_query_factory,
                           public gfx_command_buffer_factory,
                           public gfx_timeline_semaphore_factory,
                           public gfx_device_capabilities,
                           public gfx_device_diagnostics,
                           public gfx_perf_report_factory,
                           public gfx_async_compute_executor {
public:
    // Sets every part's defaults and remembers the adapter (not owned); with
    // one, prints "Picking device: %s\n" with its name to standard output.
    gfx_logical_device(gfx_physical_device* physical_device, gfx_backend_kind backend_kind,
                       std::uint32_t diagnostics_flags);
    ~gfx_logical_device() override;

    // Writes the validation layer's cache (normal shut-down).
    virtual void save_validation_cache() {}
    // Called once when start-up has submitted its "Init" command buffer.
    virtual void post_startup() {}
    virtual std::string get_backend_name() = 0;
    // One help step: flushes transfers, retires finished GPU work and runs
    // the deferred releases whose GPU work is done.
    virtual void poll() = 0;
    virtual bool is_idle() = 0;
    virtual void wait_idle() = 0;
    // Shut-down, on the main thread while the worker pool and the run loop
    // still stand: waits for the GPU, retires all its work and carries out
    // every deferred release it held back, so that none is dropped with the
    // workers (their memory would be lost at the end of the process).
    virtual void finish_deferred_releases() = 0;
    // An environment shader constant changed (gfx_set_env_constant).
    virtual void on_constants_changed(std::uint32_t stage, std::uint32_t index, float x, float y, float z, float w) {}
    // The device becomes current on the calling thread (backends add their
    // per-thread state around it); clear_current undoes it.
    virtual void make_current();
    virtual void clear_current();
    // The frame boundary, called by the end of every main-loop and modal-loop
    // frame (end, then begin) and once at the end of start-up (begin).
    virtual void begin_frame();
    virtual void end_frame();
    virtual void set_memory_controller(gfx_memory_controller* controller) { m_memory_controller = controller; }
    virtual gfx_memory_controller* get_memory_controller() { return m_memory_controller; }
    virtual void save_memory_report() = 0;
    virtual gfx_render_surface_format get_depth_format() = 0;
    virtual gfx_render_surface_format get_depth_stencil_format() = 0;
    virtual gfx_render_surface_format get_window_surface_format() = 0;
    // bridge_rgba is stored as rgba8, bridge_srgba as srgba8; other formats as they are.
    virtual gfx_render_surface_format resolve_bridge_format(gfx_render_surface_format format);
    virtual std::vector<gfx_queue*> get_queues() = 0;
    // Must leave a transfer coordinator in the device (m_transfer_coordinator).
    virtual void create_transfer_coordinator() = 0;

    // The second stage of start-up, once per device: the hardware check, the
    // diagnostics dump, the transfer coordinator, the GPU timer queries and
    // the async-compute semaphores. A second call, a missing root queue or a
    // missing transfer coordinator are fatal assertions.
    void come_to_life_once();

    gfx_transfer_coordinator* get_transfer_coordinator() const { return m_transfer_coordinator.get(); }
    gfx_queue* get_root_queue() const { return m_root_queue; }
    gfx_queue* get_async_compute_queue() const { return m_async_compute_queue; }
    gfx_queue* get_transfer_queue() const { return m_transfer_queue; }
    gfx_physical_device* get_physical_device() const { return m_physical_device; }
    gfx_backend_kind get_backend_kind() const { return m_backend_kind; }
    // Number of frames ended.
    std::uint64_t get_frame_counter() const { return m_frames.get_frame_counter(); }
    // Resumes the continuation at once when the frame counter is at least
    // `frame`, else at the end of the frame numbered `frame`. Any thread.
    void when_frame_reached(std::uint64_t frame, UTL_continuation&& continuation)
    {
        m_frames.when_frame_reached(frame, std::move(continuation));
    }
    // Shut-down, main thread, after the last frame: what waits for a frame
    // runs now, and any later wait at once.
    void end_frames_for_good() { m_frames.end_for_good(); }
    // The GPU timer ring (used while "coarse_timer_avail" is set).
    gfx_gpu_timers& get_gpu_timers() { return m_gpu_timers; }
    // Signalled by every present-window record; later submissions may wait for it.
    gfx_sync_point& get_present_sync_point() { return m_present_sync_point; }
    // Orders the root queue's memory moves against asynchronous compute: the
    // defragmenter waits on it before moving and signals it after. Disabled
    // until the async-compute submission enables it and gives it its
    // semaphores. Main thread.
    gfx_sync_point& get_async_compute_sync_point() { return m_async_compute_sync_point; }
    // Index buffers that draw quads (6 indices per quad) and triangle fans
    // (3 per triangle) as triangle lists, grown first when needed.
    gfx_object_handle<gfx_buffer_static> get_legacy_quads_index_buffer(std::uint32_t quads)
    {
        return m_legacy_index_buffers.get_quads(*this, quads);
    }
    gfx_object_handle<gfx_buffer_static> get_legacy_triangle_fan_index_buffer(std::uint32_t triangles)
    {
        return m_legacy_index_buffers.get_triangle_fan(*this, triangles);
    }
    bool has_come_to_life() const { return m_has_come_to_life; }
    const gfx_gpu_timer_slot& get_gpu_timer_slot(int index) const { return m_gpu_timers.slot(index); }

protected:
    // Set by the backend's constructor: the generic queue (must exist), the
    // compute-only queue when async compute is allowed, a dedicated transfer
    // queue unless "--gfx_no_transfer". The backend owns its queues.
    gfx_queue* m_root_queue = nullptr;
    gfx_queue* m_async_compute_queue = nullptr;
    gfx_queue* m_transfer_queue = nullptr;
    std::unique_ptr<gfx_transfer_coordinator> m_transfer_coordinator;

private:
    bool m_has_come_to_life = false;
    gfx_frame_continuations m_frames;
    gfx_physical_device* m_physical_device;
    gfx_backend_kind m_backend_kind;
    gfx_memory_controller* m_memory_controller = nullptr;
    gfx_gpu_timers m_gpu_timers;
    gfx_sync_point m_present_sync_point;
    gfx_sync_point m_async_compute_sync_point;
    gfx_legacy_index_buffers m_legacy_index_buffers;
};

// The calling thread's current device.
//
// gfx_init_current_device is called once by the backend when it has made the
// device: on the first call only it records the device as the process device
// and makes it current on the calling thread; later calls do nothing. Threads
// started with graphics access get the process device on entry. The process
// device is never replaced; the backend keeps ownership of it.
void gfx_init_current_device(gfx_logical_device* device);
// Null before gfx_init_current_device, and on a thread that never made a
// device current. Any thread.
gfx_logical_device* gfx_get_current_device();
// The device of the first gfx_init_current_device; null before. Any thread.
gfx_logical_device* gfx_process_device();
