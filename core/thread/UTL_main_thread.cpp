/*
 * Keeps the main thread's id and a registered flag in two atomics: registration stores the id,
 * opens the error queues, then raises the flag.
 */
#include "core/thread/UTL_main_thread.h"

#include "core/thread/UTL_thread.h"
#include "core/thread/exce_class.h"

#include <atomic>

namespace {
std::atomic<std::uint32_t> main_thread_id{0};
std::atomic<int> registered{0};
} // namespace

void UTL_register_main_thread()
{
    main_thread_id.store(UTL_current_thread_id(), std::memory_order_release);
    // The queues open before the release store of the flag, so any thread whose acquire load sees
    // 1 also sees them open.
    exce_queues_open();
    registered.store(1, std::memory_order_release);
}

void UTL_unregister_main_thread() { registered.store(0, std::memory_order_release); }

int main_thread_registered() { return registered.load(std::memory_order_acquire); }

bool is_main_thread() { return main_thread_id.load(std::memory_order_acquire) == UTL_current_thread_id(); }
