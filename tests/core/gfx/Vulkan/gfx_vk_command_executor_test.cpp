// The command executor, the command pools, submissions and queries on the
// recording fake of the Vulkan calls: the device is made on a fake adapter,
// every vkCmd* call is written into the fake's list, and the parts the
// executor hands work to (draw-time binding, pass rendering, window images)
// are recording stand-ins that write into the same list, so the order of what
// a record does is visible.
//
// Sections: the recording device, seams, images and transfer stand-ins; draws
// and index buffers; state records, shaders and transitions; clears; passes,
// windows and labels; command pools and queries; saved states; timeline
// values; fatal records (CommandExecutorDeathTest).
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_query.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/Vulkan/vk_fake.h"
#include "core/gfx/Vulkan/vk_fake_commands.h"
#include "core/gfx/Vulkan/vk_fake_recording_suite.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/gfx/gfx_pass_description.h"
#include "core/gfx/gfx_recording_objects.h"
#include "core/gfx/gfx_test_support.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/thread/job_test_support.h"
#include "core/utils/UTL_named_var.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The runtime test device, with static buffers (the quad and fan index
// buffers) in host memory.
class executor_device : public vk_runtime_device {
public:
    using vk_runtime_device::vk_runtime_device;

    // Every buffer the device creates is a gfx_recording_buffer that keeps only its name, usage
    // and size, whatever memory flags are asked for; the unnamed arguments are ignored.
    gfx_object_handle<gfx_buffer_static> create_buffer(std::uint64_t size, std::uint32_t usage, std::uint32_t,
                                                       const std::string& name, std::uint32_t) override
    {
        // The returned handle takes the new buffer, built on this test device.
        return gfx_object_handle<gfx_buffer_static>(new gfx_recording_buffer(this, name, usage, size));
    }
};

// What the executor hands on, written into the fake's list of calls.
class recording_seams : public gfx_vk_draw_binding, public gfx_vk_pass_rendering, public gfx_vk_window_images {
public:
    // m_calls refers to the fake's own list, so each seam's log entry sits among the vkCmd*
    // entries in the order the calls happen; the seams must not outlive the commands object they
    // were built on.
    explicit recording_seams(vk_fake_commands& commands) : m_calls(commands.calls) {}

    // Each test fills in the facts for a shader before it binds that shader; describe_shader uses
    // at(), so binding a shader that is missing from the map throws std::out_of_range.
    std::map<gfx_shader*, gfx_vk_shader_facts> shaders;
    // This is what begin_rendering answers; the clear test sets it per case to compare scissor
    // placement in a y-up pass with a y-down one.
    bool y_up = false;
    // This is the area begin_described answers; the described-pass test expects the pass's render
    // area, first viewport and first scissor to be exactly this 48 x 24 rectangle.
    gfx_rect2d described_area{0, 0, 48, 24};

    // The call is logged before the lookup, so a test can count how often the executor asks for a
    // shader's facts; the tests expect a request only when the bound shader changes.
    gfx_vk_shader_facts describe_shader(gfx_shader* shader) override
    {
        m_calls.push_back("describe_shader");
        return shaders.at(shader);
    }
    void bind_streaming_set(gfx_vk_command_buffer&, gfx_descriptor_set_streaming*) override
    {
        m_calls.push_back("bind_streaming_set");
    }
    // The primitive is logged as its integer value; quads and fans are expected to reach this seam
    // as "prepare_draw 3", the value the draw test treats as triangles.
    void prepare_draw(gfx_vk_command_buffer&, gfx_primitive_type primitive) override
    {
        m_calls.push_back("prepare_draw " + std::to_string(static_cast<int>(primitive)));
    }
    void take_compute_layouts(gfx_vk_command_buffer&, gfx_shader*) override
    {
        m_calls.push_back("take_compute_layouts");
    }
    // Only the bind point is logged, so tests can count compute bindings apart from graphics ones.
    void bind_descriptor_sets(gfx_vk_command_buffer&, VkPipelineBindPoint point) override
    {
        m_calls.push_back(point == VK_PIPELINE_BIND_POINT_COMPUTE ? "bind_descriptor_sets compute"
                                                                   : "bind_descriptor_sets graphics");
    }
    // The dirty flag is cleared here, as a real flush would do, so a second clear or draw in the
    // same state does not flush again; the clear test depends on this when it expects one flush
    // for a depth clear and a stencil clear.
    void flush_viewports(gfx_vk_command_buffer& buffer) override
    {
        m_calls.push_back("flush_viewports");
        buffer.cache().viewport_scissor_dirty = false;
    }
    // resume is set when a bridge record restarts a suspended pass in place; the answer, taken
    // from y_up, tells the executor whether the pass is y-up.
    bool begin_rendering(gfx_vk_command_buffer&, gfx_render_pass*, gfx_framebuffer*, const gfx_render_pass_begin_desc&,
                         bool resume) override
    {
        m_calls.push_back(resume ? "resume_rendering" : "begin_rendering");
        return y_up;
    }
    // end_rendering is false when an end-rendering record has already ended the Vulkan rendering;
    // the pass test sees this case as "end_pass after suspend".
    void end_pass(gfx_vk_command_buffer&, gfx_render_pass*, gfx_framebuffer*, const gfx_render_pass_begin_desc&,
                  bool end_rendering) override
    {
        m_calls.push_back(end_rendering ? "end_pass" : "end_pass after suspend");
    }
    // The description's name is logged together with begin or resume, so tests can tell a first
    // start from a restart after suspension.
    gfx_rect2d begin_described(gfx_vk_command_buffer&, const gfx_pass_description& desc, bool resume) override
    {
        m_calls.push_back((resume ? "resume_described " : "begin_described ") + desc.name);
        return described_area;
    }
    void end_described(gfx_vk_command_buffer&, const gfx_pass_description& desc) override
    {
        m_calls.push_back("end_described " + desc.name);
    }
    // The window seams only log; present takes no command buffer, which matches the pass test's
    // expectation that it comes after the submission rather than during recording.
    void acquire(gfx_vk_command_buffer&, gfx_window*) override { m_calls.push_back("acquire"); }
    void prepare_present(gfx_vk_command_buffer&, gfx_window*) override { m_calls.push_back("prepare_present"); }
    void present(gfx_window*) override { m_calls.push_back("present"); }

private:
    std::vector<std::string>& m_calls;
};

// An image whose layout change is one image barrier of the buffer's batch.
class barrier_image : public gfx_recording_image {
public:
    using gfx_recording_image::gfx_recording_image;

    // The base call stores the layout in transitions, which the barrier test compares; the added
    // barrier goes into the buffer's pending batch and is recorded only when that batch is
    // flushed; buffer must be a gfx_vk_command_buffer for the cast.
    void transition_layout(gfx_command_buffer* buffer, gfx_image_layout layout, bool keep_contents) override
    {
        gfx_recording_image::transition_layout(buffer, layout, keep_contents);
        // Only sType is set; the tests look at the barrier counts and stages, here transfer as the
        // source and fragment shader as the destination.
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        static_cast<gfx_vk_command_buffer*>(buffer)->barriers().add_image_barrier(
            barrier, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    }
};

// Batch-0 transfers run at once, recorded through an encoder that is also a
// Vulkan recorder.
class vk_encoder : public gfx_recording_transfer_encoder, public gfx_vk_command_target {
public:
    // The base encoder gets a callback that ignores every string passed to it.
    vk_encoder() : gfx_recording_transfer_encoder([](const std::string&) {}, 0, nullptr) {}
    // This is a fixed non-null handle, the same value the harvest test uses for its harvester.
    VkCommandBuffer get_vk_command_buffer() const override { return reinterpret_cast<VkCommandBuffer>(0x5eed); }
};

// Each enqueued transfer runs at once instead of being batched, so its commands land in the fake's
// list at the point of the call that caused them.
class immediate_coordinator : public gfx_transfer_coordinator {
public:
    using gfx_transfer_coordinator::gfx_transfer_coordinator;

