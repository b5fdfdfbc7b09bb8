#pragma once
// Named operating-system threads, thread-local slots, the per-thread random
// engine and the processor count. Any thread, except where a function says.
#include "core/platform/UTL_hook.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <random>
#include <string>

// The body of a thread: takes the user data, returns the exit value.
using UTL_thread_function = std::uint64_t (*)(void* user_data);

// Owns a started thread until it is joined; a handle that is dropped without
// a join lets the thread run on by itself (detached).
class UTL_thread_handle {
public:
    UTL_thread_handle() = default;
    UTL_thread_handle(UTL_thread_handle&& other) noexcept;
    UTL_thread_handle& operator=(UTL_thread_handle&& other) noexcept;
    ~UTL_thread_handle();

    bool valid() const { return m_valid; }

private:
    friend bool UTL_thread_create(UTL_thread_function, void*, UTL_thread_handle*, std::uint32_t*);
    friend std::uint64_t UTL_thread_join(UTL_thread_handle&);
    pthread_t m_thread{};
    bool m_valid = false;
};

// Starts a thread that runs at once. A thread that cannot be created is
// reported through UTL_alert (level 5, fatal) and false is returned; the
// caller never waits for it.
bool UTL_thread_create(UTL_thread_function function, void* parameter, UTL_thread_handle* handle,
                       std::uint32_t* thread_id);

// Starts a thread through UTL_thread_start and returns once it announced that
// it runs (graphics state, when asked, is set up by then). False when the
// thread could not be created (reported as above).
bool start_thread_wait_started(UTL_thread_function function, void* user_data, UTL_thread_handle* handle,
                               std::uint32_t* thread_id, bool graphics);

// The common entry of threads started by start_thread_wait_started: gives the
// thread its profiler buffer and graphics state, announces it, runs the
// function; an error record thrown out of it is queued for the main thread.
std::uint64_t UTL_thread_start(void* start_record);

// Waits for the thread without limit and returns its exit value; the handle
// is empty afterwards.
std::uint64_t UTL_thread_join(UTL_thread_handle& handle);

// Names the calling thread: the kernel keeps the first 15 bytes, the program
// keeps the whole name (returned by UTL_thread_name).
void UTL_thread_set_name(const std::string& name);
const std::string& UTL_thread_name();

std::uint32_t UTL_current_thread_id();
int UTL_get_cpu_count();
// Sleeps when milliseconds > 0; 0 or less returns at once.
void UTL_sleep_ms(int milliseconds);

// Thread-local slots; running out of slots is a fatal assertion.
using UTL_tls_slot = pthread_key_t;
UTL_tls_slot UTL_tls_alloc();
void* UTL_tls_get(UTL_tls_slot slot);
void UTL_tls_set(UTL_tls_slot slot, void* value);
// Gives a slot back (the owner of a slot that goes away: values are not touched).
void UTL_tls_free(UTL_tls_slot slot);

// The calling thread's engine, seeded from std::random_device on first use.
std::mt19937& UTL_thread_random_engine();

// Critical sections are recursive mutexes.
using UTL_critical_section = std::recursive_mutex;
using UTL_critical_section_guard = std::unique_lock<std::recursive_mutex>;

// Graphics set-up of threads started with the graphics flag, installed by the
// graphics layer before any such thread starts: make the device current and
// create the drawing state at the start; free the drawing state and release
// the device at the end; poll the calling thread's current device, if any,
// while a thread helps.
extern UTL_hook<void()> UTL_thread_attach_graphics;
extern UTL_hook<void()> UTL_thread_detach_graphics;
extern UTL_hook<void()> UTL_thread_poll_graphics;
