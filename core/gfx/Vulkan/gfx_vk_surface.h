#pragma once
// The Vulkan window: the renderer's platform window joined with its surface
// part. The surface owns the window's swapchain and takes part in a frame:
// the frame's first record (a window acquire) acquires an image, its last (a
// window present) prepares the image for presentation, and after the command
// buffer was submitted the surface presents it.
//
// Threads: main thread (windows, frames and presents are the main thread's);
// the completion that frees an acquired slot may run on any thread.
#include "core/gfx/Vulkan/gfx_vk_swapchain.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_window.h"
#include "core/platform/UTL_spin_lock.h"

#include <cstdint>
#include <functional>
#include <memory>

class gfx_vk_logical_device;

// What the surface adds to the command buffer that records a window's frame:
// semaphores of its submission, barriers of its pending batch, and work run
// when the GPU has finished it.
class gfx_vk_frame_recording {
public:
    virtual void add_wait_semaphore(VkSemaphore semaphore, VkPipelineStageFlags stages, std::uint64_t value) = 0;
    virtual void add_signal_semaphore(VkSemaphore semaphore, std::uint64_t value) = 0;
    virtual void add_image_barrier(const VkImageMemoryBarrier& barrier, VkPipelineStageFlags source_stages,
                                   VkPipelineStageFlags destination_stages) = 0;
    virtual void flush_barriers() = 0;
    virtual void when_completed(std::function<void()> work) = 0;

protected:
    ~gfx_vk_frame_recording() = default;
};

// The queues a present uses: the present queue (with the lock that orders it
// against submissions) and the families of the graphics and present queues.
// When the present queue is not the graphics queue, `take_over` records and
// submits on the present queue the acquire half of the image's hand-over
// (the barrier), after the frame's work that signals the semaphore and
// before the present that waits on it.
struct gfx_vk_present_queues {
    VkQueue present_queue = VK_NULL_HANDLE;
    UTL_spin_lock* present_lock = nullptr;
    std::uint32_t graphics_family = 0;
    std::uint32_t present_family = 0;
    std::function<void(const VkImageMemoryBarrier& barrier, VkSemaphore render_finished)> take_over;
};

class gfx_vk_surface {
public:
    gfx_vk_surface() = default;
    virtual ~gfx_vk_surface();
    gfx_vk_surface(const gfx_vk_surface&) = delete;
    gfx_vk_surface& operator=(const gfx_vk_surface&) = delete;

    // Makes the swapchain (current size from get_size, re-creation asked),
    // queries the surface and creates the Vulkan swapchain.
    void create_swapchain(const gfx_vk_swapchain_context& context, std::uint32_t mode, VkSurfaceKHR surface,
                          VkSurfaceFormatKHR format, bool vsync);

    // A window acquire record: a new size asks for a re-creation; the acquire (one
    // retry); the wait on the image, the barrier from undefined to colour
    // attachment, and the slot freed when the frame's buffer completes.
    // Without an image nothing is recorded.
    void acquire_image(gfx_vk_frame_recording& recording);
    // A window present record: the barrier to present (with a present queue
    // of another family, the release half of the image's hand-over), the
    // flush, the signal of the slot's render-finished semaphore. Only with an
    // acquired image.
    void prepare_present(gfx_vk_frame_recording& recording, const gfx_vk_present_queues& queues);
    // After the submission: the take-over's acquire half (with a present
    // queue of another family), then the present of the acquired image on the
    // present queue.
    void present(const gfx_vk_present_queues& queues);
    // What a present's result does: out of date asks for a re-creation,
    // suboptimal is logged once until another result, other success codes
    // are logged, errors are fatal.
    void handle_present_result(VkResult result);

    virtual void get_size(std::uint32_t& width, std::uint32_t& height) = 0;
    // Waits for the device, then destroys the slots and the swapchain.
    void destroy_swapchain();
    gfx_vk_swapchain* swapchain() const { return m_swapchain.get(); }
    bool image_acquired() const { return m_image_acquired; }
    std::uint32_t current_slot() const { return m_slot; }

private:
    std::unique_ptr<gfx_vk_swapchain> m_swapchain;
    std::uint32_t m_slot = 0;
    bool m_image_acquired = false;
    // The layout the image left at its release to presentation; the
    // take-over's acquire half names the same change.
    VkImageLayout m_released_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool m_suboptimal_reported = false;
};

// What the window factory hands the Vulkan window.
struct gfx_vk_window_desc {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSurfaceFormatKHR surface_format{};
    std::uint32_t width = 0; // the client size asked for
    std::uint32_t height = 0;
};

class gfx_vk_window_win32 : public gfx_window_win32, public gfx_vk_surface {
public:
    // Takes over the platform window and the surface; makes the swapchain
    // with vsync off.
    gfx_vk_window_win32(gfx_vk_logical_device* device, int min_width, int min_height, int max_width, int max_height,
                        int mode, std::unique_ptr<platform::x11_window> window, const gfx_vk_window_desc& desc);
    // The surface part first (it waits for the device), then the surface and
    // the platform window.
    ~gfx_vk_window_win32() override;

    void set_mode(int mode) override;
    void set_vsync(int on) override;
    // The swapchain's current attachment.
    gfx_bindable_image* get_swapchain_attachment() override;
    void get_size(std::uint32_t& width, std::uint32_t& height) override;

    bool vsync() const { return m_vsync; }
    const gfx_vk_window_desc& description() const { return m_desc; }

private:
    gfx_vk_window_desc m_desc;
    bool m_vsync = false;
};
