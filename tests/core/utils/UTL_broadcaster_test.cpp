// Listeners, broadcasters, postcards and notifiables.
#include "core/utils/UTL_broadcaster.h"
#include "core/utils/UTL_notifiable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using received = std::vector<std::string>;

// Records what it receives as "<name>:<message>/<parameter>".
class recording_listener : public UTL_listener {
public:
    recording_listener(std::string name, received& log) : m_name(std::move(name)), m_log(log) {}
    // Logs before any detaching, so a listener that removes itself still records the message it
    // was receiving.
    void receive(std::int64_t message, std::int64_t parameter) override
    {
        m_log.push_back(m_name + ":" + std::to_string(message) + "/" + std::to_string(parameter));
        if (detach_from)
            detach_from->remove_listener(this);
    }
    // When set, receive removes this listener from that broadcaster in the middle of its
    // broadcast.
    UTL_broadcaster* detach_from = nullptr;

private:
    std::string m_name;
    // Held by reference, so the log must outlive the listener.
    received& m_log;
};

} // namespace

TEST(UTL_broadcaster, DestroyedListenerLeavesEveryBroadcaster)
{
    received log;
    UTL_broadcaster a, b, c;
    // Owned on the heap so it can be destroyed while the broadcasters stay alive.
    auto doomed = std::make_unique<recording_listener>("doomed", log);
    recording_listener stays("stays", log);
    for (UTL_broadcaster* broadcaster : {&a, &b, &c}) {
        broadcaster->add_listener(doomed.get());
        broadcaster->add_listener(doomed.get()); // twice: no further effect
        broadcaster->add_listener(&stays);
    }
    // The listener keeps a back list of its broadcasters; the repeated add did not grow it, so it
    // holds three.
    EXPECT_EQ(doomed->broadcasters().size(), 3u);
    a.broadcast(7, 1);
    EXPECT_EQ(log.size(), 2u) << "attached twice, received once";

    // Destroying the listener is the only step that detaches it here, and it leaves each
    // broadcaster holding just stays.
    doomed.reset();
    log.clear();
    for (UTL_broadcaster* broadcaster : {&a, &b, &c}) {
        EXPECT_EQ(broadcaster->listeners().size(), 1u);
        broadcaster->broadcast(5, 2);
    }
    EXPECT_EQ(log, (received{"stays:5/2", "stays:5/2", "stays:5/2"}));
}

TEST(UTL_broadcaster, DestroyedBroadcasterLeavesItsListeners)
{
    received log;
    recording_listener one("one", log), two("two", log);
    {
        // Its destruction must clear the broadcaster from the back lists of both listeners.
        UTL_broadcaster gone;
        gone.add_listener(&one);
        gone.add_listener(&two);
    }
    EXPECT_TRUE(one.broadcasters().empty());
    EXPECT_TRUE(two.broadcasters().empty());
}

TEST(UTL_broadcaster, ListenerMayDetachItselfWhileReceiving)
{
    received log;
    UTL_broadcaster broadcaster;
    std::vector<std::unique_ptr<recording_listener>> listeners;
    for (const char* name : {"a", "b", "c"}) {
        listeners.push_back(std::make_unique<recording_listener>(name, log));
        // Every listener detaches itself inside receive, so the list being walked by broadcast
        // shrinks during the walk.
        listeners.back()->detach_from = &broadcaster;
        broadcaster.add_listener(listeners.back().get());
    }
    broadcaster.broadcast(1, 0);
    // Though each listener was removed mid-walk, none was skipped, and both sides' lists end
    // empty.
    EXPECT_EQ(log.size(), 3u) << "every listener was reached";
    EXPECT_TRUE(broadcaster.listeners().empty());
    for (const auto& l : listeners)
        EXPECT_TRUE(l->broadcasters().empty());
}

TEST(UTL_postcard, NullListenerPostcardIsEmptyAndSendsNothing)
{
    // A null listener leaves the postcard empty, and send on it delivers nothing.
    UTL_postcard card(nullptr, 6, 9);
    EXPECT_TRUE(card.is_empty());
    card.send();
    // A function alone is enough to make a postcard non-empty.
    UTL_postcard with_function([] {});
    EXPECT_FALSE(with_function.is_empty());
}

