#include "core/ui/skyloom_window.h"

#include "core/OGL/OGL_transform.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_image_capture.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/ui/app_ui_services.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/key_binding_table.h"
#include "core/ui/wmgr_monitors.h"
#include "core/ui/wmgr_render_passes.h"
#include "core/ui/xtim_class.h"

#include <cstdio>

namespace {

// Global construction sets it to 6; the first window (the main window) takes 6.
int next_serial = 6;

template <void (skyloom_window::*handler)()>
void forward(void* user)
{
    (static_cast<skyloom_window*>(user)->*handler)();
}

gfx_window_callbacks callback_table(skyloom_window* window)
{
    gfx_window_callbacks table;
    table.user_data = window;
    table.on_mouse_down = [](void* user, int x, int y, bool right) {
        static_cast<skyloom_window*>(user)->on_mouse_down(x, y, right ? 1 : 0);
    };
    table.on_mouse_up = [](void* user, int x, int y, bool right) {
        static_cast<skyloom_window*>(user)->on_mouse_up(x, y, right ? 1 : 0);
    };
    table.on_mouse_move = [](void* user, int x, int y) { static_cast<skyloom_window*>(user)->on_mouse_move(x, y); };
    table.on_mouse_wheel = [](void* user, int x, int y, int axis, int clicks) {
        static_cast<skyloom_window*>(user)->on_mouse_wheel(x, y, axis, clicks);
    };
    table.on_reshape = [](void* user, int x, int y, int width, int height) {
        static_cast<skyloom_window*>(user)->on_reshape(x, y, width, height);
    };
    table.on_focus_lost = [](void*) { key_binding_table_instance().release_all(); };
    table.on_key_down = [](void* user, int character, int key_code, int flags) {
        static_cast<skyloom_window*>(user)->on_key_down(character, key_code, flags);
    };
    table.on_key_up = [](void* user, int character, int key_code, int flags) {
        static_cast<skyloom_window*>(user)->on_key_up(character, key_code, flags);
    };
    table.on_close = &forward<&skyloom_window::on_close>;
    table.on_activate = &forward<&skyloom_window::on_activate>;
    table.on_deactivate = &forward<&skyloom_window::on_deactivate>;
    return table;
}

// The platform window's style for a window mode: 0 fixed with a caption,
// 1 sizable, 2 borderless.
int style_for(int mode, bool resizable)
{
    if (mode == wmgr_mode_window)
        return resizable ? 1 : 0;
    return 2;
}

app_mouse_event mouse_event(int x, int y, int button)
{
    app_mouse_event event;
    event.x = static_cast<float>(x);
    event.y = static_cast<float>(y);
    event.button = button;
    event.clicks = 1;
    event.time = app_frame_timer().elapsed;
    return event;
}

} // namespace

int skyloom_window_next_serial() { return next_serial; }

gfx_window_rect skyloom_window::monitor_frame(int monitor)
{
    int x = 0, y = 0, width = 0, height = 0;
    win32_monitor_frame(monitor, &x, &y, &width, &height);
    return {x, y, x + width, y + height};
}

