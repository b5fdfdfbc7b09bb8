/*
 * Wraps pthreads and Linux system calls behind the platform functions, mapping their results to
 * plain error numbers or fallbacks. Thread creation goes through an atomic function pointer that
 * set_thread_create_function swaps, so a test can make creation fail without touching callers.
 * Futex waits and wakes call the system directly and act only on words shared within this process.
 */
#include "core/platform/platform_thread.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

int system_create_thread(thread_entry entry, void* parameter, pthread_t* out)
{
    return pthread_create(out, nullptr, entry, parameter);
}

// Starts at the real creation call; the release store in set_thread_create_function pairs with the
// acquire load in create_thread.
std::atomic<thread_create_function> create_function{&system_create_thread};

} // namespace

int create_thread(thread_entry entry, void* parameter, pthread_t* out)
{
    // A replacement function may return a negative value; that becomes EAGAIN, while positive
    // numbers pass through unchanged.
    int err = create_function.load(std::memory_order_acquire)(entry, parameter, out);
    // A failure always carries a non-zero number, so callers can report it.
    return err == 0 ? 0 : (err > 0 ? err : EAGAIN);
}

void set_thread_create_function(thread_create_function function)
{
    create_function.store(function ? function : &system_create_thread, std::memory_order_release);
}

int join_thread(pthread_t thread, void** result) { return pthread_join(thread, result); }

void detach_thread(pthread_t thread) { pthread_detach(thread); }

void set_current_thread_name(const std::string& name)
{
    char kernel_name[16];
    // At most 15 bytes plus the terminator fit the kernel's 16-byte buffer; a 20-byte name keeps
    // its first 15 and gets the 0 at index 15.
    std::size_t n = name.size() < 15 ? name.size() : 15;
    name.copy(kernel_name, n);
    kernel_name[n] = '\0';
    pthread_setname_np(pthread_self(), kernel_name);
}

std::string current_thread_kernel_name()
{
    // Zero-filled so a failed call still returns an empty string; the call's result is ignored.
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    return buffer;
}

std::uint32_t current_thread_id() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

int processor_count()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, so at least one processor is always reported.
    return n > 0 ? static_cast<int>(n) : 1;
}

bool raise_current_thread_priority()
{
    // Per-thread nice value on Linux; lowering it needs CAP_SYS_NICE.
    errno = 0;
    // getpriority may legitimately return -1, so only errno, cleared just before, tells a failure
    // apart.
    int current = getpriority(PRIO_PROCESS, static_cast<id_t>(current_thread_id()));
    if (errno != 0)
        return false;
    // One step lower nice value, e.g. 0 becomes -1.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(current_thread_id()), current - 1) == 0;
}

void yield_thread() { sched_yield(); }

void sleep_ms(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    // 1500 ms gives 1 second and 500000000 nanoseconds.
    timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the time left back into ts, so a retry after a signal sleeps only the
    // remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int futex_wait(std::atomic<std::uint32_t>* word, std::uint32_t expected, int timeout_ms)
{
    timespec ts{};
    timespec* timeout = nullptr;
    if (timeout_ms >= 0) {
        ts.tv_sec = timeout_ms / 1000;
        ts.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
        timeout = &ts;
    }
    // The time-out is relative; a null pointer waits without limit.
    long r = syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, timeout,
                     nullptr, 0);
    if (r == 0 || errno == EAGAIN) // EAGAIN: the word had already changed
        return 0;
    return errno;
}

void futex_wake(std::atomic<std::uint32_t>* word, int count)
{
    // The number of threads woken is discarded.
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

} // namespace platform
