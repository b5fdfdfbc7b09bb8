/*
 * Tests the window manager's render-pass registry. Passes are registered under category bit sets,
 * and subscribers receive them grouped by category. The tests also cover the merging of compatible
 * passes, forced rebuilds and the command that lists the registry. RenderPassRegistry resets the
 * registry around each test on top of wmgr_test and makes single-colour-attachment passes on the
 * recording device. call_log turns each callback into "category:[names]" text, so grouping and
 * order can be compared. Creating the first window registers two window passes, which later
 * subscribers receive as well.
 */
#include "core/ui/wmgr_render_passes.h"

#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_threadpool.h"
#include "core/gfx/gfx_shader_module.h"

#include "core/CLI/cli_line_runner.h"
#include "core/ui/app_ui_hooks.h"
#include "support/hook_fills.h"
#include "core/CLI/cli_recording_pipe.h"
#include "core/thread/job_test_support.h"
#include "wmgr_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

namespace {

using fmt = gfx_render_surface_format;
using strings = std::vector<std::string>;

// Every call a subscriber receives, as "category:[pass names]".
struct call_log {
    strings calls;

    wmgr_render_pass_callback callback()
    {
        // The callback refers to this call_log by pointer, so the log has to outlive any call the
        // registry makes to it.
        return [this](int category, const wmgr_render_pass_list& passes, UTL_continuation_group*) {
            std::string text = std::to_string(category) + ":[";
            for (gfx_render_pass* pass : passes)
                text += (text.back() == '[' ? "" : ",") + pass->get_name();
            calls.push_back(text + "]");
        };
    }
    strings take()
    {
        strings taken;
        // Swapping empties calls, so each take reports only what arrived since the previous take.
        taken.swap(calls);
        return taken;
    }
};

class RenderPassRegistry : public wmgr_test {
protected:
    void SetUp() override
    {
        wmgr_test::SetUp();
        // Reset after the base set-up, so each test starts from an empty registry.
        wmgr_reset_render_passes();
    }
    void TearDown() override
    {
        // The registry is reset first; then the base destroys the windows and restores the monitor
        // source.
        wmgr_reset_render_passes();
        wmgr_test::TearDown();
    }

