// GPU-crash checkpoints on the recording fake (the software driver has no
// buffer markers): what a recording writes into the command stream, what the
// breadcrumbs a hung GPU leaves behind tell, how checkpoints describe
// themselves, and the crash report of a lost device.
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/Vulkan/gfx_vk_transfer_encoder.h"
#include "core/gfx/Vulkan/vk_fake.h"
#include "core/gfx/Vulkan/vk_fake_commands.h"
#include "core/gfx/Vulkan/vk_fake_recording_suite.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_fatal.h"
#include "core/thread/job_test_support.h"
#include "core/utils/option_scope.h"
#include "support/death_test_folder.h"
#include "support/scratch_dir.h"

#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Handles appear in decimal in the fake's call strings (0xB0 is "176"), so expected calls are
// built from this form.
std::string handle_number(const void* handle) { return std::to_string(reinterpret_cast<std::uintptr_t>(handle)); }

// An image with a name and nothing else, so checkpoint descriptions have something to print.
class named_image final : public gfx_bindable_image {
public:
    explicit named_image(std::string name)
        : gfx_bindable_image(nullptr, std::move(name), nullptr, gfx_memory_image, gfx_texture_desc{},
                             gfx_image_texture)
    {
    }
    bool has_storage() override { return true; }
    void transition_layout(gfx_command_buffer*, gfx_image_layout, bool) override {} // only its name is read
};

// A device with buffer markers and "--aftermath": every command buffer keeps checkpoints.
class CheckpointsOnFake : public vk_fake_recording_suite<vk_runtime_device> {
protected:
    // The option has to be set before the device is made. The one memory type is device-local,
    // host-visible, coherent and cached, so breadcrumb buffers can be mapped and their words
    // written by the test.
    void SetUp() override
    {
        options.set("--aftermath");
        vk_fake_adapter adapter;
        adapter.extensions.emplace_back("VK_AMD_buffer_marker");
        adapter.heaps = {{64ull << 20, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}};
        adapter.memory_types = {{VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                         VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
                                 0}};
        make(adapter);
        if (HasFatalFailure())
            return;
        // A device made with both the extension and the option must report buffer markers.
        ASSERT_TRUE(device->has_amd_buffer_markers());
    }
    void TearDown() override
    {
        if (!device)
            return;
        // The buffers go first, then two polls for their deferred breadcrumb releases, then the
        // pools, and only then is the device made non-current.
        finish_buffers();
        // The breadcrumb buffers go to their deferred release with their
        // command buffers; two more polls let it run.
        device->poll();
        device->poll();
        pool_set.reset();
        device->clear_current();
        // Semaphores and breadcrumb memory go back on background workers.
        vk_test_wait_for_releases(*device);
        // No timeline semaphore and no allocation may outlive the teardown.
        EXPECT_EQ(gfx_vk_timeline_semaphore::live_handles(), 0);
        EXPECT_EQ(device->memory_controller()->allocator().calculate_statistics().total.statistics.allocation_count,
                  0u);
        device.reset();
    }

    static gfx_vk_checkpoint_allocator_amd& allocator_of(const gfx_vk_command_buffer& buffer)
    {
        // The fixture's device always keeps checkpoints through the buffer-marker allocator, which
        // is the type assumed here.
        return *dynamic_cast<gfx_vk_checkpoint_allocator_amd*>(buffer.checkpoints());
    }
    // What the GPU left in a finished breadcrumb buffer: the 32 top slots, then the bottom slot.
    static void leave_breadcrumbs(const gfx_vk_command_buffer& buffer, std::size_t recording,
                                  const std::vector<std::uint32_t>& words)
    {
        // Each finished recording keeps its own breadcrumb buffer, indexed in recording order.
        void* mapped = allocator_of(buffer).finished_buffers().at(recording)->mapped_data();
        ASSERT_NE(mapped, nullptr);
        // The buffer is zeroed and then given the words. `slots` yields 33 words, 32 top slots
        // plus the bottom slot: 33 × 4 = 132 bytes, the size checked below.
        std::memset(mapped, 0, gfx_vk_checkpoint_allocator_amd::breadcrumb_size);
        std::memcpy(mapped, words.data(), 4 * words.size());
    }
    static std::vector<std::uint32_t> slots(std::vector<std::uint32_t> top, std::uint32_t bottom)
    {
        // Pads a short list, or truncates a long one, to exactly 32 top slots.
        top.resize(32, 0);
        top.push_back(bottom);
        return top;
    }
    static std::vector<std::uint32_t> ids_of(const gfx_vk_checkpoint_diagnostics& diagnostics)
    {
        std::vector<std::uint32_t> ids;
        for (const gfx_vk_checkpoint* checkpoint : diagnostics.checkpoints)
            ids.push_back(checkpoint->id);
        return ids;
    }

