// Draw-time state binding on the recording fake of the Vulkan calls: the
// viewports and scissors a draw sets, the runs in which stale descriptor sets
// are bound, and the dynamic depth and stencil state. Drawing through real
// pipelines is shown on the software driver (gfx_vk_draw_lavapipe_test.cpp).
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_state_binding.h"
#include "core/gfx/Vulkan/gfx_vk_stencil_ops.h"
#include "core/gfx/Vulkan/vk_descriptor_counts.h"
#include "core/gfx/Vulkan/vk_fake.h"
#include "core/gfx/Vulkan/vk_fake_commands.h"
#include "core/gfx/Vulkan/vk_fake_descriptors.h"
#include "core/gfx/Vulkan/vk_fake_recording_suite.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Builds a bound state by copying the given viewports and scissors in order and storing
// scissor_enable as 1 or 0, so each case below can state its input in one expression.
gfx_bound_state bound_with(std::vector<gfx_viewport> viewports, std::vector<gfx_rect2d> scissors, bool scissoring)
{
    gfx_bound_state bound;
    for (const gfx_viewport& v : viewports)
        bound.viewports.push_back(v);
    for (const gfx_rect2d& s : scissors)
        bound.scissors.push_back(s);
    bound.scissor_enable = scissoring ? 1 : 0;
    return bound;
}

// Drops the depth range and returns only x, y, width and height, so one std::array comparison
// checks where viewport i ended up.
std::array<float, 4> viewport_of(const gfx_vk_viewport_state& state, std::size_t i)
{
    const VkViewport& v = state.viewports[i];
    return {v.x, v.y, v.width, v.height};
}

// Widens the signed offset and the unsigned extent to one signed 64-bit type, so a case can write
// both as plain numbers and compare them with one array equality.
std::array<std::int64_t, 4> scissor_of(const gfx_vk_viewport_state& state, std::size_t i)
{
    const VkRect2D& r = state.scissors[i];
    return {r.offset.x, r.offset.y, r.extent.width, r.extent.height};
}

} // namespace

TEST(ViewportState, ViewportsTurnUprightAndScissorsCountFromTheOtherEdgeUnlessThePassIsYUp)
{
    const gfx_viewport v{0, 0, 200, 100, 0.0f, 1.0f};
    struct viewport_case {
        const char* what;
        gfx_bound_state bound;
        bool y_up;
        std::array<std::int64_t, 4> scissor;
    };
    // The viewport is 200 by 100 in every case. Unless the pass is y-up, a scissor's y counts from
    // the other edge: 100 - 20 - 40 = 40. With scissoring off, the scissor is the whole viewport.
    // A scissor at y 90 with height 40 would start at 100 - 90 - 40 = -30, so it is cut to y 0
    // with height 40 - 30 = 10. A viewport at x -20 with width 50 gives a scissor cut to the
    // target's left edge, with width 50 - 20 = 30.
    const viewport_case cases[] = {
        {"not y-up", bound_with({v}, {{10, 20, 30, 40}}, true), false, {10, 40, 30, 40}},
        {"y-up", bound_with({v}, {{10, 20, 30, 40}}, true), true, {10, 20, 30, 40}},
        {"scissoring off", bound_with({v}, {{10, 20, 30, 40}}, false), false, {0, 0, 200, 100}},
        {"scissor above the viewport's top", bound_with({v}, {{10, 90, 30, 40}}, true), false, {10, 0, 30, 10}},
        {"viewport left of the target", bound_with({{-20, 0, 50, 100}}, {}, false), false, {0, 0, 30, 100}},
    };
    for (const viewport_case& c : cases) {
        // The third argument is false here, so one bound viewport gives a count of exactly 1. Each
        // case checks only the scissor.
        const gfx_vk_viewport_state state = gfx_vk_make_viewport_state(c.bound, c.y_up, false);
        ASSERT_EQ(state.count, 1u) << c.what;
        EXPECT_EQ(scissor_of(state, 0), c.scissor) << c.what;
    }
    const gfx_vk_viewport_state flipped = gfx_vk_make_viewport_state(bound_with({v}, {}, false), false, false);
    // A flipped viewport starts at its bottom: y = 0 + 100 and height = -100. Its x and width stay
    // as given.
    EXPECT_EQ(viewport_of(flipped, 0), (std::array<float, 4>{0, 100, 200, -100}));

    // Each viewport's scissor counts from its own height.
    const gfx_vk_viewport_state two = gfx_vk_make_viewport_state(
        bound_with({v, {0, 0, 50, 60, 0.0f, 1.0f}}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, true), false, true);
    ASSERT_EQ(two.count, 2u) << "two viewports stay two with viewport arrays";
    // The first scissor is flipped against the first viewport's height of 100: 100 - 2 - 4 = 94.
    EXPECT_EQ(scissor_of(two, 0), (std::array<std::int64_t, 4>{1, 94, 3, 4}));
    // The second scissor is flipped against the second viewport's height of 60, not 100: 60 - 6 -
    // 8 = 46.
    EXPECT_EQ(scissor_of(two, 1), (std::array<std::int64_t, 4>{5, 46, 7, 8}));
}

