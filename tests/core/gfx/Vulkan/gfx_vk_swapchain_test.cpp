// The swapchain and the surface's frame: the ranking and sizing rules, and on
// Mesa's software driver under Xvfb a window cleared and presented, read
// back from the X server, resized and re-created, with the validation layer on.
#include "core/gfx/Vulkan/gfx_vk_surface.h"
#include "core/gfx/Vulkan/gfx_vk_swapchain.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/Vulkan/vk_test_raw_frame.h"
#include "core/platform/platform_events.h"
#include "core/thread/job_test_support.h"
#include "support/x11_damage.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cmath>
#include <unistd.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each case ranks the offered modes in place for the vsync setting and checks only the front. With
// vsync off and mailbox on offer, mailbox leads. With vsync on, FIFO leads, or FIFO_RELAXED when
// FIFO is not offered. With vsync off and no mailbox, immediate leads.
TEST(SwapchainRules, PresentModesByRank)
{
    struct {
        std::vector<VkPresentModeKHR> offered;
        bool vsync;
        VkPresentModeKHR first;
    } const cases[] = {
        {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}, false,
         VK_PRESENT_MODE_MAILBOX_KHR},
        {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}, true,
         VK_PRESENT_MODE_FIFO_KHR},
        {{VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR}, true, VK_PRESENT_MODE_FIFO_KHR},
        {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}, false, VK_PRESENT_MODE_IMMEDIATE_KHR},
        {{VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR}, true, VK_PRESENT_MODE_FIFO_RELAXED_KHR},
    };
    for (const auto& c : cases) {
        std::vector<VkPresentModeKHR> modes = c.offered;
        gfx_vk_swapchain::rank_present_modes(modes, c.vsync);
        ASSERT_FALSE(modes.empty());
        EXPECT_EQ(modes.front(), c.first) << gfx_vk_swapchain::present_mode_name(c.first) << " vsync " << c.vsync;
    }
    // A value outside the enumerators the naming function handles gets the fixed fallback text
    // instead of a mode name.
    EXPECT_STREQ(gfx_vk_swapchain::present_mode_name(static_cast<VkPresentModeKHR>(77)), "Unhandled VkPresentModeKHR");
}

// The count cases only pin results, not a formula. Minimum 2 and maximum 8 give 3, minimum 2 with
// maximum 0 gives 2, minimum 4 gives 4, and minimum 1 with maximum 2 gives 2.
TEST(SwapchainRules, ImageCountsAndExtents)
{
    struct {
        std::uint32_t minimum, maximum, count;
    } const counts[] = {{2, 8, 3}, {2, 0, 2}, {4, 8, 4}, {1, 2, 2}};
    for (const auto& c : counts) {
        VkSurfaceCapabilitiesKHR capabilities{};
        capabilities.minImageCount = c.minimum;
        capabilities.maxImageCount = c.maximum;
        EXPECT_EQ(gfx_vk_swapchain::image_count(capabilities), c.count) << c.minimum << " " << c.maximum;
    }
    VkSurfaceCapabilitiesKHR capabilities{};
    capabilities.minImageExtent = {1, 1};
    capabilities.maxImageExtent = {4096, 2048};
    // The width 5000 is clamped down to the maximum 4096, and the height 0 is raised to the
    // minimum 1.
    VkExtent2D clamped = gfx_vk_swapchain::extent(capabilities, 5000, 0);
    EXPECT_EQ(clamped.width, 4096u);
    EXPECT_EQ(clamped.height, 1u);
}

// sRGB encoding of a linear value, as a byte.
int srgb_byte(float linear)
{
    // Uses the linear segment below the threshold and the power curve above it. For example, 0.5
    // encodes to about 0.7354, and 0.7354 × 255 = 187.5 rounds to 188. The window test compares
    // the bytes read back against this encoding of its clear colour.
    double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::lround(encoded * 255.0));
}

// The pixel of an X window at a client point as (red, green, blue), read by a
// connection of the test's own.
bool read_window_pixel(xcb_window_t window, int x, int y, int rgb[3])
{
    // Opens a fresh connection on each call. xcb_connect returns a connection object even on
    // failure, so it is disconnected on the error path too.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    // Requests a 1×1 Z-pixmap at the point with every plane (mask ~0u). The reply is null if the
    // request fails.
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                         static_cast<std::int16_t>(y), 1, 1, ~0u),
        nullptr);
    // At least three bytes are needed to fill the three channels.
    bool ok = reply && xcb_get_image_data_length(reply) >= 3;
    if (ok) {
        const std::uint8_t* data = xcb_get_image_data(reply);
        rgb[0] = data[2], rgb[1] = data[1], rgb[2] = data[0]; // BGRX in memory
    }
    // xcb replies are heap blocks the caller frees; free of a null reply does nothing.
    std::free(reply);
    xcb_disconnect(c);
    return ok;
}

