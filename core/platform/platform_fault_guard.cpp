#include "core/platform/platform_fault_guard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>
#include <pthread.h>

namespace platform {

namespace {

constexpr int guarded_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int signal_count = sizeof guarded_signals / sizeof guarded_signals[0];

struct sigaction previous_actions[signal_count];
std::once_flag handlers_installed;

// The calling thread's innermost guarded call, or none.
thread_local sigjmp_buf* landing = nullptr;

void on_fault(int number, siginfo_t* info, void* context)
{
    if (sigjmp_buf* target = landing) {
        landing = nullptr;
        siglongjmp(*target, number);
    }
    // Not a guarded call: the handler from before takes over. Returning runs
    // the faulting instruction again, now under that handler.
    for (int i = 0; i < signal_count; ++i) {
        if (guarded_signals[i] != number)
            continue;
        const struct sigaction& previous = previous_actions[i];
        if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
            previous.sa_sigaction(number, info, context);
            return;
        }
        sigaction(number, &previous, nullptr);
        if (previous.sa_handler == SIG_IGN)
            signal(number, SIG_DFL); // an ignored fault would come back for ever
        return;
    }
}

void install_handlers()
{
    struct sigaction action{};
    action.sa_sigaction = &on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < signal_count; ++i)
        sigaction(guarded_signals[i], &action, &previous_actions[i]);
}

} // namespace

bool run_fault_guarded(void (*body)(void* context), void* context)
{
    std::call_once(handlers_installed, install_handlers);
    sigjmp_buf here;
    sigjmp_buf* const outer = landing;
    // The signal mask is not saved (that would be a system call on every
    // guarded call); whoever delivered the fault may have blocked the fault
    // signals around the handler, so they are unblocked on the way back.
    if (sigsetjmp(here, 0) != 0) {
        landing = outer;
        sigset_t faults;
        sigemptyset(&faults);
        for (int number : guarded_signals)
            sigaddset(&faults, number);
        pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
        return false;
    }
    landing = &here;
    body(context);
    landing = outer;
    return true;
}

} // namespace platform
