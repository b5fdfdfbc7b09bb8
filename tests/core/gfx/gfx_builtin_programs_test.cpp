// The built-in compute programs: the start-up group completes only after every
// pre-build of the three modules; the pre-built gstack keys; the reload
// commands and the statistics command. The recording device's modules keep
// each pre-build's continuation until the test finishes it.
#include "core/gfx/gfx_builtin_programs.h"

#include "core/CLI/CLI_base.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_recording_shader_module.h"
#include "core/gfx/gfx_shader_fixture.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/CLI/UTL_dev_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

gfx_recording_shader_module& recorded(gfx_shader_module* module)
{
    return *static_cast<gfx_recording_shader_module*>(module);
}

bool has_key(const std::vector<gfx_shader_variant_key>& keys, std::vector<int> specializations)
{
    return std::any_of(keys.begin(), keys.end(),
                       [&](const gfx_shader_variant_key& k) { return k.specializations == specializations; });
}

void run_dev_command(const std::string& label)
{
    for (UTL_dev_command* c = UTL_dev_commands; c; c = c->next)
        if (label == c->label) {
            c->action();
            return;
        }
    ADD_FAILURE() << "no developer command " << label;
}

class BuiltinPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        UTL_register_main_thread();
        UTL_threadpool_start(1, 1);
        device.make_current();
        if (!CLI_registry_live())
            CLI_register_static_commands();
    }
    void TearDown() override
    {
        gfx_release_builtin_programs();
        device.clear_current();
        UTL_threadpool_shutdown();
    }

    data_home home;
    gfx_recording_device device;
};

} // namespace

TEST_F(BuiltinPrograms, StartUpGroupCompletesOnlyAfterEveryPrebuild)
{
    std::atomic<bool> done{false};
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    group->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [&done] { done = true; }));
    register_builtin_programs(group.get());
    group.reset();

    ASSERT_NE(gstack_module, nullptr);
    ASSERT_NE(in_place_blur_module, nullptr);
    ASSERT_NE(single_pass_blur_module, nullptr);
    for (gfx_shader_module* m : {gstack_module, in_place_blur_module, single_pass_blur_module}) {
        EXPECT_EQ(m->get_pipeline_type(), gfx_pipeline_type::compute_pipeline) << m->get_name();
        EXPECT_EQ(m->get_descriptor().stages, std::vector<std::uint8_t>{gfx_stage_compute});
    }

    const auto gstack = recorded(gstack_module).prebuilds();
    ASSERT_EQ(gstack.size(), 84u);
    EXPECT_EQ(gstack.front().specializations, (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(has_key(gstack, {0, 2, 1, 1, 0, 1}));
    EXPECT_FALSE(has_key(gstack, {0, 2, 1, 1, 1, 1}));
    EXPECT_FALSE(has_key(gstack, {1, 0, 1, 0, 0, 0}));
    for (const gfx_shader_variant_key& key : gstack) {
        EXPECT_TRUE(key.spec_constants.empty());
        EXPECT_EQ(key.flag, 0);
        // Exactly the instances the shipped mapping file marks as present.
        EXPECT_TRUE(gstack_module->get_shader_instance(key, 0)->present);
    }
    const auto in_place = recorded(in_place_blur_module).prebuilds();
    ASSERT_EQ(in_place.size(), 2u);
    EXPECT_EQ(in_place[0].specializations, std::vector<int>{0});
    EXPECT_EQ(in_place[1].specializations, std::vector<int>{1});
    const auto single = recorded(single_pass_blur_module).prebuilds();
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].specializations, std::vector<int>{0});

    EXPECT_EQ(recorded(gstack_module).finish_pending(), 84u);
    EXPECT_EQ(recorded(in_place_blur_module).finish_pending(), 2u);
    EXPECT_FALSE(done) << "single_pass_blur's pre-build is still running";
    EXPECT_EQ(recorded(single_pass_blur_module).finish_pending(), 1u);
    EXPECT_TRUE(done);
}

// "shader reload gstack" runs gstack's pre-builds again with a new group and
// returns after them; "shader_module reload all" and its developer command
// reload every module and run every module's pre-builds again, returning
// after them.
TEST_F(BuiltinPrograms, ReloadCommandsRerunThePrebuildsAndReturnAfterThem)
{
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    register_builtin_programs(group.get());
    for (gfx_shader_module* m : {gstack_module, in_place_blur_module, single_pass_blur_module}) {
        recorded(m).finish_pending();
        recorded(m).forget_requests();
    }
    UTL_drain_until_group_done_and_release(std::move(group));

    // The pre-builds finish on another thread while a command waits.
    std::atomic<bool> stop{false};
    // The count is taken under a lock that spans each finishing and its
    // counting: a command that returns once the last build is done then
    // reads the whole count, not one the finisher has yet to add.
    std::mutex counting;
    std::size_t finished_count = 0;
    auto finished = [&] {
        std::lock_guard lock(counting);
        return finished_count;
    };
    std::thread finisher([&] {
        while (!stop) {
            for (gfx_shader_module* m : {gstack_module, in_place_blur_module, single_pass_blur_module}) {
                std::lock_guard lock(counting);
                finished_count += recorded(m).finish_pending();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_TRUE(run_registered_command("shader reload gstack"));
    EXPECT_EQ(finished(), 84u) << "returned after the pre-builds";
    EXPECT_EQ(recorded(gstack_module).reloads(), 1);
    EXPECT_EQ(recorded(gstack_module).prebuilds().size(), 84u);
    EXPECT_TRUE(recorded(in_place_blur_module).prebuilds().empty());
    EXPECT_EQ(recorded(in_place_blur_module).reloads(), 0);

    ASSERT_TRUE(run_registered_command("shader_module reload all"));
    EXPECT_EQ(finished(), 84u + 87u);
    run_dev_command("Reload Pixel Shaders...");
    EXPECT_EQ(finished(), 84u + 2 * 87u);
    stop = true;
    finisher.join();
    for (gfx_shader_module* m : {gstack_module, in_place_blur_module, single_pass_blur_module})
        EXPECT_EQ(recorded(m).reloads(), m == gstack_module ? 3 : 2) << m->get_name();
    EXPECT_EQ(recorded(gstack_module).prebuilds().size(), 3 * 84u);
    EXPECT_EQ(recorded(in_place_blur_module).prebuilds().size(), 2 * 2u);
    EXPECT_EQ(recorded(single_pass_blur_module).prebuilds().size(), 2u);
}

// The statistics go to standard output, never to the command's pipe (none is
// given here: writing to it would crash).
TEST_F(BuiltinPrograms, StatsCommandsPrintEveryModuleToStandardOutput)
{
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    register_builtin_programs(group.get());
    gfx_count_built_pipelines(in_place_blur_module->get_num_pipelines(), 2);
    for (gfx_shader_module* m : {gstack_module, in_place_blur_module, single_pass_blur_module})
        recorded(m).finish_pending();
    UTL_drain_until_group_done_and_release(std::move(group));

    for (bool developer : {false, true}) {
        testing::internal::CaptureStdout();
        if (developer)
            run_dev_command("Dump shader stats");
        else
            ASSERT_TRUE(run_registered_command("shader_module stats"));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("gstack: 0 pipelines\nin_place_blur: 2 pipelines\nsingle_pass_blur: 0 pipelines\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("Just in time pipelines: 0\nTotal pipelines: 2\n"), std::string::npos) << out;
    }
}
