/*
 * Tests the managed buffer manager's paging pass using a buffer subclass whose transfers and
 * releases the test completes by hand with finish_transfer and finish_release. The manager reads
 * the shared clock test_time, so tests advance it between update() calls to cross the hot, warm
 * and cold thresholds. A bind through get_memory_ref starts moving a host buffer. update() cools,
 * demotes or moves buffers according to the budget, the movement limit and elapsed time, and it
 * deletes buffers whose last reference was dropped. Statistics are process-wide named variables,
 * so tests read them as deltas from a baseline or after a pass resets them.
 */
#include "core/gfx/gfx_managed_buffer.h"

#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t mib = 1024 * 1024;

// Clock shared by every manager made in this file; SetUp puts it back to 100 s so that each test's
// timings start from the same point.
double test_time = 100.0;
double test_clock() { return test_time; }

// Statistic readings taken at the start of a test, so figures left by other
// tests do not matter.
struct statistic_baseline {
    // Reads the variable once at construction; delta() gives the change since then, widened to
    // double.
    explicit statistic_baseline(UTL_named_var& var) : m_var(var), m_start(var.get_float()) {}
    double delta() const { return static_cast<double>(m_var.get_float()) - m_start; }

private:
    UTL_named_var& m_var;
    double m_start;
};

// A backend whose moves the test completes: the transfer publishes a device
// reference and reaches residency device when the test says so.
class test_managed_buffer : public gfx_managed_buffer {
public:
    test_managed_buffer(gfx_logical_device* device, gfx_managed_buffer_manager* manager, std::uint64_t size,
                        bool* destroyed = nullptr)
        : gfx_managed_buffer(device, "managed", manager, gfx_buffer_usage::vertex, size), m_destroyed(destroyed)
    {
        // Storage starts at the host reference, so a fresh buffer is host-resident.
        set_storage(host_ref());
    }
    ~test_managed_buffer() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

    // The two references differ only in their first field, which lets tests tell which copy a bind
    // returned; both carry the buffer's size.
    gfx_memory_ref host_ref() const { return {1, get_size(), 0, 0}; }
    gfx_memory_ref device_ref() const { return {2, get_size(), 0, 0}; }

    void* begin_specify() override { return nullptr; }
    void end_specify() override {}
    void provide_storage() override {}
    // Records the source and does not complete the move; residency stays in transfer until the
    // test calls finish_transfer.
    void transfer_to_device(const gfx_memory_ref& source) override
    {
        transfers.push_back(source);
        // These callbacks let a test run its own code from inside the manager's pass, as the
        // last-reference test does.
        if (on_transfer)
            on_transfer();
    }
    void release_device_copy(const gfx_memory_ref& device_copy) override
    {
        releases.push_back(device_copy);
        if (on_release)
            on_release();
    }

    void finish_transfer()
    {
        // Storage is switched to the device reference before residency is set to device.
        set_storage(device_ref());
        set_residency(residency_device);
    }
    void finish_release()
    {
        set_storage(host_ref());
        set_residency(residency_host);
    }

    std::vector<gfx_memory_ref> transfers;
    std::vector<gfx_memory_ref> releases;
    std::function<void()> on_transfer;
    std::function<void()> on_release;

private:
    bool* m_destroyed;
};

using managed_handle = gfx_object_handle<test_managed_buffer>;

