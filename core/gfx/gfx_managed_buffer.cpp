/*
 * Implements static buffers that keep their contents in host memory and are paged into device
 * memory while in use, plus the per-device manager that decides those moves. Binds and uses on any
 * thread set a buffer's temperature and timestamps; a move swaps residency to transfer and hands
 * the published memory reference to the backend. Each frame, update() first deletes handed-over
 * buffers that only it still references, then walks the live list by index. It sends hot buffers
 * to the device, cools idle ones, and fits warm ones into a byte budget and a per-frame movement
 * limit. Global gauges track bytes and counts per residency and temperature.
 */
#include "core/gfx/gfx_managed_buffer.h"

#include "core/gfx/gfx_fatal.h"
#include "core/utils/UTL_cmdline.h"

#include <algorithm>
#include <limits>

// Gauges are moved only through add, count_residency and count_temperature; of them, update resets
// only the missed pair.
UTL_named_var gfx_managed_buffers_count("gfx/managed_buffers/count", 0, 0.0f);
UTL_named_var gfx_managed_buffers_host_bytes("gfx/managed_buffers/host/bytes", 0, 0.0f);
UTL_named_var gfx_managed_buffers_host_count("gfx/managed_buffers/host/count", 0, 0.0f);
UTL_named_var gfx_managed_buffers_device_bytes("gfx/managed_buffers/device/bytes", 0, 0.0f);
UTL_named_var gfx_managed_buffers_device_count("gfx/managed_buffers/device/count", 0, 0.0f);
UTL_named_var gfx_managed_buffers_hot_bytes("gfx/managed_buffers/hot/bytes", 0, 0.0f);
UTL_named_var gfx_managed_buffers_hot_count("gfx/managed_buffers/hot/count", 0, 0.0f);
UTL_named_var gfx_managed_buffers_warm_bytes("gfx/managed_buffers/warm/bytes", 0, 0.0f);
UTL_named_var gfx_managed_buffers_warm_count("gfx/managed_buffers/warm/count", 0, 0.0f);
UTL_named_var gfx_managed_buffers_cold_bytes("gfx/managed_buffers/cold/bytes", 0, 0.0f);
UTL_named_var gfx_managed_buffers_cold_count("gfx/managed_buffers/cold/count", 0, 0.0f);
// The agp pair is only ever increased, by binds of host-resident buffers.
UTL_named_var gfx_managed_buffers_agp_bytes("gfx/managed_buffers/agp/bytes", 2, 0.0f);
UTL_named_var gfx_managed_buffers_agp_count("gfx/managed_buffers/agp/count", 2, 0.0f);
UTL_named_var gfx_managed_buffers_missed_bytes("gfx/managed_buffers/missed/bytes", 0, 0.0f);
UTL_named_var gfx_managed_buffers_missed_count("gfx/managed_buffers/missed/count", 0, 0.0f);
UTL_named_var gfx_managed_buffers_max_movement_bytes("gfx/managed_buffers/max_movement_bytes", 5, 104857600.0f);
// Any nonzero value enables paging; at 0 start_move returns before touching any state.
UTL_named_var gfx_managed_buffers_paging_enabled("gfx/managed_buffers/paging_enabled", 0, 1.0f);
// Declared with the manager's settings and gauges; nothing in this program reads or keeps them.
UTL_named_var gfx_managed_buffers_paging_arena_bytes("gfx/managed_buffers/paging_arena_bytes", 0, 0.0f);
UTL_named_var gfx_managed_buffers_max_movement_count("gfx/managed_buffers/max_movement_count", 5, 40.0f);

