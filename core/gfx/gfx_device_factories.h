#pragma once
// The factory interfaces that make up the logical device, in the device's
// base order. Each makes the GPU objects of its kind and returns them as
// counted handles; the backend's device implements them. Factories whose
// products are not part of the graphics layer yet declare no operations:
// each gets its operations together with the products it makes.
//
// Threads: any thread on which the device is current.
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_query.h"
#include "core/gfx/gfx_texture_utils.h"
#include "core/gfx/gfx_timeline_semaphore.h"

#include <cstdint>
#include <span>
#include <string>

class gfx_perf_report_container;

class gfx_descriptor_set_factory {
protected:
    ~gfx_descriptor_set_factory() = default;
};

class gfx_depth_probe_factory {
protected:
    ~gfx_depth_probe_factory() = default;
};

class gfx_render_pass_factory {
protected:
    ~gfx_render_pass_factory() = default;
};

class gfx_framebuffer_factory {
protected:
    ~gfx_framebuffer_factory() = default;
};

class gfx_image_capture_factory {
protected:
    ~gfx_image_capture_factory() = default;
};

class gfx_event_factory {
protected:
    ~gfx_event_factory() = default;
};

class gfx_texture_factory {
public:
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
protected:
    ~gfx_sampler_factory() = default;
};

class gfx_buffer_factory {
protected:
    ~gfx_buffer_factory() = default;
};

class gfx_storage_factory {
protected:
    ~gfx_storage_factory() = default;
};

class gfx_pipeline_factory {
protected:
    ~gfx_pipeline_factory() = default;
};

class gfx_shader_module_factory {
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
