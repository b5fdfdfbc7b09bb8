#pragma once
// Calls into code we do not control (a graphics driver) with its processor
// faults turned into a result: a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE) on
// the calling thread inside the call comes back as `false` instead of ending
// the process, as a structured exception handler does on Windows. What the
// faulting code touched is not to be trusted afterwards: the caller reports
// and ends the process.
//
// Threads: any thread; each thread guards its own calls, and guarded calls
// may nest. A fault outside a guarded call goes to the handler that was there
// before the first guarded call (the process ends as it would have).
#include <type_traits>

namespace platform {

// Runs body(context); false when it faulted.
bool run_fault_guarded(void (*body)(void* context), void* context);

// The same for any callable.
template <class F>
bool run_fault_guarded(F&& body)
{
    return run_fault_guarded([](void* context) { (*static_cast<std::remove_reference_t<F>*>(context))(); },
                             static_cast<void*>(&body));
}

} // namespace platform
