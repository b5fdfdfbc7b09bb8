#include "core/thread/UTL_serial_queue.h"

#include "core/thread/UTL_threadpool.h"

namespace {

// Runs a wrapped work item at once, then lets the queue start its next entry.
struct serial_queue_item : resume_base {
    serial_queue_item(UTL_serial_queue* q, resume_base* w) : queue(q), wrapped(w) { run = &serial_queue_item::execute; }

    static void execute(resume_base* self)
    {
        auto* item = static_cast<serial_queue_item*>(self);
        UTL_serial_queue* queue = item->queue;
        resume_base* wrapped = item->wrapped;
        delete item;
        job_system::dispatch(wrapped, job_system::ctx_immediate);
        UTL_serial_queue::finish_current(queue);
    }

    UTL_serial_queue* queue;
    resume_base* wrapped;
};

} // namespace

UTL_counted_handle<UTL_serial_queue> UTL_serial_queue::create()
{
    return UTL_counted_handle<UTL_serial_queue>(new UTL_serial_queue);
}

void UTL_serial_queue::retain(UTL_serial_queue* queue) { queue->m_refs.fetch_add(1, std::memory_order_relaxed); }

void UTL_serial_queue::release(UTL_serial_queue* queue)
{
    if (queue->m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete queue;
}

UTL_serial_queue::~UTL_serial_queue()
{
    // Wrappers made by post() belong to the queue; the work they wrap is not run.
    for (UTL_continuation& entry : m_waiting)
        if (entry.item() && entry.item()->run == &serial_queue_item::execute)
            delete static_cast<serial_queue_item*>(entry.item());
}

void UTL_serial_queue::start_or_queue(UTL_serial_queue* queue, UTL_continuation&& entry)
{
    {
        std::lock_guard guard(queue->m_lock);
        if (queue->m_busy) {
            queue->m_waiting.push_back(std::move(entry));
            return;
        }
        queue->m_busy = true;
    }
    retain(queue);
    entry.resume();
}

void UTL_serial_queue::post(UTL_serial_queue* queue, UTL_continuation&& continuation)
{
    std::uintptr_t word = continuation.take();
    auto* work = reinterpret_cast<resume_base*>(word & ~std::uintptr_t{7});
    auto* item = new serial_queue_item(queue, work);
    start_or_queue(queue, UTL_continuation(item, static_cast<int>(word & 7u)));
}

void UTL_serial_queue::post_manual(UTL_serial_queue* queue, UTL_continuation&& continuation)
{
    UTL_continuation entry(std::move(continuation));
    continuation.take();
    start_or_queue(queue, std::move(entry));
}

void UTL_serial_queue::finish_current(UTL_serial_queue* queue)
{
    std::unique_lock guard(queue->m_lock);
    if (!queue->m_waiting.empty()) {
        UTL_continuation next(std::move(queue->m_waiting.front()));
        queue->m_waiting.pop_front();
        guard.unlock();
        next.resume();
        return;
    }
    queue->m_busy = false;
    // The reference goes only after the lock is released: once it is gone the
    // owner may drop the last one and delete the queue, mutex included.
    guard.unlock();
    release(queue);
}

bool UTL_serial_queue::busy() const
{
    std::lock_guard guard(m_lock);
    return m_busy;
}

std::size_t UTL_serial_queue::waiting() const
{
    std::lock_guard guard(m_lock);
    return m_waiting.size();
}

UTL_cancel_token* UTL_cancel_token::create() { return new UTL_cancel_token; }

void UTL_cancel_token::init(UTL_cancel_token* token)
{
    token->m_refs.store(1, std::memory_order_relaxed);
    token->m_cancelled.store(0, std::memory_order_relaxed);
}

void UTL_cancel_token::cancel(UTL_cancel_token* token) { token->m_cancelled.store(1, std::memory_order_relaxed); }

void UTL_cancel_token::retain(UTL_cancel_token* token) { token->m_refs.fetch_add(1, std::memory_order_relaxed); }

bool UTL_cancel_token::release(UTL_cancel_token* token)
{
    if (token->m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return false;
    delete token;
    return true;
}

struct hook_list_base::node {
    std::function<void()> body;
};

hook_list_base::hook_handle::hook_handle(hook_handle&& other) noexcept
    : m_list(std::exchange(other.m_list, nullptr)), m_node(std::exchange(other.m_node, nullptr))
{
}

hook_list_base::hook_handle& hook_list_base::hook_handle::operator=(hook_handle&& other) noexcept
{
    if (this != &other) {
        reset();
        m_list = std::exchange(other.m_list, nullptr);
        m_node = std::exchange(other.m_node, nullptr);
    }
    return *this;
}

hook_list_base::hook_handle::~hook_handle() { reset(); }

void hook_list_base::hook_handle::reset()
{
    if (m_list && m_node)
        m_list->remove_node(m_node);
    m_list = nullptr;
    m_node = nullptr;
}

hook_list_base::hook_list_base() = default;

hook_list_base::~hook_list_base()
{
    for (node* hook : m_nodes)
        delete hook;
}

hook_list_base::node* hook_list_base::add_node(std::function<void()> body)
{
    node* added = new node{std::move(body)};
    m_nodes.push_back(added);
    return added;
}

void hook_list_base::remove_node(node* hook)
{
    m_nodes.remove(hook);
    delete hook;
}

void hook_list_base::run_and_help()
{
    // Every hook runs at once on this thread and has finished when its body
    // returns (hooks only attach asynchronous work to the current group), so
    // there is never an unfinished hook left to help with afterwards. Hooks
    // are not added or removed while the list runs.
    for (node* hook : m_nodes)
        hook->body();
}