    // This holds the execution kind of each enqueue, in order; the query test expects exactly one
    // entry, with the graphics transfers.
    std::vector<gfx_transfer_execution> enqueued;

    // No transfer buffer is made; the handle is empty.
    gfx_object_handle<gfx_transfer_buffer> create_transfer_buffer(std::uint32_t, std::uint32_t, std::uint64_t,
                                                                  const std::string&) override
    {
        return {};
    }
    // encode_with records nothing, so only work passed through enqueue reaches the fake.
    void encode_with(gfx_command_buffer*, const gfx_transfer_function&) override {}
    // The encoder lives on the stack only while the work function runs, so the work must not keep
    // a pointer to it.
    void enqueue(gfx_transfer_execution execution, const gfx_transfer_function& work) override
    {
        enqueued.push_back(execution);
        vk_encoder encoder;
        work(&encoder);
    }
    // Nothing is ever queued, so flushing has nothing to do and there are never pending transfers.
    void flush() override {}
    void flush_first_batch() override {}
    bool has_pending_transfers() override { return false; }
};

// Turns an address into a shader or pipeline pointer that the tests use only as a map key or an
// identity; the pipeline 0x80 appears in the fake's log as 128, its decimal value.
gfx_shader* shader_at(std::uintptr_t address) { return reinterpret_cast<gfx_shader*>(address); }
VkPipeline pipeline_at(std::uintptr_t address) { return reinterpret_cast<VkPipeline>(address); }

// Casts a lease's pool to the Vulkan pool type so the pools test can compare it with entries of
// set.pools() by address.
const gfx_vk_command_pool* pool_of(const gfx_vk_submission& lease)
{
    return static_cast<const gfx_vk_command_pool*>(lease.pool);
}

class CommandExecutor : public vk_fake_recording_suite<executor_device> {
protected:
    void SetUp() override
    {
        // make() builds the device on the fake; after a fatal failure there is no device to attach
        // the seams to, and TearDown also returns early.
        make();
        if (HasFatalFailure())
            return;
        // The same object serves as draw binding, pass rendering and window images, so all three
        // log into one list.
        device->command_seams() = {&seams, &seams, &seams};
    }
    // The order matters: buffers are finished and the seams detached before the pool set goes, the
    // current buffer is cleared, and releases are waited for before live semaphores are counted;
    // the fake's counts of command pools, query pools and fences are checked only after the device
    // is destroyed, so anything left counts as a leak.
    void TearDown() override
    {
        if (!device)
            return;
        finish_buffers();
        device->command_seams() = {};
        pool_set.reset();
        device->clear_current();
        // Semaphores are destroyed on a worker once the GPU is past them.
        vk_test_wait_for_releases(*device);
        EXPECT_EQ(gfx_vk_timeline_semaphore::live_handles(), 0);
        device.reset();
        EXPECT_EQ(fake.device.live_command_pools, 0);
        EXPECT_EQ(fake.device.live_query_pools, 0);
        EXPECT_EQ(fake.device.live_fences, 0);
    }

    // A pass of 100 x 80 with the given first viewport.
    void begin_pass(gfx_vk_command_buffer& buffer, const gfx_viewport& viewport)
    {
        // The render pass and framebuffer are null, and the seams never look at them; only the 100
        // x 80 size matters, for clipping clears.
        gfx_cmd_begin_render_pass_record record{nullptr, nullptr};
        record.desc.render_width = 100;
        record.desc.render_height = 80;
        buffer.encode(record);
        buffer.encode(gfx_cmd_set_viewport_record{viewport});
        // The calls for the pass start and the viewport are cleared, so a test sees only what its
        // own records add.
        commands.calls.clear();
    }

