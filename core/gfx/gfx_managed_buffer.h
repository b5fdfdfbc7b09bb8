#pragma once
// Managed buffers: static buffers whose contents always live in host memory
// and which get a device copy while they are in use, so that more buffer data
// can be kept than the device's memory holds. Each device owns one manager;
// its per-frame pass reads every buffer's temperature (how recently it was
// bound or used) and residency and decides which buffers move to device
// memory and which give their device copy back, within a byte budget and a
// per-frame limit on the bytes moved. The backend does the copies and frees.
//
// Threads: binds (get_memory_ref), uses (note_use) and move requests come
// from any drawing thread; the pass runs on the thread that begins the frame.
// Residency and temperature change only atomically; the memory reference and
// the moved time are guarded by the buffer's spin lock; the manager's lists
// by the manager's spin lock.
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_usage_probe.h"
#include "core/platform/UTL_hook.h"
#include "core/platform/UTL_spin_lock.h"
#include "core/utils/UTL_named_var.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class gfx_managed_buffer_manager;

// The statistics and tunables of every device's managed buffers.
extern UTL_named_var gfx_managed_buffers_count;              // "gfx/managed_buffers/count"
extern UTL_named_var gfx_managed_buffers_host_bytes;         // ".../host/bytes"
extern UTL_named_var gfx_managed_buffers_host_count;         // ".../host/count"
extern UTL_named_var gfx_managed_buffers_device_bytes;       // ".../device/bytes"
extern UTL_named_var gfx_managed_buffers_device_count;       // ".../device/count"
extern UTL_named_var gfx_managed_buffers_hot_bytes;          // ".../hot/bytes"
extern UTL_named_var gfx_managed_buffers_hot_count;          // ".../hot/count"
extern UTL_named_var gfx_managed_buffers_warm_bytes;         // ".../warm/bytes"
extern UTL_named_var gfx_managed_buffers_warm_count;         // ".../warm/count"
extern UTL_named_var gfx_managed_buffers_cold_bytes;         // ".../cold/bytes"
extern UTL_named_var gfx_managed_buffers_cold_count;         // ".../cold/count"
extern UTL_named_var gfx_managed_buffers_agp_bytes;          // ".../agp/bytes": binds of host-resident buffers
extern UTL_named_var gfx_managed_buffers_agp_count;          // ".../agp/count"
extern UTL_named_var gfx_managed_buffers_missed_bytes;       // ".../missed/bytes": did not fit the budget
extern UTL_named_var gfx_managed_buffers_missed_count;       // ".../missed/count"
extern UTL_named_var gfx_managed_buffers_max_movement_bytes; // ".../max_movement_bytes", 100 MiB
extern UTL_named_var gfx_managed_buffers_paging_enabled;     // ".../paging_enabled": 0 stops every move

// The frame timer's elapsed seconds, which advance once per frame: the timer
// sits above the graphics layer and its folder installs it; uninstalled, the
// time is 0. gfx_frame_time reads it (a clock for the managers).
extern UTL_hook<double()> gfx_frame_seconds;
using gfx_frame_time_source = double (*)();
double gfx_frame_time();

class gfx_managed_buffer : public gfx_buffer_static {
public:
    enum residency : std::uint32_t {
        residency_host = 0,
        residency_device = 1,
        residency_transfer = 2, // moving either way
        // Held by the backend's defragmenter; the manager leaves it alone.
        residency_defragmenting = 3,
    };
    enum temperature : std::uint32_t {
        temperature_hot = 0,
        temperature_warm = 1,
        temperature_cold = 2,
    };
    // Buffers from this size on may take their own transfer path.
    static constexpr std::uint64_t large_size = 0x3200000;

    // Starts host-resident and cold, with no storage, in the manager's list.
    gfx_managed_buffer(gfx_logical_device* device, std::string name, gfx_managed_buffer_manager* manager,
                       std::uint32_t usage, std::uint64_t size);
    // A buffer destroyed while it moves is fatal.
    ~gfx_managed_buffer() override;

    // A bind: the buffer becomes hot, and one still in host memory asks for
    // its device copy.
    gfx_memory_ref get_memory_ref() override;
    // A use: a cold buffer becomes warm.
    void note_use() override;
    // Last reference: a managed buffer is handed to its manager, whose next
    // pass deletes it once nothing else holds it.
    bool may_delete_now() override;

    // Backend: makes a device copy from `source` (the host copy), switches
    // the storage to it with set_storage and, once the copy has executed,
    // sets the residency to device.
    virtual void transfer_to_device(const gfx_memory_ref& source) = 0;
    // Backend: switches the storage back to the host copy with set_storage
    // and, when the returned probe fires, frees the device copy and sets the
    // residency to host.
    virtual void release_device_copy(const gfx_memory_ref& device_copy) = 0;