    // A pass of one colour attachment; passes of the same format are compatible.
    gfx_object_handle<gfx_render_pass> pass(const std::string& name, fmt color)
    {
        gfx_render_pass_format_desc desc;
        desc.color[0].format = color;
        // Two passes made here with the same format count as compatible in the merging tests
        // below.
        return wmgr_test_device().create_render_pass(desc, name);
    }
    static void register_passes(int category, std::vector<gfx_render_pass*> passes, bool exact = false)
    {
        // Every test registration uses the owner name "test"; exact decides whether compatible
        // passes merge.
        wmgr_register_render_passes(category, passes, "test", nullptr, exact);
    }
    static std::string registry_text()
    {
        std::string text;
        for (const wmgr_registered_render_pass& entry : wmgr_registered_render_passes())
            text += entry.pass->get_name() + "=" + std::to_string(entry.category) + " ";
        return text;
    }
};

TEST_F(RenderPassRegistry, TheFirstWindowMakesTheWindowPassesAndLateSubscribersHearOfThem)
{
    // The first window registers the direct-present pass under 1 and the post-capture pass under
    // 2.
    window(800, 600);
    ASSERT_NE(wmgr_direct_present_pass(), nullptr);
    ASSERT_NE(wmgr_post_capture_pass(), nullptr);
    EXPECT_EQ(registry_text(), "window direct present=1 window final post-capture annotate=2 ");

    // The direct pass clears colour, depth and stencil and stores only colour, using the device's
    // window and depth formats with one sample.
    const gfx_render_pass_format_desc& direct = wmgr_direct_present_pass()->get_desc();
    EXPECT_EQ(direct.samples, 1u);
    EXPECT_EQ(direct.color[0].format, wmgr_test_device().get_window_surface_format());
    EXPECT_EQ(direct.color[0].load_op, gfx_load_op_clear);
    EXPECT_EQ(direct.color[0].store_op, gfx_store_op_store);
    EXPECT_EQ(direct.color[1].format, fmt::none);
    EXPECT_EQ(direct.depth_stencil_format, wmgr_test_device().get_depth_stencil_format());
    EXPECT_EQ(direct.depth_load_op, gfx_load_op_clear);
    EXPECT_EQ(direct.stencil_load_op, gfx_load_op_clear);
    EXPECT_EQ(direct.depth_store_op, gfx_store_op_dont_care);
    EXPECT_EQ(direct.stencil_store_op, gfx_store_op_dont_care);
    // The post-capture pass loads the existing colour and has no depth attachment.
    const gfx_render_pass_format_desc& post = wmgr_post_capture_pass()->get_desc();
    EXPECT_EQ(post.color[0].load_op, gfx_load_op_load);
    EXPECT_EQ(post.color[0].store_op, gfx_store_op_store);
    EXPECT_EQ(post.depth_stencil_format, fmt::none);

    // A second window makes no passes.
    window(640, 480);
    EXPECT_EQ(wmgr_registered_render_passes().size(), 2u);

    call_log font, gbuffer;
    // Subscribing replays what is already registered. The font mask gets one call per registered
    // category, while gbuffer gets none because no pass has that bit.
    wmgr_subscribe_render_passes(k_font_shader_render_pass_mask, font.callback(), "font shader", nullptr);
    wmgr_subscribe_render_passes(offscreen_category_gbuffer, gbuffer.callback(), "gbuffer", nullptr);
    EXPECT_EQ(font.take(), (strings{"1:[window direct present]", "2:[window final post-capture annotate]"}));
    EXPECT_TRUE(gbuffer.take().empty());

    // Making the window passes again merges them into the entries they match.
    wmgr_create_render_passes();
    EXPECT_EQ(wmgr_registered_render_passes().size(), 2u);
    EXPECT_TRUE(font.take().empty());
}

TEST_F(RenderPassRegistry, SubscribingGroupsTheRegisteredPassesByTheMaskedCategory)
{
    // Four different formats, so no two of these passes are compatible and none merge.
    auto a = pass("a", fmt::rgba8), b = pass("b", fmt::r8), c = pass("c", fmt::rgba16f), d = pass("d", fmt::rg8);
    register_passes(offscreen_category_ui, {a.get()});
    register_passes(offscreen_category_tonemap, {b.get()});
    register_passes(offscreen_category_ui | offscreen_category_tonemap | offscreen_category_gbuffer, {c.get()});
    register_passes(offscreen_category_ui, {d.get()});

    call_log log;
    wmgr_subscribe_render_passes(offscreen_category_ui | offscreen_category_tonemap, log.callback(), "s", nullptr);
    // a and d share category 1 and arrive in one call. c, registered under ui, tonemap and
    // gbuffer, is reported under 17.
    EXPECT_EQ(log.take(), (strings{"1:[a,d]", "16:[b]", "17:[c]"}));

    // A subscriber stays: it hears of later passes of its bits only.
    auto e = pass("e", fmt::r16f), f = pass("f", fmt::rg16f);
    register_passes(offscreen_category_shadows, {e.get()});
    // e's shadows bit shares nothing with the mask, so only f is reported.
    register_passes(offscreen_category_shadows | offscreen_category_tonemap, {f.get()});
    EXPECT_EQ(log.take(), (strings{"24:[f]"}));
}

TEST_F(RenderPassRegistry, CompatiblePassesMergeIntoTheRegisteredEntryUnlessExact)
{
    auto direct = pass("window direct present", fmt::bgra8);
    register_passes(offscreen_category_ui, {direct.get()});
    call_log tonemap, ui;
    wmgr_subscribe_render_passes(offscreen_category_tonemap, tonemap.callback(), "tonemap", nullptr);
    wmgr_subscribe_render_passes(offscreen_category_ui, ui.callback(), "ui", nullptr);
    // The replay of the direct pass is discarded, so later takes show only news.
    ui.take();

    // A compatible pass under 16: no entry, the entry becomes 17 and the
    // subscribers of bit 16 hear of the registered pass.
    auto twin = pass("twin", fmt::bgra8);
    register_passes(offscreen_category_tonemap, {twin.get()});
    EXPECT_EQ(registry_text(), "window direct present=17 ");
    EXPECT_EQ(tonemap.take(), (strings{"16:[window direct present]"}));
    EXPECT_TRUE(ui.take().empty());

    // Bits the entry already has are no news.
    register_passes(offscreen_category_ui | offscreen_category_tonemap, {twin.get()});
    EXPECT_EQ(registry_text(), "window direct present=17 ");
    EXPECT_TRUE(tonemap.take().empty());
    EXPECT_TRUE(ui.take().empty());

    // With the exact flag the compatible pass becomes an entry of its own.
    register_passes(offscreen_category_ui, {twin.get()}, true);
    EXPECT_EQ(registry_text(), "window direct present=17 twin=1 ");
    EXPECT_EQ(ui.take(), (strings{"1:[twin]"}));

    // A new pass and a merge in one call: the new passes first, then the merge.
    auto fresh = pass("fresh", fmt::r8);
    // direct matches the 17 entry, which gains gbuffer (4) and becomes 21; fresh is new at 5. ui
    // hears only of fresh, since the merged entry already had its bit.
    register_passes(offscreen_category_ui | offscreen_category_gbuffer, {fresh.get(), direct.get()});
    EXPECT_EQ(registry_text(), "window direct present=21 twin=1 fresh=5 ");
    EXPECT_EQ(ui.take(), (strings{"5:[fresh]"}));
}

TEST_F(RenderPassRegistry, PassesCompatibleWithEachOtherInOneCallAddOnlyTheFirst)
{
    for (bool exact : {false, true}) {
        wmgr_reset_render_passes();
        auto first = pass("first", fmt::rgba8), second = pass("second", fmt::rgba8), other = pass("other", fmt::r8);
        // first and second share rgba8, and in both modes only first is kept.
        register_passes(offscreen_category_ui, {first.get(), second.get(), other.get()}, exact);
        EXPECT_EQ(registry_text(), "first=1 other=1 ") << exact;
    }
}

TEST_F(RenderPassRegistry, ACallbackMaySubscribeOrRegisterInTurn)
{
    auto a = pass("a", fmt::rgba8), b = pass("b", fmt::r8);
    register_passes(offscreen_category_ui, {a.get()});
    call_log inner;
    bool nested = false;
    wmgr_subscribe_render_passes(
        offscreen_category_ui,
        [&](int, const wmgr_render_pass_list&, UTL_continuation_group*) {
            // std::exchange lets only the first call subscribe and register, so a repeat call adds
            // nothing.
            if (std::exchange(nested, true))
                return;
            wmgr_subscribe_render_passes(offscreen_category_tonemap, inner.callback(), "inner", nullptr);
            register_passes(offscreen_category_tonemap, {b.get()});
        },
        "outer", nullptr);
    // The subscriber added inside the outer callback heard of b exactly once.
    EXPECT_EQ(inner.take(), (strings{"16:[b]"}));
}

TEST_F(RenderPassRegistry, ForcedRebuildCallsEachSubscriberPerPassAndWaitsForTheQueuedBuilds)
{
    job_test::session jobs{1, 1};
    window(800, 600);
    auto extra = pass("extra", fmt::r8);
    register_passes(offscreen_category_gbuffer, {extra.get()});

    std::atomic<int> builds_done{0};
    strings calls;
    wmgr_subscribe_render_passes(
        k_font_shader_render_pass_mask,
        [&](int category, const wmgr_render_pass_list& passes, UTL_continuation_group* group) {
            calls.push_back(std::to_string(category) + ":" + std::to_string(passes.size()) + ":" +
                            passes[0]->get_name());
            // Calls made when subscribing carry no group, so only the forced rebuild below queues
            // builds.
            if (!group)
                return;
            // A build on a worker that the group waits for.
            UTL_make_continuation(job_system::ctx_background_back,
                                  [&builds_done, done = std::make_shared<UTL_continuation>(group->as_continuation())] {
                                      // The delay makes the count check below fail unless the
                                      // rebuild actually waits for the builds.
                                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                      builds_done.fetch_add(1);
                                      done->resume();
                                  })
                .resume();
        },
        "font shader", nullptr);
    EXPECT_EQ(calls, (strings{"1:1:window direct present", "2:1:window final post-capture annotate"}));
    calls.clear();

    wmgr_force_rebuild_render_passes();
    EXPECT_EQ(calls, (strings{"1:1:window direct present", "2:1:window final post-capture annotate"}));
    // The rebuild repeated both calls and returned only after both queued builds had resumed.
    EXPECT_EQ(builds_done.load(), 2);

    // The command interface's shader reload reaches the registry through
    // the graphics layer's hook, as core/ui fills it.
    hook_install_scope installs;
    app_ui_install_hooks();
    calls.clear();
    // The graphics-layer entry point reaches the same registry through the installed hook,
    // repeating both calls and waiting for two more builds.
    gfx_force_rebuild_render_passes();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(builds_done.load(), 4);
}

TEST(RenderPassCategoryNames, NamesOfBitSets)
{
    struct row {
        int category;
        const char* name;
    };
    // Set bits are named in ascending order and joined with "|"; bits without a name add nothing.
    // Worked example: 787 = 1+2+16+256+512 gives
    // ui|annotate_video|tonemap|hdr_3d_solid|hdr_3d_zsample. 4096 is a single bit whose name is
    // "weather_copy|water_data".
    for (const row& r : {row{0, ""}, row{1, "ui"}, row{2, "annotate_video"}, row{64, ""}, row{128, ""},
                         row{65, "ui"}, row{4096, "weather_copy|water_data"}, row{17, "ui|tonemap"},
                         row{787, "ui|annotate_video|tonemap|hdr_3d_solid|hdr_3d_zsample"},
                         row{16384 | 4096 | 1024, "clouds|weather_copy|water_data|water_depth"},
                         row{32768, ""}})
        EXPECT_EQ(wmgr_render_pass_category_name(r.category), r.name) << r.category;
}

class RenderPassListing : public RenderPassRegistry {
protected:
    void TearDown() override
    {
        // The listing test registers the static commands, so they are cleared before the base
        // tear-down.
        CLI_clear_registry();
        RenderPassRegistry::TearDown();
    }
    cli_recording_pipe pipe;
    cli_line_runner runner{&pipe};
};

TEST_F(RenderPassListing, ShowRenderPassesPrintsFifteenHeadersWithTheWindowPasses)
{
    window(800, 600);
    auto both = pass("both", fmt::r8);
    register_passes(offscreen_category_gbuffer | offscreen_category_water_depth, {both.get()});

    CLI_clear_registry();
    CLI_register_static_commands();
    ASSERT_TRUE(runner.queue_line("show render_passes"));
    // The queued line runs on the frame, and idle confirms the command finished within that one
    // frame.
    runner.frame();
    EXPECT_TRUE(runner.idle());

    const std::string direct = gfx_render_pass::describe(wmgr_direct_present_pass()->get_desc());
    const std::string post = gfx_render_pass::describe(wmgr_post_capture_pass()->get_desc());
    const std::string r8 = gfx_render_pass::describe(both->get_desc());
    // There is one header per bit from 1 to 16384, 15 in all, and unnamed bits print a bare ":". A
    // pass appears under every bit it has, so "both" is listed under gbuffer and under
    // water_depth.
    EXPECT_EQ(pipe.take(), "ui:\n   window direct present (" + direct + ")\n"
                           "annotate_video:\n   window final post-capture annotate (" + post + ")\n"
                           "gbuffer:\n   both (" + r8 + ")\n"
                           "shadows:\ntonemap:\ncube_3d:\n:\n:\nhdr_3d_solid:\nhdr_3d_zsample:\nclouds:\n"
                           "clouds_categorize:\nweather_copy|water_data:\nwater_normals:\n"
                           "water_depth:\n   both (" + r8 + ")\n");

    bool listed = false;
    // The command must also be in the registry with this help text and these tokens.
    for (const CLI_registry_entry& entry : CLI_registry())
        listed = listed || (entry.help == "show all render_pass objects registered to the window mgr." &&
                            entry.tokens == strings{"show", "render_passes"});
    EXPECT_TRUE(listed);
}

} // namespace