namespace {

constexpr const char* source_file = "core/gfx/gfx_managed_buffer";
constexpr double hot_move_grace = 0.5;  // seconds a hot buffer is left alone after a move request
constexpr double bind_window = 0.5;     // a bind this recent keeps a buffer hot
constexpr double warm_move_grace = 1.0; // seconds a warm buffer only faces the budget after a move request
constexpr double use_window = 1.0;      // a use this recent keeps a buffer wanting device memory


// The manager whose pass runs on this thread, holding its lock. A move that
// the backend completes at once may drop a buffer's last reference inside
// the pass; the hand-over must not take the lock again.
thread_local gfx_managed_buffer_manager* pass_owner = nullptr;

// Buffers change state on drawing threads, completion threads and the pass
// at once; the figures are added atomically so none is lost.
void add(UTL_named_var& statistic, double amount)
{
    std::atomic_ref<float>(statistic.float_value()).fetch_add(static_cast<float>(amount), std::memory_order_relaxed);
}

void reset(UTL_named_var& statistic)
{
    std::atomic_ref<float>(statistic.float_value()).store(0.0f, std::memory_order_relaxed);
}

// `sign` is +1 or -1: for size 4096 and sign -1, 4096 bytes and one buffer are subtracted.
void count(UTL_named_var& bytes, UTL_named_var& buffers, std::uint64_t size, int sign)
{
    add(bytes, sign * static_cast<double>(size));
    add(buffers, sign);
}

// Transfer and defragmenting fall through, so buffers in those states count in neither host nor
// device gauges.
void count_residency(std::uint32_t residency, std::uint64_t size, int sign)
{
    if (residency == gfx_managed_buffer::residency_host)
        count(gfx_managed_buffers_host_bytes, gfx_managed_buffers_host_count, size, sign);
    else if (residency == gfx_managed_buffer::residency_device)
        count(gfx_managed_buffers_device_bytes, gfx_managed_buffers_device_count, size, sign);
}

// Any value other than hot or warm counts as cold.
void count_temperature(std::uint32_t temperature, std::uint64_t size, int sign)
{
    switch (temperature) {
    case gfx_managed_buffer::temperature_hot:
        count(gfx_managed_buffers_hot_bytes, gfx_managed_buffers_hot_count, size, sign);
        break;
    case gfx_managed_buffer::temperature_warm:
        count(gfx_managed_buffers_warm_bytes, gfx_managed_buffers_warm_count, size, sign);
        break;
    default: count(gfx_managed_buffers_cold_bytes, gfx_managed_buffers_cold_count, size, sign); break;
    }
}

bool paging_enabled() { return gfx_managed_buffers_paging_enabled.get_float() != 0.0f; }

// Holds a reference across a move request so the buffer outlives it.
class held_reference {
public:
    // Retains on construction and releases on destruction, so the reference lasts exactly as long
    // as the enclosing scope.
    explicit held_reference(gfx_object* object) : m_object(object) { gfx_object::retain(object); }
    ~held_reference() { gfx_object::release(m_object); }
    held_reference(const held_reference&) = delete;
    held_reference& operator=(const held_reference&) = delete;

private:
    gfx_object* m_object;
};

// now - never is +infinity, so every window test fails until a real time is stored: a new buffer
// is neither in a grace period nor recently bound or used.
constexpr double never = -std::numeric_limits<double>::infinity();

} // namespace

UTL_hook<double()> gfx_frame_seconds{"gfx_frame_seconds", UTL_hook_default::nothing};

double gfx_frame_time() { return gfx_frame_seconds(); }

// ---- gfx_managed_buffer ----

gfx_managed_buffer::gfx_managed_buffer(gfx_logical_device* device, std::string name,
                                       gfx_managed_buffer_manager* manager, std::uint32_t usage, std::uint64_t size)
    : gfx_buffer_static(device, std::move(name), nullptr, usage, size, gfx_memory_host), m_manager(manager),
      m_moved_time(never), m_use_time(never), m_bind_time(never), m_large(size >= large_size)
{
    // Counted as host and cold to match the initial values of m_residency and m_temperature.
    add(gfx_managed_buffers_count, 1);
    count_residency(residency_host, size, 1);
    count_temperature(temperature_cold, size, 1);
    if (m_manager)
        m_manager->add(this);
}

gfx_managed_buffer::~gfx_managed_buffer()
{
    // The destructor subtracts the buffer from exactly the categories it currently counts in,
    // keeping the gauges balanced.
    std::uint32_t residency = get_residency();
    if (residency == residency_transfer)
        gfx_abort(source_file, __LINE__, "Managed buffer is in transfer state at the end of its life");
    count_residency(residency, get_size(), -1);
    count_temperature(get_temperature(), get_size(), -1);
    add(gfx_managed_buffers_count, -1);
}