class GfxManagedBuffer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock and the paging options are process-wide, so they are reset for each test.
        // 104857600 bytes is 100 MiB, the movement limit that the eighty-mebibyte test crosses.
        test_time = 100.0;
        gfx_managed_buffers_paging_enabled.set(1.0f);
        gfx_managed_buffers_max_movement_bytes.set(104857600.0f);
    }
    // Paging is switched back on for tests that turned it off.
    void TearDown() override { gfx_managed_buffers_paging_enabled.set(1.0f); }

    managed_handle make(std::uint64_t size, bool* destroyed = nullptr)
    {
        return managed_handle(new test_managed_buffer(&device, &manager, size, destroyed));
    }
    // A warm host buffer used in this frame.
    managed_handle make_warm(std::uint64_t size)
    {
        managed_handle buffer = make(size);
        buffer->note_use();
        return buffer;
    }
    // A buffer that has reached device memory through a bind.
    managed_handle make_device_resident(std::uint64_t size)
    {
        managed_handle buffer = make(size);
        // The bind starts the transfer and finish_transfer completes it, leaving a hot,
        // device-resident buffer whose move time is the current clock.
        buffer->get_memory_ref();
        buffer->finish_transfer();
        return buffer;
    }

    gfx_recording_device device;
    // The manager reads the shared clock, so tests control buffer ages by changing test_time.
    gfx_managed_buffer_manager manager{&device, &test_clock};
};

TEST_F(GfxManagedBuffer, ABufferIsLargeFromFiftyMebibytesOnAndCountsWhileItLives)
{
    struct {
        std::uint64_t size;
        bool large;
    } const cases[] = {{0x3200000, true}, {0x31fffff, false}, {0x3200001, true}, {1, false}};
    for (const auto& c : cases) {
        statistic_baseline count(gfx_managed_buffers_count), host_bytes(gfx_managed_buffers_host_bytes),
                cold_count(gfx_managed_buffers_cold_count);
        {
            managed_handle buffer = make(c.size);
            EXPECT_EQ(buffer->is_large(), c.large) << c.size;
            EXPECT_EQ(buffer->get_residency(), gfx_managed_buffer::residency_host);
            EXPECT_EQ(buffer->get_temperature(), gfx_managed_buffer::temperature_cold);
            EXPECT_EQ(buffer->get_region(), gfx_memory_host);
            EXPECT_EQ(count.delta(), 1.0);
            // The byte statistic is held as a float, so the expected value is rounded through
            // float as well.
            EXPECT_EQ(host_bytes.delta(), static_cast<double>(static_cast<float>(c.size)));
            EXPECT_EQ(cold_count.delta(), 1.0);
        }
        // Dropping the handle only hands the buffer over. The counts return to the baseline once
        // this pass deletes it.
        manager.update(); // the hand-over is deleted by the pass
        EXPECT_EQ(count.delta(), 0.0);
        EXPECT_EQ(host_bytes.delta(), 0.0);
        EXPECT_EQ(cold_count.delta(), 0.0);
    }
}

TEST_F(GfxManagedBuffer, WithPagingOffABoundBufferStaysInHostMemoryAndHot)
{
    // With paging off, each bind returns the host reference, starts no transfer and adds one to
    // the agp count, so three frames give 3.
    gfx_managed_buffers_paging_enabled.set(0.0f);
    statistic_baseline agp(gfx_managed_buffers_agp_count);
    managed_handle buffer = make(4 * mib);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(buffer->get_memory_ref(), buffer->host_ref());
        manager.update();
        test_time += 0.25;
    }
    EXPECT_TRUE(buffer->transfers.empty());
    EXPECT_EQ(buffer->get_residency(), gfx_managed_buffer::residency_host);
    EXPECT_EQ(buffer->get_temperature(), gfx_managed_buffer::temperature_hot);
    EXPECT_EQ(agp.delta(), 3.0);
}