    // The seams are built from the base fixture's commands, which is constructed before this
    // member.
    recording_seams seams{commands};
};

using strings = std::vector<std::string>;

// Quads and fans are drawn with vkCmdDrawIndexed from a shared index buffer, with the first vertex
// as the vertex offset; leftover vertices that make no whole primitive are dropped.
TEST_F(CommandExecutor, QuadsAndFansDrawAsIndexedTriangles)
{
    struct draw_case {
        gfx_primitive_type primitive;
        std::uint32_t first_vertex;
        std::uint32_t vertex_count;
        strings draws; // vkCmdDrawIndexed: index count, instances, first index, vertex offset, first instance
    };
    // Seven vertices from 4 hold one whole quad, so 6 indices at offset 4, and 8 make two quads,
    // so 12; 3 make none. A fan of 5 from 1 gives three triangles, so 9 indices at offset 1, 3
    // give one triangle, and 2 give none.
    const draw_case cases[] = {
        {gfx_primitive_type::quads, 4, 7, {"vkCmdDrawIndexed 6 1 0 4 0"}},
        {gfx_primitive_type::quads, 0, 8, {"vkCmdDrawIndexed 12 1 0 0 0"}},
        {gfx_primitive_type::quads, 0, 3, {}},
        {gfx_primitive_type::triangle_fan, 1, 5, {"vkCmdDrawIndexed 9 1 0 1 0"}},
        {gfx_primitive_type::triangle_fan, 0, 3, {"vkCmdDrawIndexed 3 1 0 0 0"}},
        {gfx_primitive_type::triangle_fan, 0, 2, {}},
    };
    for (const draw_case& c : cases) {
        // begin_buffer gives a fresh buffer for each case, so each case starts with no index
        // buffer bound.
        gfx_vk_command_buffer& buffer = begin_buffer();
        buffer.encode(gfx_cmd_draw_record{c.primitive, c.first_vertex, c.vertex_count, 1, 0});
        EXPECT_EQ(commands.of("vkCmdDrawIndexed"), c.draws) << static_cast<int>(c.primitive) << " " << c.vertex_count;
        if (c.draws.empty()) {
            // A draw with no whole primitive records nothing at all: no prepare_draw, no
            // index-buffer binding and no draw.
            EXPECT_TRUE(commands.calls.empty());
            continue;
        }
        // Drawn as triangles, with the shared index buffer as 32-bit indices.
        EXPECT_EQ(commands.of("prepare_draw"), strings{"prepare_draw 3"});
        ASSERT_EQ(commands.of("vkCmdBindIndexBuffer").size(), 1u);
        // The last five characters of the binding hold its offset and index size, here offset 0
        // and 32-bit indices.
        EXPECT_EQ(commands.of("vkCmdBindIndexBuffer")[0].substr(commands.of("vkCmdBindIndexBuffer")[0].size() - 5),
                  " 0 32");
        // draw_count counts the encoded draw even though it became an indexed one.
        EXPECT_EQ(buffer.draw_count(), 1u);
    }
    // The shared buffer is bound once for all the quads a buffer draws.
    gfx_vk_command_buffer& buffer = begin_buffer();
    for (int i = 0; i < 3; ++i)
        buffer.encode(gfx_cmd_draw_record{gfx_primitive_type::quads, 0, 4, 1, 0});
    // Three quad draws need only one binding, because the shared buffer stays bound for the rest
    // of the buffer.
    EXPECT_EQ(commands.of("vkCmdBindIndexBuffer").size(), 1u);
    EXPECT_EQ(commands.of("vkCmdDrawIndexed").size(), 3u);
}

// Indexed draws bind at offset 0 and fold the record's byte offset into the first index; a new
// binding is recorded only when the buffer handle or the index size changes.
TEST_F(CommandExecutor, AnIndexBufferIsBoundAgainOnlyForAnotherBufferOrIndexSize)
{
    gfx_vk_command_buffer& buffer = begin_buffer();
    auto bind = [&](std::uint64_t handle, std::uint64_t offset, std::uint32_t type) {
        buffer.encode(gfx_cmd_bind_index_buffer_record{gfx_memory_ref{handle, 4096, offset, 0}, type});
    };
    auto draw_from = [&](std::uint32_t first_index) {
        buffer.encode(gfx_cmd_draw_indexed_record{gfx_primitive_type::triangles,
                                                  first_index, 3, 0, 1, 0});
        return commands.last_of("vkCmdDrawIndexed");
    };
    // 0x1000 is logged as 4096, with binding offset 0 and 32-bit indices.
    bind(0x1000, 0, gfx_index_type_32);
    EXPECT_EQ(commands.of("vkCmdBindIndexBuffer"), strings{"vkCmdBindIndexBuffer 4096 0 32"});
    bind(0x1000, 64, gfx_index_type_32);
    EXPECT_EQ(commands.of("vkCmdBindIndexBuffer").size(), 1u) << "another offset is not another binding";
    // Offset 64 with 4-byte indices is 16 indices, and adding first index 2 gives 18.
    EXPECT_EQ(draw_from(2), "vkCmdDrawIndexed 3 1 18 0 0");
    bind(0x1000, 64, gfx_index_type_16);
    // The index size changed, so the buffer is bound again, still at offset 0; a draw from 0 then
    // starts at 64 / 2 = 32.
    EXPECT_EQ(commands.last_of("vkCmdBindIndexBuffer"), "vkCmdBindIndexBuffer 4096 0 16");
    EXPECT_EQ(draw_from(0), "vkCmdDrawIndexed 3 1 32 0 0");
    bind(0x2000, 8, gfx_index_type_16);
    EXPECT_EQ(commands.of("vkCmdBindIndexBuffer").size(), 3u);
    // A different buffer makes the third binding; 8 bytes of 2-byte indices is 4 indices, and
    // adding 1 gives 5.
    EXPECT_EQ(draw_from(1), "vkCmdDrawIndexed 3 1 5 0 0");

    // Vertex and index buffers in one record: the index buffer by the same rule.
    buffer.encode(gfx_cmd_bind_vertex_and_index_buffers_record{{0x2002, 0}, gfx_index_type_16,
        gfx_memory_ref{0x3000, 256, 16, 0}, gfx_memory_ref{0x2000, 4096, 40, 0}});
    EXPECT_EQ(commands.of("vkCmdBindVertexBuffers"), strings{"vkCmdBindVertexBuffers 0 1 12288 16"});
    EXPECT_EQ(commands.of("vkCmdBindIndexBuffer").size(), 3u);
    EXPECT_EQ(draw_from(0), "vkCmdDrawIndexed 3 1 20 0 0");
    // An empty vertex reference of a vertex-buffer binding binds nothing, but its layout counts.
    buffer.encode(gfx_cmd_bind_vertex_buffer_record{{0x2, 0}, gfx_memory_ref{}});
    EXPECT_EQ(commands.of("vkCmdBindVertexBuffers").size(), 1u);
    // The layout is kept in the bound state even though no vertex buffer was bound.
    EXPECT_EQ(buffer.bound_state().vertex_layout, (gfx_vertex_layout{0x2, 0}));
}

// Plain and indexed draws multiply their instance count by the number of viewports, so 2 instances
// become 2, 4 and 6 for one, two and three viewports; the indirect draws are logged the same for
// every count.
TEST_F(CommandExecutor, ViewportsMultiplyTheInstancesOfPlainAndIndexedDraws)
{
    struct viewport_case {
        std::uint32_t viewports;
        strings expected;
    };
    const viewport_case cases[] = {
        {1, {"vkCmdDraw 3 2 0 0", "vkCmdDrawIndexed 3 2 0 0 0", "vkCmdDrawIndirect 4096 48 2 16",
             "vkCmdDrawIndexedIndirect 4096 56 2 20"}},
        {2, {"vkCmdDraw 3 4 0 0", "vkCmdDrawIndexed 3 4 0 0 0", "vkCmdDrawIndirect 4096 48 2 16",
             "vkCmdDrawIndexedIndirect 4096 56 2 20"}},
        {3, {"vkCmdDraw 3 6 0 0", "vkCmdDrawIndexed 3 6 0 0 0", "vkCmdDrawIndirect 4096 48 2 16",
             "vkCmdDrawIndexedIndirect 4096 56 2 20"}},
    };
    for (const viewport_case& c : cases) {
        gfx_vk_command_buffer& buffer = begin_buffer();
        // Only the count is set; the viewport data itself is left empty.
        buffer.encode(gfx_cmd_set_viewports_record{{}, c.viewports});
        // The viewport record's own calls are cleared, so only the draws are collected.
        commands.calls.clear();
        buffer.encode(gfx_cmd_draw_record{gfx_primitive_type::triangles, 0, 3, 2, 0});
        buffer.encode(gfx_cmd_draw_indexed_record{gfx_primitive_type::triangles, 0, 3, 0, 2, 0});
        const gfx_memory_ref indirect{0x1000, 4096, 16, 0};
        buffer.encode(gfx_cmd_draw_indirect_record{gfx_primitive_type::triangles, indirect, 2, 2});
        buffer.encode(gfx_cmd_draw_indexed_indirect_record{gfx_primitive_type::triangles, indirect, 2, 2});
        strings draws;
        for (const std::string& call : commands.calls) {
            // rfind at position 0 is a starts-with test, so all four draw kinds are collected in
            // order.
            if (call.rfind("vkCmdDraw", 0) == 0)
                draws.push_back(call);
        }
        EXPECT_EQ(draws, c.expected) << c.viewports << " viewports";
        // Each of the four records counts as one draw.
        EXPECT_EQ(buffer.draw_count(), 4u);
    }
}

// A state record marks the pipeline for rebuild only when that state is part of the pipeline's
// key; with extended dynamic state, depth mode and stencil op only mark their own dynamic state,
// while blend mode still marks the pipeline.
TEST_F(CommandExecutor, StateRecordsMarkThePipelineOnlyWhenItsKeyChanges)
{
    struct state_case {
        const char* name;
        bool extended_dynamic_state;
        std::function<void(gfx_vk_command_buffer&)> record;
        bool pipeline_dirty;
        bool depth_dirty;
        bool stencil_dirty;
    };
    // Each record is captured by value, so every case's function keeps its own record after the
    // initializer is built.
    auto encode = [](gfx_command_record record) {
        return [record](gfx_vk_command_buffer& b) { b.encode(record); };
    };
    // Depth mode 0 and cull face 2 are the values a new buffer starts with, so those cases mark
    // nothing; none of the cases records a Vulkan call.
    const state_case cases[] = {
        {"depth mode", false, encode(gfx_cmd_set_depth_mode_record{2}), true, true, false},
        {"depth mode, dynamic", true, encode(gfx_cmd_set_depth_mode_record{2}), false, true, false},
        {"same depth mode", false, encode(gfx_cmd_set_depth_mode_record{0}), false, false, false},
        {"stencil op", false, encode(gfx_cmd_set_stencil_record{3, 0, 0}), true, false, true},
        {"stencil op, dynamic", true, encode(gfx_cmd_set_stencil_record{3, 0, 0}), false, false, true},
        {"blend mode", true, encode(gfx_cmd_set_blend_mode_record{3}), true, false, false},
        {"same cull face", false, encode(gfx_cmd_set_cull_face_record{2}), false, false, false},
        {"colour mask", false, encode(gfx_cmd_set_color_mask_record{1}), true, false, false},
    };
    for (const state_case& c : cases) {
        gfx_vk_recording_options options;
        options.extended_dynamic_state = c.extended_dynamic_state;
        gfx_vk_command_buffer& buffer = begin_buffer(options);
        // The flags are cleared first because a fresh buffer may start with them set; after that,
        // only what the record itself marks is seen.
        buffer.cache().pipeline_dirty = false;
        buffer.cache().depth_dirty = false;
        buffer.cache().stencil_op_dirty = false;
        c.record(buffer);
        EXPECT_EQ(buffer.cache().pipeline_dirty, c.pipeline_dirty) << c.name;
        EXPECT_EQ(buffer.cache().depth_dirty, c.depth_dirty) << c.name;
        EXPECT_EQ(buffer.cache().stencil_op_dirty, c.stencil_dirty) << c.name;
        EXPECT_TRUE(commands.calls.empty()) << c.name;
    }

    // The depth bias reaches Vulkan only when a factor changes.
    gfx_vk_command_buffer& buffer = begin_buffer();
    // Constants 1, 1 and 2 with slope 0.5 give two calls, because the repeated 1 is dropped; the 0
    // printed between them is the clamp, in the order vkCmdSetDepthBias takes its factors.
    for (float constant : {1.0f, 1.0f, 2.0f})
        buffer.encode(gfx_cmd_set_depth_bias_record{constant, 0.5f});
    EXPECT_EQ(commands.of("vkCmdSetDepthBias"), (strings{"vkCmdSetDepthBias 1 0 0.5", "vkCmdSetDepthBias 2 0 0.5"}));
}

TEST_F(CommandExecutor, ABoundShaderShapesTheDescriptorSetsAndDispatchBindsItsPipelineOnce)
{
    // The first shader's facts give three sets with the push set first; the second is compute,
    // with 8 x 4 x 1 threads per group, layout 0x70 and pipeline 0x80.
    seams.shaders[shader_at(0x10)] = {false, {1, 1, 1}, 0, 3, true};
    seams.shaders[shader_at(0x20)] = {true, {8, 4, 1}, -1, 2, false, reinterpret_cast<VkPipelineLayout>(0x70),
                                      pipeline_at(0x80)};
    gfx_vk_recording_options options;
    options.push_descriptors = true;
    gfx_vk_command_buffer& buffer = begin_buffer(options);
    auto* set = reinterpret_cast<gfx_descriptor_set*>(0x99);
    // A set is bound at slot 5 before any shader; binding the first shader clears it from the
    // table.
    buffer.encode(gfx_cmd_bind_descriptor_set_record{set, 5});
    buffer.encode(gfx_cmd_bind_shader_record{shader_at(0x10)});
    EXPECT_EQ(buffer.cache().first_regular_set, 1u) << "the push set comes first";
    EXPECT_EQ(buffer.cache().set_count, 3u);
    EXPECT_EQ(buffer.cache().bound_sets[5], nullptr) << "a shader with its own streaming set starts a new table";
    buffer.encode(gfx_cmd_bind_shader_record{shader_at(0x10)});
    EXPECT_EQ(commands.of("describe_shader").size(), 1u) << "the same shader again changes nothing";

    // The compute shader's facts put its regular sets from 0.
    buffer.encode(gfx_cmd_bind_shader_record{shader_at(0x20)});
    EXPECT_EQ(buffer.cache().first_regular_set, 0u);
    commands.calls.clear();
    buffer.encode(gfx_cmd_dispatch_groups_record{2, 3, 4});
    // 17 x 4 x 1 threads in groups of 8 x 4 x 1 round up to 3 x 1 x 1 groups.
    buffer.encode(gfx_cmd_dispatch_threads_record{17, 4, 1});
    // The pipeline 0x80, logged as 128, is bound once for both dispatches, while the descriptor
    // sets are bound for each one.
    EXPECT_EQ(commands.of("vkCmdBindPipeline"), strings{"vkCmdBindPipeline compute 128"});
    EXPECT_EQ(commands.of("vkCmdDispatch"), (strings{"vkCmdDispatch 2 3 4", "vkCmdDispatch 3 1 1"}));
    EXPECT_EQ(commands.of("bind_descriptor_sets compute").size(), 2u);
}

// Every transition in one record, for images or memory, is gathered into a single
// vkCmdPipelineBarrier, and each image list sends its images to its own layout.
TEST_F(CommandExecutor, NTransitionsAreFlushedAsOnePipelineBarrier)
{
    gfx_vk_command_buffer& buffer = begin_buffer();
    std::vector<gfx_object_handle<barrier_image>> images;
    for (int i = 0; i < 6; ++i)
        images.emplace_back(new barrier_image(device.get(), "image", 4, 4));
    const gfx_image_transition to_targets[] = {{images[0].get(), gfx_image_layout::render_target},
                                               {images[1].get(), gfx_image_layout::copy_source}};
    gfx_bindable_image* keep_general[] = {images[2].get()};
    gfx_bindable_image* storage[] = {images[3].get()};
    gfx_bindable_image* other[] = {images[4].get()};
    gfx_bindable_image* sampled[] = {images[5].get()};
    gfx_memory_resource* memory[] = {images[0].get()};
    gfx_cmd_transition_resources_record record;
    record.images = to_targets;
    record.sampled_keep_general = keep_general;
    record.storage_general = storage;
    record.other_general = other;
    record.sampled = sampled;
    record.memory = memory;
    buffer.encode(record);

    ASSERT_EQ(commands.of("vkCmdPipelineBarrier").size(), 1u);
    // Source and destination stages of the memory barrier and the images, one
    // memory barrier, no buffer barrier, six image barriers.
    const VkPipelineStageFlags source = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    const VkPipelineStageFlags target = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    EXPECT_EQ(commands.calls, strings{"vkCmdPipelineBarrier " + std::to_string(source) + " " + std::to_string(target) +
                                      " 1 0 6"});
    using layout = gfx_image_layout;
    // The explicit transitions keep their layouts; the keep-general sampled list, the storage and
    // other lists (both general) and the sampled list give the rest.
    const layout expected[] = {layout::render_target, layout::copy_source, layout::sampled_keep_general,
                               layout::general, layout::general, layout::sampled};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(images[i]->transitions, std::vector<layout>{expected[i]}) << i;

    // Nothing pending: no barrier; pending barriers go out before a draw.
    buffer.flush_barriers();
    EXPECT_EQ(commands.of("vkCmdPipelineBarrier").size(), 1u);
    // A direct layout change only queues a barrier; the draw records it first, then prepare_draw,
    // then the draw itself, for three calls.
    images[0]->transition_layout(&buffer, gfx_image_layout::sampled, true);
    commands.calls.clear();
    buffer.encode(gfx_cmd_draw_record{gfx_primitive_type::triangles, 0, 3, 1, 0});
    ASSERT_EQ(commands.calls.size(), 3u);
    EXPECT_EQ(commands.calls[0].rfind("vkCmdPipelineBarrier", 0), 0u);
    EXPECT_EQ(commands.calls[1], "prepare_draw 3");
}

// A depth or stencil clear covers the viewport cut to the 100 x 80 pass and, when the scissor is
// enabled, to the scissor; nothing is recorded when the cut is empty.
TEST_F(CommandExecutor, DepthAndStencilClearsStayInsideViewportPassAndScissor)
{
    struct clear_case {
        const char* name;
        gfx_viewport viewport;
        bool scissor_on;
        gfx_rect2d scissor;
        bool y_up;
        std::string expected; // x y width height; empty: nothing is cleared
    };
    // -10 to 40 cuts to 0 to 40, width 40; 20 to 220 by 10 to 210 cuts to 80 x 70; in a y-down
    // pass the scissor's y of 5 and height 10 in a 40-high viewport becomes 40 - 5 - 10 = 25,
    // while y-up keeps 5; a scissor from x 70 misses a 60-wide viewport, and a viewport from x 150
    // misses the pass.
    const clear_case cases[] = {
        {"whole pass", {0, 0, 100, 80}, false, {}, false, "0 0 100 80"},
        {"negative x", {-10, 0, 50, 80}, false, {}, false, "0 0 40 80"},
        {"beyond the pass", {20, 10, 200, 200}, false, {}, false, "20 10 80 70"},
        {"scissor, y-down", {0, 0, 60, 40}, true, {10, 5, 20, 10}, false, "10 25 20 10"},
        {"scissor, y-up", {0, 0, 60, 40}, true, {10, 5, 20, 10}, true, "10 5 20 10"},
        {"scissor beside the viewport", {0, 0, 60, 40}, true, {70, 0, 20, 10}, true, ""},
        {"viewport beside the pass", {150, 0, 20, 20}, false, {}, false, ""},
    };
    for (const clear_case& c : cases) {
        // This is set before the pass begins, because begin_rendering answers it at that moment.
        seams.y_up = c.y_up;
        gfx_vk_command_buffer& buffer = begin_buffer();
        begin_pass(buffer, c.viewport);
        if (c.scissor_on) {
            buffer.encode(gfx_cmd_set_scissor_record{c.scissor});
            buffer.encode(gfx_cmd_enable_scissor_record{true});
        }
        buffer.encode(gfx_cmd_clear_depth_record{});
        buffer.encode(gfx_cmd_clear_stencil_record{});
        strings expected;
        if (!c.expected.empty())
            expected = {"vkCmdClearAttachments 1 depth 1 " + c.expected + " 0 1",
                        "vkCmdClearAttachments 1 stencil 1 " + c.expected + " 0 1"};
        EXPECT_EQ(commands.of("vkCmdClearAttachments"), expected) << c.name;
        // The depth and stencil clears share one viewport flush, because the seam clears the dirty
        // flag.
        EXPECT_EQ(commands.of("flush_viewports").size(), 1u) << c.name;
        // Each case's pass is ended before the next case's buffer begins.
        buffer.encode(gfx_cmd_end_render_pass_record{});
    }
}

// Pass, label and window records call their seams or Vulkan in order; a bridge record on an
// ordinary pass ends that pass, and presenting waits for the submission.
TEST_F(CommandExecutor, PassesWindowsAndLabelsGoThroughTheirParts)
{
    gfx_vk_recording_options options;
    // Labels are recorded as debug-utils calls only when this option is set.
    options.debug_labels = true;
    gfx_vk_command_buffer& buffer = begin_buffer(options);
    gfx_cmd_begin_render_pass_record record{nullptr, nullptr};
    record.desc.render_width = 64;
    record.desc.render_height = 32;
    buffer.encode(record);
    EXPECT_TRUE(buffer.in_render_pass());
    buffer.encode(gfx_cmd_begin_label_record{"shadows"});
    buffer.encode(gfx_cmd_end_label_record{});
    buffer.encode(gfx_cmd_end_rendering_record{});
    buffer.encode(gfx_cmd_bridge_render_pass_record{});
    EXPECT_FALSE(buffer.in_render_pass()) << "a bridge record ends an ordinary pass early";
    EXPECT_TRUE(buffer.pass_already_ended());
    buffer.end_render_pass();
    EXPECT_FALSE(buffer.pass_already_ended()) << "the end request only clears the flag";
    buffer.encode(gfx_cmd_acquire_window_record{nullptr});
    buffer.encode(gfx_cmd_present_window_record{nullptr});
    EXPECT_EQ(buffer.present_list().size(), 1u);
    // Starting the pass also sets the depth bias to zero; the bridge record, coming after an
    // end-rendering record, ends the pass without ending the rendering again, and the later end
    // request records nothing.
    EXPECT_EQ(commands.calls, (strings{"begin_rendering", "vkCmdSetDepthBias 0 0 0",
                                       "vkCmdBeginDebugUtilsLabelEXT shadows", "vkCmdEndDebugUtilsLabelEXT",
                                       "vkCmdEndRendering", "end_pass after suspend", "acquire",
                                       "prepare_present"}));
    buffer.end();
    // submit_with presents the windows queued by the present record and then empties the list.
    buffer.submit_with(false);
    ASSERT_FALSE(commands.calls.empty());
    EXPECT_EQ(commands.calls.back(), "present") << "windows are presented after the submission";
    EXPECT_TRUE(buffer.present_list().empty());
}

// A bridge-mode pass, once its rendering has ended and a bridge record arrives, resumes in place
// and binds its vertex and index buffers again, then the depth bias.
TEST_F(CommandExecutor, ABridgePassRestartsInPlaceWithItsBindings)
{
    gfx_vk_command_buffer& buffer = begin_buffer();
    gfx_cmd_begin_render_pass_record record{nullptr, nullptr};
    record.desc.render_width = 64;
    record.desc.render_height = 32;
    record.desc.mode = gfx_render_pass_begin_desc::mode_bridge;
    // This pass is begun directly, with a name, rather than through a record.
    buffer.begin_render_pass(nullptr, nullptr, record.desc, "bridge");
    buffer.encode(gfx_cmd_bind_vertex_and_index_buffers_record{{0x2002, 0}, gfx_index_type_16,
        gfx_memory_ref{0x3000, 256, 16, 0}, gfx_memory_ref{0x2000, 4096, 40, 0}});
    commands.calls.clear();

    buffer.encode(gfx_cmd_end_rendering_record{});
    buffer.encode(gfx_cmd_bridge_render_pass_record{});
    EXPECT_TRUE(buffer.in_render_pass()) << "a bridge pass stays open";
    // 0x2000 is logged as 8192 and bound at offset 0; the vertex buffer 0x3000 at offset 16
    // appears as 12288 16.
    EXPECT_EQ(commands.calls, (strings{"vkCmdEndRendering", "resume_rendering", "vkCmdBindVertexBuffers 0 1 12288 16",
                                       "vkCmdBindIndexBuffer 8192 0 16", "vkCmdSetDepthBias 0 0 0"}))
        << "the index buffer keeps its 16-bit indices";
    buffer.encode(gfx_cmd_draw_indexed_record{gfx_primitive_type::triangles, 0, 3, 0,
                                              1, 0});
    // The index offset of 40 bytes is still folded into the first index: 40 / 2 = 20.
    EXPECT_EQ(commands.last_of("vkCmdDrawIndexed"), "vkCmdDrawIndexed 3 1 20 0 0");

    buffer.end_render_pass();
    EXPECT_FALSE(buffer.in_render_pass());
    // The bridge pass is ended only once, by the end request.
    EXPECT_EQ(commands.of("end_pass").size(), 1u);
}

// A described pass takes its y-up and depth-sampled flags into the cache, and takes its area,
// viewport and scissor from what begin_described answers.
TEST_F(CommandExecutor, ADescribedPassTakesItsAreaFromTheImagesAndResumesInPlace)
{
    gfx_vk_command_buffer& buffer = begin_buffer();
    gfx_pass_description desc;
    desc.name = "reflections";
    desc.y_up = true;
    desc.depth_sampled = true;
    buffer.execute_begin_render_pass(desc);
    EXPECT_TRUE(buffer.in_render_pass());
    EXPECT_TRUE(buffer.cache().y_up);
    EXPECT_TRUE(buffer.cache().depth_read_only);
    EXPECT_TRUE(buffer.cache().viewport_scissor_dirty);
    // The pass's area is what the rendering answered.
    EXPECT_EQ(buffer.bound_state().render_area, (gfx_rect2d{0, 0, 48, 24}));
    ASSERT_EQ(buffer.bound_state().viewports.size(), 1u);
    // The viewport covers the whole area, with depth from 0 to 1.
    EXPECT_EQ(buffer.bound_state().viewports[0], (gfx_viewport{0, 0, 48, 24, 0.0f, 1.0f}));
    EXPECT_EQ(buffer.bound_state().scissors[0], (gfx_rect2d{0, 0, 48, 24}));
    buffer.encode(gfx_cmd_bind_vertex_buffer_record{{0x2002, 0},
                                                    gfx_memory_ref{0x3000, 256, 16, 0}});
    commands.calls.clear();

    // Suspended and resumed in place, with its bindings, like a bridge pass.
    buffer.encode(gfx_cmd_end_rendering_record{});
    buffer.encode(gfx_cmd_bridge_render_pass_record{});
    EXPECT_TRUE(buffer.in_render_pass());
    // No index buffer was bound, so only the vertex buffer and the depth bias come back after the
    // resume.
    EXPECT_EQ(commands.calls, (strings{"vkCmdEndRendering", "resume_described reflections",
                                       "vkCmdBindVertexBuffers 0 1 12288 16", "vkCmdSetDepthBias 0 0 0"}));

    // An end-of-pass record ends it as the described end does.
    commands.calls.clear();
    buffer.end_render_pass();
    EXPECT_EQ(commands.calls, strings{"end_described reflections"});
    EXPECT_FALSE(buffer.in_render_pass());
    EXPECT_EQ(buffer.described_pass(), nullptr);
    EXPECT_FALSE(buffer.cache().y_up);
    EXPECT_FALSE(buffer.cache().depth_read_only);
    // Ending clears the described pass and every flag it set, the bridge flag included.
    EXPECT_FALSE(buffer.bound_state().bridge);

    // A pass of a render pass after it is ended by its own rendering.
    gfx_cmd_begin_render_pass_record record{nullptr, nullptr};
    record.desc.render_width = 8;
    record.desc.render_height = 8;
    // An ordinary pass after this one goes through end_pass, and the described end is not called
    // again.
    buffer.encode(record);
    buffer.end_render_pass();
    EXPECT_EQ(commands.of("end_pass").size(), 1u);
    EXPECT_EQ(commands.of("end_described").size(), 1u);
}

// Each pool holds ten command buffers; when a pool is full, the set creates a new one at the front
// of its list, and a pool is reset only after every lease from it has been released.
TEST_F(CommandExecutor, PoolsLeaseTenBuffersEachAndResetOnlyWhenAllAreBack)
{
    // The named variables are process-wide, so the test checks changes from the values they had
    // before.
    const float pools_before = named_var_value("gfx/vulkan/command_pools/count");
    const float buffers_before = named_var_value("gfx/vulkan/command_buffers/count");
    const float executing_before = named_var_value("gfx/vulkan/command_buffers/executing");
    {
        // This is a local set on the generic queue, separate from the fixture's pool_set, so its
        // pools are destroyed when the block ends.
        gfx_vk_command_pool_set set(*device->generic_queue(), 0);
        std::vector<gfx_vk_submission> leases;
        for (int i = 0; i < 10; ++i)
            leases.push_back(set.lease(nullptr));
        ASSERT_EQ(set.pools().size(), 1u);
        const gfx_vk_command_pool* first = set.pools()[0];
        // The eleventh goes to a new pool, which is tried first from then on.
        leases.push_back(set.lease(nullptr));
        ASSERT_EQ(set.pools().size(), 2u);
        const gfx_vk_command_pool* second = set.pools()[0];
        EXPECT_NE(second, first);
        EXPECT_EQ(pool_of(leases.back()), second);
        leases.push_back(set.lease(nullptr));
        EXPECT_EQ(pool_of(leases.back()), second);
        EXPECT_EQ(named_var_value("gfx/vulkan/command_pools/count"), pools_before + 2);
        // Two pools of ten give 20 buffers, and the 12 that are leased count as executing.
        EXPECT_EQ(named_var_value("gfx/vulkan/command_buffers/count"), buffers_before + 20);
        EXPECT_EQ(named_var_value("gfx/vulkan/command_buffers/executing"), executing_before + 12);

        // Nine back: retired, not reset; the tenth resets the pool.
        for (int i = 0; i < 9; ++i)
            leases[i].pool->release(leases[i]);
        EXPECT_EQ(first->retired_count(), 9u);
        EXPECT_EQ(first->in_use_count(), 1u);
        EXPECT_EQ(first->free_count(), 0u);
        leases[9].pool->release(leases[9]);
        // The tenth release resets the pool, so all ten buffers, retired or in use, become free.
        EXPECT_EQ(first->free_count(), 10u);
        EXPECT_EQ(first->retired_count(), 0u);
        for (int i = 10; i < 12; ++i)
            leases[i].pool->release(leases[i]);
        EXPECT_EQ(named_var_value("gfx/vulkan/command_buffers/executing"), executing_before);
    }
    // Destroying the set at the end of the block destroys its pools and their buffers.
    EXPECT_EQ(named_var_value("gfx/vulkan/command_pools/count"), pools_before);
    EXPECT_EQ(named_var_value("gfx/vulkan/command_buffers/count"), buffers_before);
}

// Vulkan does not allow a query pool reset inside a render pass, so a timestamp query made in a
// pass stays marked for reset; the next timestamp hands the reset to the transfer coordinator as
// graphics work, which is recorded before that timestamp.
TEST_F(CommandExecutor, AQueryMadeInsideAPassIsResetWithTheNextGraphicsTransfers)
{
    gfx_vk_command_buffer& buffer = begin_buffer();
    begin_pass(buffer, {0, 0, 100, 80});
    // Pushing the buffer makes it current, so the query is created on it.
    device->push_command_buffer(&buffer);
    gfx_object_handle<gfx_query> query = device->create_query(gfx_query_timestamp, 8, "in a pass");
    device->pop_command_buffer();
    auto* vk_query = static_cast<gfx_vk_query*>(query.get());
    EXPECT_TRUE(vk_query->needs_reset());
    EXPECT_TRUE(commands.calls.empty());

    // The device takes ownership; the raw pointer is kept only to read enqueued, and the
    // coordinator is removed before the test ends.
    auto* coordinator = new immediate_coordinator(device.get());
    device->set_transfer_coordinator(std::unique_ptr<gfx_transfer_coordinator>(coordinator));
    const std::string pool = std::to_string(reinterpret_cast<std::uint64_t>(vk_query->get_pool()));
    // With index ~0u no timestamp is written, and begin and end with ~0u record nothing; indices 0
    // and 1 each write a timestamp, and the reset of all 8 comes once, before the first timestamp.
    for (std::uint32_t index : {~0u, 0u, 1u}) {
        query->write_timestamp(&buffer, index, gfx_pipeline_stage::vertex_shader);
        query->begin_query(&buffer, ~0u);
        query->end_query(&buffer, ~0u);
    }
    EXPECT_EQ(coordinator->enqueued, std::vector<gfx_transfer_execution>{gfx_transfer_with_graphics});
    EXPECT_EQ(commands.calls, (strings{"vkCmdResetQueryPool " + pool + " 0 8", "vkCmdWriteTimestamp 8 " + pool + " 0",
                                       "vkCmdWriteTimestamp 8 " + pool + " 1"}));
    EXPECT_TRUE(query->results()[1].written);
    // Only results at indices that were written are marked.
    EXPECT_FALSE(query->results()[2].written);
    device->set_transfer_coordinator(nullptr);
}

// A harvest reads the written run of results, takes the ones that are available and resets only
// runs of those, leaving the rest for a later harvest.
TEST_F(CommandExecutor, AHarvestTakesWhatHasComeBackAndResetsOnlyThat)
{
    gfx_object_handle<gfx_query> query = device->create_query(gfx_query_timestamp, 8, "partly back");
    auto* vk_query = static_cast<gfx_vk_query*>(query.get());
    const std::string pool = std::to_string(reinterpret_cast<std::uint64_t>(vk_query->get_pool()));
    // Six of the eight results are marked written, so the harvest reads 0 to 6.
    for (std::uint32_t i = 0; i < 6; ++i)
        query->results()[i].written = true;
    std::vector<bool> back = {true, true, false, true, true, false};
    // Each result is two words, the value then the availability, with value 1000 plus its index;
    // like Vulkan with partial results, the call returns VK_NOT_READY when any result in the range
    // is missing.
    commands.query_results = [&](VkQueryPool, std::uint32_t first, std::uint32_t count, std::uint64_t* words) {
        bool all = true;
        for (std::uint32_t i = 0; i < count; ++i) {
            words[2 * i] = 1000 + first + i;
            words[2 * i + 1] = back[first + i] ? 1 : 0;
            all = all && back[first + i];
        }
        return all ? VK_SUCCESS : VK_NOT_READY;
    };
    VkCommandBuffer harvester = reinterpret_cast<VkCommandBuffer>(0x5eed);
    vk_query->harvest_results(harvester);
    // Results 2 and 5 are not back, so the available results form the runs 0 to 1 and 3 to 4,
    // which are reset as two runs of two.
    EXPECT_EQ(commands.calls, (strings{"vkGetQueryPoolResults " + pool + " 0 6", "vkCmdResetQueryPool " + pool + " 0 2",
                                       "vkCmdResetQueryPool " + pool + " 3 2"}));
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(query->results()[i].available, back[i]) << i;
        if (back[i]) {
            EXPECT_EQ(query->read_result(i), 1000u + i);
        }
    }
    // The rest comes back later: the next harvest takes the whole run.
    back = {true, true, true, true, true, true};
    commands.calls.clear();
    vk_query->harvest_results(harvester);
    EXPECT_EQ(commands.calls,
              (strings{"vkGetQueryPoolResults " + pool + " 0 6", "vkCmdResetQueryPool " + pool + " 0 6"}));
    EXPECT_EQ(query->read_result(5), 1005u);
    // Result 6 was never written, so it is never available.
    EXPECT_EQ(query->results()[6].available, false);
}

