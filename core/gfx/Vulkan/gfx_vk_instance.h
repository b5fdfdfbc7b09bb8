#pragma once
// The process-wide Vulkan instance. Its constructor does all instance-level
// work in one pass: it checks the loader, lists the layers and instance
// extensions, turns off known layers of other programs (overlays, capture
// tools) through environment variables, adds the debugging layers asked for on
// the command line, creates the VkInstance with its extensions and the
// validation messenger, and finally builds, checks, ranks and picks the
// physical devices. Whatever goes wrong is written into the instance's status
// record, never thrown.
//
// Made once by start-up on the main thread and never destroyed; read-only
// afterwards (any thread may read it).
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_device_check_result.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

using gfx_vk_physical_device_list = std::vector<std::unique_ptr<gfx_vk_physical_device>>;

class gfx_vk_instance {
public:
    gfx_vk_instance();
    // The program's instance lives until the process ends; instances made for
    // a while (tests) give their devices, messenger and VkInstance back.
    ~gfx_vk_instance();
    gfx_vk_instance(const gfx_vk_instance&) = delete;
    gfx_vk_instance& operator=(const gfx_vk_instance&) = delete;

    VkInstance get_instance() const { return m_instance; }
    const gfx_device_check_result& status() const { return m_status; }

    bool has_layer(const std::string& name) const { return m_layer_names.count(name) != 0; }
    // Fills the layer list and name set and logs them; false when the loader call fails.
    bool enumerate_layers();
    // The debugging layers that the command line asks for and that are installed.
    std::vector<std::string> get_debug_layers() const;

    // Builds one physical device per adapter, in the loader's order.
    VkResult enumerate_devices(gfx_vk_physical_device_list& devices);
    // Sorts the devices by preference and adopts the picked device's status.
    void rank_physical_devices();
    // The device named by "--device" (name or LUID text), else the most preferred.
    gfx_vk_physical_device& pick_physical_device() const;
    // The ranked device list with every device's verdict, as one log entry.
    void log_device_list() const;

    bool has_debug_utils() const { return m_has_debug_utils; }
    bool has_surface_capabilities2() const { return m_has_surface_capabilities2; }
    const gfx_vk_physical_device_list& physical_devices() const { return m_physical_devices; }
    const std::vector<VkExtensionProperties>& instance_extensions() const { return m_instance_extensions; }
    const std::vector<std::string>& enabled_extensions() const { return m_enabled_extensions; }
    const std::vector<VkLayerProperties>& layers() const { return m_layers; }

    // The rules behind ranking, choice and the device list, on any list.
    // `a` goes before `b`: smaller bridge distance, then an acceptable status,
    // then the higher device class score.
    static bool device_preference(const gfx_vk_physical_device& a, const gfx_vk_physical_device& b);
    static void sort_by_preference(gfx_vk_physical_device_list& devices);
    // The first device whose name or LUID text equals `wanted` exactly, else the first; the list is not empty.
    static gfx_vk_physical_device& choose_device(const gfx_vk_physical_device_list& devices, const std::string& wanted);
    static std::string device_list_text(const gfx_vk_physical_device_list& devices);

private:
    void create();
    bool enumerate_instance_extensions();
    bool layer_provides_debug_utils() const;
    void apply_layer_workarounds();
    std::vector<const char*> choose_instance_extensions(bool layer_debug_utils);
    bool is_instance_extension_listed(const char* name) const;
    void create_debug_messenger();
    void fail(const char* text);

    gfx_device_check_result m_status;
    VkInstance m_instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT m_debug_messenger = VK_NULL_HANDLE;
    gfx_vk_physical_device_list m_physical_devices;
    std::vector<VkExtensionProperties> m_instance_extensions;
    std::vector<std::string> m_enabled_extensions;
    std::unordered_set<std::string> m_layer_names;
    std::vector<VkLayerProperties> m_layers;
    std::vector<std::string> m_enabled_layers;
    bool m_has_surface_capabilities2 = false;
    bool m_has_debug_utils = false;
};

// The one instance, made by start-up; null until then.
extern gfx_vk_instance* g_vk_instance;

// The allocator of every Vulkan create call: always null, so that the driver's
// own allocator is used.
extern const VkAllocationCallbacks* g_vk_allocation_callbacks;

// A scoped override of one process environment variable. The new value may be
// built up after construction; `apply` sets it (when not empty), `release`
// makes it permanent, and otherwise the destructor puts the previous value
// back (or removes the variable when there was none). Main thread, before
// other threads read the environment.
class gfx_vk_env_override {
public:
    gfx_vk_env_override(std::string name, std::string new_value, bool apply_now);
    ~gfx_vk_env_override();
    gfx_vk_env_override(const gfx_vk_env_override&) = delete;
    gfx_vk_env_override& operator=(const gfx_vk_env_override&) = delete;

    void apply();
    void release() { m_applied = false; }
    std::string& new_value() { return m_new_value; }

private:
    std::string m_name;
    std::string m_new_value;
    std::optional<std::string> m_previous;
    bool m_applied = false;
};
