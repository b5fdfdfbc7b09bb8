// Adapters judged against the driver, extension, feature and queue
// requirements, on fake adapters that stand in for hardware this machine lacks.
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"

#include "core/gfx/Vulkan/vk_fake.h"
#include "core/utils/option_scope.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint32_t nvidia_version(std::uint32_t major, std::uint32_t minor, std::uint32_t third)
{
    return (major << 22) | (minor << 14) | (third << 6);
}

// Heading for a feature failure that a driver update may cure; compare card_heading, which the
// checker picks instead when shaderOutputViewportIndex is among the missing features.
const std::string features_heading = "Your graphics card or drivers cannot run Skyloom, because they don't support one "
                                     "or more required features. Please try updating your graphics drivers.";
const std::string card_heading =
    "Your graphics card cannot run Skyloom, because it doesn't support one or more required features.";
const std::string subgroup_line = "Your graphics card doesn't support required Vulkan features (subgroup operations)";

// Joins the parts with a newline between each pair and none after the last, the form status
// messages use; an empty list gives an empty string.
std::string lines(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "\n") + part;
    return text;
}

// Each vendor splits the raw driver word at its own bit positions, so the same decoder gives
// different fields per vendor.
TEST(VulkanDriverVersion, EachVendorDecodesItsOwnBitFields)
{
    // The second nvidia case sets the six low bits to ones and still decodes 531.255.63, so the
    // decoder drops those bits. The all-ones intel word decodes to 0x3FFFF.0x3FFF.0, which shows
    // major is the top 18 bits and minor the low 14. The gfx_vendor_qualcomm case expects major
    // 512, which is more than the 7 bits VK_API_VERSION_MAJOR keeps, so that decoder takes every
    // bit from 22 up as major.
    struct {
        gfx_gpu_vendor vendor;
        std::uint32_t raw;
        gfx_vk_driver_version decoded;
    } const cases[] = {
        {gfx_vendor_nvidia, nvidia_version(526, 98, 0), {526, 98, 0}},
        {gfx_vendor_nvidia, nvidia_version(531, 255, 63) | 0x3F, {531, 255, 63}}, // the low six bits are not shown
        {gfx_vendor_intel, (101u << 14) | 5186u, {101, 5186, 0}},
        {gfx_vendor_intel, 0xFFFFFFFFu, {0x3FFFF, 0x3FFF, 0}},
        {gfx_vendor_amd, VK_MAKE_API_VERSION(0, 2, 0, 213), {2, 0, 213}},
        {gfx_vendor_qualcomm, VK_MAKE_API_VERSION(0, 512, 615, 4095), {512, 615, 4095}},
        {gfx_vendor_other, 1, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        gfx_vk_driver_version got = gfx_vk_decode_driver_version(c.vendor, c.raw);
        EXPECT_EQ(got, c.decoded) << c.vendor << " " << std::hex << c.raw << ": " << std::dec << got.major << "."
                                  << got.minor << "." << got.third;
    }
}

// A driver below the vendor minimum gives level 2 but the checks still go on. A vendor id the code
// doesn't know gives a level 1 warning. --gfx_bypass_driver clears both to level 0 with an empty
// message, and in every case the identifier still shows the decoded driver.
TEST(VulkanPhysicalDevice, DriverMinimumsPerVendor)
{
    // Each failing case appends the vendor's minimum to this prefix; the nvidia case also adds the
    // installed version on a second line.
    const std::string older = "Your graphics drivers cannot support Vulkan Skyloom. Skyloom requires at least ";
    const std::string unknown = "Your graphics card is not known to Skyloom and might not be properly supported.";
    struct {
        std::uint32_t vendor_id;
        std::uint32_t driver;
        bool bypass;
        int level;
        std::string message;
        std::string identifier;
    } const cases[] = {
        {0x10DE, nvidia_version(526, 97, 0), false, 2,
         lines({older + "Nvidia GeForce 526.98", "Installed driver version: 526.97.0"}),
         "Vulkan: 1.3.0, driver: 526.97.0"},
        {0x10DE, nvidia_version(526, 97, 0), true, 0, "", "Vulkan: 1.3.0, driver: 526.97.0"},
        {0x10DE, nvidia_version(526, 98, 0), false, 0, "", "Vulkan: 1.3.0, driver: 526.98.0"},
        {0x1002, VK_MAKE_API_VERSION(0, 2, 0, 212), false, 2, older + "AMD Adrenalin 22.2.1",
         "Vulkan: 1.3.0, driver: 2.0.212"},
        {0x1002, VK_MAKE_API_VERSION(0, 2, 0, 213), false, 0, "", "Vulkan: 1.3.0, driver: 2.0.213"},
        {0x8086, (101u << 14) | 5185u, false, 2, older + "Intel 101.5186", "Vulkan: 1.3.0, driver: 101.5185.0"},
        {0x8086, (100u << 14) | 9999u, false, 2, older + "Intel 101.5186", "Vulkan: 1.3.0, driver: 100.9999.0"},
        {0x8086, (102u << 14) | 1u, false, 0, "", "Vulkan: 1.3.0, driver: 102.1.0"},
        {0x5143, 1, false, 0, "", "Vulkan: 1.3.0, driver: 0.0.1"},
        {0x1234, 1, false, 1, unknown, "Vulkan: 1.3.0, driver: 0.0.1"},
        {0x1234, 1, true, 0, "", "Vulkan: 1.3.0, driver: 0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vendor_id) + " " + std::to_string(c.driver));
        // Declared inside the loop so each case gets its own option_scope and only the bypass
        // option it sets.
        option_scope options;
        if (c.bypass)
            options.set("--gfx_bypass_driver");
        vk_fake_adapter adapter;
        adapter.vendor_id = c.vendor_id;
        adapter.driver_version = c.driver;
        log_capture log;
        auto device = vk_fake::device_for(adapter);
        EXPECT_EQ(device->status().level, c.level);
        EXPECT_EQ(device->status().message, c.message);
        EXPECT_EQ(device->get_identifier(), c.identifier);
        EXPECT_EQ(device->get_name(), "Fake GPU");
        // A non-empty queue list shows the scan still ran, even for a level 2 driver verdict.
        EXPECT_FALSE(device->queue_families().empty()); // the checks went on
        if (c.vendor_id == 0x5143) {
            EXPECT_TRUE(log.contains("I/GFX/VK: 0x5143 (Qualcomm) Fake GPU\n")) << log.text();
        }
    }
}

// Calls the static checker directly with a chosen API version and software flag. It returns
// whether checking may go on and fills the status level and message.
TEST(VulkanPhysicalDevice, RequiredFeaturesNameWhatIsMissing)
{
    struct {
        const char* label;
        std::uint32_t api_version;
        std::vector<std::string> missing;
        bool software;
        bool goes_on;
        int level;
        std::string message;
    } const cases[] = {
        {"nothing missing", VK_API_VERSION_1_3, {}, false, true, 0, ""},
        {"two missing", VK_API_VERSION_1_3, {"depthClamp", "shaderOutputLayer"}, false, false, 2,
         lines({features_heading, "depthClamp", "shaderOutputLayer"})},
        {"the card lacks layer output", VK_API_VERSION_1_3, {"shaderOutputViewportIndex", "synchronization2"}, false,
         false, 2, lines({card_heading, "shaderOutputViewportIndex", "synchronization2"})},
        {"1.2 and 1.3 blocks gated by version", VK_API_VERSION_1_1, {"timelineSemaphore", "synchronization2"}, false,
         true, 0, ""},
        {"1.3 block gated by version", VK_API_VERSION_1_2, {"timelineSemaphore", "synchronization2"}, false, false,
         2, lines({features_heading, "timelineSemaphore"})},
        {"dynamic indexing on a hardware device", VK_API_VERSION_1_3, {"shaderSampledImageArrayDynamicIndexing"},
         false, false, 2, lines({features_heading, "shaderSampledImageArrayDynamicIndexing"})},
        {"dynamic indexing on a software device", VK_API_VERSION_1_3,
         {"shaderUniformBufferArrayDynamicIndexing", "shaderSampledImageArrayDynamicIndexing"}, true, true, 1,
         lines({features_heading, "shaderUniformBufferArrayDynamicIndexing",
                "shaderSampledImageArrayDynamicIndexing"})},
        {"a software device lacking more", VK_API_VERSION_1_3,
         {"shaderSampledImageArrayDynamicIndexing", "textureCompressionBC"}, true, false, 2,
         lines({features_heading, "textureCompressionBC", "shaderSampledImageArrayDynamicIndexing"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        vk_fake_adapter adapter;
        for (const std::string& name : c.missing)
            adapter.without_feature(name);
        gfx_device_check_result status;
        log_capture log;
        EXPECT_EQ(gfx_vk_physical_device::check_required_features(c.api_version, adapter.features, c.software,
                                                                  status, "Fake GPU"),
                  c.goes_on);
        EXPECT_EQ(status.level, c.level);
        EXPECT_EQ(status.message, c.message);
        // The software warning is logged only when the result is level 1; in the level 2 software
        // case the gap is listed in the message but not logged.
        bool warned = log.contains("W/GFX/VK: Software device Fake GPU lacks shaderSampledImageArrayDynamicIndexing");
        EXPECT_EQ(warned, c.level == 1);
    }
}

// Runs the full device check: features first, then subgroup operations, then the queue scan. A
// feature stop at level 2 skips both later steps.
TEST(VulkanPhysicalDevice, ASoftwareDeviceGoesOnWithWarningsWhereHardwareStops)
{
    // What lavapipe lacks: one dynamic-indexing feature and the CLUSTERED subgroup operations.
    struct {
        const char* label;
        VkPhysicalDeviceType type;
        VkSubgroupFeatureFlags subgroups;
        std::vector<std::string> missing;
        int level;
        std::string message;
        bool scanned_queues;
    } const cases[] = {
        {"software, lavapipe's gaps", VK_PHYSICAL_DEVICE_TYPE_CPU, 0xBF, {"shaderSampledImageArrayDynamicIndexing"}, 1,
         lines({features_heading, "shaderSampledImageArrayDynamicIndexing", subgroup_line}), true},
        {"software, no clustered operations only", VK_PHYSICAL_DEVICE_TYPE_CPU, 0xBF, {}, 1, subgroup_line, true},
        {"software, no quad operations either", VK_PHYSICAL_DEVICE_TYPE_CPU, 0x3F, {}, 3, subgroup_line, false},
        {"software, a hard feature missing", VK_PHYSICAL_DEVICE_TYPE_CPU, 0xBF, {"depthClamp"}, 2,
         lines({features_heading, "depthClamp"}), false},
        {"discrete, lavapipe's gaps", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 0xBF,
         {"shaderSampledImageArrayDynamicIndexing"}, 2,
         lines({features_heading, "shaderSampledImageArrayDynamicIndexing"}), false},
        {"discrete, no clustered operations", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 0xBF, {}, 3, subgroup_line, false},
        {"integrated, arithmetic is not required", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 0xFB, {}, 0, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        vk_fake_adapter adapter;
        adapter.type = c.type;
        adapter.subgroup_operations = c.subgroups;
        for (const std::string& name : c.missing)
            adapter.without_feature(name);
        auto device = vk_fake::device_for(adapter);
        EXPECT_EQ(device->status().level, c.level);
        EXPECT_EQ(device->status().message, c.message);
        EXPECT_EQ(!device->queue_families().empty(), c.scanned_queues);
    }
}

// Adapter 0 is a software device missing one soft feature and adapter 1 is the default. The set
// built for each must turn on every required feature the adapter has, leave optional ones such as
// geometryShader off, and pass check_required_features again with the matching software flag.
TEST(VulkanPhysicalDevice, EnablingRequiredFeaturesLeavesOutOnlyASoftwareDevicesGaps)
{
    vk_fake fake;
    fake.adapters.resize(2);
    fake.adapters[0].type = VK_PHYSICAL_DEVICE_TYPE_CPU;
    fake.adapters[0].subgroup_operations = 0xBF;
    fake.adapters[0].without_feature("shaderSampledImageArrayDynamicIndexing");
    for (std::size_t i = 0; i < 2; ++i) {
        auto device = fake.make_device(i);
        gfx_vk_feature_set enable;
        device->enable_required_features(enable);
        // Only the feature adapter 0 lacks stays off; asking for a feature the adapter doesn't
        // have is left out of the set.
        EXPECT_EQ(enable.core.shaderSampledImageArrayDynamicIndexing, i == 0 ? VK_FALSE : VK_TRUE);
        EXPECT_EQ(enable.core.shaderUniformBufferArrayDynamicIndexing, VK_TRUE);
        EXPECT_EQ(enable.core.depthClamp, VK_TRUE);
        EXPECT_EQ(enable.v12.shaderOutputViewportIndex, VK_TRUE);
        EXPECT_EQ(enable.v13.dynamicRendering, VK_TRUE);
        EXPECT_EQ(enable.core.geometryShader, VK_FALSE); // not required
        EXPECT_EQ(enable.v12.descriptorIndexing, VK_FALSE);
        gfx_device_check_result status;
        EXPECT_TRUE(gfx_vk_physical_device::check_required_features(VK_API_VERSION_1_3, enable, i == 0, status, ""));
    }
}

// An API version below 1.3 gives level 3 with nothing else read. Name, identifier, queues and
// extensions all stay empty, and the unknown vendor id adds no warning line.
TEST(VulkanPhysicalDevice, AnOldApiVersionStopsBeforeAnythingElseIsRead)
{
    vk_fake_adapter adapter;
    adapter.api_version = VK_API_VERSION_1_2;
    adapter.vendor_id = 0x1234; // would add a line if the checks went on
    auto device = vk_fake::device_for(adapter);
    EXPECT_EQ(device->status().level, 3);
    EXPECT_EQ(device->status().message,
              "Your graphics drivers cannot support Vulkan Skyloom. Skyloom requires Vulkan 1.3 support or newer");
    EXPECT_EQ(device->get_name(), "");
    EXPECT_EQ(device->get_identifier(), "");
    EXPECT_TRUE(device->queue_families().empty());
    EXPECT_TRUE(device->raw_extensions().empty());
}

// Enabled extensions come out in table order, required first and then optional, whatever order the
// adapter lists them in. Each missing required one adds an indented line to the level 2 message.
TEST(VulkanPhysicalDevice, ExtensionsToEnableAndTheMissingList)
{
    const std::string lacks = "Your graphics drivers cannot support Vulkan Skyloom. The graphics card or driver "
                              "lacks support for a required extension:\n";
    const std::vector<std::string> required = {"VK_KHR_swapchain", "VK_KHR_external_semaphore",
                                               "VK_KHR_external_memory"};
    struct {
        const char* label;
        std::vector<std::string> extensions;
        std::vector<std::string> options;
        int level;
        std::string message;
        std::vector<std::string> enabled;
    } const cases[] = {
        {"the required ones", required, {}, 0, "", required},
        {"optional ones follow in table order",
         {"VK_KHR_maintenance4", "VK_KHR_external_memory", "VK_EXT_memory_budget", "VK_KHR_swapchain",
          "VK_KHR_external_semaphore", "VK_KHR_buffer_device_address"},
         {},
         0,
         "",
         {"VK_KHR_swapchain", "VK_KHR_external_semaphore", "VK_KHR_external_memory", "VK_EXT_memory_budget",
          "VK_KHR_maintenance4"}},
        {"one missing", {"VK_KHR_swapchain", "VK_KHR_external_semaphore"}, {}, 2, lacks + "  VK_KHR_external_memory\n",
         {"VK_KHR_swapchain", "VK_KHR_external_semaphore"}},
        {"turned off on the command line",
         {"VK_KHR_swapchain", "VK_KHR_external_semaphore", "VK_KHR_external_memory", "VK_EXT_memory_budget"},
         {"--gfx_no_VK_KHR_swapchain", "--gfx_no_VK_EXT_memory_budget"},
         2,
         lacks + "  VK_KHR_swapchain\n",
         {"VK_KHR_external_semaphore", "VK_KHR_external_memory"}},
        {"none at all", {}, {}, 2, lacks + "  VK_KHR_swapchain\n  VK_KHR_external_semaphore\n  VK_KHR_external_memory\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        option_scope options;
        for (const std::string& option : c.options)
            options.set(option);
        vk_fake_adapter adapter;
        adapter.extensions = c.extensions;
        auto device = vk_fake::device_for(adapter);
        EXPECT_EQ(device->status().level, c.level);
        EXPECT_EQ(device->status().message, c.message);
        EXPECT_EQ(device->extensions_to_enable(), c.enabled);
        // On Vulkan 1.3 the mechanisms of the core rows are always on.
        EXPECT_EQ(device->optional_extensions(),
                  gfx_vk_ext_timeline_semaphores | gfx_vk_ext_buffer_device_address | gfx_vk_ext_maintenance4);
        // has_extension follows the adapter's raw list, not the options. In the command-line case
        // VK_KHR_swapchain counts as present here though it was reported missing.
        EXPECT_EQ(device->has_extension("VK_KHR_swapchain"),
                  std::find(c.extensions.begin(), c.extensions.end(), "VK_KHR_swapchain") != c.extensions.end());
    }
}

// Each family with transfer is recorded under one kind, and a family that lacks it is skipped.
// Graphics with transfer makes it generic, compute with transfer makes it compute, transfer alone
// makes it transfer. A missing kind or no presenting recorded family each add a line, and a
// missing generic or transfer family raises the level to 3.
TEST(VulkanPhysicalDevice, QueueFamilyScan)
{
    constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT,
                           S = VK_QUEUE_SPARSE_BINDING_BIT;
    const std::string no_present = "Cannot run with the device, no present queue present";
    const std::string no_generic = "Cannot run with the device, no generic queue present";
    const std::string no_transfer = "Cannot run with the device, no transfer queue present";
    struct family {
        VkQueueFlags flags;
        bool presents;
    };
    struct recorded {
        gfx_vk_queue_kind kind;
        std::uint32_t index;
        bool can_present;
        bool operator==(const recorded&) const = default;
    };
    struct {
        const char* label;
        std::vector<family> families;
        std::vector<recorded> expected;
        int level;
        std::string message;
    } const cases[] = {
        {"one generic family", {{G | C | T, true}}, {{gfx_vk_queue_generic, 0, true}}, 0, ""},
        {"generic, compute and transfer",
         {{G | C | T | S, false}, {C | T, true}, {T | S, false}},
         {{gfx_vk_queue_generic, 0, false}, {gfx_vk_queue_compute, 1, true}, {gfx_vk_queue_transfer, 2, false}},
         0,
         ""},
        {"graphics without transfer is not recorded",
         {{G | C, true}, {T, false}},
         {{gfx_vk_queue_transfer, 1, false}},
         3,
         lines({no_present, no_generic, no_transfer})},
        {"nothing presents", {{G | T, false}}, {{gfx_vk_queue_generic, 0, false}}, 2, no_present},
        {"families without flags or with sparse binding only",
         {{0, true}, {S, true}, {G | T, true}},
         {{gfx_vk_queue_generic, 2, true}},
         0,
         ""},
        {"no families", {}, {}, 3, lines({no_present, no_generic, no_transfer})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        vk_fake_adapter adapter;
        adapter.families.clear();
        adapter.presents.clear();
        for (const family& f : c.families) {
            adapter.families.push_back({f.flags, 2});
            adapter.presents.push_back(f.presents);
        }
        auto device = vk_fake::device_for(adapter);
        std::vector<recorded> got;
        // family_index is the adapter position, so it also indexes the case's families to check
        // the copied flags.
        for (const gfx_vk_queue_family& f : device->queue_families()) {
            got.push_back({f.kind, f.family_index, f.can_present});
            EXPECT_EQ(f.properties.queueFlags, c.families[f.family_index].flags);
        }
        EXPECT_EQ(got, c.expected);
        // The count covers every family the adapter reports, recorded or not.
        EXPECT_EQ(device->queue_family_count(), c.families.size());
        EXPECT_EQ(device->status().level, c.level);
        EXPECT_EQ(device->status().message, c.message);
    }
}

// With --gfx_log_devices each family is logged, including one with no flags, which prints as
// VkQueueFlags(0). The presenting family gets an extra "Can present" line.
TEST(VulkanPhysicalDevice, QueueLinesAreLoggedOnRequest)
{
    option_scope options;
    options.set("--gfx_log_devices");
    vk_fake_adapter adapter;
    adapter.families = {{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 16}, {0, 1}};
    adapter.presents = {true, false};
    log_capture log;
    vk_fake::device_for(adapter);
    std::string text = log.text();
    EXPECT_NE(text.find("I/GFX/VK: Queue info for device Fake GPU\n"), std::string::npos) << text;
    EXPECT_NE(text.find("I/GFX/VK: Device queue 0:\n\tQueue count: 16\tQueue flags: "
                        "VK_QUEUE_GRAPHICS_BIT|VK_QUEUE_COMPUTE_BIT|VK_QUEUE_TRANSFER_BIT\n\tCan present\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("I/GFX/VK: Device queue 1:\n\tQueue count: 1\tQueue flags: VkQueueFlags(0)\n"),
              std::string::npos)
        << text;
}

// gpu_kind scores the device type: discrete and virtual 4, integrated 2, CPU and other 1.
// --gfx_external_gpu raises integrated to 3.
TEST(VulkanPhysicalDevice, IdentityMemoryAndClassScore)
{
    struct {
        const char* label;
        VkPhysicalDeviceType type;
        bool external;
        std::int32_t kind;
    } const kinds[] = {
        {"discrete", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false, 4},
        {"virtual", VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU, false, 4},
        {"integrated", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, false, 2},
        {"processor", VK_PHYSICAL_DEVICE_TYPE_CPU, false, 1},
        {"other", VK_PHYSICAL_DEVICE_TYPE_OTHER, false, 1},
        {"integrated, external option", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, true, 3},
    };
    for (const auto& c : kinds) {
        SCOPED_TRACE(c.label);
        option_scope options;
        if (c.external)
            options.set("--gfx_external_gpu");
        vk_fake_adapter adapter;
        adapter.type = c.type;
        EXPECT_EQ(vk_fake::device_for(adapter)->gpu_kind, c.kind);
    }

    vk_fake fake;
    fake.adapters.resize(2);
    fake.adapters[0].luid_valid = true;
    // luid_text writes each byte as hex without leading zeros, so 05, ab, 00, 10, ff, 01, 00, 7c
    // become 5, ab, 0, 10, ff, 1, 0, 7c, which joins to "5ab010ff107c".
    std::uint8_t luid[8] = {0x05, 0xab, 0x00, 0x10, 0xff, 0x01, 0x00, 0x7c};
    std::copy(std::begin(luid), std::end(luid), fake.adapters[0].luid);
    // vram_size takes the largest device-local heap, not the sum. Here it is 4 GiB: the 32 GiB
    // heap lacks the device-local bit, and the sum of 1 and 4 would give 5.
    fake.adapters[0].heaps = {{1ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT},
                              {32ull << 30, 0},
                              {4ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}};
    fake.adapters[1].vendor_id = 0x1002;
    // Driver 2.0.213 meets the minimum for vendor 0x1002 tested above, so the adapter's own
    // verdict is clean and any status comes from the VRAM check.
    fake.adapters[1].driver_version = VK_MAKE_API_VERSION(0, 2, 0, 213);
    fake.adapters[1].heaps = {{1ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {32ull << 30, 0}};
    auto with_luid = fake.make_device(0);
    EXPECT_TRUE(with_luid->has_luid_text());
    EXPECT_EQ(with_luid->luid_text(), "5ab010ff107c");
    EXPECT_TRUE(with_luid->luid_valid);
    EXPECT_EQ(with_luid->vendor, gfx_vendor_nvidia);
    EXPECT_EQ(with_luid->vram_size(), 4ull << 30);
    EXPECT_EQ(with_luid->bridge_distance(), 0xFFFFFFFFu);
    EXPECT_EQ(with_luid->status().level, 0);

    // Too little VRAM: the graphics layer's verdict joins the adapter's, as one more line.
    auto small = fake.make_device(1);
    EXPECT_FALSE(small->has_luid_text());
    EXPECT_EQ(small->luid_text(), "");
    EXPECT_EQ(small->vendor, gfx_vendor_amd);
    EXPECT_EQ(small->vram_size(), 1ull << 30);
    // After the call, the device status equals the returned verdict, so check_minimum_vram merges
    // its result into status() as well as returning it.
    gfx_device_check_result vram = small->check_minimum_vram(1ull << 30);
    EXPECT_EQ(small->status().level, vram.level);
    EXPECT_EQ(small->status().message, vram.message);
    EXPECT_EQ(small->status().level, 2);
}

} // namespace
