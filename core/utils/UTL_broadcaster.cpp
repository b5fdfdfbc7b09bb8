/*
 * Keeps the two-way link between broadcasters and listeners as matching sets on both sides, so
 * each side's destructor can remove itself from the other. Postcards are broadcasters that also
 * hold a message, a parameter and an optional function. Copying a postcard attaches the copy to
 * the same listeners.
 */
#include "core/utils/UTL_broadcaster.h"

#include <iterator>

UTL_listener::~UTL_listener()
{
    for (UTL_broadcaster* broadcaster : m_broadcasters)
        broadcaster->m_listeners.erase(this);
}

UTL_broadcaster::~UTL_broadcaster() { detach_all(); }

void UTL_broadcaster::add_listener(UTL_listener* listener)
{
    if (!listener)
        return;
    // Both sets are updated together. std::set ignores a second insert, so attaching twice leaves
    // both sets unchanged.
    listener->m_broadcasters.insert(this);
    m_listeners.insert(listener);
}

void UTL_broadcaster::remove_listener(UTL_listener* listener)
{
    if (!listener)
        return;
    listener->m_broadcasters.erase(this);
    m_listeners.erase(listener);
}

void UTL_broadcaster::broadcast(std::int64_t message, std::int64_t parameter)
{
    // The next element is taken first, so the current listener may detach itself.
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        auto next = std::next(it);
        (*it)->receive(message, parameter);
        it = next;
    }
}

void UTL_broadcaster::detach_all()
{
    // Removes this broadcaster from each listener's set before emptying its own, keeping the two
    // sides in step.
    for (UTL_listener* listener : m_listeners)
        listener->m_broadcasters.erase(this);
    m_listeners.clear();
}

UTL_postcard::UTL_postcard(UTL_listener* listener, std::int64_t message, std::int64_t parameter)
    : m_message(message), m_parameter(parameter)
{
    add_listener(listener);
}

UTL_postcard::UTL_postcard(std::function<void()> function) : m_function(std::move(function)) {}

UTL_postcard::UTL_postcard(const UTL_postcard& other)
    : UTL_broadcaster(), m_message(other.m_message), m_parameter(other.m_parameter), m_function(other.m_function)
{
    // The base is default-constructed, so the copy's listeners come only from this loop.
    for (UTL_listener* listener : other.listeners())
        add_listener(listener);
}

UTL_postcard& UTL_postcard::operator=(const UTL_postcard& other)
{
    // Assigning a postcard to itself must keep its listeners.
    if (this == &other)
        return *this;
    m_message = other.m_message;
    m_parameter = other.m_parameter;
    m_function = other.m_function;
    // Old listeners are detached before the other postcard's are attached, so the result holds
    // exactly the other's listeners.
    detach_all();
    for (UTL_listener* listener : other.listeners())
        add_listener(listener);
    return *this;
}

UTL_postcard::~UTL_postcard()
{
    // The function goes first, then the broadcaster part detaches.
    m_function = nullptr;
}

void UTL_postcard::send()
{
    // A function, when present, replaces the broadcast entirely.
    if (m_function) {
        m_function();
        return;
    }
    broadcast(m_message, m_parameter);
}

bool UTL_postcard::is_empty() const { return listeners().empty() && !m_function; }