skyloom_window::skyloom_window(int kind, const gfx_window_rect& bounds, int monitor,
                               const gfx_window_rect& arbitrary_bounds, int mode, int usage, int min_width,
                               int min_height, int max_width, int max_height, bool resizable, skyloom_window* share,
                               const std::string& title)
    : m_kind(kind), m_serial(next_serial++), m_bounds(bounds), m_monitor(monitor), m_arbitrary_bounds(arbitrary_bounds),
      m_mode(mode), m_usage(usage), m_frame_group(UTL_continuation_group::create())
{
    (void)share; // the graphics layer's windows share their device, not each other
    m_callbacks = callback_table(this);

    gfx_window_rect client;
    if (mode == wmgr_mode_fullscreen)
        client = monitor_frame(monitor);
    else if (mode == wmgr_mode_arbitrary)
        client = m_arbitrary_bounds;
    else
        client = m_bounds;
    m_client_width = client.width();
    m_client_height = client.height();

    if (gfx_logical_device* device = gfx_get_current_device())
        m_platform_window = device->create_window(client.left, client.top, client.width(), client.height(), min_width,
                                                  min_height, max_width, max_height, style_for(mode, resizable),
                                                  title.empty() ? "Weftcore" : title.c_str());
    if (!m_platform_window) {
        UTL_alert("Skyloom could not set up the graphics system. This could be because your monitor resolution is "
                  "not at least 1280x768.",
                  "Or, it could be that your computer doesn't meet the system requirements, or you do not have OpenGL "
                  "drivers, or you entered a bad resolution in Skyloom.",
                  "You need at least 1GB of RAM, 256MB of VRAM, and OpenGL drivers for your video card.",
                  "You can try launching Skyloom again, since it has now been set to default resolution.", 4,
                  "core/ui/window_mgr", 1633);
        wmgr_append_window(this);
        return;
    }

    m_platform_window->set_callbacks(&m_callbacks);
    m_platform_window->set_vsync(1);

    gfx_window_rect frame = m_platform_window->get_frame();
    if (mode == wmgr_mode_window)
        m_bounds = frame;
    else if (mode == wmgr_mode_arbitrary)
        m_arbitrary_bounds = frame;
    m_client_width = frame.width();
    m_client_height = frame.height();

    if (kind == 0) {
        // The main thread draws the main window: its drawing state is made
        // with it. (No command buffer is being recorded yet, so there is no
        // render state to apply: the first frame applies its own.)
        OGL_thread_state_create();
        for (int i = 0, count = win32_monitor_count(); i < count; ++i) {
            int x = 0, y = 0;
            monitor_res_struct current = win32_current_display_mode(i, &x, &y);
            UTL_log_printf(UTL_log_info, "wmgr", "Monitor %i: { %i, %i, %i, %i }", i, x, y, current.width,
                           current.height);
        }
    }

    wmgr_append_window(this);
    if (m_platform_window->is_active()) {
        for (int i = 0; i < wmgr_window_count(); ++i)
            wmgr_window_at(i)->set_active_flag(false);
        m_active = true;
        wmgr_update_active_window();
    }
    wmgr_layout_windows();
    if (gfx_logical_device* device = gfx_get_current_device()) {
        gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
        update_framebuffer(false, provider.get());
        provider->commit_immediately();
    }
    gfx_mark_usable();
}

skyloom_window::~skyloom_window()
{
    // Read-backs still in flight call their handlers: the handlers end
    // through their finish, after those, rather than with the list.
    if (!m_captures.empty())
        finish_captures(nullptr);
    if (m_platform_window) {
        if (gfx_logical_device* device = m_platform_window->get_device()) {
            if (gfx_memory_controller* controller = device->get_memory_controller())
                controller->release_pool(static_cast<std::uint32_t>(m_serial));
        }
        m_platform_window->set_callbacks(nullptr);
        set_mode(wmgr_mode_window, 0);
        m_platform_window = {};
    }
    if (wmgr_window_being_drawn() == this)
        wmgr_set_window_being_drawn(nullptr);
    wmgr_remove_window(this);
    wmgr_forget_announced(this);
    wmgr_layout_windows();
    m_framebuffer = {};
}

void skyloom_window::set_bounds(const gfx_window_rect& bounds) { store_frame(m_bounds, bounds, wmgr_mode_window); }

void skyloom_window::set_arbitrary_bounds(const gfx_window_rect& bounds)
{
    store_frame(m_arbitrary_bounds, bounds, wmgr_mode_arbitrary);
}

void skyloom_window::store_frame(gfx_window_rect& field, const gfx_window_rect& bounds, int applies_in_mode)
{
    if (bounds == field)
        return;
    field = bounds;
    if (m_mode == applies_in_mode) {
        if (m_platform_window)
            m_platform_window->set_frame(bounds);
        wmgr_layout_windows();
    }
}

