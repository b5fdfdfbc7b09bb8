/*
 * Keeps every live notifiable on a doubly linked list whose head is a file-scope pointer, joined
 * in the constructor and left in the destructor, and walks that list to deliver a notification.
 */
#include "core/utils/UTL_notifiable.h"

namespace {
// The newest live notifiable.
UTL_notifiable* list_head = nullptr;
} // namespace

UTL_notifiable::UTL_notifiable() : m_next(list_head)
{
    if (list_head)
        list_head->m_previous = this;
    list_head = this;
}

UTL_notifiable::~UTL_notifiable()
{
    if (m_previous)
        m_previous->m_next = m_next;
    else if (list_head == this)
        list_head = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
}

void UTL_notifiable::notify_all(std::uint32_t category, std::uint32_t code, void* pointer)
{
    for (UTL_notifiable* n = list_head; n;) {
        // next is read before the call, so the current object may destroy itself inside notify.
        // Objects created during the walk join at the head and are not reached.
        UTL_notifiable* next = n->m_next;
        n->notify(category, code, pointer);
        n = next;
    }
}
