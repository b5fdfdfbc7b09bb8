#pragma once
// Ownership of xcb replies: a reply is malloc'd by xcb and freed by the caller.
// Any thread.
#include <cstdlib>
#include <memory>

namespace platform {

template <class T>
using x_reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
x_reply<T> own(T* reply)
{
    return x_reply<T>(reply, &std::free);
}

} // namespace platform