TEST(UTL_postcard, FunctionReplacesTheListeners)
{
    received log;
    recording_listener listener("l", log);
    int calls = 0;
    UTL_postcard card([&] { ++calls; });
    // With a function set, send calls it and the attached listener receives nothing.
    card.add_listener(&listener);
    card.send();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.empty());

    UTL_postcard copy(card);
    copy.send();
    EXPECT_EQ(calls, 2) << "the copy carries the function";
    EXPECT_TRUE(log.empty());
}

TEST(UTL_postcard, CopiesShareListenersUntilDestroyed)
{
    received log;
    recording_listener listener("l", log);
    // A postcard acts as a broadcaster of its message; each copy attaches to the same listener, so
    // the back list counts 2 while the copy lives.
    UTL_postcard first(&listener, 5, 42);
    {
        UTL_postcard copy(first);
        EXPECT_EQ(listener.broadcasters().size(), 2u);
        first.send();
        copy.send();
        EXPECT_EQ(log, (received{"l:5/42", "l:5/42"}));
    }
    // Destroying the copy removes only its entry; the original still delivers 5/42.
    EXPECT_EQ(listener.broadcasters().size(), 1u);
    log.clear();
    first.send();
    EXPECT_EQ(log, received{"l:5/42"});
}

TEST(UTL_postcard, AssignmentReplacesMessageAndListeners)
{
    received log;
    recording_listener old_listener("old", log), new_listener("new", log);
    UTL_postcard target(&old_listener, 1, 1);
    UTL_postcard source(&new_listener, 6, 3);
    // Assignment detaches the target from the old listener and attaches it to the source's, taking
    // message 6/3; the new listener then lists source and target.
    target = source;
    EXPECT_TRUE(old_listener.broadcasters().empty());
    EXPECT_EQ(new_listener.broadcasters().size(), 2u);
    target.send();
    EXPECT_EQ(log, received{"new:6/3"});

    // Assigning a postcard to itself keeps its listeners.
    log.clear();
    UTL_postcard& same = target;
    // Self-assignment still leaves the new listener attached and receiving 6/3.
    target = same;
    target.send();
    EXPECT_EQ(log, received{"new:6/3"});
}

namespace {

// Logs each notification as id:category/code, followed by /p for a pointer or /null for none.
class recording_notifiable : public UTL_notifiable {
public:
    recording_notifiable(int id, std::vector<std::string>& log) : m_id(id), m_log(log) {}
    void notify(std::uint32_t category, std::uint32_t code, void* pointer) override
    {
        m_log.push_back(std::to_string(m_id) + ":" + std::to_string(category) + "/" + std::to_string(code) +
                        (pointer ? "/p" : "/null"));
    }

private:
    int m_id;
    std::vector<std::string>& m_log;
};

} // namespace

TEST(UTL_notifiable, NotifyAllReachesLiveNotifiablesNewestFirst)
{
    std::vector<std::string> log;
    // Each notifiable links itself into a process-wide list on construction; notify_all walks from
    // the newest, so the order is 3, 2, 1.
    auto first = std::make_unique<recording_notifiable>(1, log);
    auto second = std::make_unique<recording_notifiable>(2, log);
    auto third = std::make_unique<recording_notifiable>(3, log);
    UTL_notifiable::notify_all(2, 12, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"3:2/12/null", "2:2/12/null", "1:2/12/null"}));

    // Unlinking from the middle, the head and the tail leaves the others linked.
    struct step {
        std::unique_ptr<recording_notifiable>* gone;
        std::vector<std::string> reached;
    } steps[] = {
        {&second, {"3:0/17/p", "1:0/17/p"}},
        {&third, {"1:0/17/p"}},
        {&first, {}},
    };
    // Destroying second unlinks the middle, third the head, and first the last one; each broadcast
    // must reach only those left, newest first.
    for (const step& s : steps) {
        s.gone->reset();
        log.clear();
        int marker = 0;
        UTL_notifiable::notify_all(0, 17, &marker);
        EXPECT_EQ(log, s.reached);
    }
    // A newcomer after removals joins at the head again.
    recording_notifiable fourth(4, log), fifth(5, log);
    log.clear();
    UTL_notifiable::notify_all(4, 0, nullptr);
    // fifth was created last, so it is reached first.
    EXPECT_EQ(log, (std::vector<std::string>{"5:4/0/null", "4:4/0/null"}));
}