namespace {

// A device on the fake with descriptor pools that work, and a state binding of its own.
class StateBindingOnFake : public vk_fake_recording_suite<vk_runtime_device> {
protected:
    // Records the number of descriptor pool containers before the state binding exists, so
    // TearDown can check that every container made during the test was given back.
    void SetUp() override
    {
        make();
        // If make() failed, device may be unset, so nothing that uses it is built. TearDown checks
        // device for the same reason.
        if (HasFatalFailure())
            return;
        descriptors.emplace();
        containers_before = vk_descriptor_counted(gfx_vk_descriptors_num_pool_containers);
        binding = std::make_unique<gfx_vk_state_binding>(*device);
    }
    void TearDown() override
    {
        // SetUp stopped before a device existed, so there is nothing to release or count.
        if (!device)
            return;
        // Order matters here. Buffers are finished first, then the binding and the pool set are
        // dropped, then the releases queued on workers are waited for. Only then can the container
        // count match, and only then is the device reset.
        finish_buffers();
        binding.reset();
        pool_set.reset();
        // Descriptor pools made here go on a worker, before the device.
        vk_test_wait_for_releases(*device);
        EXPECT_EQ(vk_descriptor_counted(gfx_vk_descriptors_num_pool_containers), containers_before);
        device->clear_current();
        device.reset();
    }

    gfx_vk_command_buffer& begin_buffer(bool extended_dynamic_state)
    {
        gfx_vk_recording_options options;
        options.extended_dynamic_state = extended_dynamic_state;
        // A handle the binding puts in the place of a set that has no layout; it appears as 224 in
        // the recorded calls below.
        options.empty_descriptor_set = reinterpret_cast<VkDescriptorSet>(0xE0);
        return vk_fake_recording_suite::begin_buffer(options);
    }

    // Goes after the device, which TearDown destroys with its releases.
    std::optional<vk_fake_descriptors> descriptors;
    std::unique_ptr<gfx_vk_state_binding> binding;
    // A float because the descriptor counters report their values as floats.
    float containers_before = 0.0f;
};

} // namespace

TEST_F(StateBindingOnFake, OneViewportOnADeviceWithViewportArraysIsSetTwice)
{
    gfx_vk_command_buffer& buffer = begin_buffer(false);
    buffer.encode(gfx_cmd_set_viewport_record{{0, 0, 200, 100, 0.0f, 1.0f}});
    buffer.encode(gfx_cmd_set_scissor_record{{10, 20, 30, 40}});
    buffer.encode(gfx_cmd_enable_scissor_record{true});
    // Set after the records are encoded: flush_viewports reads viewport_arr when it flushes, so a
    // single viewport is repeated to fill two slots.
    device->viewport_arr = true;
    binding->flush_viewports(buffer);
    EXPECT_EQ(commands.calls, (strings{"vkCmdSetViewport 0 2 (0 100 200 -100 0 1) (0 100 200 -100 0 1)",
                                       "vkCmdSetScissor 0 2 (10 40 30 40) (10 40 30 40)"}));
    // The flush clears the dirty flag. The second flush below still records both calls, so the
    // flag does not stop flush_viewports.
    EXPECT_FALSE(buffer.cache().viewport_scissor_dirty);

    commands.calls.clear();
    device->viewport_arr = false;
    binding->flush_viewports(buffer);
    // With viewport arrays off, the same state is set for one slot only, still flipped.
    EXPECT_EQ(commands.calls, (strings{"vkCmdSetViewport 0 1 (0 100 200 -100 0 1)", "vkCmdSetScissor 0 1 (10 40 30 40)"}));
}

