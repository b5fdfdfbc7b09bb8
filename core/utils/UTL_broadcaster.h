#pragma once
// Messaging between objects that do not know each other's types: listeners
// attached to broadcasters (many to many), and postcards, broadcasters that
// carry their own message or a function and serve as widget actions.
// Main thread only: no locks; objects are made, attached, sent and destroyed
// on the main thread.
#include <cstdint>
#include <functional>
#include <set>

class UTL_broadcaster;

class UTL_listener {
public:
    UTL_listener() = default;
    // Detaches from every broadcaster it is attached to.
    virtual ~UTL_listener();
    UTL_listener(const UTL_listener&) = delete;
    UTL_listener& operator=(const UTL_listener&) = delete;

    // Message values are defined by each listener class; the parameter is a
    // value or a pointer as the message defines.
    virtual void receive(std::int64_t message, std::int64_t parameter) = 0;

    const std::set<UTL_broadcaster*>& broadcasters() const { return m_broadcasters; }

private:
    friend class UTL_broadcaster;
    std::set<UTL_broadcaster*> m_broadcasters;
};

class UTL_broadcaster {
public:
    UTL_broadcaster() = default;
    // Detaches every listener.
    virtual ~UTL_broadcaster();
    UTL_broadcaster(const UTL_broadcaster&) = delete;
    UTL_broadcaster& operator=(const UTL_broadcaster&) = delete;

    // Attaches both ways; attaching twice changes nothing.
    void add_listener(UTL_listener* listener);
    // Detaches both ways; a listener not attached is ignored.
    void remove_listener(UTL_listener* listener);
    // Calls receive on every attached listener in set order. A listener may
    // detach itself (only itself) from inside receive.
    void broadcast(std::int64_t message, std::int64_t parameter);

    const std::set<UTL_listener*>& listeners() const { return m_listeners; }

protected:
    void detach_all();

private:
    friend class UTL_listener;
    std::set<UTL_listener*> m_listeners;
};

class UTL_postcard : public UTL_broadcaster {
public:
    // Carries (message, parameter) to the listener, when one is given.
    explicit UTL_postcard(UTL_listener* listener = nullptr, std::int64_t message = 0, std::int64_t parameter = 0);
    // Runs the function instead of notifying listeners.
    explicit UTL_postcard(std::function<void()> function);
    // The copy carries the same message, parameter and function to the same listeners.
    UTL_postcard(const UTL_postcard& other);
    UTL_postcard& operator=(const UTL_postcard& other);
    ~UTL_postcard() override;

    // The function when there is one, else receive(message, parameter) on
    // every attached listener in set order.
    void send();
    // No listener attached and no function.
    bool is_empty() const;

    std::int64_t message() const { return m_message; }
    std::int64_t parameter() const { return m_parameter; }

private:
    std::int64_t m_message = 0;
    std::int64_t m_parameter = 0;
    std::function<void()> m_function;
};
