/*
 * Wraps one Vulkan timeline semaphore for host signal, wait and value queries, and counts the
 * process's live semaphore handles. Creation goes through create, which builds the semaphore at
 * value 0 and names it on the device. Destruction does not destroy the handle directly: it packs
 * the raw device and semaphore into a payload for the device's deferred release, whose release
 * call destroys the handle and lowers the shared count. Host signals update the atomic target
 * before signalling the counter.
 */
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_deferred_release.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

namespace {

// Incremented after each vkCreateSemaphore call returns and decremented by each payload release,
// so it reads creations minus completed releases.
std::atomic<std::int64_t> g_live_handles{0};

// Holds raw handles by value because release runs after the semaphore object itself is gone.
struct semaphore_payload {
    VkDevice device;
    VkSemaphore semaphore;

    void release()
    {
        vkDestroySemaphore(device, semaphore, g_vk_allocation_callbacks);
        g_live_handles.fetch_sub(1, std::memory_order_acq_rel);
    }
};

} // namespace

gfx_object_handle<gfx_vk_timeline_semaphore> gfx_vk_timeline_semaphore::create(gfx_vk_logical_device* device,
                                                                                std::string name)
{
    // The constructor is private, so this is the only way to obtain the object, already inside a
    // handle.
    return gfx_object_handle<gfx_vk_timeline_semaphore>(new gfx_vk_timeline_semaphore(device, std::move(name)));
}

gfx_vk_timeline_semaphore::gfx_vk_timeline_semaphore(gfx_vk_logical_device* device, std::string name)
    : gfx_timeline_semaphore(device, std::move(name))
{
    // The timeline type is chained through pNext; the initial value 0 matches m_target's start, so
    // target and counter begin equal.
    VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    type.initialValue = 0;
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    info.pNext = &type;
    gfx_vk_check_result(vkCreateSemaphore(device->get_device(), &info, g_vk_allocation_callbacks, &m_semaphore));
    g_live_handles.fetch_add(1, std::memory_order_acq_rel);
    device->set_debug_name(VK_OBJECT_TYPE_SEMAPHORE, reinterpret_cast<std::uint64_t>(m_semaphore), get_name());
}

gfx_vk_timeline_semaphore::~gfx_vk_timeline_semaphore()
{
    // The VkDevice is read now, while vk_device() still works, and travels in the payload.
    gfx_vk_deferred_release(vk_device(), semaphore_payload{vk_device()->get_device(), m_semaphore});
}

gfx_vk_logical_device* gfx_vk_timeline_semaphore::vk_device() const
{
    return static_cast<gfx_vk_logical_device*>(get_device());
}

void gfx_vk_timeline_semaphore::signal(std::uint64_t value)
{
    gfx_timeline_semaphore::signal(value);
    // The target is stored before the host signal, so by the time the counter reaches `value` the
    // target already covers it.
    m_target.store(value, std::memory_order_release);
    VkSemaphoreSignalInfo signal_info{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO};
    signal_info.semaphore = m_semaphore;
    signal_info.value = value;
    gfx_vk_check_result_at(vkSignalSemaphore(vk_device()->get_device(), &signal_info),
                           "vkSignalSemaphore(get_device<gfx_vk_logical_device>()->get_device(), &signal_info)",
                           gfx_vk_source_path(__FILE__), __LINE__);
}

bool gfx_vk_timeline_semaphore::wait(std::uint64_t value, std::uint64_t timeout_ns)
{
    VkSemaphoreWaitInfo wait_info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    wait_info.semaphoreCount = 1;
    wait_info.pSemaphores = &m_semaphore;
    wait_info.pValues = &value;
    VkResult result = vkWaitSemaphores(vk_device()->get_device(), &wait_info, timeout_ns);
    // Only a timeout yields false; every other result goes through the result check, and a return
    // of true means the counter reached `value`.
    if (result == VK_TIMEOUT)
        return false;
    gfx_vk_check_result_at(result, "vkWaitSemaphores(get_device<gfx_vk_logical_device>()->get_device(), &wait_info, UINT64_MAX)",
                           gfx_vk_source_path(__FILE__), __LINE__);
    return true;
}

std::uint64_t gfx_vk_timeline_semaphore::get_value()
{
    // Reads the counter itself, which can lag the target while scheduled GPU signals are pending.
    std::uint64_t value = 0;
    gfx_vk_check_result_at(
        vkGetSemaphoreCounterValue(vk_device()->get_device(), m_semaphore, &value),
        "vkGetSemaphoreCounterValue(get_device<gfx_vk_logical_device>()->get_device(), m_semaphore, &value)",
        gfx_vk_source_path(__FILE__), __LINE__);
    return value;
}

std::int64_t gfx_vk_timeline_semaphore::live_handles() { return g_live_handles.load(std::memory_order_acquire); }
