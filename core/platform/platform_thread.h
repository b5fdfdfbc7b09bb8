#pragma once
// Operating-system side of threads: creation, naming, identity, futex waits
// and the processor count (affinity: platform_os_info.h). Every function may be called from any thread.
#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <string>

namespace platform {

using thread_entry = void* (*)(void*);

// Creates a running thread with the default stack size. Returns 0 and fills
// `out` on success, else the system's error number (never 0 on failure).
int create_thread(thread_entry entry, void* parameter, pthread_t* out);

// Replaces thread creation for tests that must see creation fail; null
// restores the system call. Set before the threads under test start.
using thread_create_function = int (*)(thread_entry, void*, pthread_t*);
void set_thread_create_function(thread_create_function function);

// Waits for the thread to end and hands back the value its entry returned.
// Returns 0 or the system's error number.
int join_thread(pthread_t thread, void** result);
void detach_thread(pthread_t thread);

// The kernel keeps 15 bytes of a thread name; the rest is cut there.
void set_current_thread_name(const std::string& name);
std::string current_thread_kernel_name();

// The kernel's id of the calling thread (never 0).
std::uint32_t current_thread_id();

// Logical processors that are online.
int processor_count();

// Asks for a slightly higher scheduling priority; the system may refuse
// without privileges, which leaves the default priority.
bool raise_current_thread_priority();

void yield_thread();
void sleep_ms(int milliseconds);

// Futex on a 32-bit word: sleeps while *word == expected, up to timeout_ms
// (-1 without limit). Returns 0 when woken (or the value differed),
// ETIMEDOUT on time-out, EINTR when interrupted, and the errno of a call
// that the kernel refused otherwise.
int futex_wait(std::atomic<std::uint32_t>* word, std::uint32_t expected, int timeout_ms);
// Wakes up to `count` sleepers on the word.
void futex_wake(std::atomic<std::uint32_t>* word, int count);

// One processor pause instruction for spin loops.
inline void cpu_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace platform
