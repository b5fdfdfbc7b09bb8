#include "core/gfx/Vulkan/vk_gpu_test.h"

#include "core/gfx/Vulkan/gfx_vk_dynamic_rendering.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/Vulkan/gfx_vk_transfer_buffer.h"
#include "core/gfx/gfx_pass_description.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/gfx/gfx_texture_utils.h"
#include "core/thread/UTL_runloop.h"

#include <algorithm>
#include <cstring>
#include <utility>

vk_test_device* vk_gpu_test::shared_device()
{
    static vk_test_device* const made = []() -> vk_test_device* {
        if (!vk_test_gpu::available() || !vk_test_gpu::startup_status().is_acceptable())
            return nullptr;
        // The creation report ("Picking device: …") stays off the test's output.
        testing::internal::CaptureStdout();
        auto* device = new vk_test_device(vk_test_gpu::instance().pick_physical_device());
        testing::internal::GetCapturedStdout();
        return device;
    }();
    return made;
}

void vk_gpu_test::SetUp()
{
    if (!vk_test_gpu::available())
        GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(vk_test_gpu::startup_status().is_acceptable()) << vk_test_gpu::startup_status().message;
    vk_test_device* shared = shared_device();
    ASSERT_NE(shared, nullptr);
    ASSERT_TRUE(shared->is_created());
    volkLoadDevice(shared->get_device());
    device = shared;
    m_previous_device = gfx_get_current_device();
    device->make_current();
    transfers = device->get_transfer_coordinator();
    if (!transfers) {
        device->create_transfer_coordinator();
        transfers = device->get_transfer_coordinator();
        // What the coordinator makes with it (memory, uploads) is done
        // before the counts are taken.
        settle();
        gfx_buffer_static* empty = device->get_empty_buffer();
        EXPECT_TRUE(!empty || empty->is_done()) << "the \"Empty\" buffer has no memory after settling";
    }
    rebase_counts();
}

void vk_gpu_test::TearDown()
{
    if (!device)
        return;
    // A test that stopped half-way leaves its commands recording.
    if (commands && commands->get_recording_state() == gfx_recording_state::recording)
        finish();
    commands = {};
    settle();
    // Managed buffers handed over for deletion go at the frame's update.
    device->managed_buffers().update();
    settle();
    // Leaving the thread gives its streaming blocks back, through releases too.
    device->clear_current();
    settle();
    // Another fixture of the program may have left its device current.
    if (m_previous_device && m_previous_device != device)
        m_previous_device->make_current();
    EXPECT_EQ(live_allocations(), m_allocations_before) << "device memory the test allocated is still allocated";
    EXPECT_EQ(vk_descriptor_counts{}, m_descriptors_before) << "descriptor objects the test made are still there";
}

void vk_gpu_test::settle(vk_test_device& device)
{
    // A completion may enqueue more transfers (a capture's copy after its
    // blit) or post work to the run loop: rounds go on until none is left.
    constexpr int max_rounds = 8;
    bool pending = false;
    for (int round = 0; round < max_rounds; ++round) {
        while (UTL_runloop_run_one()) {
        }
        // The wait flushes the transfers. Two polls: the first completes what
        // the GPU finished, the second retires it, which hands the releases
        // waiting for it to workers. With the queues retired, a release that
        // a worker posts to the main thread goes to a worker at once.
        device.wait_idle();
        device.poll();
        device.poll();
        vk_test_wait_for_releases(device);
        // A completion may also have submitted work (a batch of transfers
        // it enqueued, flushed by the polls): the next round waits for it.
        gfx_transfer_coordinator* transfers = device.get_transfer_coordinator();
        pending = (transfers && transfers->has_pending_transfers()) || UTL_runloop_size() != 0 ||
                  submissions_in_flight(device);
        if (!pending)
            break;
    }
    EXPECT_FALSE(pending) << "transfers or run-loop work still waiting after " << max_rounds << " rounds";
}

bool vk_gpu_test::submissions_in_flight(vk_test_device& device)
{
    for (gfx_queue* queue : device.get_queues()) {
        auto& vk_queue = static_cast<gfx_vk_queue&>(*queue);
        UTL_spin_lock_guard guard(&vk_queue.lock());
        if (vk_queue.in_flight_count() != 0)
            return true;
    }
    return false;
}

void vk_gpu_test::run_background_work() { vk_test_run_background_work(*device); }

std::uint32_t vk_gpu_test::live_allocations() const
{
    return device->memory_controller()->allocator().calculate_statistics().total.statistics.allocation_count;
}

