// The instance on a fake loader: loader checks, layers and their workarounds,
// debugging layers, instance extensions, the failure texts; and the ranking,
// choice and list of adapters.
#include "core/gfx/Vulkan/gfx_vk_instance.h"

#include "core/gfx/Vulkan/vk_fake.h"
#include "core/types/app_info.h"
#include "core/utils/option_scope.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The shared user-facing text of the refusals caused by a failed enumeration or a failed
// vkCreateInstance; the loader-version refusal in the first test has its own text.
const std::string driver_setup =
    "Failed to initialize Vulkan. Make sure you have an up to date and Vulkan capable graphics driver.";

// Environment variables that instance creation may set, put back after a test.
class environment_scope {
public:
    // Saves each listed variable and then unsets it, so a test starts with none of them set,
    // whatever the shell or an earlier case left behind.
    environment_scope()
    {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // An unset variable is recorded as nullopt, not as an empty string, so the destructor
            // can tell "was absent" from "was empty" and unset it again.
            m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
    }
    ~environment_scope()
    {
        // Each variable is either put back to its saved text or removed, so what a test set is
        // gone before the next one runs.
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    // Returns an optional so that it compares directly against the expected optional values of the
    // cases; an unset variable gives nullopt.
    static std::optional<std::string> get(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    // The constructor and destructor handle only these names, so any other variable the instance
    // writes is neither cleared beforehand nor put back afterwards.
    static constexpr const char* names[] = {"DISABLE_VK_LAYER_reshade_1", "VK_LAYER_bandicam_helper_DEBUG_1",
                                            "DISABLE_RTSS_LAYER", "VK_LOADER_LAYERS_DISABLE"};

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Members are destroyed in reverse order, so the fake and the options go first and the environment
// is restored last.
class VulkanInstance : public testing::Test {
protected:
    environment_scope environment;
    option_scope options;
    vk_fake fake;
};

TEST_F(VulkanInstance, ALoaderBelowVulkan11IsRefusedBeforeAnythingElse)
{
    // A 1.0 loader must stop construction before vkCreateInstance runs, which create_called
    // staying false shows; level 3 is the refusal level that the other failures use too.
    fake.loader.instance_version = VK_API_VERSION_1_0;
    gfx_vk_instance instance;
    EXPECT_EQ(instance.status().level, 3);
    EXPECT_EQ(instance.status().message,
              "No Vulkan 1.1 capable instance found\nThis is most likely because of a bad graphics driver install. "
              "Please re-install your graphics driver and try again.");
    EXPECT_FALSE(fake.loader.create_called);
    EXPECT_EQ(instance.get_instance(), VK_NULL_HANDLE);
}

TEST_F(VulkanInstance, EnumerationFailuresAreRefusedWithTheirLogLines)
{
    // Each case fails exactly one of the two enumerations, and the first error line names which
    // one.
    struct {
        VkResult extensions;
        VkResult layers;
        const char* first_line;
    } const cases[] = {
        {VK_ERROR_OUT_OF_HOST_MEMORY, VK_SUCCESS, "Failed to enumerate instance extensions"},
        {VK_SUCCESS, VK_ERROR_INITIALIZATION_FAILED, "Failed to enumerate layers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_line);
        fake.loader.extension_enumeration = c.extensions;
        fake.loader.layer_enumeration = c.layers;
        // The fake outlives each iteration, so the flag is cleared to let each case show on its
        // own that creation was never attempted.
        fake.loader.create_called = false;
        // A fresh capture per case, so a line logged by an earlier case cannot satisfy this one.
        log_capture log;
        gfx_vk_instance instance;
        EXPECT_EQ(instance.status().level, 3);
        EXPECT_EQ(instance.status().message, driver_setup);
        EXPECT_FALSE(fake.loader.create_called);
        // The prefix and the trailing newline make this match a whole log line, not a fragment of
        // a longer one.
        EXPECT_TRUE(log.contains(std::string("E/GFX/VK: ") + c.first_line + "\n")) << log.text();
        EXPECT_TRUE(log.contains("E/GFX/VK: This is NOT a Skyloom bug but an issue with your hardware/driver set up!\n"))
            << log.text();
    }
}

TEST_F(VulkanInstance, AFailedCreationIsRefusedAndNamesTheResult)
{
    log_capture log;
    gfx_vk_instance instance;
    // No loader setting is changed, so creation fails with the fake's default result, which the
    // log line below shows to be VK_ERROR_INCOMPATIBLE_DRIVER; unlike the enumeration failures,
    // creation is attempted.
    EXPECT_TRUE(fake.loader.create_called);
    EXPECT_EQ(instance.status().level, 3);
    EXPECT_EQ(instance.status().message, driver_setup);
    EXPECT_EQ(instance.get_instance(), VK_NULL_HANDLE);
    // After a failed creation the instance exposes nothing: no handle, no devices and no enabled
    // extensions.
    EXPECT_TRUE(instance.physical_devices().empty());
    EXPECT_TRUE(instance.enabled_extensions().empty());
    EXPECT_TRUE(
        log.contains("E/GFX/VK: Failed to create Vulkan instance, vkCreateInstance() reported VK_ERROR_INCOMPATIBLE_DRIVER\n"))
        << log.text();
    // The extension list is logged for VK_ERROR_EXTENSION_NOT_PRESENT, as the next test shows, but
    // not for this result.
    EXPECT_FALSE(log.contains("List of requested extensions:")) << log.text();

    // What the driver was told about the program.
    EXPECT_EQ(fake.loader.application_name, "Skyloom");
    // The application and engine versions are both the build number, narrowed to 32 bits by the
    // cast.
    EXPECT_EQ(fake.loader.application_version, static_cast<std::uint32_t>(get_app_info().build_number));
    EXPECT_EQ(fake.loader.engine_name, "Weftcore");
    EXPECT_EQ(fake.loader.engine_version, static_cast<std::uint32_t>(get_app_info().build_number));
    // 0x403000 is VK_MAKE_API_VERSION(0, 1, 3, 0): major 1 shifted left by 22 gives 0x400000, and
    // minor 3 shifted left by 12 gives 0x3000.
    EXPECT_EQ(fake.loader.requested_api_version, 0x403000u);
    EXPECT_TRUE(fake.loader.requested_layers.empty());
}

TEST_F(VulkanInstance, AMissingExtensionIsListedWithWhatTheLoaderOffers)
{
    // The loader offers only two of the five extensions that are always requested, so the other
    // three must be marked "(not supported)".
    fake.loader.instance_extensions = {"VK_KHR_surface", "VK_KHR_get_physical_device_properties2"};
    fake.loader.create_instance = VK_ERROR_EXTENSION_NOT_PRESENT;
    log_capture log;
    gfx_vk_instance instance;
    EXPECT_EQ(instance.status().level, 3);
    std::string text = log.text();
    EXPECT_NE(text.find("vkCreateInstance() reported VK_ERROR_EXTENSION_NOT_PRESENT\n"), std::string::npos) << text;
    std::size_t list = text.find("E/GFX/VK: List of requested extensions:\n");
    ASSERT_NE(list, std::string::npos) << text;
    std::size_t at = list;
    for (const char* line : {"\tVK_KHR_surface (supported)", "\tVK_KHR_get_physical_device_properties2 (supported)",
                             "\tVK_KHR_xcb_surface (not supported)",
                             "\tVK_KHR_external_memory_capabilities (not supported)",
                             "\tVK_KHR_external_semaphore_capabilities (not supported)"}) {
        // Each search starts where the previous line was found, so the lines must appear in this
        // order after the header; once one line is missing, at becomes npos and every later line
        // is reported missing too.
        at = text.find(std::string("E/GFX/VK: ") + line + "\n", at);
        EXPECT_NE(at, std::string::npos) << line << "\n" << text;
    }
}

TEST_F(VulkanInstance, InstanceExtensionsAndDebugLayers)
{
    // The five extensions requested in every case, in the order they are requested.
    const std::vector<std::string> always = {"VK_KHR_surface", "VK_KHR_get_physical_device_properties2",
                                             "VK_KHR_xcb_surface", "VK_KHR_external_memory_capabilities",
                                             "VK_KHR_external_semaphore_capabilities"};
    // Builds a request list of the always-requested extensions followed by the given ones, in the
    // given order.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = always;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // This layer lists debug_utils and debug_report among its own extensions; under validation,
    // debug_utils is requested through it even though the loader does not offer it.
    const vk_fake_layer validation{"VK_LAYER_KHRONOS_validation", 1, {"VK_EXT_debug_utils", "VK_EXT_debug_report"}};
    const vk_fake_layer reconstruct{"VK_LAYER_LUNARG_gfxreconstruct", 1, {}};
    // From the cases: --gfx_printf enables the validation layer without asking for debug_utils; a
    // value given to --gfx_validation names the layers, drops unknown ones and keeps the given
    // order; --gfx_reconstruct places its layer after validation whatever the loader's order; a
    // requested layer the loader lacks is left out.
    struct {
        const char* label;
        std::vector<std::string> offered;
        std::vector<vk_fake_layer> layers;
        std::map<std::string, std::string> options;
        // Expected request order: the optional extensions follow the always-requested ones as
        // surface_capabilities2, debug_utils, debug_report, whatever order the loader offers them
        // in.
        std::vector<std::string> extensions;
        // The expected layers, announced on stdout and returned by get_debug_layers in this order;
        // when it is empty, nothing is printed.
        std::vector<std::string> enabled_layers;
    } const cases[] = {
        {"only what is always asked", always, {validation}, {}, always, {}},
        {"the optional ones the loader offers",
         with({"VK_EXT_debug_report", "VK_EXT_debug_utils", "VK_KHR_get_surface_capabilities2"}),
         {},
         {},
         with({"VK_KHR_get_surface_capabilities2", "VK_EXT_debug_utils", "VK_EXT_debug_report"}),
         {}},
        {"debug utilities of a layer need validation", always, {validation}, {{"--gfx_printf", ""}}, always,
         {"VK_LAYER_KHRONOS_validation"}},
        {"validation", always, {validation, reconstruct}, {{"--gfx_validation", ""}}, with({"VK_EXT_debug_utils"}),
         {"VK_LAYER_KHRONOS_validation"}},
        {"validation without the layer", always, {reconstruct}, {{"--gfx_validation", ""}}, always, {}},
        {"named layers, unknown ones dropped", always, {validation, reconstruct},
         {{"--gfx_validation", "VK_LAYER_missing,VK_LAYER_LUNARG_gfxreconstruct,VK_LAYER_KHRONOS_validation"}},
         with({"VK_EXT_debug_utils"}),
         {"VK_LAYER_LUNARG_gfxreconstruct", "VK_LAYER_KHRONOS_validation"}},
        {"reconstruct after validation", always, {reconstruct, validation},
         {{"--gfx_validation", ""}, {"--gfx_reconstruct", ""}},
         with({"VK_EXT_debug_utils"}),
         {"VK_LAYER_KHRONOS_validation", "VK_LAYER_LUNARG_gfxreconstruct"}},
        {"reconstruct without the layer", always, {validation}, {{"--gfx_reconstruct", ""}}, always, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // An option scope per case, so one case's options are gone before the next; it shadows the
        // fixture's member.
        option_scope options;
        for (const auto& [name, value] : c.options)
            options.set(name, value);
        fake.loader.instance_extensions = c.offered;
        fake.loader.layers = c.layers;
        // The layer announcement goes to stdout, not to the log, so stdout is captured around the
        // construction.
        testing::internal::CaptureStdout();
        gfx_vk_instance instance;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(fake.loader.requested_extensions, c.extensions);
        EXPECT_EQ(fake.loader.requested_layers, c.enabled_layers);
        EXPECT_EQ(instance.get_debug_layers(), c.enabled_layers);
        std::string announced;
        // Builds the exact expected announcement: a header and one tab-indented line per layer, or
        // an empty string when no layer is enabled.
        if (!c.enabled_layers.empty()) {
            announced = "Enabling Vulkan layers:\n";
            for (const std::string& layer : c.enabled_layers)
                announced += "\t" + layer + "\n";
        }
        EXPECT_EQ(out, announced);
    }
}

TEST_F(VulkanInstance, LayersOfOtherProgramsAreTurnedOffThroughTheEnvironment)
{
    struct expected_variables {
        // Each variable's expected value after the instance is gone; nullopt means unset.
        std::optional<std::string> reshade, bandicam, rtss, loader_disable;
    };
    // From the cases: reshade at version 1 sets DISABLE_VK_LAYER_reshade_1 but at version 2 it
    // does not; the CROSSIRE variant at 0 sets it too; RTSS at 0 sets its variable but at 7 it
    // does not; GamePP at any version puts its own name into VK_LOADER_LAYERS_DISABLE, replacing a
    // list the user had set.
    struct {
        const char* label;
        std::vector<vk_fake_layer> layers;
        std::optional<std::string> user_disable; // VK_LOADER_LAYERS_DISABLE before start-up
        expected_variables after;
    } const cases[] = {
        {"none of them", {{"VK_LAYER_KHRONOS_validation", 1, {}}}, std::nullopt, {}},
        {"reshade at the bound", {{"VK_LAYER_reshade", 1, {}}}, std::nullopt, {"1", {}, {}, {}}},
        {"reshade above the bound", {{"VK_LAYER_reshade", 2, {}}}, std::nullopt, {}},
        {"the other reshade", {{"VK_LAYER_CROSSIRE_reshade", 0, {}}}, std::nullopt, {"1", {}, {}, {}}},
        {"bandicam and RTSS",
         {{"VK_LAYER_bandicam_helper", 1, {}}, {"VK_LAYER_RTSS", 0, {}}},
         std::nullopt,
         {{}, "1", "1", {}}},
        {"RTSS above the bound", {{"VK_LAYER_RTSS", 7, {}}}, std::nullopt, {}},
        {"GamePP of any version", {{"VK_LAYER_GAMEPP", 99, {}}}, std::nullopt, {{}, {}, {}, "VK_LAYER_GAMEPP"}},
        {"GamePP replaces the user's list", {{"VK_LAYER_GAMEPP", 1, {}}}, "VK_LAYER_other",
         {{}, {}, {}, "VK_LAYER_GAMEPP"}},
        {"the user's list stays without GamePP", {{"VK_LAYER_reshade", 5, {}}}, "VK_LAYER_other",
         {{}, {}, {}, "VK_LAYER_other"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A nested scope per case: it starts the case with all four variables unset and removes
        // whatever the case's instance set before the next case runs.
        environment_scope environment;
        if (c.user_disable)
            setenv("VK_LOADER_LAYERS_DISABLE", c.user_disable->c_str(), 1);
        fake.loader.layers = c.layers;
        {
            // The instance is destroyed before the checks, so the values read below are the ones
            // that outlive it.
            gfx_vk_instance instance;
        }
        // The fake records VK_LOADER_LAYERS_DISABLE as it stood when vkCreateInstance ran, and the
        // variable must still hold the same value afterwards.
        EXPECT_EQ(fake.loader.layers_disable_at_create, c.after.loader_disable);
        EXPECT_EQ(environment_scope::get("VK_LOADER_LAYERS_DISABLE"), c.after.loader_disable);
        EXPECT_EQ(environment_scope::get("DISABLE_VK_LAYER_reshade_1"), c.after.reshade);
        EXPECT_EQ(environment_scope::get("VK_LAYER_bandicam_helper_DEBUG_1"), c.after.bandicam);
        EXPECT_EQ(environment_scope::get("DISABLE_RTSS_LAYER"), c.after.rtss);
    }
}

TEST_F(VulkanInstance, LayersAreLoggedInTheLoadersOrder)
{
    // The implementation versions follow each name in parentheses, in the loader's order,
    // unsorted.
    fake.loader.layers = {{"VK_LAYER_first", 3, {}}, {"VK_LAYER_second", 12, {}}, {"VK_LAYER_third", 1, {}}};
    log_capture log;
    gfx_vk_instance instance;
    EXPECT_TRUE(log.contains("I/GFX/VK: Vulkan Layers: VK_LAYER_first (3), VK_LAYER_second (12), VK_LAYER_third (1)\n"))
        << log.text();
    EXPECT_TRUE(instance.has_layer("VK_LAYER_second"));
    // has_layer compares names case-sensitively, so changing the case of one letter makes it miss.
    EXPECT_FALSE(instance.has_layer("VK_LAYER_Second"));
    ASSERT_EQ(instance.layers().size(), 3u);
    // layers() also keeps the loader's order: the third entry is the third layer listed.
    EXPECT_STREQ(instance.layers()[2].layerName, "VK_LAYER_third");
}

TEST(VulkanEnvOverride, SetsRestoresOrKeepsTheVariable)
{
    const char* name = "SKYLOOM_TEST_ENV_OVERRIDE";
    // The name starts out absent, so the first blocks can check that the variable is removed
    // rather than restored.
    unsetenv(name);
    {
        gfx_vk_env_override empty(name, "", true); // an empty value is never set
        EXPECT_EQ(std::getenv(name), nullptr);
    }
    {
        // With true as the third argument the value is set at construction; since the variable had
        // no value before, the destructor removes it.
        gfx_vk_env_override set(name, "a", true);
        EXPECT_STREQ(std::getenv(name), "a");
    }
    EXPECT_EQ(std::getenv(name), nullptr); // removed: there was none before

    setenv(name, "before", 1);
    {
        // With false, nothing changes at construction; the value built up through new_value() is
        // written only by apply().
        gfx_vk_env_override built(name, "", false);
        built.new_value() += "x,y";
        EXPECT_STREQ(std::getenv(name), "before");
        built.apply();
        EXPECT_STREQ(std::getenv(name), "x,y");
    }
    EXPECT_STREQ(std::getenv(name), "before"); // put back
    {
        gfx_vk_env_override kept(name, "after", true);
        // release() stops the destructor from restoring, so "after" outlives the object.
        kept.release();
    }
    EXPECT_STREQ(std::getenv(name), "after"); // released: stays
    // Removes the released value so that no later test sees it.
    unsetenv(name);
}

// --- Ranking, choice and the device list ---------------------------------------------------

class VulkanRanking : public testing::Test {
protected:
    // Builds the devices of the fake's adapters, in enumeration order.
    gfx_vk_physical_device_list build()
    {
        gfx_vk_physical_device_list devices;
        // One device per fake adapter, so the list keeps the order of fake.adapters.
        for (std::size_t i = 0; i < fake.adapters.size(); ++i)
            devices.push_back(fake.make_device(i));
        return devices;
    }
    static std::vector<std::string> names(const gfx_vk_physical_device_list& devices)
    {
        std::vector<std::string> out;
        // The names in list order, for comparison with an expected ranking.
        for (const auto& device : devices)
            out.push_back(device->get_name());
        return out;
    }
    // An acceptable adapter keeps the fake's default extension list.
    vk_fake_adapter adapter(const std::string& name, VkPhysicalDeviceType type, bool acceptable = true)
    {
        vk_fake_adapter a;
        a.name = name;
        a.type = type;
        if (!acceptable)
            a.extensions.clear(); // level 2: the required extensions are missing
        return a;
    }
    option_scope options;
    vk_fake fake;
};

TEST_F(VulkanRanking, PreferenceOrder)
{
    constexpr auto discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU,
                   cpu = VK_PHYSICAL_DEVICE_TYPE_CPU, virtual_gpu = VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
    // From the cases: acceptable devices come before unacceptable ones, then a higher class score
    // first, with ties keeping their enumeration order; --force_run counts level 2 as acceptable;
    // --gfx_external_gpu ignores the class score, so only acceptability and enumeration order
    // remain.
    struct {
        const char* label;
        std::vector<vk_fake_adapter> adapters;
        std::vector<std::string> options;
        std::vector<std::string> ranked;
    } const cases[] = {
        {"by class score", {adapter("cpu", cpu), adapter("integrated", integrated), adapter("discrete", discrete)},
         {}, {"discrete", "integrated", "cpu"}},
        {"equal scores keep their order", {adapter("virtual", virtual_gpu), adapter("discrete", discrete)}, {},
         {"virtual", "discrete"}},
        {"acceptable before a higher score", {adapter("discrete", discrete, false), adapter("integrated", integrated)},
         {}, {"integrated", "discrete"}},
        {"forced, level 2 counts as acceptable",
         {adapter("discrete", discrete, false), adapter("integrated", integrated)},
         {"--force_run"},
         {"discrete", "integrated"}},
        {"external: acceptability and order alone",
         {adapter("integrated", integrated, false), adapter("cpu", cpu), adapter("discrete", discrete)},
         {"--gfx_external_gpu"},
         {"cpu", "discrete", "integrated"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        option_scope options;
        for (const std::string& option : c.options)
            options.set(option);
        fake.adapters = c.adapters;
        gfx_vk_physical_device_list devices = build();
        // Sorts in place; build() leaves the list in enumeration order.
        gfx_vk_instance::sort_by_preference(devices);
        EXPECT_EQ(names(devices), c.ranked);
    }
}

TEST_F(VulkanRanking, TheDeviceOptionChoosesByExactNameOrLuid)
{
    fake.adapters = {adapter("Twin", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU),
                     adapter("Twin", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU),
                     adapter("Small", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU)};
    for (std::size_t i = 0; i < 2; ++i) {
        fake.adapters[i].luid_valid = true;
        // Sets the last LUID byte of the two Twins to 0xa0 and 0xa1. Each byte is printed as
        // unpadded hex, so the seven zero bytes give seven zeros, followed by "a0" or "a1".
        fake.adapters[i].luid[7] = static_cast<std::uint8_t>(0xa0 + i);
    }
    gfx_vk_physical_device_list devices = build();
    // The stable sort keeps the two discrete Twins in adapter order ahead of the integrated Small,
    // so first and second are the Twins in that order.
    gfx_vk_instance::sort_by_preference(devices);
    const gfx_vk_physical_device* first = devices[0].get();
    const gfx_vk_physical_device* second = devices[1].get();
    ASSERT_EQ(second->luid_text(), "0000000a1");

    struct {
        std::string wanted;
        const gfx_vk_physical_device* chosen;
    } const cases[] = {
        {"", first},
        {"Twin", first}, // the names are equal: the first wins
        {"0000000a1", second},
        {"0000000a0", first},
        {"Small", devices[2].get()},
        {"small", first},     // case-sensitive
        {"Smal", first},      // whole name only
        {"0000000a", first},  // whole LUID only
        {"Elsewhere", first}, // no match: the most preferred
    };
    // choose_device returns a reference into the list, so the check compares addresses and
    // requires that exact device, not an equal one.
    for (const auto& c : cases)
        EXPECT_EQ(&gfx_vk_instance::choose_device(devices, c.wanted), c.chosen) << c.wanted;
}

TEST_F(VulkanRanking, TheDeviceListGivesEveryDevicesVerdict)
{
    fake.adapters = {adapter("Usable", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU),
                     adapter("Unknown maker", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU),
                     adapter("Unusable", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, false)};
    fake.adapters[0].luid_valid = true;
    // A first byte of 0x1f gives the text "1f0000000".
    fake.adapters[0].luid[0] = 0x1f;
    // A vendor id the program does not know, which earns the "not known to Skyloom" warning
    // instead of a refusal.
    fake.adapters[1].vendor_id = 0x1234;
    // The list shows this adapter's driver version as 1.2.3, the major.minor.patch reading of the
    // Vulkan version packing.
    fake.adapters[1].driver_version = VK_MAKE_API_VERSION(0, 1, 2, 3);
    fake.adapters[2].families = {{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT, 1}};
    // The single family cannot present, so the device has no present queue, which adds the last
    // reason in its verdict.
    fake.adapters[2].presents = {false};
    gfx_vk_physical_device_list devices = build();
    EXPECT_EQ(gfx_vk_instance::device_list_text(devices),
              "\nDiscovered Vulkan devices, in order of preference:\n"
              "\t (0) Usable\n"
              "\t\tVulkan: 1.3.0, driver: 530.41.3\n"
              "\t\tLUID: 1f0000000\n"
              "\t\tBridge distance: 4294967295\n"
              "\t\tThis device is usable\n"
              "\t (1) Unknown maker\n"
              "\t\tVulkan: 1.3.0, driver: 1.2.3\n"
              "\t\tLUID: <none>\n"
              "\t\tBridge distance: 4294967295\n"
              "\t\tThis device is not officially supported but might run:\n"
              "\t\t\tYour graphics card is not known to Skyloom and might not be properly supported.\n"
              "\t (2) Unusable\n"
              "\t\tVulkan: 1.3.0, driver: 530.41.3\n"
              "\t\tLUID: <none>\n"
              "\t\tBridge distance: 4294967295\n"
              "\t\tThis device is unusable because:\n"
              "\t\t\tYour graphics drivers cannot support Vulkan Skyloom. The graphics card or driver lacks support "
              "for a required extension:\n"
              "\t\t\t  VK_KHR_swapchain\n"
              "\t\t\t  VK_KHR_external_semaphore\n"
              "\t\t\t  VK_KHR_external_memory\n"
              "\t\t\t\n"
              "\t\t\tCannot run with the device, no present queue present\n"
              "\n");
}

} // namespace