// After the manager unlinks the buffer, the time comes from the frame timer instead of the
// manager's clock.
double gfx_managed_buffer::now() const { return m_manager ? m_manager->now() : gfx_frame_time(); }

gfx_memory_ref gfx_managed_buffer::get_memory_ref()
{
    double time = now();
    m_bind_time.store(time, std::memory_order_relaxed);
    // The exchange makes the gauges move only on an actual change, so repeated binds of a hot
    // buffer count once.
    std::uint32_t old = m_temperature.exchange(temperature_hot, std::memory_order_acq_rel);
    if (old != temperature_hot) {
        count_temperature(old, get_size(), -1);
        count_temperature(temperature_hot, get_size(), 1);
    }
    // If another thread already started the move, the request's compare-and-exchange fails and
    // does nothing.
    if (get_residency() == residency_host) {
        count(gfx_managed_buffers_agp_bytes, gfx_managed_buffers_agp_count, get_size(), 1);
        request_device_copy(time);
    }
    // The backend may swap m_ref through set_storage at any time; the lock keeps the copy whole.
    UTL_spin_lock_guard guard(&m_lock);
    return m_ref;
}

void gfx_managed_buffer::note_use()
{
    m_use_time.store(now(), std::memory_order_relaxed);
    // Only cold becomes warm; a hot or warm buffer keeps its temperature.
    change_temperature(temperature_cold, temperature_warm);
}

bool gfx_managed_buffer::change_temperature(std::uint32_t from, std::uint32_t to)
{
    // Of threads racing on the same transition, only the one whose exchange succeeds moves the
    // gauges.
    if (!m_temperature.compare_exchange_strong(from, to, std::memory_order_acq_rel))
        return false;
    count_temperature(from, get_size(), -1);
    count_temperature(to, get_size(), 1);
    return true;
}

void gfx_managed_buffer::set_residency(std::uint32_t residency)
{
    std::uint32_t old = m_residency.exchange(residency, std::memory_order_acq_rel);
    // Setting the same residency twice leaves gauges and region untouched.
    if (old == residency)
        return;
    count_residency(old, get_size(), -1);
    count_residency(residency, get_size(), 1);
    if (residency == residency_host)
        set_region(gfx_memory_host);
    else if (residency == residency_device)
        set_region(gfx_memory_device);
}

std::uint32_t gfx_managed_buffer::residency_locked(double& moved_time)
{
    // The moved time is read under the same lock that start_move holds while storing it.
    UTL_spin_lock_guard guard(&m_lock);
    moved_time = m_moved_time;
    return get_residency();
}

double gfx_managed_buffer::get_moved_time()
{
    double moved_time;
    residency_locked(moved_time);
    return moved_time;
}

gfx_object_handle<gfx_usage_probe> gfx_managed_buffer::set_storage(const gfx_memory_ref& ref)
{
    {
        // Published under the lock so get_memory_ref and start_move never see a partly written
        // reference.
        UTL_spin_lock_guard guard(&m_lock);
        m_ref = ref;
    }
    return gfx_usage_probe_actual::create(get_device());
}

void gfx_managed_buffer::request_device_copy(double now)
{
    start_move(residency_host, now, &gfx_managed_buffer::transfer_to_device);
}

void gfx_managed_buffer::give_device_copy_back(double now)
{
    start_move(residency_device, now, &gfx_managed_buffer::release_device_copy);
}

void gfx_managed_buffer::start_move(std::uint32_t from, double now,
                                    void (gfx_managed_buffer::*backend_step)(const gfx_memory_ref&))
{
    if (!paging_enabled())
        return;
    // Taken before the exchange so the buffer outlives the backend step even if a completion
    // inside it drops the last outside reference.
    held_reference hold(this);
    // Only the caller that finds the residency still equal to `from` starts the move; any other
    // state leaves the call a no-op.
    if (!m_residency.compare_exchange_strong(from, residency_transfer, std::memory_order_acq_rel))
        return;
    // In transfer the buffer counts in neither statistic.
    count_residency(from, get_size(), -1);
    gfx_memory_ref published;
    {
        UTL_spin_lock_guard guard(&m_lock);
        m_moved_time = now;
        published = m_ref;
    }
    (this->*backend_step)(published);
}