namespace {

// Four sets with layouts and entries of their own; set i's VkDescriptorSet is 0xA0 + i.
class SetRuns : public StateBindingOnFake {
protected:
    void SetUp() override
    {
        StateBindingOnFake::SetUp();
        // The base SetUp left device unset, so no sets are made.
        if (!device)
            return;
        // Each set gets its own entry whose handle is 0xA0 + i, shown as 160 + i in the recorded
        // calls. Each write counter starts at 1.
        for (std::uint32_t i = 0; i < 4; ++i) {
            sets.push_back(std::make_unique<gfx_descriptor_set_streaming>(device.get(), device->generic_queue()));
            entries[i].set = reinterpret_cast<VkDescriptorSet>(0xA0 + i);
            entries[i].write_counter = 1;
            sets[i]->set_entry(&entries[i]);
        }
    }

    // Begins a new buffer and puts the four sets in its cache with layouts 0x50 + i. A fresh
    // buffer has bound nothing yet, so its first bind covers every set.
    gfx_vk_command_buffer& buffer_with_sets()
    {
        gfx_vk_command_buffer& buffer = begin_buffer(false);
        gfx_vk_bound_cache& cache = buffer.cache();
        cache.set_count = 4;
        for (std::uint32_t i = 0; i < 4; ++i) {
            cache.sets[i] = sets[i].get();
            cache.set_layouts[i] = reinterpret_cast<VkDescriptorSetLayout>(0x50 + i);
        }
        return buffer;
    }

    std::vector<std::unique_ptr<gfx_descriptor_set_streaming>> sets;
    std::array<gfx_descriptor_set_entry, 4> entries{};
    // Dynamic offsets that a case gives to set 1 and to set 3. Each call must carry the offsets of
    // only one set.
    std::array<std::uint32_t, 2> offsets_of_1{16, 32};
    std::array<std::uint32_t, 1> offsets_of_3{48};
};

// Reads the counter of descriptor-set bind calls, which the test checks against the number of
// recorded calls.
float bound_set_calls() { return gfx_vk_descriptors_bind_count_sets.get_float(); }

} // namespace

TEST_F(SetRuns, StaleSetsAreBoundInContiguousRunsWithOneSetOfDynamicOffsetsPerCall)
{
    struct run_case {
        const char* what;
        std::vector<std::uint32_t> rewritten; // sets whose write counter moves on after the first bind
        bool dynamic_1_and_3;
        bool no_layout_at_2;
        strings calls;
    };
    // Set 2 is current but lies between two stale sets, so it is bound again to keep one
    // contiguous call. Where set 2 has no layout, the empty set (224) takes its place. Dynamic
    // offsets split the run, so sets 1 and 3 go in separate calls and set 2 is left alone.
    const run_case cases[] = {
        {"nothing changed", {}, false, false, {}},
        {"sets 1 and 3 stale, set 2 current", {1, 3}, false, false,
         {"vkCmdBindDescriptorSets graphics 1 3 [161 162 163] []"}},
        {"set 2 has no layout: the empty set fills the run", {1, 3}, false, true,
         {"vkCmdBindDescriptorSets graphics 1 3 [161 224 163] []"}},
        {"two sets with dynamic offsets", {1, 3}, true, false,
         {"vkCmdBindDescriptorSets graphics 1 1 [161] [16 32]", "vkCmdBindDescriptorSets graphics 3 1 [163] [48]"}},
        {"one stale set", {0}, false, false, {"vkCmdBindDescriptorSets graphics 0 1 [160] []"}},
    };
    for (const run_case& c : cases) {
        // Every case starts from the same entries, because the loop below changes write counters
        // and offsets.
        for (auto& entry : entries) {
            entry.write_counter = 1;
            entry.dynamic_offsets = {};
        }
        if (c.dynamic_1_and_3) {
            entries[1].dynamic_offsets = offsets_of_1;
            entries[3].dynamic_offsets = offsets_of_3;
        }
        gfx_vk_command_buffer& buffer = buffer_with_sets();
        if (c.no_layout_at_2)
            buffer.cache().set_layouts[2] = VK_NULL_HANDLE;
        binding->bind_descriptor_sets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS);
        // Two calls when sets 1 and 3 have dynamic offsets, since one call carries the offsets of
        // only one set.
        ASSERT_EQ(commands.calls.size(), c.dynamic_1_and_3 ? 2u : 1u) << c.what << ": the first bind covers every set";
        commands.calls.clear();

        // Moving a write counter past the bound value marks the set stale. Sets left alone stay
        // current.
        for (std::uint32_t set : c.rewritten)
            ++entries[set].write_counter;
        const float calls_before = bound_set_calls();
        binding->bind_descriptor_sets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS);
        EXPECT_EQ(commands.calls, c.calls) << c.what;
        // The counter must grow by exactly the number of vkCmdBindDescriptorSets calls, zero when
        // nothing changed.
        EXPECT_EQ(bound_set_calls() - calls_before, static_cast<float>(c.calls.size())) << c.what;
    }
}

