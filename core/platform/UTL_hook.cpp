/*
 * Keeps every hook in a doubly linked list whose head is the newest. It ends the process with a
 * message naming the hook on an empty or repeated installation, or when an uninstalled hook is
 * called and cannot return a default.
 */
#include "core/platform/UTL_hook.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Hooks are globals: they join while globals are constructed (one thread) and
// leave at exit, so the list needs no lock.
constinit UTL_hook_base* newest_hook = nullptr;

[[noreturn]] void end_process(const char* format, const char* name)
{
    std::fprintf(stderr, format, name);
    std::fflush(stderr);
    std::abort();
}

} // namespace

UTL_hook_base::UTL_hook_base(const char* name, UTL_hook_default fallback)
    : m_name(name), m_default(fallback), m_next(newest_hook)
{
    // A new hook goes in front, so first() walks from newest to oldest.
    if (m_next)
        m_next->m_previous = this;
    newest_hook = this;
}

UTL_hook_base::~UTL_hook_base()
{
    // A hook without a previous one is the head, so the head moves to the next hook.
    if (m_previous)
        m_previous->m_next = m_next;
    else
        newest_hook = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
}

UTL_hook_base* UTL_hook_base::first() { return newest_hook; }

void UTL_hook_base::note_installed(bool non_empty)
{
    if (!non_empty)
        end_process("Hook %s: installed with nothing to call\n", m_name);
    if (m_installed)
        end_process("Hook %s: installed twice\n", m_name);
    m_installed = true;
}

void UTL_hook_base::fail_not_installed() const
{
    end_process("Hook %s: called, but the layer that fills it did not install it\n", m_name);
}
