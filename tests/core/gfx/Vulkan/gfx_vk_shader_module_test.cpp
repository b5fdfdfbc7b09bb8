// The Vulkan shader module: the pipeline-cache file format and its checks,
// SPIR-V loading and the cache's round trip on Mesa's software driver, and
// the reload's place on the module's serial queue.
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"

#include "core/files/FILE_ops.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/gfx_shader_fixture.h"
#include "core/gfx/gfx_test_support.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/thread/job_test_support.h"
#include "resources/shader_mapping_digests.h"

#include "support/death_test_folder.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <optional>
#include <semaphore>

namespace {

// Each hash gets its own byte pattern, so a field written to the wrong offset fails the byte
// comparisons.
gfx_vk_pipeline_cache_identity sample_identity()
{
    gfx_vk_pipeline_cache_identity identity;
    for (int i = 0; i < 16; ++i) {
        identity.archive_hash[i] = static_cast<std::uint8_t>(i);
        identity.mapping_hash[i] = static_cast<std::uint8_t>(0x40 + i);
        identity.pipeline_cache_uuid[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    identity.vendor_id = 0x10005;
    identity.device_id = 0x0000;
    identity.driver_version = 0x1002;
    return identity;
}

// Reads the 32-bit word at byte 4*index in host byte order; the caller must keep 4*index+4 within
// the file.
std::uint32_t word(const std::vector<std::uint8_t>& file, int index)
{
    std::uint32_t v = 0;
    std::memcpy(&v, file.data() + 4 * index, 4);
    return v;
}

std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    FILE_read_file(path, bytes);
    return bytes;
}

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Success means FILE_write_file returned 0; the bytes are passed as a begin and end char
    // pointer.
    return FILE_write_file(path, reinterpret_cast<const char*>(bytes.data()),
                           reinterpret_cast<const char*>(bytes.data() + bytes.size())) == 0;
}

} // namespace

TEST(PipelineCacheFile, HeaderHoldsTheIdentityAndEveryFieldIsChecked)
{
    const gfx_vk_pipeline_cache_identity identity = sample_identity();
    const std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5, 6, 7};
    const std::vector<std::uint8_t> file = gfx_vk_pipeline_cache_file(identity, payload);
    // The file is a 92-byte header followed by the payload, here 99 bytes in all.
    ASSERT_EQ(file.size(), 92u + payload.size());
    // Header layout traced by these checks: bytes 0 size, 4 magic, 8 payload size, 12 payload
    // digest, 28 archive hash, 44 mapping hash, 60 vendor, 64 device, 68 driver, 72 constant 8, 76
    // cache uuid, and the payload from 92.
    EXPECT_EQ(word(file, 0), 92u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 4), 4), "tgkv");
    EXPECT_EQ(word(file, 2), 7u);
    EXPECT_EQ(word(file, 15), identity.vendor_id);
    EXPECT_EQ(word(file, 16), identity.device_id);
    EXPECT_EQ(word(file, 17), identity.driver_version);
    EXPECT_EQ(word(file, 18), 8u);
    EXPECT_EQ(std::memcmp(file.data() + 28, identity.archive_hash.data(), 16), 0);
    EXPECT_EQ(std::memcmp(file.data() + 44, identity.mapping_hash.data(), 16), 0);
    EXPECT_EQ(std::memcmp(file.data() + 76, identity.pipeline_cache_uuid.data(), 16), 0);
    EXPECT_TRUE(gfx_vk_pipeline_cache_file_matches(identity, file));

    // One damaged byte per header field plus one payload byte; each damaged copy must be rejected.
    const struct {
        const char* what;
        std::size_t byte; // flipped in the file
    } damaged[] = {
        {"header size", 0},  {"magic", 4},           {"payload size one less", 8}, {"payload digest", 12},
        {"archive", 28},     {"mapping", 44},        {"vendor", 60},               {"device", 64},
        {"driver", 68},      {"constant 8", 72},     {"cache uuid", 91},           {"payload byte", 95},
    };
    for (const auto& d : damaged) {
        std::vector<std::uint8_t> copy = file;
        // The payload size byte is decremented, so the size reads one less than the real payload
        // (7 becomes 6).
        if (d.byte == 8)
            copy[8] = static_cast<std::uint8_t>(copy[8] - 1);
        else
            copy[d.byte] ^= 0x01;
        EXPECT_FALSE(gfx_vk_pipeline_cache_file_matches(identity, copy)) << d.what;
    }
    // A header without its payload is rejected.
    EXPECT_FALSE(gfx_vk_pipeline_cache_file_matches(identity, std::span(file).first(92))) << "header alone";
}