TEST_F(SetRuns, ASetRewrittenIntoAFreshEntryIsBoundAgainEvenWithTheSameWriteCount)
{
    gfx_vk_command_buffer& buffer = buffer_with_sets();
    binding->bind_descriptor_sets(buffer, VK_PIPELINE_BIND_POINT_COMPUTE);
    commands.calls.clear();

    // A new entry with a new handle 0xB2, shown as 178, but the same write count as the old one.
    // The binding must see the change of entry, not only of count.
    gfx_descriptor_set_entry fresh;
    fresh.set = reinterpret_cast<VkDescriptorSet>(0xB2);
    fresh.write_counter = entries[2].write_counter;
    sets[2]->set_entry(&fresh);
    binding->bind_descriptor_sets(buffer, VK_PIPELINE_BIND_POINT_COMPUTE);
    EXPECT_EQ(commands.calls, strings{"vkCmdBindDescriptorSets compute 2 1 [178] []"});

    // Forgetting the bound sets binds them all again; a set without an
    // entry cannot be bound and splits the run.
    commands.calls.clear();
    buffer.forget_bound_sets();
    // Set 1 now has no entry. The binding skips it, so sets 0 and 2..3 go in two calls.
    sets[1]->set_entry(nullptr);
    binding->bind_descriptor_sets(buffer, VK_PIPELINE_BIND_POINT_COMPUTE);
    EXPECT_EQ(commands.calls, (strings{"vkCmdBindDescriptorSets compute 0 1 [160] []",
                                       "vkCmdBindDescriptorSets compute 2 2 [178 163] []"}));
}

// A set taken from the pools of one layout is not bound where the shader's
// layout has another set layout (a set left there by an earlier shader).
TEST_F(SetRuns, ASetOfAnotherLayoutIsNotBound)
{
    // A layout with one binding in set 0. A set entry taken from its pools belongs to that layout.
    gfx_shader_layout_desc desc;
    gfx_shader_binding_desc uniform;
    uniform.name = "constants";
    uniform.count = 1;
    uniform.stage_mask = 3;
    desc.bindings = {uniform};
    desc.max_slot = {1, 0, 0, 0};
    gfx_object_handle<gfx_vk_descriptor_set_layout> layout(
        new gfx_vk_descriptor_set_layout(device.get(), {1, 0xFFFFFFFFu, VK_PIPELINE_BIND_POINT_GRAPHICS}, desc));
    // Takes a real entry for set 0 of this layout and puts it in place of set 0's fixed entry. The
    // handle is known only at run time.
    gfx_descriptor_set_entry* entry = gfx_vk_acquire_set_entry(*layout, 0, device->generic_queue(), false, nullptr);
    sets[0]->set_entry(entry);
    const std::string handle = std::to_string(reinterpret_cast<std::uint64_t>(entry->set));

    gfx_vk_command_buffer& buffer = buffer_with_sets();
    // Slot 0 of this buffer uses the entry's own set layout, so set 0 is bound together with the
    // others.
    buffer.cache().set_layouts[0] = layout->get_set_layout(0);
    binding->bind_descriptor_sets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS);
    EXPECT_EQ(commands.calls, strings{"vkCmdBindDescriptorSets graphics 0 4 [" + handle + " 161 162 163] []"});

    commands.calls.clear();
    // This buffer keeps layout 0x50 in slot 0, which differs from the entry's layout. Set 0 is
    // left out and the run starts at set 1.
    gfx_vk_command_buffer& other = buffer_with_sets();
    binding->bind_descriptor_sets(other, VK_PIPELINE_BIND_POINT_GRAPHICS);
    EXPECT_EQ(commands.calls, strings{"vkCmdBindDescriptorSets graphics 1 3 [161 162 163] []"});
}

