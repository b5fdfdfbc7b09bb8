#include "core/gfx/gfx_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace {

// Counts what happened to the objects of one test.
struct tally {
    std::atomic<int> asked{0};     // may_delete_now calls
    std::atomic<int> destroyed{0}; // destructor runs
};

// A kind that answers as told and keeps one byte per releasing thread, so
// that its destructor reads what every thread wrote before it let go.
class probe_object : public gfx_object {
public:
    probe_object(tally& counts, bool delete_now, std::string name = "probe")
        : gfx_object(std::move(name)), m_counts(counts), m_delete_now(delete_now)
    {
    }
    ~probe_object() override
    {
        int sum = 0;
        for (unsigned char mark : marks)
            sum += mark;
        marks_seen = sum;
        m_counts.destroyed.fetch_add(1);
    }
    bool may_delete_now() override
    {
        m_counts.asked.fetch_add(1);
        return m_delete_now;
    }

    unsigned char marks[16] = {};
    static inline int marks_seen = 0;

private:
    tally& m_counts;
    bool m_delete_now;
};

// A buffer-like kind: its gfx_object part is not its first base.
struct buffer_front {
    virtual ~buffer_front() = default;
    std::uint64_t usage = 7;
};
class buffer_like : public buffer_front, public gfx_object {
public:
    explicit buffer_like(tally& counts) : gfx_object("buffer"), m_counts(counts) {}
    ~buffer_like() override { m_counts.destroyed.fetch_add(1); }

private:
    tally& m_counts;
};

TEST(GfxObject, LastReleaseDeletesOnlyWhenTheObjectAgrees)
{
    tally agrees;
    auto* plain = new probe_object(agrees, true);
    gfx_object::retain(plain);
    gfx_object::release(plain);
    EXPECT_EQ(agrees.asked, 0) << "only the last release asks";
    gfx_object::release(plain);
    EXPECT_EQ(agrees.asked, 1);
    EXPECT_EQ(agrees.destroyed, 1);

    // A kind that refuses keeps the re-taken reference and ends itself later, once.
    tally refuses;
    auto* deferred = new probe_object(refuses, false, "deferred");
    gfx_object::release(deferred);
    EXPECT_EQ(refuses.asked, 1);
    EXPECT_EQ(refuses.destroyed, 0);
    EXPECT_EQ(deferred->reference_count(), 1);
    EXPECT_EQ(deferred->get_name(), "deferred");
    deferred->destroy();
    EXPECT_EQ(refuses.destroyed, 1);
}

TEST(GfxObject, HandlesCountCopiesAndReleaseOnReassignment)
{
    tally counts;
    gfx_object_handle<probe_object> a(new probe_object(counts, true));
    {
        gfx_object_handle<probe_object> copy = a;
        EXPECT_EQ(a->reference_count(), 2);
        gfx_object_handle<probe_object> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(a->reference_count(), 2) << "a move hands the reference over";
    }
    EXPECT_EQ(a->reference_count(), 1);

    gfx_object_handle<probe_object> b(new probe_object(counts, true));
    b = a;
    EXPECT_EQ(counts.destroyed, 1) << "assignment drops the only reference of the object held before";
    EXPECT_EQ(a->reference_count(), 2);
    b = gfx_object_handle<probe_object>(new probe_object(counts, true));
    EXPECT_EQ(a->reference_count(), 1);
    const gfx_object_handle<probe_object>& same = b;
    b = same;
    EXPECT_EQ(b->reference_count(), 1) << "assigning a handle to itself keeps its object";
    EXPECT_EQ(counts.destroyed, 1);
    a.reset();
    b.reset();
    EXPECT_EQ(counts.destroyed, 3);
}

// Releasing through a handle to a kind whose count lives behind another base
// reaches the same count and deletes the whole object.
TEST(GfxObject, HandlesReachTheCountBehindAnotherFirstBase)
{
    tally counts;
    gfx_object_handle<buffer_like> buffer(new buffer_like(counts));
    gfx_object_handle<buffer_like> copy = buffer;
    gfx_object* object_part = buffer.get();
    EXPECT_NE(static_cast<void*>(object_part), static_cast<void*>(buffer.get()));
    EXPECT_EQ(object_part->reference_count(), 2);
    buffer.reset();
    EXPECT_EQ(object_part->reference_count(), 1);
    copy.reset();
    EXPECT_EQ(counts.destroyed, 1);
}

// Every thread holds one reference and all let go at once: exactly one of them
// runs the deletion protocol, and it sees what every other thread wrote into
// the object before releasing it.
TEST(GfxObject, LastReleaseRacingFromSeveralThreadsRunsOnce)
{
    constexpr int threads = 8;
    constexpr int rounds = 300;
    for (bool delete_now : {true, false}) {
        tally counts;
        std::vector<probe_object*> objects;
        for (int round = 0; round < rounds; ++round) {
            auto* object = new probe_object(counts, delete_now);
            for (int i = 1; i < threads; ++i)
                gfx_object::retain(object);
            objects.push_back(object);
        }
        std::barrier start(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (probe_object* object : objects) {
                    start.arrive_and_wait();
                    object->marks[t] = 1;
                    gfx_object::release(object);
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        EXPECT_EQ(counts.asked, rounds);
        if (delete_now) {
            EXPECT_EQ(counts.destroyed, rounds);
            EXPECT_EQ(probe_object::marks_seen, threads);
        } else {
            EXPECT_EQ(counts.destroyed, 0);
            for (probe_object* object : objects) {
                EXPECT_EQ(object->reference_count(), 1);
                object->destroy();
            }
            EXPECT_EQ(counts.destroyed, rounds);
        }
    }
}

} // namespace
