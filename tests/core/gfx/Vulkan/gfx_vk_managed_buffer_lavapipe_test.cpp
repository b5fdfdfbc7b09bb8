// Managed and read-back buffers on Mesa's software driver with the
// validation layer on. With a coordinator that holds the transfers until the
// test runs them: the device copy's memory, the moment the published
// reference switches, the residency steps and the deferred freeing of the
// device copy. With the backend's coordinator: the bytes that reach the
// device copy, and read-back buffers returning what the GPU wrote.
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_transfer_coordinator.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/gfx_recording_objects.h"
#include "core/gfx/gfx_transfer_encoder.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Keeps each enqueued transfer with its execution until the test runs it.
class holding_coordinator : public gfx_transfer_coordinator {
public:
    using gfx_transfer_coordinator::gfx_transfer_coordinator;
    gfx_object_handle<gfx_transfer_buffer> create_transfer_buffer(std::uint32_t, std::uint32_t, std::uint64_t,
                                                                  const std::string&) override
    {
        return {};
    }
    void encode_with(gfx_command_buffer*, const gfx_transfer_function&) override { ADD_FAILURE(); }
    void enqueue(gfx_transfer_execution execution, const gfx_transfer_function& work) override
    {
        std::lock_guard lock(m_mutex);
        m_works.push_back({execution, work});
    }
    void flush() override {}
    void flush_first_batch() override {}
    bool has_pending_transfers() override { return false; }

    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_works.size();
    }
    gfx_transfer_execution first_execution()
    {
        std::lock_guard lock(m_mutex);
        return m_works.front().first;
    }
    // Records the first transfer, writing its operations down in `notes`;
    // the encoder's recording waitable completes, and the transfer is dropped
    // as a coordinator drops it after recording.
    std::unique_ptr<gfx_recording_transfer_encoder> record_first(gfx_command_buffer* command_buffer,
                                                                 std::vector<std::string>& notes)
    {
        gfx_transfer_function work;
        {
            std::lock_guard lock(m_mutex);
            work = std::move(m_works.front().second);
            m_works.erase(m_works.begin());
        }
        auto encoder = std::make_unique<gfx_recording_transfer_encoder>(
                [&notes](const std::string& note) { notes.push_back(note); }, 1, command_buffer);
        work(encoder.get());
        work = nullptr;
        encoder->recorded().mark_done();
        return encoder;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<gfx_transfer_execution, gfx_transfer_function>> m_works;
};

// The device with a transfer coordinator of the test's choice, which goes
// with the test. Every buffer a test made is gone, its memory freed, before
// the next test.
class buffers_suite : public vk_gpu_test {
protected:
    void install(std::unique_ptr<gfx_transfer_coordinator> coordinator)
    {
        m_device_coordinator = device->swap_transfer_coordinator(std::move(coordinator));
        rebase_counts();
    }
    void TearDown() override
    {
        if (device) {
            settle();
            device->managed_buffers().update(); // deletes the buffers handed over
            EXPECT_EQ(device->managed_buffers().pending_deletion_count(), 0u);
            if (m_device_coordinator)
                device->swap_transfer_coordinator(std::move(m_device_coordinator));
        }
        vk_gpu_test::TearDown();
    }

private:
    std::unique_ptr<gfx_transfer_coordinator> m_device_coordinator;
};

class ManagedBufferOnLavapipe : public buffers_suite {
protected:
    void SetUp() override
    {
        buffers_suite::SetUp();
        if (!device)
            return;
        auto owned = std::make_unique<holding_coordinator>(device);
        transfers = owned.get();
        install(std::move(owned));
    }