// Applying a saved state binds its vertex and index buffers and its depth bias again, restores the
// storage buffer, and drops the pipeline so that every part of the state is rebuilt.
TEST_F(CommandExecutor, ASavedStateComesBackWithItsBindingsAndEverythingMarked)
{
    gfx_vk_command_buffer& buffer = begin_buffer();
    buffer.encode(gfx_cmd_bind_vertex_and_index_buffers_record{{0x2002, 0}, gfx_index_type_32,
        gfx_memory_ref{0x3000, 256, 16, 0}, gfx_memory_ref{0x1000, 4096, 64, 0}});
    buffer.encode(gfx_cmd_set_depth_bias_record{1.0f, 2.0f});
    buffer.encode(gfx_cmd_bind_storage_buffer_record{gfx_memory_ref{0x4000, 128, 0, 0}});
    std::unique_ptr<gfx_command_buffer_state> saved = buffer.create_state();

    // Another index buffer, another depth bias, a pipeline and cleared flags are set here, and the
    // apply must undo all of them.
    buffer.encode(gfx_cmd_bind_index_buffer_record{gfx_memory_ref{0x2000, 4096, 0, 0}, gfx_index_type_32});
    buffer.encode(gfx_cmd_set_depth_bias_record{0.0f, 0.0f});
    buffer.cache().pipeline = pipeline_at(0x80);
    buffer.cache().pipeline_dirty = false;
    buffer.cache().depth_dirty = false;
    commands.calls.clear();

    buffer.apply_state(*saved);
    // Index buffer 0x1000 is logged as 4096 at offset 0; the bias values 1 and 2 are logged as
    // constant 1, clamp 0 and slope 2.
    EXPECT_EQ(commands.calls, (strings{"vkCmdBindVertexBuffers 0 1 12288 16", "vkCmdBindIndexBuffer 4096 0 32",
                                       "vkCmdSetDepthBias 1 0 2"}));
    // The saved index offset of 64 bytes with 32-bit indices gives a first-index base of 64 / 4 =
    // 16.
    EXPECT_EQ(buffer.cache().first_index_base, 16u);
    EXPECT_EQ(buffer.cache().storage_buffer.buffer, 0x4000u);
    EXPECT_EQ(buffer.cache().pipeline, VK_NULL_HANDLE);
    EXPECT_TRUE(buffer.cache().pipeline_dirty && buffer.cache().depth_dirty && buffer.cache().viewport_scissor_dirty &&
                buffer.cache().descriptors_dirty);
    EXPECT_EQ(buffer.bound_state().depth_bias_constant, 1.0f);
}