void skyloom_window::set_monitor(int monitor)
{
    if (monitor == m_monitor)
        return;
    if (monitor != -1)
        m_monitor = monitor;
    if (m_mode == wmgr_mode_fullscreen) {
        if (m_platform_window)
            m_platform_window->set_frame(monitor_frame(m_monitor));
        wmgr_layout_windows();
    }
}

void skyloom_window::set_mode(int mode, int force)
{
    if (mode == m_mode && force != 1)
        return;
    gfx_window_rect saved = m_bounds;
    if (m_platform_window)
        m_platform_window->set_mode(mode == wmgr_mode_window ? 0 : 2);
    m_bounds = saved;
    m_mode = mode;

    gfx_window_rect frame;
    if (mode == wmgr_mode_arbitrary) {
        frame = m_arbitrary_bounds;
    } else if (mode == wmgr_mode_fullscreen) {
        frame = monitor_frame(m_monitor);
    } else {
        if (m_bounds == monitor_frame(m_monitor))
            m_bounds = {m_bounds.left + 40, m_bounds.top + 40, m_bounds.right - 40, m_bounds.bottom - 40};
        frame = m_bounds;
    }
    if (m_platform_window)
        m_platform_window->set_frame(frame);
    wmgr_layout_windows();
}

void skyloom_window::set_aspect_ratio(float ratio)
{
    if (m_platform_window)
        m_platform_window->set_aspect_ratio(ratio);
}

void skyloom_window::set_close_callback(close_callback callback, void* reference)
{
    m_close = callback;
    m_close_reference = reference;
}

void skyloom_window::client_to_ui(int& x, int& y)
{
    const float l = static_cast<float>(m_ui_bounds.left), r = static_cast<float>(m_ui_bounds.right);
    const float b = static_cast<float>(m_ui_bounds.bottom), t = static_cast<float>(m_ui_bounds.top);
    const float w = static_cast<float>(m_client_width), h = static_cast<float>(m_client_height);
    float u = m_client_width == 0 ? (l + r) * 0.5f : l + (r - l) / w * static_cast<float>(x);
    float v = m_client_height == 0 ? (b + t) * 0.5f : t + (b - t) / h * static_cast<float>(y);
    x = static_cast<int>(u);
    y = static_cast<int>(v);
    app_mouse_input& mouse = app_shell_ui().mouse;
    mouse.ui_x = static_cast<float>(x);
    mouse.ui_y = static_cast<float>(y);
    const float scale = wmgr_get_ui_scale();
    mouse.scaled_x = u * scale;
    mouse.scaled_y = v * scale;
}

void skyloom_window::on_mouse_down(int x, int y, int button)
{
    client_to_ui(x, y);
    app_mouse_event event = mouse_event(x, y, button);
    app_shell_ui().mouse.last_press_time = event.time;
    const app_ui_services& services = app_ui_service_hooks();
    if (services.gui_mouse_down(event, 1))
        return;
    services.gui_root_commander_take_focus();
    if (button == 0 || button == 1)
        app_shell_ui().mouse.pressed_outside[button] = 1;
}

void skyloom_window::on_mouse_up(int x, int y, int button)
{
    client_to_ui(x, y);
    if (!app_ui_service_hooks().gui_mouse_up(mouse_event(x, y, button)) && (button == 0 || button == 1))
        app_shell_ui().mouse.released_outside[button] = 1;
}

void skyloom_window::on_mouse_move(int x, int y)
{
    if (wmgr_window_count() == 0)
        return;
    m_last_mouse_x = x;
    m_last_mouse_y = y;
    client_to_ui(x, y);
    const app_ui_services& services = app_ui_service_hooks();
    services.gui_mouse_hover(static_cast<float>(x), static_cast<float>(y));
    services.gui_mouse_drag(mouse_event(x, y, 0));
    services.gui_mouse_drag(mouse_event(x, y, 1));
}

