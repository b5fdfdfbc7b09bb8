#pragma once
// Hooks: the one way a folder calls a folder above it.
//
// The folders are layers, and a lower folder never includes a higher one.
// Where a lower folder must still reach up (the log reading the frame timer,
// an alert shown by the shell, the command interface registering the
// application's test commands), it declares a hook: a typed function object
// with a name and an explicit default, defined in its own code:
//
//   // core/debug/UTL_log.h
//   extern UTL_hook<double()> UTL_log_elapsed_seconds;
//   // core/debug/UTL_log.cpp
//   UTL_hook<double()> UTL_log_elapsed_seconds{"UTL_log_elapsed_seconds", UTL_hook_default::nothing};
//
// The folder that fills it installs it once at start-up, from its own
// install function, which the program's entry calls before anything else
// runs (app_install_hooks):
//
//   UTL_log_elapsed_seconds.install(&app_frame_timer_elapsed);
//
// and the lower folder calls it like a function: `UTL_log_elapsed_seconds()`.
// Nothing else calls upward. A call that goes down a layer is a direct call,
// never a hook; a seam that only tests need is not a hook either (tests
// substitute through the platform layer or the seams the design names).
//
// Every hook joins a process-wide list while globals are constructed, so that
// a program-level test can show that each one is installed after start-up or
// is knowingly absent until its subsystem lands.
//
// Threads: hooks are installed on the main thread before other threads exist
// (tests: before they start the threads that call them); once installed, a
// hook may be called from any thread that the lower folder's header allows.
#include <functional>
#include <type_traits>
#include <utility>

// What a hook does while nothing is installed.
enum class UTL_hook_default {
    // Returns at once; a result is value-initialised (0, false, empty, null).
    nothing,
    // Ends the process with a message that names the hook: a call that the
    // program cannot do without.
    fatal,
};

class UTL_hook_base {
public:
    UTL_hook_base(const UTL_hook_base&) = delete;
    UTL_hook_base& operator=(const UTL_hook_base&) = delete;

    const char* name() const { return m_name; }
    UTL_hook_default default_behaviour() const { return m_default; }
    bool installed() const { return m_installed; }

    // Every hook of the program, newest first, then next() until null.
    static UTL_hook_base* first();
    UTL_hook_base* next() const { return m_next; }

    // Tests only: back to the default, as if never installed, so that a test
    // can run a folder's install function and leave the process as it was.
    virtual void uninstall_for_test() = 0;

protected:
    UTL_hook_base(const char* name, UTL_hook_default fallback);
    virtual ~UTL_hook_base();

    // Records the installation; a second one ends the process (two folders
    // filling one hook, or one filling it twice).
    void note_installed(bool non_empty);
    [[noreturn]] void fail_not_installed() const;

    bool m_installed = false;

private:
    const char* m_name;
    UTL_hook_default m_default;
    UTL_hook_base* m_next = nullptr;
    UTL_hook_base* m_previous = nullptr;
};

template <class Signature>
class UTL_hook;

template <class Result, class... Args>
class UTL_hook<Result(Args...)> final : public UTL_hook_base {
public:
    using function = std::function<Result(Args...)>;

    // A result without an empty value (a reference) makes the hook fatal
    // whatever the default says.
    UTL_hook(const char* name, UTL_hook_default fallback)
        : UTL_hook_base(name, std::is_void_v<Result> || std::is_default_constructible_v<Result>
                                  ? fallback
                                  : UTL_hook_default::fatal)
    {
    }

    // Once, at start-up, by the folder that fills the hook. An empty
    // function or a second installation ends the process.
    void install(function fill)
    {
        note_installed(static_cast<bool>(fill));
        m_fill = std::move(fill);
    }

    void uninstall_for_test() override
    {
        m_fill = nullptr;
        m_installed = false;
    }

    // The one way to call a hook.
    Result operator()(Args... args) const
    {
        if (m_fill)
            return m_fill(std::forward<Args>(args)...);
        if (default_behaviour() == UTL_hook_default::fatal)
            fail_not_installed();
        if constexpr (std::is_void_v<Result>)
            return;
        else if constexpr (std::is_default_constructible_v<Result>)
            return Result{};
        else
            fail_not_installed();
    }

    // Tests: puts `fill` in place (an empty one stands for "not installed")
    // until the returned scope ends, then restores what was there before.
    class test_scope {
    public:
        test_scope(UTL_hook& hook, function fill)
            : m_hook(hook), m_saved(std::move(hook.m_fill)), m_saved_installed(hook.m_installed)
        {
            m_hook.m_installed = static_cast<bool>(fill);
            m_hook.m_fill = std::move(fill);
        }
        ~test_scope()
        {
            m_hook.m_fill = std::move(m_saved);
            m_hook.m_installed = m_saved_installed;
        }
        test_scope(const test_scope&) = delete;
        test_scope& operator=(const test_scope&) = delete;

    private:
        UTL_hook& m_hook;
        function m_saved;
        bool m_saved_installed;
    };
    [[nodiscard]] test_scope fill_for_test(function fill) { return test_scope(*this, std::move(fill)); }

private:
    function m_fill;
};