    option_scope options;
};

// Each case lacks exactly one of the two prerequisites, and either lack leaves the device without
// buffer markers.
TEST(Checkpoints, NoAllocatorWithoutBufferMarkersOrTheOption)
{
    struct {
        bool option;
        bool extension;
    } const cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        // Each case has its own job session and option scope, so neither leaks into the next case.
        job_test::session session{1, 1};
        option_scope options;
        if (c.option)
            options.set("--aftermath");
        vk_fake fake;
        vk_fake_adapter adapter;
        if (c.extension)
            adapter.extensions.emplace_back("VK_AMD_buffer_marker");
        std::unique_ptr<gfx_vk_physical_device> physical;
        auto device = fake.make_logical_device<vk_runtime_device>(adapter, physical);
        EXPECT_FALSE(device->has_amd_buffer_markers()) << c.option << c.extension;
        device->make_current();
        {
            gfx_vk_command_pool_set pools(*device->generic_queue(), 0);
            gfx_object_handle<gfx_vk_command_buffer> buffer(new gfx_vk_command_buffer(pools, "plain"));
            EXPECT_EQ(buffer->checkpoints(), nullptr);
        }
        // The device is made non-current and idle before it is destroyed.
        device->clear_current();
        device->wait_idle();
        device.reset();
    }
}

