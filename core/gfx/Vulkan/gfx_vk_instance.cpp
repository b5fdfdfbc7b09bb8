/*
 * Creates the process's Vulkan instance and ranks the physical devices it exposes. The constructor
 * checks the loader version, then lists instance extensions, then lists layers, and only then
 * calls create(). create() turns off listed injected layers through environment variables, chooses
 * debugging layers and extensions, creates the VkInstance, and then builds, sorts and picks the
 * devices. Any failure raises m_status through fail() and returns early, leaving later members
 * empty. gfx_vk_env_override saves a variable's previous value and restores it on destruction
 * unless release() was called.
 */
#include "core/gfx/Vulkan/gfx_vk_instance.h"

#include "core/debug/UTL_log.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_names.h"
#include "core/gfx/Vulkan/gfx_vk_surface_probe_win32.h"
#include "core/gfx/Vulkan/gfx_vk_validation.h"
#include "core/types/app_info.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_string.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

gfx_vk_instance* g_vk_instance = nullptr;
const VkAllocationCallbacks* g_vk_allocation_callbacks = nullptr;

namespace {

// Shared text for every failure before or during instance creation; fail() translates it into the
// status record, while the log gets the untranslated detail.
constexpr const char* driver_setup_text =
    "Failed to initialize Vulkan. Make sure you have an up to date and Vulkan capable graphics driver.";
constexpr const char* not_our_bug_text = "This is NOT a Skyloom bug but an issue with your hardware/driver set up!";

bool has_option(const char* name) { return UTL_cmdline_has_option(UTL_cmdline, name); }

// Layers of other programs that inject themselves into every Vulkan program
// and are known to break it. A layer found by its exact name, at most at the
// bound version, is turned off through its own variable set to "1", or, for a
// layer without one, by the loader's list of disabled layers. A row may
// also carry the option that would let a user keep the layer and the name
// people know it by; no option keeps a layer yet, so such a layer is turned
// off whenever it is present.
struct layer_workaround {
    const char* layer;
    std::optional<std::uint32_t> bound; // none: any version
    const char* variable;               // none: add to VK_LOADER_LAYERS_DISABLE
    const char* option = nullptr;
    const char* display_name = nullptr;
};

// The first four rows are handled only at implementation version 1 or below, each through its own
// variable. The last row has no bound and no variable, so whenever that layer is installed its
// name goes into the loader's disabled-layer list.
const layer_workaround layer_workarounds[] = {
    {"VK_LAYER_reshade", 1, "DISABLE_VK_LAYER_reshade_1"},
    {"VK_LAYER_CROSSIRE_reshade", 1, "DISABLE_VK_LAYER_reshade_1"},
    {"VK_LAYER_bandicam_helper", 1, "VK_LAYER_bandicam_helper_DEBUG_1"},
    {"VK_LAYER_RTSS", 1, "DISABLE_RTSS_LAYER"},
    {"VK_LAYER_GAMEPP", std::nullopt, nullptr, "--allow_gamepp", "GamePP"},
};

// Applies one row to the installed layer list. It does nothing when the layer is absent or newer
// than the row's bound. Otherwise it sets the row's variable or appends the layer to the pending
// VK_LOADER_LAYERS_DISABLE value.
void gfx_vk_layer_workaround(const std::vector<VkLayerProperties>& layers, const layer_workaround& row,
                             gfx_vk_env_override& disabled_layers)
{
    auto it = std::find_if(layers.begin(), layers.end(),
                           [&](const VkLayerProperties& layer) { return std::strcmp(layer.layerName, row.layer) == 0; });
    // Example: a row bound of 1 and an installed implementationVersion of 2 returns here, so the
    // layer stays on; version 1 or 0 is handled.
    if (it == layers.end() || (row.bound && it->implementationVersion > *row.bound))
        return;
    if (row.variable) {
        // Overwrites any existing value. It is not routed through gfx_vk_env_override, so it is
        // never restored.
        setenv(row.variable, "1", 1);
        return;
    }
    // The value is built up as a comma-separated list: the first match gives "A", a second gives
    // "A,B".
    std::string& value = disabled_layers.new_value();
    if (!value.empty())
        value += ',';
    value += row.layer;
}

} // namespace

// --- Environment override -------------------------------------------------------------