TEST_F(GfxManagedBuffer, ABindMovesAHostBufferToTheDeviceAndTheStatisticsFollowTheResidency)
{
    statistic_baseline host(gfx_managed_buffers_host_count), device_count(gfx_managed_buffers_device_count),
            hot(gfx_managed_buffers_hot_count), cold(gfx_managed_buffers_cold_count);
    managed_handle buffer = make(4 * mib);
    EXPECT_EQ(buffer->get_memory_ref(), buffer->host_ref()); // the draw still reads the host copy
    ASSERT_EQ(buffer->transfers.size(), 1u);
    EXPECT_EQ(buffer->transfers[0], buffer->host_ref());
    EXPECT_EQ(buffer->get_residency(), gfx_managed_buffer::residency_transfer);
    // The move time is stamped at the bind; the pass measures its half-second and one-second
    // windows from it.
    EXPECT_EQ(buffer->get_moved_time(), test_time);
    EXPECT_EQ(host.delta(), 0.0); // in transfer: neither host nor device
    EXPECT_EQ(device_count.delta(), 0.0);
    EXPECT_EQ(hot.delta(), 1.0);
    EXPECT_EQ(cold.delta(), 0.0);

    buffer->get_memory_ref(); // a second bind while moving asks nothing more
    EXPECT_EQ(buffer->transfers.size(), 1u);

    buffer->finish_transfer();
    // Once the transfer finishes, binds return the device reference and the buffer counts as
    // device-resident.
    EXPECT_EQ(buffer->get_memory_ref(), buffer->device_ref());
    EXPECT_EQ(buffer->get_region(), gfx_memory_device);
    EXPECT_EQ(device_count.delta(), 1.0);
    EXPECT_EQ(host.delta(), 0.0);
}

TEST_F(GfxManagedBuffer, AWarmHostBufferThatDoesNotFitTheBudgetIsMissedAndBecomesCold)
{
    struct {
        const char* what;
        std::uint64_t budget;
        bool infinite_budget;
        bool moves;
    } const cases[] = {
            {"budget 0", 0, false, false},
            {"budget one byte short", 8 * mib - 1, false, false},
            {"budget exactly the size", 8 * mib, false, true},
            {"budget 0 lifted by the option", 0, true, true},
    };
    for (const auto& c : cases) {
        manager.set_budget(c.budget);
        manager.set_options(c.infinite_budget, false);
        managed_handle buffer = make_warm(8 * mib);
        // Two seconds later and then used again, so the buffer is a candidate to move in this
        // pass.
        test_time += 2.0;
        buffer->note_use();
        manager.update();
        EXPECT_EQ(buffer->transfers.size(), c.moves ? 1u : 0u) << c.what;
        EXPECT_EQ(buffer->get_temperature(),
                  c.moves ? gfx_managed_buffer::temperature_warm : gfx_managed_buffer::temperature_cold)
                << c.what;
        // Missed figures are read as absolute values, not deltas, because each pass starts them
        // again.
        EXPECT_EQ(gfx_managed_buffers_missed_count.get_float(), c.moves ? 0.0f : 1.0f) << c.what;
        EXPECT_EQ(gfx_managed_buffers_missed_bytes.get_float(), c.moves ? 0.0f : static_cast<float>(8 * mib))
                << c.what;
        // Completed so that no buffer is left in transfer; the death test below shows that
        // destroying one in that state is fatal.
        if (c.moves)
            buffer->finish_transfer();
    }
    manager.update(); // the next pass starts the missed figures again
    EXPECT_EQ(gfx_managed_buffers_missed_count.get_float(), 0.0f);
}

TEST_F(GfxManagedBuffer, TheMovementLimitLetsOneOfTwoEightyMebibyteBuffersMovePerPass)
{
    struct {
        bool infinite_transfers;
        std::size_t first_pass;
    } const cases[] = {{false, 1}, {true, 2}};
    for (const auto& c : cases) {
        manager.set_budget(1024 * mib);
        manager.set_options(false, c.infinite_transfers);
        managed_handle first = make_warm(80 * mib);
        managed_handle second = make_warm(80 * mib);
        test_time += 2.0;
        first->note_use();
        second->note_use();
        manager.update();
        EXPECT_EQ(first->transfers.size(), 1u);
        EXPECT_EQ(first->transfers.size() + second->transfers.size(), c.first_pass);
        EXPECT_EQ(gfx_managed_buffers_missed_count.get_float(), 0.0f);

        test_time += 0.1;
        second->note_use();
        manager.update();
        EXPECT_EQ(second->transfers.size(), 1u) << "the second buffer moves in the next pass";
        EXPECT_EQ(first->transfers.size(), 1u);
        first->finish_transfer();
        second->finish_transfer();
    }
}