void skyloom_window::on_mouse_wheel(int x, int y, int axis, int clicks)
{
    (void)axis;
    client_to_ui(x, y);
    if (!app_ui_service_hooks().gui_mouse_wheel(static_cast<float>(x), static_cast<float>(y), clicks))
        app_shell_ui().mouse.wheel_clicks += clicks;
}

void skyloom_window::on_reshape(int x, int y, int width, int height)
{
    if (m_mode == wmgr_mode_window)
        m_bounds = {x, y, x + width, y + height};
    if (width == m_client_width && height == m_client_height)
        return;
    m_client_width = width;
    m_client_height = height;
    if (m_kind == 0 && width != 0 && height != 0) {
        float largest = 1.0f;
        if (width >= 1600 && height >= 1400)
            largest = 2.0f;
        else if (width >= 1200 && height >= 1050)
            largest = 1.5f;
        if (wmgr_get_ui_scale() > largest) {
            wmgr_set_ui_scale(largest);
            wmgr_layout_windows();
        }
        app_ui_service_hooks().app_reapply_state();
    }
    wmgr_layout_windows();
}

void skyloom_window::on_key_down(int character, int key_code, int flags)
{
    key_binding_table_instance().handle_key(character, key_code, flags);
    app_shell_ui().key_activity = 1;
}

void skyloom_window::on_key_up(int character, int key_code, int flags)
{
    key_binding_table_instance().handle_key(character, key_code, flags);
}

void skyloom_window::on_close()
{
    if (m_close)
        m_close(this, m_close_reference);
}

void skyloom_window::on_fill_monitor()
{
    if (m_usage != wmgr_usage_normal_visuals && m_usage != wmgr_usage_misc_popout)
        return;
    gfx_window_rect screen;
    if (wmgr_ui_rect_to_screen(m_ui_bounds, screen))
        set_monitor(wmgr_monitor_for_rect(screen));
    if (m_usage == wmgr_usage_misc_popout) {
        gfx_window_rect bounds = win32_window_to_client_rect(monitor_frame(m_monitor), 1);
        if (bounds == m_bounds)
            return;
        m_bounds = bounds;
        if (m_mode == wmgr_mode_window) {
            if (m_platform_window)
                m_platform_window->set_frame(bounds);
            wmgr_layout_windows();
        }
        return;
    }
    if (m_mode == wmgr_mode_fullscreen)
        return;
    gfx_window_rect saved = m_bounds;
    if (m_platform_window)
        m_platform_window->set_mode(2);
    m_bounds = saved;
    m_mode = wmgr_mode_fullscreen;
    if (m_platform_window)
        m_platform_window->set_frame(monitor_frame(m_monitor));
    wmgr_layout_windows();
}

void skyloom_window::on_activate()
{
    m_active = true;
    wmgr_update_active_window();
}

void skyloom_window::on_deactivate()
{
    m_active = false;
    wmgr_update_active_window();
}