namespace {

// A pass over a depth/stencil target, its depth read-only or not.
class DynamicState : public StateBindingOnFake, public gfx_vk_pass_rendering {
protected:
    // The pass seams record nothing on the fake: a pass begins and ends without commands, so only
    // the dynamic state calls are left to check.
    bool begin_rendering(gfx_vk_command_buffer&, gfx_render_pass*, gfx_framebuffer*, const gfx_render_pass_begin_desc&,
                         bool) override
    {
        return false;
    }
    void end_pass(gfx_vk_command_buffer&, gfx_render_pass*, gfx_framebuffer*, const gfx_render_pass_begin_desc&,
                  bool) override
    {
    }
    gfx_rect2d begin_described(gfx_vk_command_buffer&, const gfx_pass_description&, bool) override { return {}; }
    void end_described(gfx_vk_command_buffer&, const gfx_pass_description&) override {}

    // Installs this fixture as the device's pass seam and begins a 64 by 64 pass over an rgba8
    // colour target and a depth24_stencil8 target. depth_sampled is set for a read-only depth.
    gfx_vk_command_buffer& buffer_in_pass(bool depth_read_only)
    {
        device->command_seams().passes = this;
        gfx_render_pass_format_desc desc;
        desc.color[0].format = gfx_render_surface_format::rgba8;
        desc.depth_stencil_format = gfx_render_surface_format::depth24_stencil8;
        desc.depth_sampled = depth_read_only ? 1 : 0;
        // Kept in passes so each pass outlives the buffers that began it. They are dropped in
        // TearDown after the base teardown.
        passes.emplace_back(new gfx_render_pass(device.get(), "depth pass", desc));
        // True turns on extended dynamic state, so depth and stencil are set with the EXT calls
        // rather than by changing the pipeline.
        gfx_vk_command_buffer& buffer = begin_buffer(true);
        gfx_cmd_begin_render_pass_record record{passes.back().get(), nullptr};
        record.desc.render_width = 64;
        record.desc.render_height = 64;
        buffer.encode(record);
        // What the first draw sets: nothing is pending any more.
        binding->set_dynamic_state(buffer, gfx_primitive_type::triangles);
        buffer.cache().pipeline_dirty = false;
        commands.calls.clear();
        return buffer;
    }
    void TearDown() override
    {
        StateBindingOnFake::TearDown();
        // Cleared only after the base TearDown has finished the buffers and reset the device.
        passes.clear();
    }

    std::vector<gfx_object_handle<gfx_render_pass>> passes;
};

gfx_cmd_set_depth_mode_record depth_mode(std::uint32_t mode) { return {mode}; }

} // namespace