// Begin clears a fresh breadcrumb buffer, each checkpoint marks a top slot
// (cyclically over 32) and the bottom slot with the checkpoint before it, and
// end clears the buffer again after every write.
TEST_F(CheckpointsOnFake, RecordingsMarkTopSlotsCyclicallyAndTheBottomSlotWithThePreviousId)
{
    gfx_vk_command_buffer& buffer = begin_buffer_keeping_calls();
    gfx_vk_checkpoint_allocator_amd& allocator = allocator_of(buffer);
    ASSERT_NE(allocator.current_buffer(), nullptr);
    const std::string crumbs = handle_number(allocator.current_buffer()->vk_buffer());
    EXPECT_EQ(allocator.current_buffer()->get_name(), "Breadcrumb buffer");
    // 132 bytes: 32 four-byte top slots, then the bottom slot at byte 128.
    EXPECT_EQ(allocator.current_buffer()->get_size(), 132u);
    // Begin zeroes the whole buffer. The barrier after it goes from transfer to top of pipe, so
    // the fill finishes before any top-of-pipe marker can be written.
    EXPECT_EQ(commands.of("vkCmdFillBuffer"), strings{"vkCmdFillBuffer " + crumbs + " 0 132 0"});
    ASSERT_FALSE(commands.commands.empty());
    EXPECT_EQ(commands.commands.back().source_stages, VkPipelineStageFlags{VK_PIPELINE_STAGE_TRANSFER_BIT});
    EXPECT_EQ(commands.commands.back().destination_stages, VkPipelineStageFlags{VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT});
    commands.calls.clear();

    // Enough checkpoints to pass all 32 top slots and wrap round.
    for (int i = 0; i < 34; ++i)
        gfx_vk_record_marker(buffer, "step");
    strings markers = commands.of("vkCmdWriteBufferMarkerAMD");
    // 34 top writes plus 33 bottom writes, since only checkpoints 2 to 34 have a previous one.
    ASSERT_EQ(markers.size(), 34u * 2 - 1) << "the first checkpoint has no finished one before it";
    // Id n goes to top slot (n-1) mod 32, at byte 4 × that slot. Each later checkpoint then writes
    // the previous id into the bottom slot at byte 128.
    EXPECT_EQ(markers[0], "vkCmdWriteBufferMarkerAMD top " + crumbs + " 0 1");
    EXPECT_EQ(markers[1], "vkCmdWriteBufferMarkerAMD top " + crumbs + " 4 2");
    EXPECT_EQ(markers[2], "vkCmdWriteBufferMarkerAMD bottom " + crumbs + " 128 1");
    // Checkpoint 32's top write: 2k-3 = 61 gives k = 32, at slot 31, byte 124.
    EXPECT_EQ(markers[2 * 31 - 1], "vkCmdWriteBufferMarkerAMD top " + crumbs + " 124 32");
    // Id 33 is at slot (33-1) mod 32 = 0, back at byte 0, and its bottom write carries id 32.
    EXPECT_EQ(markers[2 * 32 - 1], "vkCmdWriteBufferMarkerAMD top " + crumbs + " 0 33") << "slot 0 again";
    EXPECT_EQ(markers[2 * 32], "vkCmdWriteBufferMarkerAMD bottom " + crumbs + " 128 32");

    // The allocator's own end and begin, as a second recording of the same
    // command buffer runs them.
    commands.calls.clear();
    // End puts a barrier before the final fill, so the buffer is zeroed only after every marker
    // write.
    allocator.end();
    ASSERT_GE(commands.calls.size(), 2u);
    EXPECT_EQ(commands.calls[0].rfind("vkCmdPipelineBarrier", 0), 0u);
    EXPECT_EQ(commands.calls[1], "vkCmdFillBuffer " + crumbs + " 0 132 0");
    EXPECT_EQ(allocator.current_buffer(), nullptr);
    EXPECT_EQ(allocator.finished_buffers().size(), 1u);
    EXPECT_EQ(allocator.newest(), nullptr) << "the next recording links afresh";

    // The next recording's first checkpoint marks the bottom slot with the
    // last one of the earlier recording, in the new buffer, and ids go on.
    allocator.begin();
    const std::string next_crumbs = handle_number(allocator.current_buffer()->vk_buffer());
    EXPECT_NE(next_crumbs, crumbs);
    commands.calls.clear();
    gfx_vk_record_marker(buffer, "again");
    // Ids go on to 35, at slot (35-1) mod 32 = 2, byte 8. The bottom slot gets 34, the last id of
    // the earlier recording.
    EXPECT_EQ(commands.of("vkCmdWriteBufferMarkerAMD"),
              (strings{"vkCmdWriteBufferMarkerAMD top " + next_crumbs + " 8 35",
                       "vkCmdWriteBufferMarkerAMD bottom " + next_crumbs + " 128 34"}));
    // The new recording's chain starts at this checkpoint, with nothing linked behind it.
    EXPECT_EQ(allocator.newest()->next, nullptr);
}

