#pragma once
// Hooks filled by a test for as long as this object lives: each fill replaces
// what was installed (or the default), and everything is restored in reverse
// order when the object goes. One object can hold fills of hooks of any type,
// so that a test (or a death test's child, which keeps it until it exits)
// fills a whole set of hooks at once. Test thread only.
#include "core/platform/UTL_hook.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

class hook_fills {
public:
    hook_fills() = default;
    hook_fills(const hook_fills&) = delete;
    hook_fills& operator=(const hook_fills&) = delete;
    ~hook_fills() { clear(); }

    // An empty function stands for "not installed".
    template <class Signature, class Fill>
    hook_fills& fill(UTL_hook<Signature>& hook, Fill&& function)
    {
        m_scopes.push_back(std::make_unique<scope<Signature>>(
            hook, typename UTL_hook<Signature>::function(std::forward<Fill>(function))));
        return *this;
    }

    // Restores every hook, newest fill first.
    void clear()
    {
        while (!m_scopes.empty())
            m_scopes.pop_back();
    }

private:
    struct scope_base {
        virtual ~scope_base() = default;
    };
    template <class Signature>
    struct scope final : scope_base {
        scope(UTL_hook<Signature>& hook, typename UTL_hook<Signature>::function function)
            : held(hook, std::move(function))
        {
        }
        typename UTL_hook<Signature>::test_scope held;
    };
    std::vector<std::unique_ptr<scope_base>> m_scopes;
};

// Every hook installed while this object lives (a folder's install function
// run by a test) goes back to its default when the object goes.
class hook_install_scope {
public:
    hook_install_scope()
    {
        for (UTL_hook_base* hook = UTL_hook_base::first(); hook; hook = hook->next())
            if (hook->installed())
                m_before.push_back(hook);
    }
    ~hook_install_scope()
    {
        for (UTL_hook_base* hook = UTL_hook_base::first(); hook; hook = hook->next())
            if (hook->installed() && std::find(m_before.begin(), m_before.end(), hook) == m_before.end())
                hook->uninstall_for_test();
    }
    hook_install_scope(const hook_install_scope&) = delete;
    hook_install_scope& operator=(const hook_install_scope&) = delete;

private:
    std::vector<UTL_hook_base*> m_before;
};

// Fills a hook for the rest of the process: for a death test's child, which
// ends without returning to the test.
template <class Signature, class Fill>
void fill_hook_for_process(UTL_hook<Signature>& hook, Fill&& function)
{
    static hook_fills* fills = new hook_fills; // outlives every exit path on purpose
    fills->fill(hook, std::forward<Fill>(function));
}