gfx_vk_env_override::gfx_vk_env_override(std::string name, std::string new_value, bool apply_now)
    : m_name(std::move(name)), m_new_value(std::move(new_value))
{
    // The previous value is captured at construction, before any apply(), so the destructor can
    // restore the state from before the override even when apply() comes much later.
    if (const char* previous = std::getenv(m_name.c_str()))
        m_previous = previous;
    if (apply_now)
        apply();
}

gfx_vk_env_override::~gfx_vk_env_override()
{
    // A never-applied or released override leaves the environment as it is.
    if (!m_applied)
        return;
    if (m_previous)
        setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

void gfx_vk_env_override::apply()
{
    // An empty new value is never written, so an override that collected no names leaves the
    // variable untouched. A second call does nothing.
    if (m_applied || m_new_value.empty())
        return;
    setenv(m_name.c_str(), m_new_value.c_str(), 1);
    m_applied = true;
}

// --- Construction ---------------------------------------------------------------------

gfx_vk_instance::gfx_vk_instance()
{
    // Reset on every construction so that each create and destroy call below uses the driver's
    // allocator.
    g_vk_allocation_callbacks = nullptr;
    // The operating-system check of the design (Windows 10 or newer) has no
    // counterpart here: every Linux system that has a Vulkan loader passes.
    if (volkGetInstanceVersion() <= 0x400FFF) {
        // A loader version at or below the threshold fails at level 3 before anything is
        // enumerated. m_instance stays null, so the destructor has nothing to destroy.
        m_status.raise_level(3);
        m_status.add_message(translate_text("No Vulkan 1.1 capable instance found"));
        m_status.add_message(translate_text("This is most likely because of a bad graphics driver install. Please "
                                            "re-install your graphics driver and try again."));
        return;
    }
    // Both lists must be filled before create(): extension support decides the optional
    // extensions, and the layer list drives the workarounds and the debug layers.
    if (!enumerate_instance_extensions()) {
        UTL_log_printf(UTL_log_error, "GFX/VK", "Failed to enumerate instance extensions");
        UTL_log_printf(UTL_log_error, "GFX/VK", "%s", not_our_bug_text);
        fail(driver_setup_text);
        return;
    }
    if (!enumerate_layers()) {
        UTL_log_printf(UTL_log_error, "GFX/VK", "Failed to enumerate layers");
        UTL_log_printf(UTL_log_error, "GFX/VK", "%s", not_our_bug_text);
        fail(driver_setup_text);
        return;
    }
    create();
}

gfx_vk_instance::~gfx_vk_instance()
{
    // Devices go first, then the messenger, then the VkInstance. Vulkan requires the messenger to
    // be destroyed before the instance that owns it.
    m_physical_devices.clear();
    if (m_debug_messenger)
        vkDestroyDebugUtilsMessengerEXT(m_instance, m_debug_messenger, g_vk_allocation_callbacks);
    if (m_instance)
        vkDestroyInstance(m_instance, g_vk_allocation_callbacks);
}

void gfx_vk_instance::fail(const char* text)
{
    m_status.raise_level(3);
    m_status.add_message(translate_text(text));
}

bool gfx_vk_instance::enumerate_instance_extensions()
{
    std::uint32_t count = 0;
    // Two-call pattern. Only negative VkResult codes count as failure, so VK_INCOMPLETE is
    // accepted. The second resize trims the vector if the loader reported fewer entries than the
    // first time.
    if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) < 0)
        return false;
    m_instance_extensions.resize(count);
    if (vkEnumerateInstanceExtensionProperties(nullptr, &count, m_instance_extensions.data()) < 0)
        return false;
    m_instance_extensions.resize(count);
    return true;
}

bool gfx_vk_instance::enumerate_layers()
{
    std::uint32_t count = 0;
    if (vkEnumerateInstanceLayerProperties(&count, nullptr) < 0)
        return false;
    m_layers.resize(count);
    if (vkEnumerateInstanceLayerProperties(&count, m_layers.data()) < 0)
        return false;
    m_layers.resize(count);

    // Builds one log line such as "Vulkan Layers: A (1), B (2)". The separator check relies on the
    // name set still being empty before the first insertion.
    std::string text;
    for (const VkLayerProperties& layer : m_layers) {
        if (!m_layer_names.empty())
            text += ", ";
        text += string_printf("%s (%u)", layer.layerName, layer.implementationVersion);
        m_layer_names.insert(layer.layerName);
    }
    UTL_log_printf(UTL_log_info, "GFX/VK", "Vulkan Layers: %s", text.c_str());
    UTL_log_flush();
    return true;
}