TEST_F(CheckpointsOnFake, TransferEncodersRecordTheirCommandsBeforeTheyRun)
{
    gfx_vk_command_buffer& buffer = begin_buffer();
    gfx_vk_transfer_encoder encoder(buffer, nullptr);
    // The fields are buffer 0xB0, size 256, offset 16 and address 0x1000, as the description
    // prints them.
    const gfx_memory_ref range{0xB0, 256, 16, 0x1000};
    encoder.fill_buffer(range, 0x2a);
    ASSERT_NE(buffer.checkpoints()->newest(), nullptr);
    const gfx_vk_checkpoint* fill = buffer.checkpoints()->newest();
    EXPECT_NE(fill->describe().find("fill_buffer(Buffer: 0xb0 = (address: 1000, offset: 16, size: 256), 2a)\n"),
              std::string::npos)
            << fill->describe();
    // The encoder's own marker is older and is linked behind the fill's checkpoint.
    ASSERT_NE(fill->next, nullptr);
    EXPECT_NE(fill->next->describe().find("Marker: Transfer encoder\n"), std::string::npos);
    // The marker comes before the fill it describes.
    strings calls = commands.calls;
    const std::string marked = handle_number(allocator_of(buffer).current_buffer()->vk_buffer());
    // Id 2 at byte 4 is the fill's checkpoint, after the encoder's marker took id 1. In the fill
    // call, 176 is 0xB0 and 707406378 is 0x2A2A2A2A, the value byte repeated four times.
    auto marker_at = std::find(calls.begin(), calls.end(), "vkCmdWriteBufferMarkerAMD top " + marked + " 4 2");
    auto fill_at = std::find(calls.begin(), calls.end(), "vkCmdFillBuffer 176 16 256 707406378");
    ASSERT_NE(marker_at, calls.end());
    ASSERT_NE(fill_at, calls.end());
    EXPECT_LT(marker_at, fill_at);
}

namespace {

// Draw-time binding of one compute shader with three set indices; the test
// puts the sets to bind into the command buffer's cache itself.
class compute_binding final : public gfx_vk_draw_binding {
public:
    // Three set indices, with handles the fake never follows.
    gfx_vk_shader_facts describe_shader(gfx_shader*) override
    {
        gfx_vk_shader_facts facts;
        facts.compute = true;
        facts.set_count = 3;
        facts.compute_pipeline_layout = reinterpret_cast<VkPipelineLayout>(0x70);
        facts.compute_pipeline = reinterpret_cast<VkPipeline>(0x80);
        return facts;
    }
    void bind_streaming_set(gfx_vk_command_buffer&, gfx_descriptor_set_streaming*) override {}
    void prepare_draw(gfx_vk_command_buffer&, gfx_primitive_type) override {}
    void take_compute_layouts(gfx_vk_command_buffer& buffer, gfx_shader*) override
    {
        // The cache gets layouts for all three set indices, as a real binding would provide.
        for (std::size_t i = 0; i < 3; ++i)
            buffer.cache().set_layouts[i] = reinterpret_cast<VkDescriptorSetLayout>(0x50 + i);
    }
    void bind_descriptor_sets(gfx_vk_command_buffer&, VkPipelineBindPoint) override {}
    void flush_viewports(gfx_vk_command_buffer&) override {}
};

} // namespace

