// Managed buffers on Mesa's software driver with the validation layer on:
// the device copy's memory, the moment the published reference switches, the
// residency steps and the deferred freeing of the device copy. The transfers
// are recorded by a test coordinator and "executed" by the test.
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/gfx/Vulkan/vk_test_gpu.h"
#include "core/gfx/gfx_transfer_encoder.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Records the copies; every other operation is a test failure.
class copy_recording_encoder : public gfx_transfer_encoder {
public:
    void fill_buffer(const gfx_memory_ref&, std::uint8_t) override { ADD_FAILURE(); }
    void copy_buffer(const gfx_memory_ref& source, const gfx_memory_ref& destination, std::uint64_t size) override
    {
        copies.push_back({source, destination, size});
    }
    void copy_buffer_to_image(const gfx_memory_ref&, gfx_texture*, const std::vector<gfx_buffer_image_region>&) override
    {
        ADD_FAILURE();
    }
    void copy_image_to_buffer(gfx_texture*, const gfx_memory_ref&, const std::vector<gfx_buffer_image_region>&) override
    {
        ADD_FAILURE();
    }
    void copy_image(gfx_texture*, gfx_texture*, const std::vector<gfx_image_copy_region>&) override { ADD_FAILURE(); }
    void blit_image(gfx_texture*, gfx_texture*, const std::vector<gfx_blit_region>&, gfx_blit_filter) override
    {
        ADD_FAILURE();
    }
    void set_event(gfx_event*) override { ADD_FAILURE(); }

    struct copy {
        gfx_memory_ref source;
        gfx_memory_ref destination;
        std::uint64_t size;
    };
    std::vector<copy> copies;
};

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
    // Records the first transfer; the encoder's recording waitable completes,
    // and the transfer is dropped as a coordinator drops it after recording.
    std::unique_ptr<copy_recording_encoder> record_first()
    {
        gfx_transfer_function work;
        {
            std::lock_guard lock(m_mutex);
            work = std::move(m_works.front().second);
            m_works.erase(m_works.begin());
        }
        auto encoder = std::make_unique<copy_recording_encoder>();
        work(encoder.get());
        work = nullptr;
        encoder->recorded().mark_done();
        return encoder;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<gfx_transfer_execution, gfx_transfer_function>> m_works;
};

class ManagedBufferOnLavapipe : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!vk_test_gpu::available() || !vk_test_gpu::startup_status().is_acceptable())
            return;
        testing::internal::CaptureStdout();
        s_device = new vk_runtime_device(vk_test_gpu::instance().pick_physical_device());
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite()
    {
        if (s_device)
            volkLoadDevice(s_device->get_device());
        delete s_device;
        s_device = nullptr;
    }

    void SetUp() override
    {
        if (!vk_test_gpu::available())
            GTEST_SKIP() << "needs an X display";
        ASSERT_NE(s_device, nullptr);
        ASSERT_TRUE(s_device->is_created());
        volkLoadDevice(s_device->get_device());
        device = s_device;
        auto owned = std::make_unique<holding_coordinator>(device);
        transfers = owned.get();
        device->set_transfer_coordinator(std::move(owned));
    }
    void TearDown() override
    {
        if (!device)
            return;
        device->wait_idle();
        device->poll();
        device->poll();
        device->managed_buffers().update(); // deletes the buffers handed over
        EXPECT_EQ(device->managed_buffers().pending_deletion_count(), 0u);
        device->set_transfer_coordinator(nullptr);
    }

    gfx_object_handle<gfx_vk_managed_buffer> make(std::uint64_t size)
    {
        return gfx_object_handle<gfx_vk_managed_buffer>(new gfx_vk_managed_buffer(
                device->buffer_device(), "managed", &device->managed_buffers(), size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
    }

    static vk_runtime_device* s_device;
    job_test::session session{1, 1};
    vk_validation_watch watch;
    vk_runtime_device* device = nullptr;
    holding_coordinator* transfers = nullptr;
};

vk_runtime_device* ManagedBufferOnLavapipe::s_device = nullptr;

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

        // The first bind finds the buffer in host memory and asks for its device copy.
        EXPECT_EQ(buffer->get_memory_ref().buffer, host);
        EXPECT_EQ(buffer->get_residency(), gfx_managed_buffer::residency_transfer);
        ASSERT_TRUE(job_test::eventually([&] { return transfers->count() == 1; })) << "the device memory arrives";
        const std::uint64_t on_device = handle_of(buffer->device_buffer());
        ASSERT_NE(on_device, 0u);
        EXPECT_EQ(transfers->first_execution(), c.large ? gfx_transfer_with_graphics : gfx_transfer_background);
        EXPECT_EQ(buffer->get_memory_ref().buffer, c.large ? on_device : host) << "before the copy";

        auto encoder = transfers->record_first();
        ASSERT_EQ(encoder->copies.size(), 1u);
        EXPECT_EQ(encoder->copies[0].source.buffer, host);
        EXPECT_EQ(encoder->copies[0].destination.buffer, on_device);
        EXPECT_EQ(encoder->copies[0].size, c.size);
        if (c.large) {
            EXPECT_TRUE(job_test::eventually(
                    [&] { return buffer->get_residency() == gfx_managed_buffer::residency_device; }))
                    << "recorded: done";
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
        device->wait_idle();
        device->poll();
        device->poll();
        EXPECT_TRUE(job_test::eventually([&] { return buffer->get_residency() == gfx_managed_buffer::residency_host; }));
        EXPECT_EQ(buffer->device_buffer(), VK_NULL_HANDLE);
        EXPECT_EQ(buffer->get_region(), gfx_memory_host);
        EXPECT_EQ(static_cast<std::uint8_t*>(buffer->begin_specify())[63], 0x5a) << "the host copy keeps the contents";
    }
}

} // namespace