vk_offscreen_target vk_gpu_test::make_target(std::uint32_t width, std::uint32_t height,
                                             gfx_render_surface_format format)
{
    vk_offscreen_target target;
    target.width = width;
    target.height = height;
    target.format = format;
    gfx_render_pass_format_desc pass;
    pass.color[0] = {format, gfx_load_op_clear, gfx_store_op_store, 0};
    target.pass = device->create_render_pass(pass, "Offscreen target");
    gfx_render_pass_desc images;
    gfx_texture_desc& image = images.color[0].image;
    image.type = gfx_texture_2d;
    image.format = format;
    image.usage = gfx_texture_usage::render_target | gfx_texture_usage::copy_source | gfx_texture_usage::sampled;
    image.width = static_cast<std::int32_t>(width);
    image.height = static_cast<std::int32_t>(height);
    gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
    target.framebuffer = device->create_framebuffer(images, provider.get(), "Offscreen target");
    provider->commit_immediately();
    return target;
}

gfx_vk_command_buffer& vk_gpu_test::begin_commands()
{
    commands = device->create_command_buffer(gfx_queue_capability::graphics, "GPU test");
    commands->begin();
    return static_cast<gfx_vk_command_buffer&>(*commands.get());
}

void vk_gpu_test::begin_pass(const vk_offscreen_target& target, const std::array<float, 4>& clear)
{
    gfx_render_pass_begin_desc begin;
    std::copy(clear.begin(), clear.end(), begin.clear_colors[0]);
    commands->begin_render_pass(target.pass.get(), target.framebuffer.get(), begin, "GPU test pass");
}

gfx_object_handle<gfx_transfer_buffer> vk_gpu_test::copy_out(gfx_bindable_image* attachment, std::uint32_t level)
{
    auto& buffer = static_cast<gfx_vk_command_buffer&>(*commands.get());
    gfx_vk_image& image = *gfx_vk_current_image(attachment);
    const std::uint32_t width = std::max(1u, static_cast<std::uint32_t>(attachment->m_desc.width) >> level);
    const std::uint32_t height = std::max(1u, static_cast<std::uint32_t>(attachment->m_desc.height) >> level);
    const gfx_render_surface_format format = attachment->m_desc.format;
    const bool depth = gfx_vk_has_depth(format);
    // The format table gives depth formats no size: a copy of the depth
    // aspect has 2 bytes a texel for depth16, else 4.
    const std::uint64_t size = depth ? std::uint64_t{width} * height * (format == gfx_render_surface_format::depth16 ? 2 : 4)
                                     : gfx_vk_find_format_info(format).image_size(width, height);
    gfx_object_handle<gfx_transfer_buffer> out =
        transfers->create_transfer_buffer(gfx_buffer_usage::storage, 1, size, "Read back");
    gfx_vk_transition_span(buffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, false, {});
    buffer.flush_barriers();
    VkBufferImageCopy region{};
    const VkImageAspectFlags aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    region.imageSubresource = {aspect, level, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyImageToBuffer(buffer.get_vk_command_buffer(), image.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           static_cast<gfx_vk_transfer_buffer*>(out.get())->vk_buffer(), 1, &region);
    return out;
}

void vk_gpu_test::finish()
{
    commands->end();
    commands->submit();
    device->wait_idle();
    device->poll();
    commands = {};
}

rgba_image vk_gpu_test::read_back(const vk_offscreen_target& target)
{
    if (!commands || commands->get_recording_state() != gfx_recording_state::recording)
        begin_commands();
    gfx_object_handle<gfx_transfer_buffer> out = copy_out(target.colour());
    finish();
    using fmt = gfx_render_surface_format;
    const bool blue_first = target.format == fmt::bgra8 || target.format == fmt::sbgra8 ||
                            target.format == fmt::bgr8 || target.format == fmt::sbgr8;
    rgba_image image(static_cast<int>(target.width), static_cast<int>(target.height));
    gfx_convert_texels(out->mapped_address(0), target.format, image.pixels.data(),
                       gfx_vk_find_format_info(fmt::rgba8), std::size_t{target.width} * target.height);
    if (blue_first)
        for (std::size_t i = 0; i < image.pixels.size(); i += 4)
            std::swap(image.pixels[i], image.pixels[i + 2]);
    return image;
}

testing::AssertionResult vk_gpu_test::matches_golden(const std::string& name, const vk_offscreen_target& target,
                                                     const golden_tolerance& tolerance)
{
    return golden_matches(name, read_back(target), tolerance);
}

std::vector<std::uint32_t> vk_gpu_test::words(gfx_transfer_buffer& buffer)
{
    std::vector<std::uint32_t> out(buffer.get_size() / 4);
    std::memcpy(out.data(), buffer.mapped_address(0), out.size() * 4);
    return out;
}