// A dispatch's checkpoint names the sets bound at the shader's set indices
// with the entries they were bound with, and keeps its own copy of their
// dynamic offsets: a later dispatch that only moves an offset changes the
// entry in place, and the report must still show the earlier one's.
TEST_F(CheckpointsOnFake, ADispatchKeepsItsBoundSetsAndTheirDynamicOffsets)
{
    compute_binding binding;
    // Routes the command buffer's draw-time work through this binding until the seams are cleared
    // again below.
    device->command_seams() = {&binding, nullptr, nullptr};
    gfx_descriptor_set_streaming first(device.get(), device->generic_queue());
    gfx_descriptor_set_streaming third(device.get(), device->generic_queue());
    // The entry refers to this array, so changing it later changes the bound entry in place.
    std::uint32_t offsets[] = {16, 32};
    gfx_descriptor_set_entry first_entry;
    first_entry.dynamic_offsets = offsets;
    gfx_descriptor_set_entry third_entry;
    first.set_entry(&first_entry);
    third.set_entry(&third_entry);

    gfx_vk_command_buffer& buffer = begin_buffer();
    // The shader pointer is only handed to the binding, which never reads it.
    buffer.encode(gfx_cmd_bind_shader_record{reinterpret_cast<gfx_shader*>(0x20)});
    buffer.cache().sets[0] = &first;
    buffer.cache().sets[2] = &third;
    buffer.encode(gfx_cmd_dispatch_groups_record{2, 3, 4});
    // Only the dynamic offset changes between the dispatches. The first checkpoint must still show
    // 32.
    offsets[1] = 48;
    buffer.encode(gfx_cmd_dispatch_groups_record{1, 1, 1});
    device->command_seams() = {};

    const auto* second_dispatch = dynamic_cast<const gfx_vk_dispatch_checkpoint*>(buffer.checkpoints()->newest());
    ASSERT_NE(second_dispatch, nullptr);
    // Checkpoints link from newest to older, so `next` of the second dispatch is the first.
    const auto* first_dispatch = dynamic_cast<const gfx_vk_dispatch_checkpoint*>(second_dispatch->next);
    ASSERT_NE(first_dispatch, nullptr);
    EXPECT_EQ(first_dispatch->x, 2u);
    // Four slots, though the shader has three set indices: index 1 was never bound and index 3 is
    // beyond the shader's sets.
    EXPECT_EQ(first_dispatch->descriptor_sets,
              (std::array<const gfx_descriptor_set*, 4>{&first, nullptr, &third, nullptr}));
    EXPECT_EQ(first_dispatch->set_entries,
              (std::array<const gfx_descriptor_set_entry*, 4>{&first_entry, nullptr, &third_entry, nullptr}));
    auto kept = [](std::span<const std::uint32_t> values) { return std::vector<std::uint32_t>(values.begin(), values.end()); };
    // The first dispatch kept 16 and 32, copied when it was recorded. The second saw the changed
    // 48.
    EXPECT_EQ(kept(first_dispatch->dynamic_offsets[0]), (std::vector<std::uint32_t>{16, 32}));
    EXPECT_EQ(kept(second_dispatch->dynamic_offsets[0]), (std::vector<std::uint32_t>{16, 48}));
    EXPECT_TRUE(first_dispatch->dynamic_offsets[2].empty());
    // -1 means no set is a push descriptor.
    EXPECT_EQ(first_dispatch->push_set_index, -1);
}

// What the GPU left behind decides which checkpoints the report names.
TEST_F(CheckpointsOnFake, DiagnosticsNameTheCheckpointsBetweenBottomAndTop)
{
    // Each case records `checkpoints` markers, lays `words` down as the breadcrumbs, and expects
    // ids from top down to bottom.
    struct breadcrumb_case {
        const char* name;
        int checkpoints;
        std::vector<std::uint32_t> words;
        std::vector<std::uint32_t> listed; // newest first
        std::uint32_t top;                 // 0: none
        std::uint32_t bottom;              // 0: none
    };
    std::vector<std::uint32_t> wrapped(32);
    for (std::uint32_t slot = 0; slot < 32; ++slot)
        wrapped[slot] = slot < 8 ? 33 + slot : 1 + slot; // ids 33-40 overwrote slots 0-7
    // All-zero breadcrumbs name nothing, whether the buffer finished or never started. Otherwise
    // the ids from top down to bottom are listed inclusively: top 5 and bottom 3 give 5, 4, 3.
    const breadcrumb_case cases[] = {
        {"completed: all words cleared again", 6, slots({}, 0), {}, 0, 0},
        {"hung before the first marker ran", 6, slots({}, 0), {}, 0, 0},
        {"hung in the fifth", 6, slots({1, 2, 3, 4, 5}, 3), {5, 4, 3}, 5, 3},
        {"hung in the first", 6, slots({1}, 0), {1}, 1, 0},
        {"wrapped past 32 slots", 40, slots(wrapped, 38), {40, 39, 38}, 40, 38},
    };
    for (const breadcrumb_case& c : cases) {
        SCOPED_TRACE(c.name);
        gfx_vk_command_buffer& buffer = begin_buffer();
        for (int i = 0; i < c.checkpoints; ++i)
            gfx_vk_record_marker(buffer, "step");
        buffer.end();
        ASSERT_NO_FATAL_FAILURE(leave_breadcrumbs(buffer, 0, c.words));
        gfx_vk_checkpoint_diagnostics diagnostics = buffer.checkpoints()->get_diagnostics();
        EXPECT_EQ(ids_of(diagnostics), c.listed);
        EXPECT_EQ(diagnostics.top ? diagnostics.top->id : 0, c.top);
        EXPECT_EQ(diagnostics.bottom ? diagnostics.bottom->id : 0, c.bottom);
        // Each iteration submits its buffer, so the next one begins afresh.
        buffer.submit_with(false);
    }
}