TEST_F(GfxManagedBuffer, ASingleBufferLargerThanTheMovementLimitStillMoves)
{
    manager.set_budget(1024 * mib);
    // 200 MiB is twice the movement limit, yet this lone buffer still moves in a single pass.
    managed_handle buffer = make_warm(200 * mib);
    test_time += 2.0;
    buffer->note_use();
    manager.update();
    EXPECT_EQ(buffer->transfers.size(), 1u);
    buffer->finish_transfer();
}

TEST_F(GfxManagedBuffer, PassTimingOfHotAndWarmBuffers)
{
    manager.set_budget(1024 * mib);

    // Hot and device-resident: warm once not bound for more than half a second.
    managed_handle hot = make_device_resident(mib);
    test_time += 0.5;
    // Exactly 0.5 s after the move the buffer stays hot; at 0.51 s the next pass makes it warm.
    manager.update();
    EXPECT_EQ(hot->get_temperature(), gfx_managed_buffer::temperature_hot) << "moved 0.5 s ago: left alone";
    test_time += 0.01;
    manager.update();
    EXPECT_EQ(hot->get_temperature(), gfx_managed_buffer::temperature_warm);

    // Warm and device-resident, not used for more than a second: cold, and
    // its device copy goes back.
    test_time += 1.0;
    // 1.01 s after its move, with no use since, the warm buffer is demoted. A release is requested
    // with the device reference, and residency stays in transfer until finish_release.
    manager.update();
    EXPECT_EQ(hot->get_temperature(), gfx_managed_buffer::temperature_cold);
    ASSERT_EQ(hot->releases.size(), 1u);
    EXPECT_EQ(hot->releases[0], hot->device_ref());
    EXPECT_EQ(hot->get_residency(), gfx_managed_buffer::residency_transfer);
    hot->finish_release();
    EXPECT_EQ(hot->get_region(), gfx_memory_host);

    // Warm with a move requested within the last second: only the budget
    // test, which demotes it when it does not fit.
    managed_handle warm = make_device_resident(mib);
    warm->note_use();
    // The bind on a device-resident buffer starts no new transfer but refreshes the move time that
    // the steps below measure from.
    warm->get_memory_ref();
    test_time += 0.6;
    manager.update(); // hot, bound 0.6 s ago, device: becomes warm
    ASSERT_EQ(warm->get_temperature(), gfx_managed_buffer::temperature_warm);
    // The budget is one byte under the 1 MiB size, so the budget test demotes the buffer without
    // counting a miss.
    manager.set_budget(mib - 1);
    test_time += 0.3; // moved 0.9 s ago
    manager.update();
    EXPECT_EQ(warm->get_temperature(), gfx_managed_buffer::temperature_cold);
    EXPECT_EQ(warm->releases.size(), 1u);
    EXPECT_EQ(gfx_managed_buffers_missed_count.get_float(), 0.0f) << "the budget step does not count misses";
    warm->finish_release();
}

TEST_F(GfxManagedBuffer, ABufferHeldForDefragmentationIsLeftAloneByThePass)
{
    // Whether hot or warm, a buffer held for defragmentation keeps its temperature and gets no
    // release, even after five idle seconds.
    for (bool hot : {true, false}) {
        managed_handle buffer = make_device_resident(mib);
        if (!hot) {
            test_time += 0.6;
            manager.update();
            ASSERT_EQ(buffer->get_temperature(), gfx_managed_buffer::temperature_warm);
        }
        buffer->set_residency(gfx_managed_buffer::residency_defragmenting);
        test_time += 5.0;
        manager.update();
        EXPECT_EQ(buffer->get_temperature(), hot ? gfx_managed_buffer::temperature_hot
                                                 : gfx_managed_buffer::temperature_warm);
        EXPECT_TRUE(buffer->releases.empty());
        // Residency is put back before the handle is dropped at the end of the iteration.
        buffer->set_residency(gfx_managed_buffer::residency_device);
    }
}