// Other tests of the run open windows on the same X server; one of them may
// cover this window, whose covered pixels then read back as nothing drawn.
void raise_window(xcb_window_t window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        // Waiting on a reply makes the server process the restack before the connection closes and
        // the test draws again.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // round trip
    }
    xcb_disconnect(c);
}

// Runs frames through a raw_frame_runner on the base fixture's device. The runner's present queues
// are copied so the tests can wait on them.
class SwapchainOnLavapipe : public vk_gpu_test {
protected:
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        // Without a device from the base setup, no runner is made, and TearDown checks `frames`
        // before using it.
        if (!device)
            return;
        frames = std::make_unique<raw_frame_runner>(*device);
        queues = frames->queues;
    }
    void TearDown() override
    {
        // The window and its swapchain are released first, while the runner and the device still
        // exist.
        window = {};
        if (frames) {
            EXPECT_EQ(frames->failures, 0) << "Vulkan calls of the frames that failed";
        }
        frames.reset();
        vk_gpu_test::TearDown();
    }

    gfx_vk_window_win32& make_window(int width, int height)
    {
        // The cast relies on this device's windows being gfx_vk_window_win32. Pending platform
        // events are handled once before the surface is used.
        window = device->create_window(0, 0, width, height, 0, 0, 0, 0, 1, "Swapchain test");
        EXPECT_TRUE(window);
        platform::pump_events(0);
        return *static_cast<gfx_vk_window_win32*>(window.get());
    }

    raw_frame run_frame(gfx_vk_window_win32& surface, float red, float green, float blue)
    {
        return frames->run(surface, red, green, blue);
    }

    gfx_object_handle<gfx_window> window;
    std::unique_ptr<raw_frame_runner> frames;
    gfx_vk_present_queues queues;
    log_capture log;
};

TEST_F(SwapchainOnLavapipe, AClearedWindowReadsBackAsItsColour)
{
    gfx_vk_window_win32& surface = make_window(320, 240);
    surface.set_vsync(0); // frames are not paced by the display
    // Counts the X DAMAGE reports for the surface's native window, which is how the test knows a
    // presented frame reached the server.
    x11_damage_counter damage(static_cast<std::uint32_t>(surface.get_native_handle()));
    EXPECT_EQ(x11_find_window_of_process(getpid()), surface.get_native_handle());
    const float red = 0.2f, green = 0.5f, blue = 0.8f;
    // Every frame must acquire a swapchain image and record exactly one wait and one signal.
    for (int frame = 0; frame < 3; ++frame) {
        raw_frame recorded = run_frame(surface, red, green, blue);
        ASSERT_TRUE(surface.image_acquired());
        EXPECT_EQ(recorded.waits.size(), 1u);
        EXPECT_EQ(recorded.signals.size(), 1u);
    }
    // Waiting idle on the present queue ensures all three presents were submitted before the
    // reports are counted.
    vkQueueWaitIdle(queues.present_queue);
    // The X server has a frame once the driver's put-image reached it, which
    // it reports after drawing.
    ASSERT_TRUE(damage.available()) << "the X server's DAMAGE extension";
    EXPECT_GE(damage.reports_reaching(3), 3) << "each presented frame reaches the window";
    // For 0.2, 0.5 and 0.8, the expected bytes are the sRGB encodings, for example 188 for 0.5.
    const int expected[3] = {srgb_byte(red), srgb_byte(green), srgb_byte(blue)};
    int rgb[3] = {-1, -1, -1};
    bool read = true;
    // Retries until the pixel matches within 1 per channel. It also stops when the read itself
    // fails, so the assertion below can report that case.
    job_test::eventually([&] {
        read = read_window_pixel(static_cast<xcb_window_t>(surface.get_native_handle()), 160, 120, rgb);
        if (!read || (std::abs(rgb[0] - expected[0]) <= 1 && std::abs(rgb[1] - expected[1]) <= 1 &&
                      std::abs(rgb[2] - expected[2]) <= 1))
            return true;
        // Draw again on top, in case another test's window covered this one,
        // and wait until that frame has reached the window.
        const int reached = damage.reports();
        raise_window(static_cast<xcb_window_t>(surface.get_native_handle()));
        run_frame(surface, red, green, blue);
        vkQueueWaitIdle(queues.present_queue);
        // Waits for one report beyond the count taken before the redraw, so the next read sees the
        // new frame.
        damage.reports_reaching(reached + 1);
        return false;
    });
    ASSERT_TRUE(read) << "the X server answers the pixel read";
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rgb[i], expected[i], 1) << "channel " << i;

    // The creation message must carry the 320x240 size and the name of the mode actually chosen.
    std::string text = log.text();
    EXPECT_NE(text.find("Created swapchain for "), std::string::npos) << text;
    EXPECT_NE(text.find("with size { 320x240x"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(". Mode: ") +
                        gfx_vk_swapchain::present_mode_name(surface.swapchain()->present_mode())),
              std::string::npos);
    EXPECT_NE(text.find("\tsupported modes:"), std::string::npos);
    // Vsync off: the first of the ranked modes is not FIFO when the surface offers another.
    if (surface.swapchain()->present_modes().size() > 1) {
        EXPECT_NE(surface.swapchain()->present_mode(), VK_PRESENT_MODE_FIFO_KHR);
    }
}

