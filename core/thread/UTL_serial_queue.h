#pragma once
// Serial queues, cancel tokens and hook lists. Serial-queue posts, cancel
// tokens and releases: any thread. A hook list is run on the thread that owns
// it (hooks run on the calling thread).
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_task_queue.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>

// Runs continuations one at a time, in the order they were posted, each in
// its own context. While busy the queue holds an extra reference of its own.
class UTL_serial_queue {
public:
    static UTL_counted_handle<UTL_serial_queue> create();
    static void retain(UTL_serial_queue* queue);
    static void release(UTL_serial_queue* queue);

    // Runs the continuation's work exclusively; the next entry starts by
    // itself after that work returned. An idle queue dispatches at once.
    static void post(UTL_serial_queue* queue, UTL_continuation&& continuation);
    // The same, but the started work calls finish_current itself when done.
    static void post_manual(UTL_serial_queue* queue, UTL_continuation&& continuation);
    // Starts the next waiting entry or ends the busy period.
    static void finish_current(UTL_serial_queue* queue);

    bool busy() const;
    std::size_t waiting() const;

private:
    UTL_serial_queue() = default;
    // Waiting entries are dropped without running.
    ~UTL_serial_queue();
    static void start_or_queue(UTL_serial_queue* queue, UTL_continuation&& entry);

    std::atomic<std::int32_t> m_refs{1};
    mutable std::recursive_mutex m_lock;
    std::deque<UTL_continuation> m_waiting;
    bool m_busy = false;
};

// A shared flag with which an owner tells running work to stop. Work polls it;
// a cancel becomes visible at the next poll.
class UTL_cancel_token {
public:
    // A new heap token with one reference; `init` resets an embedded one.
    static UTL_cancel_token* create();
    static void init(UTL_cancel_token* token);
    static void cancel(UTL_cancel_token* token);
    // Drops one reference; true when it freed the token.
    static bool release(UTL_cancel_token* token);
    static void retain(UTL_cancel_token* token);

    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed) != 0; }

private:
    std::atomic<std::int32_t> m_refs{1};
    std::atomic<std::int32_t> m_cancelled{0};
};

// Callbacks that run again, all together, whenever the owner asks.
class hook_list_base {
public:
    struct node;

    // Removes its hook from the list when destroyed.
    class hook_handle {
    public:
        hook_handle() = default;
        hook_handle(hook_list_base* list, node* hook) : m_list(list), m_node(hook) {}
        hook_handle(hook_handle&& other) noexcept;
        hook_handle& operator=(hook_handle&& other) noexcept;
        ~hook_handle();
        void reset();

    private:
        hook_list_base* m_list = nullptr;
        node* m_node = nullptr;
    };

    hook_list_base();
    ~hook_list_base();
    hook_list_base(const hook_list_base&) = delete;
    hook_list_base& operator=(const hook_list_base&) = delete;

    // Appends a node to the run order.
    node* add_node(std::function<void()> body);
    // Takes the node out of the run order and frees it.
    void remove_node(node* hook);
    // Runs every hook once on the calling thread, in the order they were added.
    void run_and_help();

    std::size_t size() const { return m_nodes.size(); }

private:
    std::list<node*> m_nodes;
};

template <class T>
class hook_list : public hook_list_base {
public:
    using callback = std::function<void(T)>;

    // Each run passes the list's current value to the hook. The hook stays
    // on the list as long as the returned handle lives.
    [[nodiscard]] hook_handle add_hook(callback hook)
    {
        node* added = add_node([this, hook = std::move(hook)] { hook(m_current); });
        return hook_handle(this, added);
    }
    void set_current(T value) { m_current = value; }
    T current() const { return m_current; }

private:
    T m_current{};
};