bool gfx_vk_instance::layer_provides_debug_utils() const
{
    // Asks each installed layer for its own extension list. A layer whose query fails is skipped,
    // and the first layer offering debug utils ends the search with true.
    for (const VkLayerProperties& layer : m_layers) {
        std::uint32_t count = 0;
        if (vkEnumerateInstanceExtensionProperties(layer.layerName, &count, nullptr) < 0)
            continue;
        std::vector<VkExtensionProperties> extensions(count);
        if (vkEnumerateInstanceExtensionProperties(layer.layerName, &count, extensions.data()) < 0)
            continue;
        extensions.resize(count);
        for (const VkExtensionProperties& extension : extensions)
            if (std::strcmp(extension.extensionName, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) == 0)
                return true;
    }
    return false;
}

std::vector<std::string> gfx_vk_instance::get_debug_layers() const
{
    std::vector<std::string> layers;
    // A value given with --gfx_validation is a comma-separated layer list. Without a value, the
    // bare flag or --gfx_printf asks for the Khronos validation layer.
    std::string wanted = UTL_cmdline_get_value(UTL_cmdline, "--gfx_validation");
    if (!wanted.empty()) {
        // Example: "A,B" with only B installed yields [B]. Unknown names are dropped silently and
        // the given order is kept.
        for (const std::string& name : str_split(wanted, ","))
            if (has_layer(name))
                layers.push_back(name);
    } else if ((has_option("--gfx_validation") || has_option("--gfx_printf")) &&
               has_layer("VK_LAYER_KHRONOS_validation")) {
        layers.push_back("VK_LAYER_KHRONOS_validation");
    }
    // Added independently of the validation choice, after it.
    if (has_option("--gfx_reconstruct") && has_layer("VK_LAYER_LUNARG_gfxreconstruct"))
        layers.push_back("VK_LAYER_LUNARG_gfxreconstruct");
    return layers;
}

