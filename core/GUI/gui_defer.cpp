#include "core/GUI/gui_defer.h"

#include <memory>

// The queue is a list through the calls themselves: queueing allocates nothing.
class deferred_queue {
public:
    static void append(gui_defer* call)
    {
        if (tail)
            tail->m_next = call;
        else
            head = call;
        tail = call;
    }
    static gui_defer* take_front()
    {
        gui_defer* call = head;
        if (!call)
            return nullptr;
        head = call->m_next;
        if (!head)
            tail = nullptr;
        call->m_next = nullptr;
        return call;
    }

    // Calls still queued when the program ends are dropped with it, unrun.
    static inline gui_defer* head = nullptr;
    static inline gui_defer* tail = nullptr;
};

gui_defer::gui_defer() { deferred_queue::append(this); }

void gui_run_deferred_calls()
{
    while (gui_defer* front = deferred_queue::take_front()) {
        std::unique_ptr<gui_defer> call(front);
        call->run();
    }
}