// The file is gone while the driver could read it, and back only when it
// passed; a 92-byte file is dropped without a word.
TEST(PipelineCacheFile, TakingTheFileDeletesItAndRestoresOnlyAGoodOne)
{
    scratch_dir dir;
    const std::string path = dir / "m.pipeline";
    const gfx_vk_pipeline_cache_identity identity = sample_identity();
    // A 40-byte payload gives a 132-byte file, so byte 100 lies inside the payload.
    const std::vector<std::uint8_t> good = gfx_vk_pipeline_cache_file(identity, std::vector<std::uint8_t>(40, 9));

    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool passes;
        bool logs;
    } cases[] = {
        {"good", good, true, false},
        {"flipped payload", [&] { auto b = good; b[100] ^= 0xFF; return b; }(), false, true},
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 92), false, false},
    };
    for (const auto& c : cases) {
        log_capture log;
        ASSERT_TRUE(write_bytes(path, c.bytes));
        // Taking the file deletes it whether or not it passes; a passing file comes back as the
        // payload.
        auto payload = gfx_vk_take_pipeline_cache_file(path, identity, "m");
        EXPECT_EQ(payload.has_value(), c.passes) << c.what;
        // Only a damaged payload logs the message; a header-only file is dropped silently.
        EXPECT_EQ(log.contains("Starting with fresh pipeline cache for shader m due to header mismatch"), c.logs)
            << c.what;
        // The caller writes a passing file back; nothing else stays.
        EXPECT_FALSE(scratch_exists(path)) << c.what;
    }
    // A missing file yields no payload.
    EXPECT_FALSE(gfx_vk_take_pipeline_cache_file(path, identity, "m").has_value()) << "no file";
}

namespace {

// Fixture that forces the shader cache capability on for each test and restores the device's
// previous setting in TearDown.
class LavapipeShaders : public vk_gpu_test {
protected:
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        if (!device)
            return;
        cache_avail = device->shader_cache_avail;
        device->shader_cache_avail = true;
    }
    void TearDown() override
    {
        if (device)
            device->shader_cache_avail = cache_avail;
        vk_gpu_test::TearDown();
    }

    // Builds the gstack module from its name, its mapping digest and its specialization constants
    // with their value counts.
    std::unique_ptr<gfx_vk_shader_module> gstack()
    {
        gfx_shader_module_desc d;
        d.name = "gstack";
        std::memcpy(d.mapping_hash.data(), k_shader_mapping_digest_gstack, 16);
        d.specializations = {{"GSTACK_MODE", 3}, {"FORMAT", 3}, {"COLOR", 2}, {"OUTPUT_FORMAT", 2}, {"GAMMA", 2},
                             {"FILTER_NAN", 2}};
        return std::make_unique<gfx_vk_shader_module>(device, d, nullptr);
    }

    data_home home;
    bool cache_avail = false;
};

using LavapipeShadersDeathTest = vk_gpu_test;

} // namespace