// A state saved with one shader and applied after another was bound takes
// the saved shader's set counts again and looks its vertex-layout entry up
// anew; the per-set table bound meanwhile goes back too.
TEST_F(CommandExecutor, ASavedStateWithAnotherShaderTakesThatShadersFactsAndSetsAgain)
{
    // The first shader has three sets with its push set first; the second has two sets, with its
    // regular sets from 0.
    seams.shaders[shader_at(0x10)] = {false, {1, 1, 1}, 0, 3, false};
    seams.shaders[shader_at(0x20)] = {false, {1, 1, 1}, -1, 2, false};
    gfx_vk_recording_options options;
    options.push_descriptors = true;
    gfx_vk_command_buffer& buffer = begin_buffer(options);
    buffer.encode(gfx_cmd_bind_shader_record{shader_at(0x10)});
    auto* saved_set = reinterpret_cast<gfx_descriptor_set*>(0x98);
    // A set is put into slot 1 directly before saving; the set put there afterwards must be
    // replaced by it.
    buffer.cache().sets[1] = saved_set;
    buffer.set_shader_variant(2);
    std::unique_ptr<gfx_command_buffer_state> saved = buffer.create_state();

    buffer.encode(gfx_cmd_bind_shader_record{shader_at(0x20)});
    buffer.cache().sets[1] = reinterpret_cast<gfx_descriptor_set*>(0x99);
    buffer.set_shader_variant(0);
    buffer.apply_state(*saved);
    EXPECT_EQ(buffer.bound_state().shader, shader_at(0x10));
    EXPECT_EQ(buffer.cache().set_count, 3u);
    EXPECT_EQ(buffer.cache().first_regular_set, 1u) << "the saved shader's push set comes first again";
    EXPECT_EQ(buffer.get_shader_variant(), ~0u) << "the entry of the shader bound meanwhile is not used";
    EXPECT_EQ(buffer.cache().sets[1], saved_set);

    commands.calls.clear();
    // A second apply, with the saved shader already bound, asks for no facts.
    buffer.apply_state(*saved);
    EXPECT_TRUE(commands.of("describe_shader").empty()) << "the same shader keeps its facts";
}

