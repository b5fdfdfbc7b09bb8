/*
 * Turns the back end's average budget and usage into a pressure level for the front end.
 * update_budget re-derives thresholds through gfx_memory_thresholds_for when the budget moved
 * enough, then update_pressure classifies usage with gfx_memory_pressure_level. On a change of
 * level, update_pressure tells the back end before the virtual on_pressure_changed. Thresholds,
 * their validity flag and the last budget are shared under m_lock, while the level is an atomic
 * that can be read without it. Buffer placement flags are fixed in attach_backend, and until a
 * back end is attached the budget and pressure updates do nothing.
 */
#include "core/gfx/gfx_memory_controller.h"

#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_memory_controller_backend.h"
#include "core/gfx/gfx_physical_device.h"
#include "core/utils/UTL_cmdline.h"
#include "core/CLI/UTL_dev_command.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr std::uint64_t MiB = 1ull << 20;
constexpr std::uint64_t GiB = 1ull << 30;

// A budget that moved by no more than this keeps its thresholds.
constexpr std::uint64_t budget_tolerance = 0x7ffffff;

// Saturating subtraction: minus_or_zero(100, 300) is 0, not a wrapped huge value.
std::uint64_t minus_or_zero(std::uint64_t value, std::uint64_t amount)
{
    return value > amount ? value - amount : 0;
}

// Nesting depth of each controller's thread scopes on this thread.
thread_local std::vector<std::pair<const gfx_memory_controller*, std::intptr_t>> thread_scopes;

// Finds this thread's depth for the controller, adding an entry at 0 on first use; the returned
// reference stays valid only until the vector next grows, so callers use it at once.
std::intptr_t& thread_scope_counter(const gfx_memory_controller* controller)
{
    for (auto& [owner, depth] : thread_scopes)
        if (owner == controller)
            return depth;
    thread_scopes.emplace_back(controller, 0);
    return thread_scopes.back().second;
}

// "Dump GFX memory data": the memory report of the device current on the
// calling thread; nothing without one.
UTL_dev_command dump_memory_command("Dump GFX memory data", [] {
    if (gfx_logical_device* device = gfx_get_current_device())
        device->save_memory_report();
});

} // namespace

const char* gfx_memory_pressure_name(std::int32_t level)
{
    switch (level) {
    case gfx_memory_pressure_negative: return "negative_pressure";
    case gfx_memory_pressure_none: return "no_pressure";
    case gfx_memory_pressure_slight: return "slight_pressure";
    case gfx_memory_pressure_heavy: return "heavy_pressure";
    default: return "Unknown";
    }
}