    std::uint32_t get_residency() const { return m_residency.load(std::memory_order_acquire); }
    // Moves the size and count between the host and device statistics (the
    // other residencies count in neither) and the memory region along.
    void set_residency(std::uint32_t residency);
    std::uint32_t get_temperature() const { return m_temperature.load(std::memory_order_acquire); }
    bool is_large() const { return m_large; }

    // Publishes `ref` and returns a probe on every queue of the device: the
    // caller frees the previous memory in its continuation.
    gfx_object_handle<gfx_usage_probe> set_storage(const gfx_memory_ref& ref);
    // Host -> transfer, then transfer_to_device, while paging is enabled.
    void request_device_copy(double now);
    // Device -> transfer, then release_device_copy, while paging is enabled.
    void give_device_copy_back(double now);

    double get_moved_time();
    double get_use_time() const { return m_use_time.load(std::memory_order_relaxed); }
    double get_bind_time() const { return m_bind_time.load(std::memory_order_relaxed); }

protected:
    // Guards the memory reference and the moved time; the backend takes it
    // around its residency changes.
    UTL_spin_lock& buffer_lock() { return m_lock; }

private:
    friend class gfx_managed_buffer_manager;

    double now() const;
    // From `from` to transfer (unless the buffer has left `from`), then the
    // backend's step with the published reference.
    void start_move(std::uint32_t from, double now, void (gfx_managed_buffer::*backend_step)(const gfx_memory_ref&));
    // Compare-and-exchange of the temperature; moves the statistics on success.
    bool change_temperature(std::uint32_t from, std::uint32_t to);
    // The residency and the moved time, read together under the buffer's lock.
    std::uint32_t residency_locked(double& moved_time);

    UTL_spin_lock m_lock;
    gfx_managed_buffer_manager* m_manager;
    gfx_memory_ref m_ref;
    std::atomic<std::uint32_t> m_residency{residency_host};
    std::atomic<std::uint32_t> m_temperature{temperature_cold};
    double m_moved_time;
    std::atomic<double> m_use_time;
    std::atomic<double> m_bind_time;
    bool m_large;
};

class gfx_managed_buffer_manager {
public:
    // A device is required (fatal assertion otherwise). `clock` gives the
    // frame time; tests pass their own.
    explicit gfx_managed_buffer_manager(gfx_logical_device* device, gfx_frame_time_source clock = &gfx_frame_time);
    // Deletes the buffers waiting for deletion; live buffers lose their link.
    ~gfx_managed_buffer_manager();
    gfx_managed_buffer_manager(const gfx_managed_buffer_manager&) = delete;
    gfx_managed_buffer_manager& operator=(const gfx_managed_buffer_manager&) = delete;

    // The per-frame pass: deletes buffers only the manager still holds, then
    // decides the moves between host and device memory.
    void update();

    // Calls `function` with the live buffers, holding the manager's lock;
    // returns what it returns.
    template <class F>
    auto visit_buffers(F&& function) -> decltype(function(std::declval<const std::vector<gfx_managed_buffer*>&>()))
    {
        UTL_spin_lock_guard guard(&m_lock);
        return function(static_cast<const std::vector<gfx_managed_buffer*>&>(m_buffers));
    }

    // Bytes of warm buffers that may stay or become device-resident in a
    // pass; 0 unless a component sets it.
    void set_budget(std::uint64_t bytes) { m_budget = bytes; }
    std::uint64_t get_budget() const { return m_budget; }
    // "--gfx_agp_infinite_budget": the pass's budget test is lifted.
    bool has_infinite_budget() const { return m_infinite_budget; }
    // "--gfx_agp_infinite_transfers": no per-pass movement limit.
    bool has_infinite_transfers() const { return m_infinite_transfers; }
    void set_options(bool infinite_budget, bool infinite_transfers)
    {
        m_infinite_budget = infinite_budget;
        m_infinite_transfers = infinite_transfers;
    }

    gfx_logical_device* get_device() const { return m_device; }
    double now() const { return m_clock(); }
    std::size_t pending_deletion_count();

private:
    friend class gfx_managed_buffer;

    void add(gfx_managed_buffer* buffer);
    void hand_over(gfx_managed_buffer* buffer);
    bool fits(std::uint64_t device_bytes, std::uint64_t size) const;
    void visit_hot(gfx_managed_buffer* buffer, double now);
    void visit_warm(gfx_managed_buffer* buffer, double now);

    UTL_spin_lock m_lock;
    gfx_logical_device* m_device;
    gfx_frame_time_source m_clock;
    std::vector<gfx_managed_buffer*> m_buffers;          // not counted
    std::vector<gfx_managed_buffer*> m_pending_deletion; // one reference each
    std::uint64_t m_budget = 0;
    bool m_infinite_budget;
    bool m_infinite_transfers;

    // State of the running pass (under the lock).
    std::size_t m_cursor = 0;
    bool m_cursor_removed = false;
    std::uint64_t m_device_bytes = 0;
    std::uint64_t m_moved_bytes = 0;
    std::uint32_t m_moves = 0;
};