TEST(CheckpointDescriptions, EachKindDescribesItsCommand)
{
    named_image source("Source texture");
    named_image target("Target texture");
    const gfx_memory_ref from{0xab, 64, 8, 0x2000};
    const gfx_memory_ref to{0xcd, 32, 0, 0x3000};
    // Images print as their address in 16 upper-case hex digits, followed by their name.
    const std::string image_text = "Image: 0x" + [&] {
        char text[32];
        std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&source)));
        return std::string(text);
    }() + " = (Source texture)";

    gfx_vk_marker_checkpoint marker;
    marker.text = "Defragment Execute";
    gfx_vk_fill_buffer_checkpoint fill;
    fill.range = from;
    fill.value = 0x2a;
    gfx_vk_copy_buffer_checkpoint copy;
    copy.source = from;
    copy.destination = to;
    copy.size = 24;
    gfx_vk_copy_buffer_image_checkpoint upload;
    upload.range = from;
    upload.image = &source;
    gfx_vk_copy_buffer_image_checkpoint readback;
    readback.direction = gfx_vk_copy_buffer_image_checkpoint::image_to_buffer;
    readback.range = to;
    readback.image = &source;
    gfx_vk_copy_image_to_image_checkpoint images;
    images.source = &source;
    images.destination = &target;
    gfx_vk_blit_image_checkpoint blit;
    blit.source = &source;
    blit.destination = &target;
    // Filter value 1 prints as "linear".
    blit.filter = 1;
    gfx_vk_dispatch_checkpoint dispatch;
    dispatch.x = 8;
    dispatch.y = 4;
    dispatch.z = 1;
    dispatch.push_set_index = 1;
    dispatch.descriptor_sets[2] = reinterpret_cast<const gfx_descriptor_set*>(std::uintptr_t{0x5E7});

    const std::string range_from = "Buffer: 0xab = (address: 2000, offset: 8, size: 64)";
    const std::string range_to = "Buffer: 0xcd = (address: 3000, offset: 0, size: 32)";
    struct {
        const gfx_vk_checkpoint& checkpoint;
        std::string text; // after the base line
    } const cases[] = {
        {marker, "Marker: Defragment Execute\n"},
        {fill, "fill_buffer(" + range_from + ", 2a)\n"},
        {copy, "copy_buffer(" + range_from + ", " + range_to + ", 24)\n"},
        {upload, "copy_buffer_to_image(" + range_from + ", " + image_text + ")\n"},
        {readback, "copy_image_to_buffer(" + image_text + ", " + range_to + ")\n"},
        {images, "copy_image_ti_image(" + image_text + ", " + gfx_vk_describe_image(&target) + ")\n"},
        {blit, "blit_image(" + image_text + ", " + gfx_vk_describe_image(&target) + ", linear)\n"},
        {dispatch, "Descriptor set info:\nDescriptor set 0 = nullptr;\nPush descriptor 1\n"
                   "Descriptor set 2 = 00000000000005E7\nDescriptor set 3 = nullptr;\n\ndispatch(8, 4, 1)\n"},
    };
    for (const auto& c : cases) {
        std::string text = c.checkpoint.describe();
        // A checkpoint outside any recording prints its own address, with id 0 and queue
        // generation 0.
        const std::string base = "Checkpoint: " + [&] {
            char address[32];
            std::snprintf(address, sizeof address, "%016llX",
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&c.checkpoint)));
            return std::string(address);
        }() + ", id: 0, queue generation: 0\n";
        EXPECT_EQ(text, base + c.text);
    }
    // The effective range runs from address plus offset to that plus range: 0x4000 + 0x20 =
    // 0x4020, and 0x4020 + 0x100 = 0x4120.
    EXPECT_EQ(gfx_vk_describe_buffer_binding("vertex_buffer", {0x10, 0x100, 0x20, 0x4000}),
              "vertex_buffer = 0000000000000010, address: 0000000000004000, offset: 32, range: 256. "
              "Effective range [0000000000004020, 0000000000004120]\n");
}