void skyloom_window::update_framebuffer(bool force, gfx_storage_provider* provider)
{
    gfx_logical_device* device = m_platform_window ? m_platform_window->get_device() : nullptr;
    gfx_bindable_image* swapchain = m_platform_window ? m_platform_window->get_swapchain_attachment() : nullptr;
    if (!device || !swapchain)
        return;
    const int width = swapchain->m_desc.width, height = swapchain->m_desc.height;
    gfx_bindable_image* depth = m_framebuffer ? m_framebuffer->get_depth_attachment() : nullptr;
    const bool stale = force || !m_framebuffer || m_framebuffer->get_output_attachment(0) != swapchain ||
                       width != m_framebuffer_width || height != m_framebuffer_height ||
                       (depth && (depth->m_desc.width != width || depth->m_desc.height != height));
    if (!stale)
        return;
    m_framebuffer_width = width;
    m_framebuffer_height = height;
    if (gfx_memory_controller* controller = device->get_memory_controller())
        controller->clear_pool(static_cast<std::uint32_t>(m_serial));

    gfx_render_pass_desc desc;
    gfx_object::retain(swapchain);
    // A window's swapchain attachment is the framebuffer attachment of its current image.
    desc.color[0].attachment =
        gfx_object_handle<gfx_framebuffer_attachment>(static_cast<gfx_framebuffer_attachment*>(swapchain));
    desc.color[0].image = swapchain->m_desc;
    desc.color[0].image.pool = static_cast<std::uint32_t>(m_serial);
    desc.depth.image.format = device->get_depth_stencil_format();
    desc.depth.image.usage = gfx_texture_usage::render_target;
    desc.depth.image.width = width;
    desc.depth.image.height = height;
    desc.depth.image.pool = static_cast<std::uint32_t>(m_serial);
    char name[64];
    std::snprintf(name, sizeof name, "window %p swapchain", static_cast<void*>(this));
    m_framebuffer = device->create_framebuffer(desc, provider, name);

    // A new swapchain image ends every capture in progress.
    finish_captures(nullptr);
}

void skyloom_window::finish_captures(UTL_continuation_group* group)
{
    UTL_drain_until_group_done_and_release(std::move(m_frame_group));
    m_frame_group = UTL_continuation_group::create();
    for (capture_entry& entry : m_captures)
        finish_capture(entry, group ? group : m_frame_group.get());
    m_captures.clear();
}

void skyloom_window::finish_capture(capture_entry& entry, UTL_continuation_group* group)
{
    // The finish keeps `group` from completing until it has run.
    UTL_continuation_group::retain(group);
    UTL_counted_handle<UTL_continuation_group> held(group);
    entry.group->add_continuation(UTL_make_continuation(
        job_system::ctx_immediate, [handler = std::move(entry.handler), held = std::move(held)]() mutable {
            handler->finish(held.get());
            handler.reset();
        }));
    entry.group.reset();
}

bool skyloom_window::add_capture(std::unique_ptr<wmgr_capture_handler> handler, int width, int height,
                                 int buffer_count)
{
    gfx_logical_device* device = gfx_get_current_device();
    gfx_bindable_image* image = m_framebuffer ? m_framebuffer->get_output_attachment(0) : nullptr;
    if (!device || !image)
        return false;
    gfx_image_capture_desc desc;
    desc.source_format = image->m_desc.format;
    desc.width = width != 0 ? width : image->m_desc.width;
    desc.height = height != 0 ? height : image->m_desc.height;
    desc.target_format = gfx_render_surface_format::none;
    desc.flip_y = 0;
    desc.async = 1;
    capture_entry entry;
    entry.capture = device->create_image_capture(desc, buffer_count, "Window screenshot capture", nullptr);
    entry.group = UTL_continuation_group::create();
    handler->configure(buffer_count, entry.capture->get_buffer_size());
    entry.handler = std::move(handler);
    entry.repeating = buffer_count > 1;
    m_captures.push_back(std::move(entry));
    return true;
}

bool skyloom_window::make_capture_single_shot(const wmgr_capture_handler* handler)
{
    for (capture_entry& entry : m_captures) {
        if (entry.handler.get() == handler) {
            entry.repeating = false;
            return true;
        }
    }
    return false;
}