TEST_F(DynamicState, ADepthModeChangeKeepsThePipelineAndSetsDepthTestAndWrite)
{
    struct depth_case {
        std::uint32_t mode;
        bool read_only;
        strings calls;
    };
    // Depth mode 2 turns the test and writing on, but a read-only depth pass keeps writing off.
    // Mode 1 gives the test without writing. Each case then goes back to mode 0, which turns both
    // off.
    const depth_case cases[] = {
        {2, false, {"vkCmdSetDepthTestEnableEXT 1", "vkCmdSetDepthWriteEnableEXT 1"}},
        {2, true, {"vkCmdSetDepthTestEnableEXT 1", "vkCmdSetDepthWriteEnableEXT 0"}},
        {1, false, {"vkCmdSetDepthTestEnableEXT 1", "vkCmdSetDepthWriteEnableEXT 0"}},
    };
    for (const depth_case& c : cases) {
        // A new pass for each case, so the depth state left by the previous case is not carried
        // over.
        gfx_vk_command_buffer& buffer = buffer_in_pass(c.read_only);
        buffer.encode(depth_mode(c.mode));
        EXPECT_FALSE(buffer.cache().pipeline_dirty) << "depth is dynamic: the pipeline stays";
        binding->set_dynamic_state(buffer, gfx_primitive_type::triangles);
        EXPECT_EQ(commands.calls, c.calls) << c.mode << (c.read_only ? " read-only" : "");
        commands.calls.clear();
        // With no new record since the last call, set_dynamic_state records nothing.
        binding->set_dynamic_state(buffer, gfx_primitive_type::triangles);
        EXPECT_TRUE(commands.calls.empty()) << "set once";
        buffer.encode(depth_mode(0));
        binding->set_dynamic_state(buffer, gfx_primitive_type::triangles);
        EXPECT_EQ(commands.calls, (strings{"vkCmdSetDepthTestEnableEXT 0", "vkCmdSetDepthWriteEnableEXT 0"}));
        commands.calls.clear();
    }
}

TEST_F(DynamicState, StencilOpZeroTurnsTheTestOffAndRecordsNoStencilValues)
{
    gfx_vk_command_buffer& buffer = buffer_in_pass(false);
    // Stencil op 0 with reference 7, compare mask 0xF0 and write mask 0x0F. With the op at 0, none
    // of these values is recorded.
    buffer.encode(gfx_cmd_set_stencil_record{0, 7, 0xF0});
    buffer.encode(gfx_cmd_set_stencil_write_mask_record{0x0F});
    binding->set_dynamic_state(buffer, gfx_primitive_type::triangles);
    EXPECT_TRUE(commands.of("vkCmdSetStencilReference").empty());
    EXPECT_TRUE(commands.of("vkCmdSetStencilCompareMask").empty());
    EXPECT_TRUE(commands.of("vkCmdSetStencilWriteMask").empty());
    // The values stay pending in no form: the dirty flag is cleared even though nothing was
    // recorded.
    EXPECT_FALSE(buffer.cache().stencil_values_dirty);

    // A stencil op: the test, its op for both faces and the three values.
    commands.calls.clear();
    buffer.encode(gfx_cmd_set_stencil_record{1, 7, 0xF0});
    binding->set_dynamic_state(buffer, gfx_primitive_type::triangles);
    EXPECT_EQ(commands.of("vkCmdSetStencilTestEnableEXT"), strings{"vkCmdSetStencilTestEnableEXT 1"});
    // One vkCmdSetStencilOpEXT when op 1 gives both faces the same state, otherwise one call per
    // face.
    EXPECT_EQ(commands.of("vkCmdSetStencilOpEXT").size(), gfx_vk_stencil_op_states(1).equal ? 1u : 2u);
    // Face mask 3 is front and back together. The values are 7, then 0xF0 as 240, then 0x0F as 15.
    EXPECT_EQ(commands.of("vkCmdSetStencilReference"), strings{"vkCmdSetStencilReference 3 7"});
    EXPECT_EQ(commands.of("vkCmdSetStencilCompareMask"), strings{"vkCmdSetStencilCompareMask 3 240"});
    EXPECT_EQ(commands.of("vkCmdSetStencilWriteMask"), strings{"vkCmdSetStencilWriteMask 3 15"});

    commands.calls.clear();
    buffer.encode(gfx_cmd_set_stencil_record{0, 7, 0xF0});
    // Turning the test off again records only the test enable and the op. The stencil values are
    // not recorded again.
    binding->set_dynamic_state(buffer, gfx_primitive_type::triangles);
    // keep, keep, keep, never for both faces
    EXPECT_EQ(commands.calls, (strings{"vkCmdSetStencilTestEnableEXT 0", "vkCmdSetStencilOpEXT 3 0 0 0 0"}));
}

