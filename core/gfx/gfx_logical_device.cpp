/*
 * Keeps the per-thread current-device slot and the process device, and the base behaviour of the
 * logical device: switching the current device, frame boundaries that flush pending transfers,
 * bridge-format resolution, the one-time start-up stage, and the texture factory's format picker.
 * The slot is allocated lazily on first use. gfx_init_current_device must run before
 * come_to_life_once, because start-up reads the device through the slot.
 */
#include "core/gfx/gfx_logical_device.h"

#include "core/debug/UTL_log.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_physical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/thread/UTL_thread.h"

#include <cstdio>
#include <mutex>

namespace {

constexpr const char* source_name = "core/gfx/gfx_logical_device";

// The current-device slot, allocated on first use and never freed, and the
// device of the first gfx_init_current_device.
struct current_device_state {
    // slot_allocated lets readers skip the slot before it exists, without causing its allocation.
    std::once_flag slot_once;
    UTL_tls_slot slot{};
    std::atomic<bool> slot_allocated{false};
    std::atomic<bool> initialised{false};
    std::atomic<gfx_logical_device*> process_device{nullptr};
};

current_device_state& current_state()
{
    // A function-local static, so it is built on first use with thread-safe initialisation.
    static current_device_state state;
    return state;
}

UTL_tls_slot current_device_slot()
{
    current_device_state& state = current_state();
    // call_once makes racing first users allocate a single slot. The release store pairs with the
    // acquire load in gfx_get_current_device, so a reader that sees true also sees the slot.
    std::call_once(state.slot_once, [&] {
        state.slot = UTL_tls_alloc();
        state.slot_allocated.store(true, std::memory_order_release);
    });
    return state.slot;
}

} // namespace

void gfx_init_current_device(gfx_logical_device* device)
{
    current_device_state& state = current_state();
    // Only the first caller gets false back. Later callers return before even making their device
    // current.
    if (state.initialised.exchange(true))
        return;
    state.process_device.store(device, std::memory_order_release);
    UTL_tls_set(current_device_slot(), device);
}

gfx_logical_device* gfx_get_current_device()
{
    current_device_state& state = current_state();
    // Before any slot exists this returns null without allocating one.
    if (!state.slot_allocated.load(std::memory_order_acquire))
        return nullptr;
    return static_cast<gfx_logical_device*>(UTL_tls_get(state.slot));
}

gfx_logical_device* gfx_process_device() { return current_state().process_device.load(std::memory_order_acquire); }

gfx_logical_device::gfx_logical_device(gfx_physical_device* physical_device, gfx_backend_kind backend_kind,
                                       std::uint32_t diagnostics_flags)
    : gfx_device_diagnostics(diagnostics_flags), m_physical_device(physical_device), m_backend_kind(backend_kind)
{
    if (physical_device)
        std::printf("Picking device: %s\n", physical_device->get_name().c_str());
}

gfx_logical_device::~gfx_logical_device() = default;

// Making a device current forces the slot to be allocated.
void gfx_logical_device::make_current() { UTL_tls_set(current_device_slot(), this); }

void gfx_logical_device::clear_current() { UTL_tls_set(current_device_slot(), nullptr); }

void gfx_logical_device::begin_frame()
{
    // There is no coordinator before come_to_life_once creates it, so an early frame boundary
    // flushes nothing.
    if (m_transfer_coordinator)
        m_transfer_coordinator->flush();
}

void gfx_logical_device::end_frame()
{
    // Transfers are flushed before the frame counter and GPU timers advance.
    if (m_transfer_coordinator)
        m_transfer_coordinator->flush();
    m_frames.end_frame();
    m_gpu_timers.end_frame();
}

gfx_render_surface_format gfx_logical_device::resolve_bridge_format(gfx_render_surface_format format)
{
    switch (format) {
    case gfx_render_surface_format::bridge_rgba: return gfx_render_surface_format::rgba8;
    case gfx_render_surface_format::bridge_srgba: return gfx_render_surface_format::srgba8;
    default: return format;
    }
}

void gfx_logical_device::come_to_life_once()
{
    if (m_has_come_to_life)
        gfx_assert_msg("m_has_come_to_life == false", source_name, 179, "come_to_life_once() called multiple times!");
    // The flag is set before the work, so a second call asserts even while the first is still
    // running.
    m_has_come_to_life = true;

    check_hardware(*this);
    dump_diagnostics();
    create_transfer_coordinator();
    // The diagnostics are flushed before the assertions that can end the process.
    UTL_log_flush();
    if (!m_root_queue)
        gfx_assert_msg("m_root_queue", source_name, 204, "No root queue created for logical device!");
    if (!get_transfer_coordinator())
        gfx_assert_msg("get_transfer_coordinator() != nullptr", source_name, 206,
                       "No transfer coordinator created for logical device");

    if (coarse_timer_avail)
        m_gpu_timers.create_queries(*this);

    // Copies the queues into the async-compute executor. Its semaphores are made only with an
    // async-compute queue; otherwise they stay empty handles.
    root_queue = m_root_queue;
    async_compute_queue = m_async_compute_queue;
    if (m_async_compute_queue) {
        graphics_semaphore = create_timeline_semaphore("Async Compute Graphics Semaphore");
        compute_semaphore = create_timeline_semaphore("Async Compute Semaphore");
    }
}

gfx_render_surface_format gfx_texture_factory::pick_format(std::span<const gfx_render_surface_format> candidates,
                                                           std::uint32_t wanted_capabilities)
{
    // Returns the first candidate, in the given order, whose capabilities contain every wanted
    // bit. Wanting 0 picks the first candidate, and an empty list or no match gives none.
    for (gfx_render_surface_format candidate : candidates) {
        if ((get_format_info(candidate).capabilities & wanted_capabilities) == wanted_capabilities)
            return candidate;
    }
    return gfx_render_surface_format::none;
}