std::string gfx_format_memory_size(std::uint64_t bytes)
{
    // Six units, so the loop stops at index 5: a value past 1024 pb is still printed in pb.
    static const char* const units[] = {"b", "kb", "mb", "gb", "tb", "pb"};
    float value = static_cast<float>(bytes);
    int unit = 0;
    // Strictly greater: 1024 bytes prints "1024.00 b", while 1536 prints "1.50 kb".
    while (value > 1024.0f && unit < 5) {
        value /= 1024.0f;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", static_cast<double>(value), units[unit]);
    return text;
}

std::string gfx_format_signed_memory_size(std::int64_t bytes)
{
    if (bytes >= 0)
        return gfx_format_memory_size(static_cast<std::uint64_t>(bytes));
    // Appended, not "-" + text: GCC 12 at -O3 warns falsely (restrict) on that operator.
    std::string text = "-";
    // Unsigned negation gives the magnitude even for the most negative value, which has no
    // positive int64 counterpart.
    text += gfx_format_memory_size(0 - static_cast<std::uint64_t>(bytes));
    return text;
}

gfx_memory_thresholds gfx_memory_thresholds_for(std::uint64_t budget)
{
    std::uint64_t heavy_margin = 128 * MiB;
    std::uint64_t slight_gap = 64 * MiB;
    std::uint64_t step = 128 * MiB;
    // Worked case, budget 8 GiB (8192 MiB): heavy 7680 MiB, slight 7424, none 6912, negative 6400,
    // hysteresis 256. With 300 MiB: heavy 172, slight 108, none and negative 0.
    if (budget >= 6 * GiB) {
        heavy_margin = 512 * MiB;
        slight_gap = 256 * MiB;
        step = 512 * MiB;
    } else if (budget >= 4 * GiB) {
        heavy_margin = 256 * MiB;
        slight_gap = 512 * MiB;
        step = 256 * MiB;
    }
    // Small budgets stop at 0: a wrapped threshold would keep every usage at
    // negative pressure, and heavy pressure would never be reached.
    gfx_memory_thresholds thresholds;
    thresholds.heavy = minus_or_zero(budget, heavy_margin);
    thresholds.slight = minus_or_zero(thresholds.heavy, slight_gap);
    thresholds.none = minus_or_zero(thresholds.slight, step);
    thresholds.negative = minus_or_zero(thresholds.none, step);
    thresholds.hysteresis = step / 2;
    return thresholds;
}

std::int32_t gfx_memory_pressure_level(std::uint64_t usage, std::int32_t current,
                                       const gfx_memory_thresholds& thresholds)
{
    // Usage at or below negative is negative at once, and usage above slight is slight or heavy at
    // once, with no hysteresis; only the band between depends on the current level.
    if (usage <= thresholds.negative)
        return gfx_memory_pressure_negative;
    if (usage > thresholds.slight)
        return usage > thresholds.heavy ? gfx_memory_pressure_heavy : gfx_memory_pressure_slight;
    // In that band the level leaves negative only once usage reaches none + hysteresis, and leaves
    // slight or heavy only once usage falls to that mark; a current of none stays none. With the 8
    // GiB thresholds back_to_none is 7168 MiB: 7000 MiB keeps negative but brings slight back to
    // none, and 7300 MiB lifts negative to none but keeps slight.
    std::uint64_t back_to_none = thresholds.none + thresholds.hysteresis;
    if (current <= gfx_memory_pressure_negative)
        return usage >= back_to_none ? gfx_memory_pressure_none : current;
    if (current >= gfx_memory_pressure_slight)
        return usage <= back_to_none ? gfx_memory_pressure_none : current;
    return current;
}

gfx_memory_controller::gfx_memory_controller(gfx_logical_device* device) : m_device(device) {}

gfx_memory_controller::~gfx_memory_controller() = default;

void gfx_memory_controller::clear_pool(std::uint32_t pool)
{
    if (m_backend != nullptr)
        m_backend->clear_pool(pool);
}

void gfx_memory_controller::release_pool(std::uint32_t pool)
{
    if (m_backend != nullptr)
        m_backend->release_pool(pool);
}

gfx_memory_controller::thread_scope::thread_scope(gfx_memory_controller* controller) : m_controller(controller)
{
    // Scopes nest: each one adds one, and the entry exists only while the depth is above zero.
    ++thread_scope_counter(controller);
}

gfx_memory_controller::thread_scope::~thread_scope()
{
    std::intptr_t& depth = thread_scope_counter(m_controller);
    // At depth zero the entry is erased, so the thread-local list holds only controllers with open
    // scopes on this thread.
    if (--depth == 0)
        std::erase_if(thread_scopes, [&](const auto& entry) { return entry.first == m_controller; });
}

std::intptr_t gfx_memory_controller::thread_scope_depth() const
{
    for (const auto& [owner, depth] : thread_scopes)
        if (owner == this)
            return depth;
    // No entry means no open scope on this thread.
    return 0;
}

void gfx_memory_controller::attach_backend(gfx_memory_controller_backend* backend)
{
    m_backend = backend;
    // Object buffers go to host memory unless a physical device is known and is an external GPU;
    // the vram option then overrides either case.
    gfx_physical_device* physical = m_device != nullptr ? m_device->get_physical_device() : nullptr;
    m_object_buffers_in_host_memory = physical == nullptr || physical->gpu_kind != gfx_gpu_external;
    if (UTL_cmdline_has_option(UTL_cmdline, "--gfx_obj_in_vram"))
        m_object_buffers_in_host_memory = false;
    // Scenery buffers go to host memory unless the dsf vram option is given, whatever the GPU.
    m_scenery_buffers_in_host_memory = !UTL_cmdline_has_option(UTL_cmdline, "--gfx_dsf_in_vram");
}

bool gfx_memory_controller::thresholds_valid() const
{
    UTL_spin_lock_guard lock(&m_lock);
    return m_thresholds_valid;
}

gfx_memory_thresholds gfx_memory_controller::get_thresholds() const
{
    UTL_spin_lock_guard lock(&m_lock);
    return m_thresholds;
}

void gfx_memory_controller::update_budget()
{
    {
        UTL_spin_lock_guard lock(&m_lock);
        // Without a back end the thresholds are marked invalid, and update_pressure then returns
        // without changing the level.
        if (m_backend == nullptr) {
            m_thresholds_valid = false;
            return;
        }
        std::uint64_t budget = m_backend->get_average_budget();
        // Absolute difference of two unsigned values, subtracted in whichever order cannot wrap.
        std::uint64_t moved = budget > m_last_budget ? budget - m_last_budget : m_last_budget - budget;
        // A last budget of 0 means none was taken yet, so the first call always derives
        // thresholds; after that, a move from 8 GiB to 8 GiB plus 100 MiB keeps them.
        if (m_last_budget == 0 || moved > budget_tolerance) {
            m_thresholds = gfx_memory_thresholds_for(budget);
            m_thresholds_valid = true;
            m_last_budget = budget;
            std::printf("Device budget changed to %s. Memory thresholds are now: heavy: %s, slight: %s, none: %s, "
                        "negative: %s. Current: %s\n",
                        gfx_format_signed_memory_size(static_cast<std::int64_t>(budget)).c_str(),
                        gfx_format_memory_size(m_thresholds.heavy).c_str(),
                        gfx_format_memory_size(m_thresholds.slight).c_str(),
                        gfx_format_memory_size(m_thresholds.none).c_str(),
                        gfx_format_memory_size(m_thresholds.negative).c_str(),
                        gfx_format_memory_size(m_backend->get_usage()).c_str());
        }
    }
    // Outside the block, because update_pressure takes m_lock itself.
    update_pressure();
}

void gfx_memory_controller::update_pressure()
{
    UTL_spin_lock_guard lock(&m_lock);
    if (m_backend == nullptr || !m_thresholds_valid)
        return;
    // Relaxed is enough here since every writer holds m_lock; the release store below pairs with
    // get_pressure's acquire load for readers that do not hold the lock.
    std::int32_t current = m_pressure.load(std::memory_order_relaxed);
    std::int32_t level = gfx_memory_pressure_level(m_backend->get_usage(), current, m_thresholds);
    // Only a change of level reaches the back end and on_pressure_changed, so repeated calls at
    // one level cost a lock and a compare.
    if (level == current)
        return;
    m_pressure.store(level, std::memory_order_release);
    // The back end learns first, still under m_lock; set_defragment_state takes the back end's
    // request lock, so no caller may hold that lock while calling here.
    m_backend->set_defragment_state(level);
    on_pressure_changed(level);
}