TEST_F(GfxManagedBuffer, TheLastReleaseHandsTheBufferToTheNextPass)
{
    bool destroyed = false;
    managed_handle buffer = make(mib, &destroyed);
    test_managed_buffer* raw = buffer.get();
    // Dropping the last handle queues the buffer for deletion and removes it from the visited
    // list, but does not destroy it yet.
    buffer.reset();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(manager.pending_deletion_count(), 1u);
    EXPECT_EQ(manager.visit_buffers([](const std::vector<gfx_managed_buffer*>& list) { return list.size(); }), 0u);

    // While an extra reference is held, the pass keeps the buffer queued. After the release, the
    // next pass destroys it.
    gfx_object::retain(raw); // a transfer still in flight holds it
    manager.update();
    EXPECT_FALSE(destroyed) << "the transfer still holds it";
    EXPECT_EQ(manager.pending_deletion_count(), 1u);

    gfx_object::release(raw);
    EXPECT_FALSE(destroyed);
    manager.update();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(manager.pending_deletion_count(), 0u);
}

// A move whose backend finishes at once may drop the buffer's last
// reference inside the pass; the pass goes on and visits every other buffer.
TEST_F(GfxManagedBuffer, ALastReferenceDroppedInsideThePassIsHandedOverWithoutDeadlock)
{
    manager.set_budget(1024 * mib);
    managed_handle doomed = make_device_resident(mib);
    managed_handle other = make_device_resident(mib);
    managed_handle third = make_device_resident(mib);
    test_managed_buffer* raw = doomed.get();
    // This extra reference plays the owner, so dropping the handle alone keeps the buffer alive
    // until the pass.
    gfx_object::retain(raw); // the owner's reference, dropped below by hand
    doomed.reset();
    // The release completes and drops the last reference from inside update(), while the pass is
    // still visiting the other buffers.
    raw->on_release = [raw] {
        raw->finish_release();
        gfx_object::release(raw); // the owner lets go meanwhile
    };
    test_time += 0.6;
    manager.update(); // all three become warm
    test_time += 1.1;
    manager.update(); // all three are demoted; the first one's last reference goes
    EXPECT_EQ(manager.pending_deletion_count(), 1u);
    EXPECT_EQ(other->releases.size(), 1u);
    EXPECT_EQ(third->releases.size(), 1u);
    // Only the two remaining buffers are still listed; the handed-over one waits in the deletion
    // queue.
    EXPECT_EQ(manager.visit_buffers([](const std::vector<gfx_managed_buffer*>& list) { return list.size(); }), 2u);
    other->finish_release();
    third->finish_release();
    // The next pass deletes the handed-over buffer.
    manager.update();
    EXPECT_EQ(manager.pending_deletion_count(), 0u);
}

TEST(GfxManagedBufferDeathTest, FatalPaths)
{
    // A manager built without a device dies with a message containing "device". A buffer destroyed
    // while a bind has left it in transfer dies with the end-of-life message.
    EXPECT_DEATH(
            {
                gfx_test_alerts_to_stderr();
                gfx_managed_buffer_manager manager(nullptr);
            },
            "device");
    EXPECT_DEATH(
            {
                gfx_test_alerts_to_stderr();
                gfx_recording_device device;
                gfx_managed_buffer_manager manager(&device, &test_clock);
                auto* buffer = new test_managed_buffer(&device, &manager, mib);
                buffer->get_memory_ref(); // now in transfer
                buffer->destroy();
            },
            "Managed buffer is in transfer state at the end of its life");
}

} // namespace