// A submission takes the timeline form only when it has a timeline wait or signal, and then every
// wait, binary ones included, has a value in the list.
TEST_F(CommandExecutor, TimelineValuesTravelOnlyWithTimelineWaitsOrSignals)
{
    const auto window_image = reinterpret_cast<VkSemaphore>(0x77);
    gfx_vk_command_buffer& plain = begin_buffer();
    plain.end();
    plain.submit_with(false);
    gfx_vk_command_buffer& window_only = begin_buffer();
    // This is a binary semaphore wait with value 0, as for a window image.
    window_only.add_wait(window_image, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0);
    window_only.end();
    window_only.submit_with(false);
    gfx_object_handle<gfx_timeline_semaphore> frames = device->create_timeline_semaphore("frames");
    gfx_vk_command_buffer& timed = begin_buffer();
    timed.add_wait(window_image, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0);
    // Signalling returns the value the submission will signal, which is checked against the third
    // submission.
    const std::uint64_t value = timed.signal_timeline_semaphore(frames.get());
    timed.end();
    timed.submit_with(false);

    // The fake keeps each submission it receives, one for each submitted buffer.
    ASSERT_EQ(fake.device.submits.size(), 3u);
    const vk_fake_submit& first = fake.device.submits[0];
    EXPECT_FALSE(first.timeline);
    EXPECT_TRUE(first.waits.empty() && first.signals.empty());
    const vk_fake_submit& second = fake.device.submits[1];
    EXPECT_FALSE(second.timeline) << "a wait for a window image alone carries no values";
    EXPECT_EQ(second.waits, std::vector<VkSemaphore>{window_image});
    const vk_fake_submit& third = fake.device.submits[2];
    EXPECT_TRUE(third.timeline);
    EXPECT_EQ(third.wait_values, std::vector<std::uint64_t>{0}) << "the window image's wait still lists a value";
    EXPECT_EQ(third.signal_values, std::vector<std::uint64_t>{value});
    EXPECT_EQ(third.wait_stages, std::vector<VkPipelineStageFlags>{VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT});
    // After submission the buffer reports submitted and no longer holds its Vulkan command buffer.
    EXPECT_EQ(timed.get_recording_state(), gfx_recording_state::submitted);
    EXPECT_EQ(timed.get_vk_command_buffer(), VK_NULL_HANDLE);
}