namespace {

// Three sets in descriptor buffers: sets 0 and 1 in buffer 0x1000 (at 0 and
// 256), set 2 in buffer 0x2000.
class DescriptorBufferRuns : public SetRuns {
protected:
    // Places the first three sets in descriptor buffers and begins a buffer that binds through
    // descriptor buffers. The cache holds only those three sets, with layouts 0x50 + i.
    gfx_vk_command_buffer& buffer_in_buffers()
    {
        place(0, 0x1000, 0);
        place(1, 0x1000, 256);
        place(2, 0x2000, 0);
        gfx_vk_recording_options options;
        options.descriptor_buffers = true;
        gfx_vk_command_buffer& buffer = vk_fake_recording_suite::begin_buffer(options);
        gfx_vk_bound_cache& cache = buffer.cache();
        cache.set_count = 3;
        for (std::uint32_t i = 0; i < 3; ++i) {
            cache.sets[i] = sets[i].get();
            cache.set_layouts[i] = reinterpret_cast<VkDescriptorSetLayout>(0x50 + i);
        }
        return buffer;
    }
    void place(std::uint32_t set, std::uint64_t address, std::uint64_t offset)
    {
        // Gives set's entry descriptor memory at offset within the buffer at address. The size is
        // 256 throughout.
        entries[set].descriptor_memory = gfx_memory_ref{0x77, 256, offset, address};
    }
};

// Reads the counter the binding keeps for its descriptor-buffer offset calls.
float buffer_offset_calls() { return gfx_vk_descriptors_bind_count_buffers.get_float(); }

} // namespace

TEST_F(DescriptorBufferRuns, BuffersAreBoundOnceAndOnlyChangedOffsetsAreSetAgain)
{
    gfx_vk_command_buffer& buffer = buffer_in_buffers();
    const float before = buffer_offset_calls();
    binding->bind_descriptor_sets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS);
    // The two distinct buffers are bound once, in the order the sets first name them: 0x1000 as
    // 4096, then 0x2000 as 8192. Each offset is written as buffer index:offset per set, so sets 0
    // and 1 use index 0 and set 2 uses index 1.
    EXPECT_EQ(commands.calls, (strings{"vkCmdBindDescriptorBuffersEXT 2 4096 8192",
                                       "vkCmdSetDescriptorBufferOffsetsEXT 0 3 0:0 0:256 1:0"}));
    EXPECT_EQ(buffer_offset_calls() - before, 1.0f);

    struct change_case {
        const char* what;
        std::uint32_t set;
        std::uint64_t address, offset;
        strings calls;
    };
    // The cases run in order and each keeps the placements left by the one before. Moving set 1
    // into 0x2000 needs only a new index and offset. Moving set 0 into 0x3000 (12288) binds the
    // buffers this draw uses, 0x3000 and 0x2000, and sets all three offsets again.
    const change_case cases[] = {
        {"nothing changed", 2, 0x2000, 0, {}},
        {"a new offset in the same buffer", 1, 0x1000, 512, {"vkCmdSetDescriptorBufferOffsetsEXT 1 1 0:512"}},
        {"a buffer already bound", 1, 0x2000, 64, {"vkCmdSetDescriptorBufferOffsetsEXT 1 1 1:64"}},
        {"a new buffer binds this draw's buffers and every offset", 0, 0x3000, 0,
         {"vkCmdBindDescriptorBuffersEXT 2 12288 8192", "vkCmdSetDescriptorBufferOffsetsEXT 0 3 0:0 1:64 1:0"}},
    };
    for (const change_case& c : cases) {
        commands.calls.clear();
        place(c.set, c.address, c.offset);
        binding->bind_descriptor_sets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS);
        EXPECT_EQ(commands.calls, c.calls) << c.what;
    }

    // A set without a layout ends a run; forgetting the bound sets sets every offset again.
    commands.calls.clear();
    // Set 1 loses its layout, so the run is split. After forget_bound_sets, sets 0 and 2 get their
    // offsets again in two calls. No buffer is bound again, since the bound buffers have not
    // changed.
    buffer.cache().set_layouts[1] = VK_NULL_HANDLE;
    buffer.forget_bound_sets();
    binding->bind_descriptor_sets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS);
    EXPECT_EQ(commands.calls, (strings{"vkCmdSetDescriptorBufferOffsetsEXT 0 1 0:0",
                                       "vkCmdSetDescriptorBufferOffsetsEXT 2 1 1:0"}));
}