    gfx_object_handle<gfx_vk_managed_buffer> make(std::uint64_t size)
    {
        return gfx_object_handle<gfx_vk_managed_buffer>(new gfx_vk_managed_buffer(
                device->buffer_device(), "managed", &device->managed_buffers(), size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
    }

    holding_coordinator* transfers = nullptr;
};

std::uint64_t handle_of(VkBuffer buffer) { return reinterpret_cast<std::uint64_t>(buffer); }

TEST_F(ManagedBufferOnLavapipe, TheReferenceSwitchesBeforeTheCopyAboveTheLargeSizeAndAfterItBelow)
{
    struct {
        std::uint64_t size;
        bool large;
    } const cases[] = {{0x31fffff, false}, {0x3200000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto buffer = make(c.size);
        EXPECT_EQ(buffer->is_large(), c.large);
        EXPECT_EQ(buffer->get_usage(), gfx_buffer_usage::vertex);
        auto* bytes = static_cast<std::uint8_t*>(buffer->begin_specify());
        ASSERT_NE(bytes, nullptr);
        std::memset(bytes, 0x5a, 64);
        buffer->end_specify();
        EXPECT_TRUE(buffer->is_done());
        const std::uint64_t host = handle_of(buffer->host_buffer());
        EXPECT_EQ(buffer->get_residency(), gfx_managed_buffer::residency_host);

        // The first bind finds the buffer in host memory and asks for its
        // device copy. (A large buffer may already have switched when the
        // bind returns: its memory arrives on a worker.)
        const std::uint64_t bound = buffer->get_memory_ref().buffer;
        if (!c.large) {
            EXPECT_EQ(bound, host);
        }
        EXPECT_EQ(buffer->get_residency(), gfx_managed_buffer::residency_transfer);
        run_background_work();
        ASSERT_EQ(transfers->count(), 1u) << "the device memory arrives";
        const std::uint64_t on_device = handle_of(buffer->device_buffer());
        ASSERT_NE(on_device, 0u);
        EXPECT_EQ(transfers->first_execution(), c.large ? gfx_transfer_with_graphics : gfx_transfer_background);
        EXPECT_EQ(buffer->get_memory_ref().buffer, c.large ? on_device : host) << "before the copy";

        auto recording = gfx_object_handle<vk_test_command_buffer>(
                new vk_test_command_buffer(device->generic_queue(), device));
        std::vector<std::string> notes;
        auto encoder = transfers->record_first(recording.get(), notes);
        EXPECT_EQ(notes, std::vector<std::string>{"transfer 1 on test command buffer: copy_buffer " +
                                                  std::to_string(host) + " 0 -> " + std::to_string(on_device) +
                                                  " 0 " + std::to_string(c.size)});
        if (c.large) {
            run_background_work();
            EXPECT_EQ(buffer->get_residency(), gfx_managed_buffer::residency_device) << "recorded: done";
        } else {
            EXPECT_EQ(buffer->get_memory_ref().buffer, host) << "recorded, not executed";
            EXPECT_EQ(buffer->get_residency(), gfx_managed_buffer::residency_transfer);
        }
        encoder->mark_done(); // the copy has executed
        encoder.reset();
        EXPECT_EQ(buffer->get_memory_ref().buffer, on_device);
        EXPECT_EQ(buffer->get_residency(), gfx_managed_buffer::residency_device);
        EXPECT_EQ(buffer->get_region(), gfx_memory_device);

        // Back to host: the reference switches at once, the device copy is
        // freed only when the GPU has finished what was submitted before.
        auto work = gfx_object_handle<vk_test_command_buffer>(new vk_test_command_buffer(device->generic_queue(), device));
        work->submit_empty();
        buffer->give_device_copy_back(0.0);
        EXPECT_EQ(buffer->get_residency(), gfx_managed_buffer::residency_transfer);
        EXPECT_EQ(buffer->get_memory_ref().buffer, host) << "a draw now reads the host copy";
        EXPECT_EQ(handle_of(buffer->device_buffer()), on_device) << "still allocated";
        settle();
        EXPECT_EQ(buffer->get_residency(), gfx_managed_buffer::residency_host);
        EXPECT_EQ(buffer->device_buffer(), VK_NULL_HANDLE);
        EXPECT_EQ(buffer->get_region(), gfx_memory_host);
        EXPECT_EQ(static_cast<std::uint8_t*>(buffer->begin_specify())[63], 0x5a) << "the host copy keeps the contents";
    }
}

// The backend's own coordinator: copies run on the GPU.
class CopiesOnLavapipe : public buffers_suite {
protected:
    void SetUp() override
    {
        buffers_suite::SetUp();
        if (!device)
            return;
        install(std::make_unique<gfx_vk_transfer_coordinator>(*device, device->buffer_device()));
        transfers = device->get_transfer_coordinator();
    }

    // Waits for the buffer's memory, which arrives on a worker that enqueues
    // the copy, then submits the coordinator's batches and retires
    // everything: the buffer is on the device then.
    bool settled_on_device(gfx_managed_buffer& buffer)
    {
        run_background_work();
        transfers->flush();
        settle();
        return buffer.get_residency() == gfx_managed_buffer::residency_device;
    }

    // `size` bytes of `source` from `offset`, copied by a command buffer of
    // its own; the bytes are read in the copy's continuation.
    std::vector<std::uint8_t> read_back(gfx_buffer* source, std::uint64_t offset, std::uint64_t size,
                                        const std::function<void(gfx_command_buffer*)>& before = {})
    {
        gfx_object_handle<gfx_readback_buffer> readback =
                device->create_readback_buffer(size, gfx_buffer_usage::storage, "read back");
        gfx_object_handle<gfx_command_buffer> commands =
                device->create_command_buffer(gfx_queue_capability::graphics, "read back");
        device->push_command_buffer(commands.get());
        commands->begin();
        if (before)
            before(commands.get());
        std::vector<std::uint8_t> bytes;
        bool done = false;
        readback->copy_from(commands.get(), source, offset,
                            UTL_make_continuation(job_system::ctx_immediate, [&, raw = readback.get()] {
                                const auto* data = reinterpret_cast<const std::uint8_t*>(raw->get_mapped_data());
                                bytes.assign(data, data + size);
                                done = true;
                            }));
        commands->end();
        commands->submit();
        device->pop_command_buffer();
        readback.reset(); // the command buffer holds it until it has run
        EXPECT_FALSE(done) << "not before the GPU has run the copy";
        device->wait_idle();
        device->poll();
        device->poll();
        EXPECT_TRUE(done);
        return bytes;
    }
};

TEST_F(CopiesOnLavapipe, AReadbackBufferReturnsWhatTheGpuWroteFromTheSourceOffset)
{
    // Two halves filled by the GPU in the same command buffer, read across
    // their border.
    gfx_object_handle<gfx_transfer_buffer> source =
            transfers->create_transfer_buffer(gfx_buffer_usage::storage, 1, 1024, "source");
    std::memset(source->mapped_address(0), 0, 1024);
    std::vector<std::uint8_t> bytes = read_back(source.get(), 256, 512, [&](gfx_command_buffer* commands) {
        transfers->encode_with(commands, [&](gfx_transfer_encoder* encoder) {
            gfx_memory_ref half = source->get_memory_ref();
            half.size = 512;
            encoder->fill_buffer(half, 0x11);
            half.offset = 512;
            encoder->fill_buffer(half, 0x22);
        });
    });
    ASSERT_EQ(bytes.size(), 512u);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], i < 256 ? 0x11 : 0x22) << "byte " << i;
}

TEST_F(CopiesOnLavapipe, ReadbackMemoryIsHostMemoryMappedAtOnceCachedForReadingWithUsageBits)
{
    struct row {
        std::uint32_t usage;
        std::uint32_t memory_usage;
    };
    for (row r : {row{0, gfx_vk_memory_usage_cpu_only},
                  row{gfx_buffer_usage::storage | gfx_buffer_usage::vertex, gfx_vk_memory_usage_gpu_to_cpu}}) {
        SCOPED_TRACE(r.usage);
        gfx_object_handle<gfx_readback_buffer> readback = device->create_readback_buffer(64, r.usage, "read back");
        auto& vk = static_cast<gfx_vk_readback_buffer&>(*readback);
        EXPECT_EQ(vk.inner().memory_usage(), r.memory_usage);
        EXPECT_NE(readback->get_mapped_data(), nullptr);
        EXPECT_NE(readback->get_memory_ref().buffer, 0u);
        EXPECT_EQ(readback->get_memory_ref().buffer, reinterpret_cast<std::uint64_t>(vk.inner().vk_buffer()));
        EXPECT_EQ(vk.inner().get_region(), gfx_memory_host);
        EXPECT_TRUE(vk.inner().is_done());
    }
}

TEST_F(CopiesOnLavapipe, TheDeviceCopyHoldsTheContentsAndTheHostCopyServesAgainAfterItsRelease)
{
    for (std::uint64_t size : {std::uint64_t{0x10000}, gfx_managed_buffer::large_size}) {
        SCOPED_TRACE(size);
        auto buffer = gfx_object_handle<gfx_vk_managed_buffer>(new gfx_vk_managed_buffer(
                device->buffer_device(), "managed", &device->managed_buffers(), size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT));
        auto* bytes = static_cast<std::uint8_t*>(buffer->begin_specify());
        for (std::uint64_t i = 0; i < size; i += 4096)
            bytes[i] = static_cast<std::uint8_t>(i / 4096 + 1);
        bytes[size - 1] = 0xee;
        buffer->end_specify();

        buffer->get_memory_ref(); // the bind that asks for the device copy
        ASSERT_TRUE(settled_on_device(*buffer));
        ASSERT_EQ(buffer->get_memory_ref().buffer, reinterpret_cast<std::uint64_t>(buffer->device_buffer()));

        const std::uint64_t tail = size - 4096;
        std::vector<std::uint8_t> on_device = read_back(buffer.get(), tail, 4096);
        ASSERT_EQ(on_device.size(), 4096u);
        EXPECT_EQ(on_device[0], static_cast<std::uint8_t>(tail / 4096 + 1));
        EXPECT_EQ(on_device[4095], 0xee);

        // New contents in the host copy only. Nothing is in flight, so the
        // device copy goes as soon as it is given back; the next read sees
        // the host copy.
        bytes[size - 1] = 0x77;
        buffer->give_device_copy_back(0.0);
        EXPECT_EQ(buffer->get_residency(), gfx_managed_buffer::residency_host);
        EXPECT_EQ(buffer->device_buffer(), VK_NULL_HANDLE);
        EXPECT_EQ(read_back(buffer.get(), tail, 4096)[4095], 0x77);

        // That read was a bind: the buffer moves to the device again, with
        // the new contents.
        ASSERT_TRUE(settled_on_device(*buffer));
        EXPECT_EQ(read_back(buffer.get(), tail, 4096)[4095], 0x77);
    }
}

} // namespace