using CommandExecutorDeathTest = CommandExecutor;

// Each fatal case runs in a child process, so the parent's buffer and pool set are unchanged;
// sending alerts to stderr lets the pattern match both the message and the failed condition.
TEST_F(CommandExecutorDeathTest, BrokenRecordsAndDoubleReleasesEndTheProgram)
{
    // Facts with only the first field set mark a shader that is not compute; the second shader is
    // compute but has no pipeline.
    seams.shaders[shader_at(0x10)] = {false};
    seams.shaders[shader_at(0x20)] = {true, {1, 1, 1}, -1, 1};
    gfx_vk_command_buffer& buffer = begin_buffer();
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            buffer.encode(gfx_cmd_bind_shader_record{nullptr});
        },
        "\\[null shader was bound\\]\n\\[command.shader\\]");
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            buffer.encode(gfx_cmd_bind_shader_record{shader_at(0x10)});
            buffer.encode(gfx_cmd_dispatch_groups_record{1, 1, 1});
        },
        "\\[Can't dispatch with a non compute pipeline shader!\\]\n"
        "\\[vk_shader->get_type\\(\\) == gfx_pipeline_type::compute_pipeline\\]");
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            buffer.encode(gfx_cmd_bind_shader_record{shader_at(0x20)});
            buffer.encode(gfx_cmd_dispatch_groups_record{1, 1, 1});
        },
        "\\[Pipeline must not be nullptr\\]\n\\[pipeline\\]");
    // Releasing one lease twice finds no buffer the second time and aborts.
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gfx_vk_submission lease = pool_set->lease(nullptr);
            lease.pool->release(lease);
            lease.pool->release(lease);
        },
        "\\[gfx_abort called\\]\n\\[Couldn't find associated command buffer\\]");

    device->push_command_buffer(&buffer); // reset on it at once
    gfx_object_handle<gfx_query> query = device->create_query(gfx_query_occlusion, 4, "occlusion");
    device->pop_command_buffer();
    // An occlusion query cannot begin outside a pass.
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            query->begin_query(&buffer, 0);
        },
        "\\[Command buffer must be in a render pass\\]\n\\[tcommand_buffer->in_render_pass\\(\\)\\]");
    begin_pass(buffer, {0, 0, 100, 80});
    // Inside the pass, beginning and ending at index 2 marks result 2 as written.
    query->begin_query(&buffer, 2);
    query->end_query(&buffer, 2);
    // Writing a timestamp at an index whose result is written but not yet read is fatal.
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            query->write_timestamp(&buffer, 2, gfx_pipeline_stage::top_of_pipe);
        },
        "\\[Query can't have unread results \\(2\\)\\]\n\\[!m_results\\[index\\].written\\]");
    // The pass is ended before TearDown finishes the buffers.
    buffer.encode(gfx_cmd_end_render_pass_record{});
}

} // namespace