bool gfx_managed_buffer::may_delete_now()
{
    // The first time the last reference drops, the buffer is unlinked and parked in the manager's
    // pending list and survives. When the manager later releases it, m_manager is null and
    // deletion proceeds.
    gfx_managed_buffer_manager* manager = m_manager;
    if (!manager)
        return true;
    m_manager = nullptr;
    manager->hand_over(this);
    return false;
}

// ---- gfx_managed_buffer_manager ----

gfx_managed_buffer_manager::gfx_managed_buffer_manager(gfx_logical_device* device, gfx_frame_time_source clock)
    : m_device(device), m_clock(clock ? clock : &gfx_frame_time),
      m_infinite_budget(UTL_cmdline_has_option(UTL_cmdline, "--gfx_agp_infinite_budget")),
      m_infinite_transfers(UTL_cmdline_has_option(UTL_cmdline, "--gfx_agp_infinite_transfers"))
{
    if (!device)
        gfx_assert("device", source_file, __LINE__);
}

gfx_managed_buffer_manager::~gfx_managed_buffer_manager()
{
    // Unlinking makes these buffers delete themselves on their last release and use the frame
    // timer. Pending buffers are released after the lock is dropped, so no destructor runs under
    // it.
    std::vector<gfx_managed_buffer*> pending;
    {
        UTL_spin_lock_guard guard(&m_lock);
        for (gfx_managed_buffer* buffer : m_buffers)
            buffer->m_manager = nullptr;
        m_buffers.clear();
        pending.swap(m_pending_deletion);
    }
    for (gfx_managed_buffer* buffer : pending)
        gfx_object::release(buffer);
}

void gfx_managed_buffer_manager::add(gfx_managed_buffer* buffer)
{
    UTL_spin_lock_guard guard(&m_lock);
    m_buffers.push_back(buffer);
}

void gfx_managed_buffer_manager::hand_over(gfx_managed_buffer* buffer)
{
    // Inside this manager's pass the lock is already held by this thread.
    UTL_spin_lock_guard guard(pass_owner == this ? nullptr : &m_lock);
    m_pending_deletion.push_back(buffer);
    // Swap-with-last removal: list order is not kept.
    auto found = std::find(m_buffers.begin(), m_buffers.end(), buffer);
    if (found == m_buffers.end())
        gfx_assert("iterator != m_buffers.end()", source_file, __LINE__);
    std::size_t index = static_cast<std::size_t>(found - m_buffers.begin());
    *found = m_buffers.back();
    m_buffers.pop_back();
    // The pass walks by index: the entry swapped into the visited slot must
    // still be visited.
    if (pass_owner == this && index == m_cursor)
        m_cursor_removed = true;
}

std::size_t gfx_managed_buffer_manager::pending_deletion_count()
{
    UTL_spin_lock_guard guard(&m_lock);
    return m_pending_deletion.size();
}

bool gfx_managed_buffer_manager::fits(std::uint64_t device_bytes, std::uint64_t size) const
{
    // With a budget of 64 MiB, 60 MiB already counted and a size of 8 MiB, 68 > 64 fails; with the
    // default budget of 0, no nonzero size fits unless the budget is infinite.
    return m_infinite_budget || device_bytes + size <= m_budget;
}