TEST(CheckpointDescriptions, DrawsNameTheirCallAndBuffers)
{
    const std::string index_line = "index_buffer = 0000000000000020, address: 0000000000000000, offset: 0, range: 64. "
                                   "Effective range [0000000000000000, 0000000000000040]\n";
    // The indirect commands start at the reference's offset plus first_command strides.
    const gfx_memory_ref commands{0x1f, 256, 8, 0};
    const gfx_primitive_type triangles = gfx_primitive_type::triangles;
    struct {
        gfx_vk_draw_command command;
        std::string tail;
    } const cases[] = {
        {gfx_cmd_draw_record{triangles, 3, 6, 2, 0},
         "draw(triangles, first_vertex = 3, vertex_count = 6, instance_count = 2)"},
        {gfx_cmd_draw_indexed_record{triangles, 3, 6, 5, 2, 0},
         index_line +
             "draw_indexed(triangles, first_index = 3, index_count = 6, vertex_offset = 5, instance_count = 2)"},
        {gfx_cmd_draw_indirect_record{triangles, commands, 2, 7},
         "draw(triangles, buffer = 1F, offset = 40, draw_count = 7)"},
        {gfx_cmd_draw_indexed_indirect_record{triangles, commands, 2, 7},
         index_line + "draw(triangles, buffer = 1F, offset = 48, draw_count = 7)"},
    };
    for (const auto& c : cases) {
        gfx_vk_draw_checkpoint draw;
        draw.command = c.command;
        draw.vertex_binding = {0x10, 0x100, 0, 0};
        draw.index_binding = {0x20, 0x40, 0, 0};
        std::string text = draw.describe();
        // A default draw checkpoint has no set bound at index 0.
        EXPECT_NE(text.find("Descriptor set 0 = nullptr;\n"), std::string::npos);
        EXPECT_NE(text.find("Pipeline state:\n" + draw.pipeline_key.to_string() + "\n"), std::string::npos);
        const std::string vertex_line = gfx_vk_describe_buffer_binding("vertex_buffer", draw.vertex_binding);
        ASSERT_GE(text.size(), vertex_line.size() + c.tail.size());
        // Every description ends with the vertex line and then the case's tail. Indexed draws
        // carry the index line inside their tail.
        EXPECT_EQ(text.substr(text.size() - c.tail.size() - vertex_line.size()), vertex_line + c.tail) << text;
    }
}

// ---- The crash report ----------------------------------------------------------------------

void report_alerts_on_stderr(const std::string& log_folder)
{
    // Unlike `fail_with`, this handler prints no file or line, so the patterns match only the
    // alert texts.
    UTL_log_open_files(log_folder.c_str(), false);
    fill_hook_for_process(UTL_alert_handler, [](const std::string& t1, const std::string& t2, const std::string& t3,
                                                const std::string& t4, int level, const char*, int) -> bool {
        std::fprintf(stderr, "[alert %d] %s / %s / %s / %s\n", level, t1.c_str(), t2.c_str(), t3.c_str(),
                     t4.c_str());
        std::abort();
    });
}

