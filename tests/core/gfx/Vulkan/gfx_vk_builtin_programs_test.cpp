// The built-in compute programs on Mesa's software driver: their real SPIR-V
// becomes compute pipelines through the Vulkan modules (validation layer on),
// the start-up group waits for every pre-build, and the developer commands
// count and rebuild them.
#include "core/gfx/gfx_builtin_programs.h"

#include "core/CLI/CLI_base.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/gfx_shader_fixture.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_serial_queue.h"
#include "core/thread/job_test_support.h"
#include "core/utils/UTL_named_var.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <optional>

namespace {

class BuiltinProgramsOnLavapipe : public vk_gpu_test {
protected:
    BuiltinProgramsOnLavapipe() : vk_gpu_test(2, 1) {}

    void SetUp() override
    {
        vk_gpu_test::SetUp();
        if (!device)
            return;
        if (!CLI_registry_live())
            CLI_register_static_commands();
    }
    // The programs go with the test; the base checks that their pipeline
    // layouts went too.
    void TearDown() override
    {
        if (device) {
            // A build job may still be leaving its queue after it completed
            // the group: an entry posted behind it runs once it has.
            for (gfx_shader_module* module : modules())
                if (module)
                    wait_behind(static_cast<gfx_vk_shader_module*>(module)->get_serial_queue());
            gfx_release_builtin_programs();
        }
        vk_gpu_test::TearDown();
    }

    static void wait_behind(UTL_serial_queue* queue)
    {
        std::promise<void> reached;
        std::future<void> reached_future = reached.get_future();
        UTL_serial_queue::post(queue, UTL_make_continuation(job_system::ctx_background_back,
                                                            [&reached] { reached.set_value(); }));
        reached_future.wait();
    }
    static std::array<gfx_shader_module*, 3> modules()
    {
        return {gstack_module, in_place_blur_module, single_pass_blur_module};
    }
    static float counter(const std::string& name)
    {
        UTL_named_var* var = UTL_named_var_find(("gfx/pipelines/" + name + "/num_pipelines").c_str());
        return var ? var->get_float() : -1.0f;
    }

    // Registers the programs on a start-up group and helps until it is done.
    // Answers each module's pipeline count as the group's completion saw it.
    std::array<std::uint64_t, 3> start_up()
    {
        std::array<std::uint64_t, 3> seen{};
        std::atomic<bool> done{false};
        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        group->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [&] {
            for (std::size_t i = 0; i < 3; ++i)
                seen[i] = modules()[i]->count_pipelines(std::nullopt);
            done = true;
        }));
        register_builtin_programs(group.get());
        UTL_drain_until_group_done_and_release(std::move(group));
        EXPECT_TRUE(done);
        return seen;
    }

    data_home home;
};

} // namespace

// The group completes only once all 84 + 2 + 1 compute variants exist as
// pipelines, and each module's named counter says as many.
TEST_F(BuiltinProgramsOnLavapipe, StartUpGroupCompletesWithEveryPrebuiltPipelineCounted)
{
    // The counters count up over the process (an earlier test's builds included).
    const float gstack_before = std::max(counter("gstack"), 0.0f);
    const float in_place_before = std::max(counter("in_place_blur"), 0.0f);
    const float single_pass_before = std::max(counter("single_pass_blur"), 0.0f);
    const std::array<std::uint64_t, 3> seen = start_up();
    EXPECT_EQ(seen, (std::array<std::uint64_t, 3>{84, 2, 1}));
    EXPECT_EQ(counter("gstack"), gstack_before + 84.0f);
    EXPECT_EQ(counter("in_place_blur"), in_place_before + 2.0f);
    EXPECT_EQ(counter("single_pass_blur"), single_pass_before + 1.0f);
}

// "shader_module stats" prints each module's counter and the totals;
// "shader_module reload all" drops every variant, re-runs the pre-builds and
// returns once they exist again.
TEST_F(BuiltinProgramsOnLavapipe, StatsPrintTheCountsAndReloadAllReturnsAfterTheRebuilds)
{
    // The counters live for the whole process and only count up, so an
    // earlier test of the same process has counted its builds already.
    const float gstack_before = std::max(counter("gstack"), 0.0f);
    const float in_place_before = std::max(counter("in_place_blur"), 0.0f);
    const float single_pass_before = std::max(counter("single_pass_blur"), 0.0f);
    start_up();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(run_registered_command("shader_module stats"));
    const std::string out = testing::internal::GetCapturedStdout();
    const int gstack = static_cast<int>(gstack_before) + 84;
    const int in_place = static_cast<int>(in_place_before) + 2;
    const int single_pass = static_cast<int>(single_pass_before) + 1;
    EXPECT_NE(out.find("gstack: " + std::to_string(gstack) + " pipelines\n"), std::string::npos) << out;
    EXPECT_NE(out.find("in_place_blur: " + std::to_string(in_place) + " pipelines\n"), std::string::npos) << out;
    EXPECT_NE(out.find("single_pass_blur: " + std::to_string(single_pass) + " pipelines\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Just in time pipelines: 0\nTotal pipelines: " +
                       std::to_string(gstack + in_place + single_pass) + "\n"),
              std::string::npos)
        << out;

    ASSERT_TRUE(run_registered_command("shader_module reload all"));
    // Every pre-build made its pipeline again before the command returned.
    EXPECT_EQ(counter("gstack"), gstack_before + 2 * 84.0f);
    EXPECT_EQ(counter("in_place_blur"), in_place_before + 2 * 2.0f);
    EXPECT_EQ(counter("single_pass_blur"), single_pass_before + 2 * 1.0f);
    EXPECT_EQ(gstack_module->count_pipelines(std::nullopt), 84u);
    EXPECT_EQ(in_place_blur_module->count_pipelines(std::nullopt), 2u);
    EXPECT_EQ(single_pass_blur_module->count_pipelines(std::nullopt), 1u);
}