// After the save at shut-down the cache file of the archive's folder holds its
// header; the next module reads it back; a flipped payload byte makes the next
// start begin empty; only the current fingerprint's folder remains.
TEST_F(LavapipeShaders, PipelineCacheFileSurvivesARunAndADamagedOneIsDropped)
{
    const std::string fingerprint = device->get_shader_fingerprint();
    ASSERT_GE(fingerprint.size(), 16u);
    ASSERT_LE(fingerprint.size(), 32u);
    // A folder for another fingerprint, which the save is expected to remove.
    FILE_make_dir_tree(home.cache_root() + "0123456789abcdef/digest/");

    std::string path;
    std::vector<std::uint8_t> saved;
    {
        auto module = gstack();
        ASSERT_NE(module->get_pipeline_cache(), VK_NULL_HANDLE);
        // The cache file lives under the fingerprint's folder, in a folder named for the archive
        // digest.
        path = module->get_cache_path() + "gstack.pipeline";
        EXPECT_EQ(path, home.cache_root() + fingerprint + "/" + gfx_digest_text(module->get_archive_hash()) +
                            "/gstack.pipeline");
        EXPECT_FALSE(scratch_exists(path));
        // Writes every module's pipeline cache to disk.
        gfx_save_pipeline_caches();
        saved = read_bytes(path);
        // Larger than 92 bytes, so the file holds a payload after the header.
        ASSERT_GT(saved.size(), 92u);
        EXPECT_TRUE(gfx_vk_pipeline_cache_file_matches(module->pipeline_cache_identity(), saved));
        EXPECT_FALSE(scratch_exists(home.cache_root() + "0123456789abcdef")) << "another GPU's folder";
    }
    {
        log_capture log;
        auto module = gstack();
        // The second module takes the file, finds it matching and restores it unchanged.
        EXPECT_FALSE(log.contains("header mismatch"));
        EXPECT_EQ(read_bytes(path), saved) << "restored after the check";
    }
    // Byte 92 is the first payload byte, so only the payload digest no longer matches.
    saved[92] ^= 0x01;
    ASSERT_TRUE(write_bytes(path, saved));
    {
        log_capture log;
        auto module = gstack();
        EXPECT_TRUE(log.contains("Starting with fresh pipeline cache for shader gstack due to header mismatch"));
        EXPECT_FALSE(scratch_exists(path));
        // After the mismatch the module still makes a pipeline cache, starting empty.
        ASSERT_NE(module->get_pipeline_cache(), VK_NULL_HANDLE);
    }

    // With the capability off no cache is made and no file touched.
    device->shader_cache_avail = false;
    auto module = gstack();
    EXPECT_EQ(module->get_pipeline_cache(), VK_NULL_HANDLE);
}

TEST_F(LavapipeShaders, SpirvModulesAreMadeOncePerId)
{
    auto module = gstack();
    const gfx_shader_instance* instance = module->get_shader_instance({{0, 2, 1, 1, 0, 1}, {}, 0}, 0);
    ASSERT_TRUE(instance->present);
    // The first word of the first permutation's stage is used as the SPIR-V module id.
    const std::uint32_t id = instance->permutations[0].stage_words[0];
    VkShaderModule first = module->get_spirv_module(id);
    ASSERT_NE(first, VK_NULL_HANDLE);
    // A second request for the same id returns the same handle instead of making another.
    EXPECT_EQ(module->get_spirv_module(id), first);
}

// The reload waits behind a running job of the module's serial queue: until
// that job ends the old SPIR-V modules stay; afterwards they are made anew.
TEST_F(LavapipeShaders, ReloadRunsOnTheModulesSerialQueue)
{
    {
        auto module = gstack();
        VkShaderModule before = module->get_spirv_module(0);

        std::binary_semaphore release{0};
        std::latch started{1};
        // The job signals that it has started, then blocks until released, keeping the serial
        // queue busy.
        UTL_serial_queue::post(module->get_serial_queue(), UTL_make_continuation(job_system::ctx_background_back, [&] {
                                   started.count_down();
                                   release.acquire();
                               }));
        started.wait();
        // The reload is queued behind the blocked job, so the old modules stay until the job ends.
        module->reload();
        UTL_sleep_ms(20); // time for a reload that did not wait to show
        EXPECT_EQ(module->get_spirv_module(0), before) << "the reload waits for the build job";
        release.release();
        // Helps run jobs until the serial queue is idle, which means the reload has run.
        UTL_help_until([&] { return !module->get_serial_queue()->busy(); });
        VkShaderModule after = module->get_spirv_module(0);
        EXPECT_NE(after, VK_NULL_HANDLE);
        EXPECT_NE(after, before);
    }
}

TEST_F(LavapipeShadersDeathTest, SpirvOfAnOddSizeIsFatal)
{
    death_test_folder shared;
    tool_fixture f(shared.path());
    ASSERT_NO_FATAL_FAILURE(
            f.write("odd", compute_mapping("[]", "[]", "[]", "[]"), {{"odd_0.spv", std::string(1001, '\x03')}}));
    const gfx_shader_module_desc d = f.desc("odd");
    auto module = std::make_unique<gfx_vk_shader_module>(device, d, nullptr, f.path());
    // Alerts are sent to stderr inside the death statement so that the expected message can be
    // matched there.
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            module->get_spirv_module(0);
        },
        "SPIR-V size must be a multiple of 4 bytes!");
}