bool gfx_vk_instance::is_instance_extension_listed(const char* name) const
{
    return std::any_of(m_instance_extensions.begin(), m_instance_extensions.end(),
                       [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Builds the extension list for vkCreateInstance and sets the two m_has_* flags as a side effect,
// so it must run before anything reads those flags.
std::vector<const char*> gfx_vk_instance::choose_instance_extensions(bool layer_debug_utils)
{
    // The surface extension of the platform's windows stands where the design
    // names the Win32 one. None of the first five is checked beforehand: a
    // missing one makes instance creation fail.
    std::vector<const char*> extensions = {
        VK_KHR_SURFACE_EXTENSION_NAME,
        VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME,
        VK_KHR_XCB_SURFACE_EXTENSION_NAME,
        VK_KHR_EXTERNAL_MEMORY_CAPABILITIES_EXTENSION_NAME,
        VK_KHR_EXTERNAL_SEMAPHORE_CAPABILITIES_EXTENSION_NAME,
    };
    if (is_instance_extension_listed(VK_KHR_GET_SURFACE_CAPABILITIES_2_EXTENSION_NAME)) {
        extensions.push_back(VK_KHR_GET_SURFACE_CAPABILITIES_2_EXTENSION_NAME);
        m_has_surface_capabilities2 = true;
    }
    // Debug utils is requested when the loader lists it, or when some layer provides it and
    // --gfx_validation was given. In the second case creation can still fail if that layer is not
    // among the enabled ones.
    if (is_instance_extension_listed(VK_EXT_DEBUG_UTILS_EXTENSION_NAME) ||
        (layer_debug_utils && has_option("--gfx_validation"))) {
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        m_has_debug_utils = true;
    }
    if (is_instance_extension_listed(VK_EXT_DEBUG_REPORT_EXTENSION_NAME))
        extensions.push_back(VK_EXT_DEBUG_REPORT_EXTENSION_NAME);
    return extensions;
}

void gfx_vk_instance::create()
{
    // Queried before any layer is disabled through the environment.
    bool layer_debug_utils = layer_provides_debug_utils();

    // The loader reads its list of disabled layers when the instance is
    // created; the list stays set afterwards.
    gfx_vk_env_override disabled_layers("VK_LOADER_LAYERS_DISABLE", "", false);
    for (const layer_workaround& row : layer_workarounds)
        gfx_vk_layer_workaround(m_layers, row, disabled_layers);
    disabled_layers.apply();
    // Keeps the variable set for the rest of the process instead of restoring it when
    // disabled_layers goes out of scope.
    disabled_layers.release();

    // Stored in a member because layer_names below points into these strings, and they must stay
    // valid through vkCreateInstance.
    m_enabled_layers = get_debug_layers();
    std::vector<const char*> extensions = choose_instance_extensions(layer_debug_utils);

    const app_info& app = get_app_info();
    VkApplicationInfo application{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    application.pApplicationName = app.product_word.c_str();
    application.applicationVersion = static_cast<std::uint32_t>(app.build_number);
    application.pEngineName = "Weftcore";
    application.engineVersion = static_cast<std::uint32_t>(app.build_number);
    application.apiVersion = VK_API_VERSION_1_3;

    std::vector<const char*> layer_names;
    for (const std::string& layer : m_enabled_layers)
        layer_names.push_back(layer.c_str());
    if (!layer_names.empty()) {
        std::printf("Enabling Vulkan layers:\n");
        for (const char* layer : layer_names)
            std::printf("\t%s\n", layer);
        std::fflush(stdout);
    }

    VkInstanceCreateInfo create_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    create_info.pApplicationInfo = &application;
    create_info.enabledLayerCount = static_cast<std::uint32_t>(layer_names.size());
    create_info.ppEnabledLayerNames = layer_names.data();
    create_info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    create_info.ppEnabledExtensionNames = extensions.data();
    VkInstance instance = VK_NULL_HANDLE;
    VkResult result = vkCreateInstance(&create_info, g_vk_allocation_callbacks, &instance);

    // A null handle with a non-negative result is treated as a failure too. m_instance stays null,
    // so the destructor skips it.
    if (result < 0 || !instance) {
        fail(driver_setup_text);
        UTL_log_printf(UTL_log_error, "GFX/VK", "Failed to create Vulkan instance, vkCreateInstance() reported %s",
                       gfx_vk_result_name(result));
        UTL_log_printf(UTL_log_error, "GFX/VK", "%s", not_our_bug_text);
        // Only for this result, each requested extension is logged with whether the loader listed
        // it. The first five are never pre-checked, so they can be the unsupported ones.
        if (result == VK_ERROR_EXTENSION_NOT_PRESENT) {
            UTL_log_printf(UTL_log_error, "GFX/VK", "List of requested extensions:");
            for (const char* extension : extensions)
                UTL_log_printf(UTL_log_error, "GFX/VK", "\t%s (%s)", extension,
                               is_instance_extension_listed(extension) ? "supported" : "not supported");
        }
        return;
    }

    m_instance = instance;
    // Loads the instance-level entry points. create_debug_messenger depends on this, since it
    // tests vkCreateDebugUtilsMessengerEXT for null.
    volkLoadInstance(m_instance);
    create_debug_messenger();
    // Recorded only after a successful creation, so enabled_extensions() is empty when the
    // instance failed.
    m_enabled_extensions.assign(extensions.begin(), extensions.end());

    gfx_vk_physical_device_list devices;
    // Devices are built into a local list, moved into the member list, and then sorted and picked.
    // An empty list ends in the "No Vulkan capable device found" failure.
    gfx_vk_check_result(enumerate_devices(devices));
    for (auto& device : devices)
        m_physical_devices.push_back(std::move(device));
    rank_physical_devices();
}

void gfx_vk_instance::create_debug_messenger()
{
    // A messenger is made only when debug utils was enabled, its entry point loaded, and at least
    // one debugging layer is active.
    if (!m_has_debug_utils || !vkCreateDebugUtilsMessengerEXT || m_enabled_layers.empty())
        return;
    VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    // Only warnings and errors reach the callback; verbose and info messages are filtered out.
    info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = gfx_vk_debug_messenger_callback;
    // A messenger that cannot be made only means that no message is seen.
    if (vkCreateDebugUtilsMessengerEXT(m_instance, &info, g_vk_allocation_callbacks, &m_debug_messenger) < 0)
        m_debug_messenger = VK_NULL_HANDLE;
}

// --- Physical devices -----------------------------------------------------------------

VkResult gfx_vk_instance::enumerate_devices(gfx_vk_physical_device_list& devices)
{
    std::uint32_t count = 0;
    // Zero adapters returns VK_NOT_READY and leaves `devices` untouched.
    vkEnumeratePhysicalDevices(m_instance, &count, nullptr);
    if (count == 0)
        return VK_NOT_READY;
    std::vector<VkPhysicalDevice> handles(count);
    VkResult result = vkEnumeratePhysicalDevices(m_instance, &count, handles.data());
    if (result != VK_SUCCESS)
        return result;
    handles.resize(count);
    // One surface probe serves every adapter's constructor.
    gfx_vk_surface_probe_win32 probe(m_instance);
    for (VkPhysicalDevice handle : handles)
        devices.push_back(std::make_unique<gfx_vk_physical_device>(handle, probe));
    return result;
}

bool gfx_vk_instance::device_preference(const gfx_vk_physical_device& a, const gfx_vk_physical_device& b)
{
    // Example: distances 0 and 1 put the 0 first whatever the statuses. With equal distances an
    // acceptable device wins, and with both equal the larger gpu_kind goes first.
    if (a.bridge_distance() != b.bridge_distance())
        return a.bridge_distance() < b.bridge_distance();
    bool a_acceptable = a.status().is_acceptable();
    bool b_acceptable = b.status().is_acceptable();
    if (a_acceptable != b_acceptable)
        return a_acceptable;
    return a.gpu_kind > b.gpu_kind;
}

void gfx_vk_instance::sort_by_preference(gfx_vk_physical_device_list& devices)
{
    // Stable, so devices that tie on every rule keep the loader's order.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const auto& a, const auto& b) { return device_preference(*a, *b); });
}

void gfx_vk_instance::rank_physical_devices()
{
    sort_by_preference(m_physical_devices);
    if (m_physical_devices.empty()) {
        fail("No Vulkan capable device found");
        return;
    }
    // The instance's status is replaced by the picked device's status, so a device chosen through
    // --device decides acceptance even if another device would pass.
    m_status = pick_physical_device().status();
    if (!m_status.is_acceptable()) {
        UTL_log_printf(UTL_log_error, "GFX/VK", "Failed to find a suitable Vulkan device.");
        log_device_list();
    }
}

gfx_vk_physical_device& gfx_vk_instance::choose_device(const gfx_vk_physical_device_list& devices,
                                                       const std::string& wanted)
{
    if (!wanted.empty())
        for (const auto& device : devices)
            if (device->get_name() == wanted || (device->has_luid_text() && device->luid_text() == wanted))
                return *device;
    // Also reached when `wanted` matches no device, so a misspelt --device falls back to the most
    // preferred device.
    return *devices.front();
}

gfx_vk_physical_device& gfx_vk_instance::pick_physical_device() const
{
    return choose_device(m_physical_devices, UTL_cmdline_get_value(UTL_cmdline, "--device"));
}

std::string gfx_vk_instance::device_list_text(const gfx_vk_physical_device_list& devices)
{
    std::string text = "\nDiscovered Vulkan devices, in order of preference:\n";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const gfx_vk_physical_device& device = *devices[i];
        text += string_printf("\t (%zu) %s\n", i, device.get_name().c_str());
        text += "\t\t" + device.get_identifier() + "\n";
        text += "\t\tLUID: " + (device.has_luid_text() ? device.luid_text() : std::string("<none>")) + "\n";
        text += string_printf("\t\tBridge distance: %u\n", device.bridge_distance());
        const gfx_device_check_result& status = device.status();
        // Level 0 is usable, level 1 is unsupported but may run, and level 2 or above is unusable.
        if (status.level == 0) {
            text += "\t\tThis device is usable\n";
            continue;
        }
        text += status.level >= 2 ? "\t\tThis device is unusable because:\n"
                                  : "\t\tThis device is not officially supported but might run:\n";
        // Re-indents multi-line status messages so every line sits under the verdict.
        text += "\t\t\t" + str_replaced(status.message, "\n", "\n\t\t\t") + "\n";
    }
    return text + "\n";
}

void gfx_vk_instance::log_device_list() const
{
    UTL_log_printf(UTL_log_info, "GFX/VK", "%s", device_list_text(m_physical_devices).c_str());
    UTL_log_flush();
}