class CheckpointsOnFakeDeathTest : public CheckpointsOnFake {
protected:
    // A submitted buffer with three checkpoints, whose breadcrumbs are `words`.
    void submit_hung_buffer(const std::vector<std::uint32_t>& words)
    {
        // Three markers, "first", "second" and "third", in a buffer that is ended before its
        // breadcrumbs are written.
        gfx_vk_command_buffer& buffer = begin_buffer();
        gfx_vk_record_marker(buffer, "first");
        gfx_vk_record_marker(buffer, "second");
        gfx_vk_record_marker(buffer, "third");
        buffer.end();
        ASSERT_NO_FATAL_FAILURE(leave_breadcrumbs(buffer, 0, words));
        buffer.submit_with(false);
    }
    void lose_device(const std::string& log_folder)
    {
        report_alerts_on_stderr(log_folder);
        // Making the device current lets the loss report reach its queues and their submissions.
        gfx_init_current_device(device.get());
        gfx_vk_report_result(VK_ERROR_DEVICE_LOST, "vkQueueSubmit(queue)", "core/gfx/Vulkan/gfx_vk_queue.cpp", 7);
    }
};

TEST_F(CheckpointsOnFakeDeathTest, AHangIsReportedQueueByQueueWithTheGpuCrashAlert)
{
    // An earlier submission that completed comes first; the hung one is reported.
    ASSERT_NO_FATAL_FAILURE(submit_hung_buffer(slots({}, 0)));
    // Top 2 and bottom 1 name "second" and "first", while "third" never started.
    ASSERT_NO_FATAL_FAILURE(submit_hung_buffer(slots({1, 2}, 1)));
    death_test_folder folder;
    EXPECT_DEATH(lose_device(folder.path()),
                 "\\[alert 5\\] Encountered a GPU crash! / Skyloom cannot continue running and will now quit. /  / "
                 "Please report this to Quillon Research.");
    std::string log = scratch_read_file(folder.path() + "Skyloom Installer Log.txt");
    const std::string family = std::to_string(device->generic_queue()->get_queue_family_index());
    // Each search starts where the last one matched, so the header, the pipe line, "second",
    // "first" and the rule must come in that order.
    const std::size_t header = log.find("E/GFX: Diagnostics for queue " + family + ":\n");
    ASSERT_NE(header, std::string::npos) << log;
    const std::size_t pipe = log.find("E/GFX: Top of pipe: 2, bottom of pipe: 1\n", header);
    const std::size_t second = log.find("Marker: second\n", pipe);
    const std::size_t first = log.find("Marker: first\n", second);
    const std::size_t rule = log.find("E/GFX: -----------------------------\n", first);
    EXPECT_NE(pipe, std::string::npos) << log;
    EXPECT_NE(second, std::string::npos) << log;
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(rule, std::string::npos) << log;
    EXPECT_EQ(log.find("Marker: third"), std::string::npos) << "never started";
}

TEST_F(CheckpointsOnFakeDeathTest, NoBreadcrumbsLeftGiveTheDeviceLossAlert)
{
    // Only an all-zero submission leaves nothing to diagnose, so the report falls back to the
    // device-loss alert with the expression.
    ASSERT_NO_FATAL_FAILURE(submit_hung_buffer(slots({}, 0)));
    death_test_folder folder;
    EXPECT_DEATH(lose_device(folder.path()),
                 "\\[alert 5\\] Encountered Vulkan device loss error! / Skyloom cannot continue running and will now "
                 "quit. / vkQueueSubmit\\(queue\\) / Please report this to Quillon Research.");
    std::string log = scratch_read_file(folder.path() + "Skyloom Installer Log.txt");
    const std::string family = std::to_string(device->generic_queue()->get_queue_family_index());
    EXPECT_NE(log.find("E/GFX: No diagnostics for queue " + family + "!\n"), std::string::npos) << log;
    // With no breadcrumbs, the "no diagnostics" line replaces the header entirely.
    EXPECT_EQ(log.find("Diagnostics for queue"), std::string::npos) << log;
}

} // namespace