bool skyloom_window::compose_captures()
{
    if (m_captures.empty())
        return false;
    gfx_command_buffer* command_buffer = gfx_get_current_device()->get_current_command_buffer();
    gfx_bindable_image* image = m_framebuffer ? m_framebuffer->get_output_attachment(0) : nullptr;
    const gfx_rect2d whole{0, 0, m_framebuffer_width, m_framebuffer_height};
    for (std::size_t index = 0; index < m_captures.size();) {
        capture_entry& entry = m_captures[index];
        if (void* token = image ? entry.handler->want_frame() : nullptr) {
            const int frame_index = entry.frame_counter++;
            gfx_object_handle<gfx_image_capture_buffer> buffer = entry.capture->capture(command_buffer, image, whole);
            gfx_image_capture_buffer* target = buffer.get();
            // Both groups wait for the read-back: the window's frame group
            // (a rebuild waits for it) and the entry's (its finish comes after).
            target->add_continuation(UTL_make_continuation(
                job_system::ctx_immediate,
                [handler = entry.handler.get(), capture = entry.capture, buffer = std::move(buffer), frame_index, token,
                 frame_group = m_frame_group, entry_group = entry.group] {
                    const gfx_texture_desc& desc = buffer->get_desc();
                    const wmgr_captured_image captured{desc.format, desc.width, desc.height,
                                                       reinterpret_cast<const std::uint8_t*>(buffer->get_pixels()),
                                                       buffer->get_size()};
                    handler->take_image(captured, frame_index, token, frame_group.get());
                    capture->recycle_buffer(buffer.get());
                }));
        }
        if (entry.repeating) {
            ++index;
            continue;
        }
        finish_capture(entry, m_frame_group.get());
        m_captures.erase(m_captures.begin() + static_cast<std::ptrdiff_t>(index));
    }
    return true;
}

void skyloom_window::begin_render()
{
    gfx_logical_device* device = gfx_get_current_device();
    if (!device || !m_platform_window)
        return;
    char name[64];
    std::snprintf(name, sizeof name, "begin render window %p", static_cast<void*>(this));
    gfx_object_handle<gfx_command_buffer> command_buffer = device->create_command_buffer(4, name);
    command_buffer->begin();
    command_buffer->encode(gfx_cmd_acquire_window_record{m_platform_window.get()});
    device->push_command_buffer(command_buffer.get());
    gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
    const bool forced = m_rebuild_countdown > 0;
    if (forced)
        --m_rebuild_countdown;
    update_framebuffer(forced, provider.get());
    provider->commit_immediately();
    wmgr_set_window_being_drawn(this);
}

void skyloom_window::begin_frame(skyloom_window* window)
{
    if (!window)
        return;
    window->begin_render();
    gfx_logical_device* device = gfx_get_current_device();
    gfx_render_pass* pass = wmgr_direct_present_pass();
    if (!device || !pass || !window->m_framebuffer || wmgr_window_being_drawn() != window)
        return;
    gfx_render_pass_begin_desc begin;
    begin.depth_clear = 1.0f;
    device->get_current_command_buffer()->begin_render_pass(pass, window->m_framebuffer.get(), begin,
                                                            "window_begin (acquire+render)");
}

void skyloom_window::end_frame(skyloom_window* window)
{
    if (!window || wmgr_window_being_drawn() != window)
        return;
    gfx_logical_device* device = gfx_get_current_device();
    gfx_object_handle<gfx_command_buffer> command_buffer(device->get_current_command_buffer());
    gfx_object::retain(command_buffer.get());
    if (window->m_framebuffer && wmgr_direct_present_pass())
        command_buffer->end_render_pass();
    if (window->compose_captures()) {
        // The handlers annotate in the frame's pixels.
        const bool drawing = OGL_current_state() != nullptr;
        if (drawing) {
            OGL_push_projection();
            OGL_set_ortho(0.0f, static_cast<float>(window->m_framebuffer_width), 0.0f,
                          static_cast<float>(window->m_framebuffer_height), -1.0f, 1.0f);
            OGL_reset_transforms();
        }
        for (capture_entry& entry : window->m_captures)
            entry.handler->annotate(window->m_framebuffer_width, window->m_framebuffer_height);
        if (drawing)
            OGL_pop_projection();
    }
    device->pop_command_buffer();
    command_buffer->encode(gfx_cmd_present_window_record{window->m_platform_window.get()});
    command_buffer->end();
    command_buffer->submit();
    wmgr_set_window_being_drawn(nullptr);
}