void gfx_managed_buffer_manager::update()
{
    // The lock is held for the whole pass; pass_owner lets hand_over, reached from releases inside
    // the pass, skip relocking.
    UTL_spin_lock_guard guard(&m_lock);
    pass_owner = this;

    for (std::size_t i = 0; i < m_pending_deletion.size();) {
        gfx_managed_buffer* buffer = m_pending_deletion[i];
        // A count of 1 is the pending list's own reference. The release deletes the buffer; i
        // stays put so the entry swapped into slot i is checked next.
        if (buffer->reference_count() != 1) {
            ++i; // a transfer in flight still holds it
            continue;
        }
        m_pending_deletion[i] = m_pending_deletion.back();
        m_pending_deletion.pop_back();
        gfx_object::release(buffer);
    }

    // One clock reading per pass, so every buffer is judged against the same time.
    double now = m_clock();
    reset(gfx_managed_buffers_missed_bytes);
    reset(gfx_managed_buffers_missed_count);
    // The budget tally is rebuilt each pass, and only warm buffers add to it.
    m_device_bytes = 0;
    m_moved_bytes = 0;
    m_moves = 0;

    for (m_cursor = 0; m_cursor < m_buffers.size();) {
        m_cursor_removed = false;
        gfx_managed_buffer* buffer = m_buffers[m_cursor];
        switch (buffer->get_temperature()) {
        case gfx_managed_buffer::temperature_hot: visit_hot(buffer, now); break;
        case gfx_managed_buffer::temperature_warm: visit_warm(buffer, now); break;
        // Cold buffers are not visited and do not count against the budget.
        default: break;
        }
        if (!m_cursor_removed)
            ++m_cursor;
    }
    pass_owner = nullptr;
}

void gfx_managed_buffer_manager::visit_hot(gfx_managed_buffer* buffer, double now)
{
    double moved_time;
    std::uint32_t residency = buffer->residency_locked(moved_time);
    // A buffer moved at t=10.0 is left alone at t=10.4.
    if (now - moved_time <= hot_move_grace)
        return;
    bool bound_recently = now - buffer->get_bind_time() <= bind_window;
    // Host and bound within 0.5 s asks for a device copy; device-resident and not bound cools to
    // warm; other combinations are left as they are.
    if (residency == gfx_managed_buffer::residency_host && bound_recently)
        buffer->request_device_copy(now);
    else if (residency == gfx_managed_buffer::residency_device && !bound_recently)
        buffer->change_temperature(gfx_managed_buffer::temperature_hot, gfx_managed_buffer::temperature_warm);
}

void gfx_managed_buffer_manager::visit_warm(gfx_managed_buffer* buffer, double now)
{
    const std::uint64_t size = buffer->get_size();
    // The give-back acts only on a device-resident buffer; for any other residency its exchange
    // fails and only the cooling happens.
    auto demote = [&] {
        buffer->change_temperature(gfx_managed_buffer::temperature_warm, gfx_managed_buffer::temperature_cold);
        buffer->give_device_copy_back(now);
    };
    // Reserves the buffer's size in this pass's budget, or demotes it when that would overflow.
    auto budget_step = [&] {
        if (fits(m_device_bytes, size))
            m_device_bytes += size;
        else
            demote();
    };

    double moved_time;
    std::uint32_t residency = buffer->residency_locked(moved_time);
    // Buffers held by the defragmenter are not counted against the budget.
    if (residency == gfx_managed_buffer::residency_defragmenting)
        return;
    // A buffer moved within the last second is only checked against the budget, with no new move.
    if (now - moved_time <= warm_move_grace) {
        budget_step();
        return;
    }
    bool used_recently = now - buffer->get_use_time() <= use_window;
    switch (residency) {
    case gfx_managed_buffer::residency_host:
        if (!used_recently) {
            // Unused host buffers reserve budget without moving; when they do not fit they cool to
            // cold.
            budget_step();
        } else if (!fits(m_device_bytes, size)) {
            // A wanted move that did not fit is reported as missed for this pass.
            count(gfx_managed_buffers_missed_bytes, gfx_managed_buffers_missed_count, size, 1);
            demote();
        } else if (m_moves >= 1 && !m_infinite_transfers &&
                   static_cast<float>(m_moved_bytes + size) > gfx_managed_buffers_max_movement_bytes.get_float()) {
            // Over this frame's movement limit: the next pass takes it.
        } else {
            // The move, its bytes and its device bytes are all counted for this pass.
            buffer->request_device_copy(now);
            ++m_moves;
            m_moved_bytes += size;
            m_device_bytes += size;
        }
        break;
    case gfx_managed_buffer::residency_device:
        if (used_recently)
            budget_step();
        else
            demote();
        break;
    // A buffer in transfer still takes budget; if it does not fit it cools, and the give-back does
    // nothing.
    default: budget_step(); break; // in transfer
    }
}
