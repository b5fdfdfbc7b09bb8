/*
 * Wraps platform threads. Creation blocks until the new thread has published its id, and the
 * started form also waits until the thread has set up profiling and graphics, so each creator's
 * hand-off record needs to live only until the creator returns. Handles own a joinable thread and
 * detach it when dropped unjoined. The rest are thin calls into the platform layer, thread-local
 * storage and a per-thread random engine.
 */
#include "core/thread/UTL_thread.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/platform/platform_thread.h"
#include "core/thread/UTL_task_queue.h"
#include "core/thread/exce_class.h"
#include "core/utils/UTL_profiler.h"

#include <atomic>
#include <cstdio>
#include <memory>

UTL_hook<void()> UTL_thread_attach_graphics{"UTL_thread_attach_graphics", UTL_hook_default::nothing};
UTL_hook<void()> UTL_thread_detach_graphics{"UTL_thread_detach_graphics", UTL_hook_default::nothing};
UTL_hook<void()> UTL_thread_poll_graphics{"UTL_thread_poll_graphics", UTL_hook_default::nothing};

namespace {

// Handed from the creator to the new thread; the creator frees it once the
// thread has published its id.
struct create_record {
    UTL_thread_function function;
    void* parameter;
    // Stays 0 until the new thread stores its id; the creator sleeps on this word as a futex while
    // it is 0.
    std::atomic<std::uint32_t> thread_id{0};
};

void* thread_trampoline(void* raw)
{
    auto* record = static_cast<create_record*>(raw);
    // Function and parameter are copied out before the id is published, because the creator frees
    // the record as soon as it sees the id.
    UTL_thread_function function = record->function;
    void* parameter = record->parameter;
    record->thread_id.store(UTL_current_thread_id(), std::memory_order_release);
    platform::futex_wake(&record->thread_id, 1);
    // The record may be gone from here on.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(function(parameter)));
}

// Lives on the starting thread's stack until the new thread announced itself.
struct start_record {
    UTL_thread_function function;
    void* user_data;
    UTL_task_queue startup_queue;
    bool graphics;
};

thread_local std::string current_thread_name;

} // namespace

UTL_thread_handle::UTL_thread_handle(UTL_thread_handle&& other) noexcept
    : m_thread(other.m_thread), m_valid(other.m_valid)
{
    // Only validity moves; the moved-from handle keeps its thread value but never detaches or
    // joins it.
    other.m_valid = false;
}

UTL_thread_handle& UTL_thread_handle::operator=(UTL_thread_handle&& other) noexcept
{
    if (this != &other) {
        // A thread this handle still owns is detached, not joined, before the other handle's
        // thread is taken over.
        if (m_valid)
            platform::detach_thread(m_thread);
        m_thread = other.m_thread;
        m_valid = other.m_valid;
        other.m_valid = false;
    }
    return *this;
}

UTL_thread_handle::~UTL_thread_handle()
{
    if (m_valid)
        platform::detach_thread(m_thread);
}

bool UTL_thread_create(UTL_thread_function function, void* parameter, UTL_thread_handle* handle,
                       std::uint32_t* thread_id)
{
    auto record = std::make_unique<create_record>();
    record->function = function;
    record->parameter = parameter;
    pthread_t thread{};
    int err = platform::create_thread(&thread_trampoline, record.get(), &thread);
    if (err != 0) {
        // Reported whatever the error number; nobody waits for this thread.
        char text[64];
        // The error number is printed as a double, so error 11 shows as err=11.000000.
        std::snprintf(text, sizeof text, "err=%f", static_cast<double>(err));
        UTL_alert("\"CreateThread\" OS error", text, "", "", 5, "core/thread/UTL_thread", 132);
        return false;
    }
    std::uint32_t id;
    // Loops because futex_wait may return while the word is still 0; the record stays alive in its
    // unique_ptr until this loop has seen the id.
    while ((id = record->thread_id.load(std::memory_order_acquire)) == 0)
        platform::futex_wait(&record->thread_id, 0, -1);
    if (thread_id)
        *thread_id = id;
    UTL_thread_handle started;
    started.m_thread = thread;
    started.m_valid = true;
    // Without a handle, the local is destroyed on return and detaches the thread.
    if (handle)
        *handle = std::move(started);
    return true;
}

std::uint64_t UTL_thread_start(void* raw)
{
    auto* record = static_cast<start_record*>(raw);
    UTL_profiler_thread_init(2048);
    const bool graphics = record->graphics;
    if (graphics)
        UTL_thread_attach_graphics();
    UTL_thread_function function = record->function;
    void* user_data = record->user_data;
    // The starter only waits for a unit from this queue, so pushing null is enough to release it.
    record->startup_queue.push_back(nullptr);
    // The start record belongs to the starter again from here on.

    std::uint64_t exit_value = 0;
    try {
        // Only exce_class errors are caught; they are queued and the exit value becomes 0.
        exit_value = function(user_data);
    } catch (const exce_class& error) {
        error.queue();
        exit_value = 0;
    }
    if (graphics)
        UTL_thread_detach_graphics();
    return exit_value;
}

bool start_thread_wait_started(UTL_thread_function function, void* user_data, UTL_thread_handle* handle,
                               std::uint32_t* thread_id, bool graphics)
{
    // The record lives in this stack frame, so this function must wait below until the new thread
    // has copied what it needs.
    start_record record{function, user_data, {}, graphics};
    if (!UTL_thread_create(&UTL_thread_start, &record, handle, thread_id))
        return false;
    resume_base* announced = nullptr;
    // A take without limit can still return false when it got a unit but found the list empty, so
    // it is retried.
    while (!record.startup_queue.take(&announced, -1)) {
    }
    return true;
}

std::uint64_t UTL_thread_join(UTL_thread_handle& handle)
{
    if (!handle.m_valid)
        return 0;
    void* result = nullptr;
    int err = platform::join_thread(handle.m_thread, &result);
    // The handle is invalidated even when the join fails, so its destructor will not later detach
    // the thread.
    handle.m_valid = false;
    if (err != 0) {
        UTL_log_write_unprefixed("Wait on thread for cleanup failed with " + std::to_string(err) + ".\n");
        return 0;
    }
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(result));
}

void UTL_thread_set_name(const std::string& name)
{
    current_thread_name = name;
    platform::set_current_thread_name(name);
}

const std::string& UTL_thread_name() { return current_thread_name; }

std::uint32_t UTL_current_thread_id() { return platform::current_thread_id(); }

int UTL_get_cpu_count() { return platform::processor_count(); }

void UTL_sleep_ms(int milliseconds)
{
    if (milliseconds > 0)
        platform::sleep_ms(milliseconds);
}

UTL_tls_slot UTL_tls_alloc()
{
    pthread_key_t key{};
    if (pthread_key_create(&key, nullptr) != 0)
        assert_failed("TlsAlloc() != TLS_OUT_OF_INDEXES", "core/thread/UTL_thread", 184);
    return key;
}

void* UTL_tls_get(UTL_tls_slot slot) { return pthread_getspecific(slot); }

void UTL_tls_set(UTL_tls_slot slot, void* value) { pthread_setspecific(slot, value); }

void UTL_tls_free(UTL_tls_slot slot) { pthread_key_delete(slot); }

std::mt19937& UTL_thread_random_engine()
{
    // Seeded once per thread from random_device, on that thread's first call.
    thread_local std::mt19937 engine{std::random_device{}()};
    return engine;
}