TEST_F(SwapchainOnLavapipe, AResizedWindowGetsANewSwapchainAtItsSize)
{
    gfx_vk_window_win32& surface = make_window(320, 240);
    run_frame(surface, 0, 0, 0);
    // The first frame creates the swapchain at the window's size, so its attachment is 320 wide.
    EXPECT_EQ(surface.swapchain()->attachment()->m_desc.width, 320);
    // The resize is only seen after events are pumped. The next frame then destroys the old
    // swapchain and creates one at 400x300.
    surface.native_window().set_size(400, 300);
    platform::pump_events(0);
    run_frame(surface, 1, 1, 1);
    EXPECT_EQ(surface.swapchain()->width(), 400u);
    EXPECT_EQ(surface.swapchain()->attachment()->m_desc.width, 400);
    EXPECT_EQ(surface.swapchain()->attachment()->m_desc.height, 300);
    EXPECT_NE(log.text().find("with size { 400x300x"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Destroying old swapchain for "), std::string::npos);

    // Setting vsync to the value it has does not re-create; a change does.
    EXPECT_FALSE(surface.swapchain()->recreation_requested());
    surface.set_vsync(0);
    EXPECT_FALSE(surface.swapchain()->recreation_requested());
    // Turning vsync on only requests re-creation. The next frame rebuilds the swapchain, and with
    // vsync on FIFO, which Vulkan requires every surface to support, comes first.
    surface.set_vsync(1);
    EXPECT_TRUE(surface.swapchain()->recreation_requested());
    run_frame(surface, 0, 0, 0);
    EXPECT_EQ(surface.swapchain()->present_mode(), VK_PRESENT_MODE_FIFO_KHR);
}

TEST_F(SwapchainOnLavapipe, PresentResults)
{
    gfx_vk_window_win32& surface = make_window(64, 64);
    // This capture starts after the window exists, so it holds only the messages of the present
    // results below.
    log_capture results;
    // Out-of-date only requests re-creation and logs nothing.
    surface.handle_present_result(VK_ERROR_OUT_OF_DATE_KHR);
    EXPECT_TRUE(surface.swapchain()->recreation_requested());
    surface.handle_present_result(VK_SUBOPTIMAL_KHR);
    surface.handle_present_result(VK_SUBOPTIMAL_KHR);
    surface.handle_present_result(VK_SUCCESS);
    // Two suboptimal results in a row log once, and a success in between lets the next one log
    // again, so the text holds exactly two messages.
    surface.handle_present_result(VK_SUBOPTIMAL_KHR);
    std::string text = results.text();
    std::size_t first = text.find("Surface presentation was suboptimal.");
    ASSERT_NE(first, std::string::npos);
    std::size_t second = text.find("Surface presentation was suboptimal.", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(text.find("Surface presentation was suboptimal.", second + 1), std::string::npos);
    EXPECT_EQ(text.find("OUT_OF_DATE"), std::string::npos) << "out of date logs nothing";
}

// Stands in for the driver's acquire so that every call reports the swapchain as out of date.
VKAPI_ATTR VkResult VKAPI_CALL out_of_date_acquire(VkDevice, VkSwapchainKHR, uint64_t, VkSemaphore, VkFence,
                                                   uint32_t*)
{
    return VK_ERROR_OUT_OF_DATE_KHR;
}

TEST_F(SwapchainOnLavapipe, AFrameWithoutAnImageRecordsNothingForTheWindow)
{
    gfx_vk_window_win32& surface = make_window(64, 64);
    PFN_vkAcquireNextImageKHR real = vkAcquireNextImageKHR;
    // Swaps the loader's global function pointer. It is restored right after the one frame, so the
    // following frame and later tests reach the driver again.
    vkAcquireNextImageKHR = &out_of_date_acquire;
    raw_frame frame = run_frame(surface, 0, 0, 0);
    vkAcquireNextImageKHR = real;
    EXPECT_FALSE(surface.image_acquired());
    // Without an image, the frame records no waits, signals or completions for the window.
    EXPECT_TRUE(frame.waits.empty());
    EXPECT_TRUE(frame.signals.empty());
    EXPECT_TRUE(frame.completions.empty());
    EXPECT_TRUE(surface.swapchain()->recreation_requested()) << "the next acquire re-creates";
    // The requested re-creation happens in this frame, which then acquires normally.
    run_frame(surface, 0, 0, 0);
    EXPECT_TRUE(surface.image_acquired());
}

} // namespace
