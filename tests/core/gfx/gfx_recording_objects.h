#pragma once
// The objects of the recording graphics backend (gfx_recording_device): a
// command buffer that keeps the records it is given and runs the pass
// bookkeeping of the executor, a queue that counts its idle waits, host-only
// semaphores, events, buffers, storage providers and streaming blocks, and a
// transfer encoder that writes down what it is asked. Tests only.
#include "core/gfx/gfx_aliasing_storage_view.h"
#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_buffer_allocator.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_window.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_query.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/gfx/gfx_sync.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_texture_view.h"
#include "core/gfx/gfx_timeline_semaphore.h"
#include "core/gfx/gfx_transfer_encoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <variant>
#include <vector>

// What the recording images and textures make for create_view: a view
// without a native view; its swizzle is listed in `swizzles`.
inline gfx_object_handle<gfx_texture_view> gfx_recording_view(gfx_bindable_image* image,
                                                              std::vector<std::uint32_t>& swizzles,
                                                              gfx_render_surface_format format, std::uint32_t swizzle,
                                                              std::uint32_t base_mip, std::int32_t mip_count,
                                                              std::uint32_t base_layer, std::int32_t layer_count,
                                                              bool array, std::uint32_t usage)
{
    swizzles.push_back(swizzle);
    return gfx_object_handle<gfx_texture_view>(
            new gfx_texture_view(image, format, base_mip, mip_count, base_layer, layer_count, array, usage));
}

// An image whose storage the test gives; layout changes are counted.
class gfx_recording_image : public gfx_framebuffer_attachment {
public:
    gfx_recording_image(gfx_logical_device* device, std::string name, std::int32_t width, std::int32_t height,
                        bool with_storage = false)
        : gfx_recording_image(device, std::move(name), desc_of(width, height), with_storage)
    {
    }
    gfx_recording_image(gfx_logical_device* device, std::string name, const gfx_texture_desc& desc,
                        bool with_storage = false)
        : gfx_framebuffer_attachment(device, std::move(name), desc, gfx_memory_image), storage(with_storage)
    {
    }

    bool has_storage() override { return storage; }
    void transition_layout(gfx_command_buffer*, gfx_image_layout layout, bool keep_contents) override
    {
        transitions.push_back(layout);
    }
    gfx_object_handle<gfx_texture_view> create_view(gfx_render_surface_format format, std::uint32_t swizzle,
                                                    std::uint32_t base_mip, std::int32_t mip_count,
                                                    std::uint32_t base_layer, std::int32_t layer_count, bool array,
                                                    std::uint32_t usage) override
    {
        return gfx_recording_view(this, swizzles, format, swizzle, base_mip, mip_count, base_layer, layer_count, array,
                                  usage);
    }

    bool storage;
    std::vector<gfx_image_layout> transitions;
    std::vector<std::uint32_t> swizzles;

private:
    static gfx_texture_desc desc_of(std::int32_t width, std::int32_t height)
    {
        gfx_texture_desc desc;
        desc.width = width;
        desc.height = height;
        return desc;
    }
};

// Timestamps and occlusion brackets, listed as "timestamp <index>", "begin
// <index>" and "end <index>".
class gfx_recording_query : public gfx_query {
public:
    using gfx_query::gfx_query;

    void write_timestamp(gfx_command_buffer*, std::uint32_t index, gfx_pipeline_stage) override
    {
        calls.push_back("timestamp " + std::to_string(index));
    }
    void begin_query(gfx_command_buffer*, std::uint32_t index) override { calls.push_back("begin " + std::to_string(index)); }
    void end_query(gfx_command_buffer*, std::uint32_t index) override { calls.push_back("end " + std::to_string(index)); }

    std::vector<std::string> calls;
};

// A texture whose storage the test gives; views are the graphics layer's own
// and uploads are staged in host memory (one area of the upload size times
// the layers, levels at their running offsets), one record per level and
// layer as the backend keeps them.
class gfx_recording_texture : public gfx_texture {
public:
    gfx_recording_texture(gfx_logical_device* device, std::string name, bool with_storage = false,
                          const gfx_texture_desc& desc = {}, const gfx_sampler_desc& sampler_desc = {})
        : gfx_texture(device, std::move(name), desc, sampler_desc), storage(with_storage)
    {
    }

    bool has_storage() override { return storage; }
    void transition_layout(gfx_command_buffer*, gfx_image_layout layout, bool) override
    {
        transitions.push_back(layout);
    }
    gfx_object_handle<gfx_texture_view> create_view(gfx_render_surface_format format, std::uint32_t swizzle,
                                                    std::uint32_t base_mip, std::int32_t mip_count,
                                                    std::uint32_t base_layer, std::int32_t layer_count, bool array,
                                                    std::uint32_t usage) override
    {
        return gfx_recording_view(this, swizzles, format, swizzle, base_mip, mip_count, base_layer, layer_count, array,
                                  usage);
    }
    void specify_level(const void* pixels, std::uint32_t layer, std::uint32_t level,
                       gfx_render_surface_format source_format) override
    {
        gfx_texture_upload record;
        upload_level(pixels, layer, level, source_format, record);
        for (gfx_texture_upload& upload : uploads) {
            if (upload.layer == layer && upload.level == level) {
                upload = record;
                return;
            }
        }
        uploads.push_back(record);
    }
    std::uint8_t* map_upload_level(const gfx_format_info& info, std::uint32_t layer, std::uint32_t level,
                                   std::uint64_t layer_upload_size, std::uint64_t& offset) override
    {
        if (staging.empty())
            staging.resize(layer_upload_size * m_desc.layers);
        offset = layer * layer_upload_size;
        if (level != 0)
            offset += info.mip_chain_size(m_desc.width, m_desc.height, m_desc.depth, level, 1);
        return staging.data() + offset;
    }

    bool storage;
    std::vector<gfx_image_layout> transitions;
    std::vector<std::uint32_t> swizzles; // of every view made
    std::vector<std::uint8_t> staging;
    std::vector<gfx_texture_upload> uploads;
};

// Attachments by slot; the framebuffer holds no references to them.
class gfx_recording_framebuffer : public gfx_framebuffer {
public:
    using gfx_framebuffer::gfx_framebuffer;

    gfx_bindable_image* get_output_attachment(int index) override
    {
        return resolve[index] ? resolve[index] : color[index];
    }
    gfx_bindable_image* get_depth_attachment() override { return depth; }
    gfx_bindable_image* get_color_attachment(int index) override { return color[index]; }
    // The test gives the attachments' contents: nothing to make ready.
    void make_available_for_consumption() override {}
    gfx_framebuffer_extent get_extent() override { return extent; }

    gfx_bindable_image* color[color_slots] = {};
    gfx_bindable_image* resolve[color_slots] = {};
    gfx_bindable_image* depth = nullptr;
    gfx_framebuffer_extent extent;
    // The attachments of the description it was made from, when it was.
    std::vector<gfx_object_handle<gfx_framebuffer_attachment>> kept;
};

// A pass with a key set by the test (not one a description would give).
class gfx_recording_render_pass : public gfx_render_pass {
public:
    gfx_recording_render_pass(gfx_logical_device* device, std::string name, const gfx_rendering_pipeline_info& info)
        : gfx_render_pass(device, std::move(name), gfx_render_pass_format_desc{})
    {
        m_rendering_info = info;
    }
};

class gfx_recording_queue : public gfx_queue {
public:
    using gfx_queue::gfx_queue;

    void wait_idle() override
    {
        ++wait_idle_calls;
        if (on_wait_idle)
            on_wait_idle();
    }

    std::atomic<int> wait_idle_calls{0};
    std::function<void()> on_wait_idle;
};

class gfx_recording_timeline_semaphore : public gfx_timeline_semaphore {
public:
    using gfx_timeline_semaphore::gfx_timeline_semaphore;

    bool wait(std::uint64_t value, std::uint64_t) override { return get_host_value() >= value; }
    std::uint64_t get_value() override { return get_host_value(); }
};

// Becomes set by set(), or by itself at the `set_after`-th test of is_set.
class gfx_recording_event : public gfx_event {
public:
    using gfx_event::gfx_event;

    void set() override { m_set = true; }
    void reset() override { m_set = false; }
    bool is_set() override
    {
        ++tests;
        if (set_after != 0 && tests >= set_after)
            m_set = true;
        return m_set;
    }

    int tests = 0;
    int set_after = 0;

private:
    bool m_set = false;
};

// A static buffer in host memory; end_specify keeps what was written.
class gfx_recording_buffer : public gfx_buffer_static {
public:
    gfx_recording_buffer(gfx_logical_device* device, std::string name, std::uint32_t usage, std::uint64_t size)
        : gfx_buffer_static(device, std::move(name), nullptr, usage, size), bytes(size)
    {
    }

    gfx_memory_ref get_memory_ref() override { return {reinterpret_cast<std::uintptr_t>(this), get_size(), 0, 0}; }
    void* begin_specify() override { return bytes.data(); }
    void end_specify() override { ++specified; }
    void provide_storage() override {}

    // The buffer's contents as 32-bit indices.
    std::vector<std::uint32_t> indices() const
    {
        std::vector<std::uint32_t> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    std::vector<std::uint8_t> bytes;
    int specified = 0;
};

// A read-back buffer over host bytes: copy_from records the copy and runs
// its continuation when the command buffer completes.
class gfx_recording_readback_buffer : public gfx_readback_buffer {
public:
    gfx_recording_readback_buffer(gfx_logical_device* device, std::string name, std::uint64_t size)
        : gfx_readback_buffer(device, std::move(name), nullptr), bytes(size)
    {
        set_memory_size(size);
    }

    gfx_memory_ref get_memory_ref() override { return {reinterpret_cast<std::uintptr_t>(this), get_memory_size(), 0, 0}; }
    void copy_from(gfx_command_buffer* command_buffer, gfx_buffer*, std::uint64_t source_offset,
                   UTL_continuation&& done) override
    {
        copies.push_back(source_offset);
        command_buffer->add_continuation(std::move(done));
    }
    std::byte* get_mapped_data() override { return bytes.data(); }

    std::vector<std::byte> bytes;
    std::vector<std::uint64_t> copies; // source offsets
};

// Commit places every aliasing view and hands each memory group to
// `allocate` (default: nothing is made, the group completes at once).
class gfx_recording_storage_provider : public gfx_storage_provider {
public:
    using gfx_storage_provider::gfx_storage_provider;

    void commit() override { commit_immediately(); }
    void commit_immediately() override
    {
        for (auto& view : m_aliasing_storage)
            commit_aliasing_storage(view.get(), view->get_objects(), allocate ? allocate : allocation_callback(ignore));
        m_aliasing_storage.clear();
        m_textures.clear();
        m_framebuffers.clear();
        mark_done();
    }
    bool texture_needs_storage(gfx_texture* texture, std::uint8_t) override { return !texture->has_storage(); }

    const std::vector<gfx_object_handle<gfx_framebuffer>>& framebuffers() const { return m_framebuffers; }
    const std::unordered_set<gfx_bindable_image*>& attachments() const { return m_attachments; }
    std::size_t texture_count() const { return m_textures.size(); }
    std::size_t aliasing_count() const { return m_aliasing_storage.size(); }

    allocation_callback allocate;

private:
    static void ignore(std::vector<gfx_aliasing_placement>&, std::uint32_t, std::uint64_t, std::uint64_t,
                       const UTL_counted_handle<UTL_continuation_group>&)
    {
    }
};

// A window that keeps its frame and lists every change made to it; its
// frame is what was asked last. Tests raise its events through the table.
class gfx_recording_window : public gfx_window {
public:
    gfx_recording_window(gfx_logical_device* device, const gfx_window_rect& frame, int mode, bool active)
        : gfx_window(device, 0, 0, 0, 0, mode), frame(frame), active(active)
    {
    }

    void set_mode(int mode) override
    {
        m_mode = mode;
        calls.push_back("set_mode " + std::to_string(mode));
    }
    void set_vsync(int on) override { calls.push_back("set_vsync " + std::to_string(on)); }
    void set_frame(const gfx_window_rect& rect) override
    {
        frame = rect;
        calls.push_back("set_frame " + std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
                        std::to_string(rect.right) + " " + std::to_string(rect.bottom));
    }
    void set_size(int width, int height) override
    {
        frame.right = frame.left + width;
        frame.bottom = frame.top + height;
    }
    void set_aspect_ratio(float ratio) override { calls.push_back("set_aspect_ratio " + std::to_string(ratio)); }
    void set_cursor_pos(int, int) override {}
    gfx_window_rect get_frame() override { return frame; }
    bool is_active() override { return active; }
    std::uintptr_t get_native_handle() override { return 0; }

    gfx_window_rect frame;
    bool active;
    std::vector<std::string> calls;
};

// Keeps a copy of every record and runs the executor's pass bookkeeping:
// a pass begin enters and notes the pass, its end leaves it, scissor records
// set the scissor, and a bridge record ends a normal pass early (a bridge
// pass stays open).
class gfx_recording_command_buffer : public gfx_command_buffer {
public:
    using gfx_command_buffer::gfx_command_buffer;

    void invalidate_state(std::uint32_t) override { ++invalidations; }
    void wait_timeline_semaphore(gfx_timeline_semaphore* semaphore, std::uint64_t value) override
    {
        sync_calls.push_back("wait " + semaphore->get_name() + " " + std::to_string(value));
    }
    std::uint64_t signal_timeline_semaphore(gfx_timeline_semaphore* semaphore) override
    {
        sync_calls.push_back("signal " + semaphore->get_name());
        return ++signalled_value;
    }

    // Stands in for the backend's submit.
    void submit() override
    {
        set_recording_state(gfx_recording_state::submitted);
        signal_submitted();
    }
    // No backend state to snapshot, nothing to hand over between queues,
    // no events and no images to clear: tests that reach these fail.
    std::unique_ptr<gfx_command_buffer_state> create_state() override
    {
        ADD_FAILURE() << "create_state on the recording command buffer";
        return std::make_unique<gfx_command_buffer_state>();
    }
    void acquire_ownership(gfx_bindable_image*, gfx_queue*) override { unexpected("acquire_ownership"); }
    void release_ownership(gfx_bindable_image*, gfx_queue*) override { unexpected("release_ownership"); }
    void set_event(gfx_event*) override { unexpected("set_event"); }
    void reset_event(gfx_event*) override { unexpected("reset_event"); }
    void clear_texture(gfx_bindable_image*, float, float, float, float) override { unexpected("clear_texture"); }

    // Tests that check the executor's checks set the state directly.
    gfx_bound_state& state() { return m_bound; }

    // Whether there is a record and the last one is of kind R.
    template <class R>
    bool last_is() const
    {
        return !records.empty() && std::holds_alternative<R>(records.back());
    }
    // The last record, which must be of kind R: a test that may find no
    // record or another kind asks last_is first.
    template <class R>
    const R& last() const
    {
        return std::get<R>(records.back());
    }

    std::vector<gfx_command_record> records;
    int invalidations = 0;
    std::vector<std::string> sync_calls;
    std::uint64_t signalled_value = 100;

protected:
    void encode_command(const gfx_command_record& record) override
    {
        records.push_back(record);
        std::visit([this](const auto& kind) { execute(kind); }, record);
    }

private:
    void execute(const gfx_cmd_begin_render_pass_record& begin)
    {
        enter_render_pass(begin.pass, begin.framebuffer, begin.desc);
        m_current_pass = begin.desc;
        note_render_pass(begin.label, *m_current_pass);
    }
    void execute(const gfx_cmd_end_render_pass_record&) { execute_end_render_pass(); }
    void execute(const gfx_cmd_set_scissor_record& scissor)
    {
        m_bound.scissors.clear();
        m_bound.scissors.push_back(scissor.rect);
    }
    void execute(const gfx_cmd_enable_scissor_record& enable) { m_bound.scissor_enable = enable.enable ? 1 : 0; }
    void execute(const gfx_cmd_bridge_render_pass_record&)
    {
        if (m_bound.bridge)
            return;
        reset_state();
        m_bound.render_pass = nullptr;
        m_bound.framebuffer = nullptr;
        execute_end_render_pass();
        set_pass_already_ended(true);
    }
    // Every other kind is only kept.
    template <class Record>
    void execute(const Record&)
    {
    }
    void unexpected(const char* call) { ADD_FAILURE() << call << " on the recording command buffer"; }
};

// Streaming blocks in host memory, their buffer handles numbered from 1 in
// each allocator. Sizes above `limit` are refused as if memory were short.
// Every block made, refused and destroyed is listed in `calls`.
class gfx_recording_buffer_allocator : public gfx_buffer_allocator {
public:
    using gfx_buffer_allocator::gfx_buffer_allocator;
    ~gfx_recording_buffer_allocator() override { release_all_blocks(); }

    std::uint64_t limit = ~std::uint64_t{0};
    // Whether a block of the size lives in host memory (default: none does).
    std::function<bool(std::uint64_t)> in_host_memory;
    std::vector<std::string> calls;

protected:
    struct host_block : buffer_allocation {
        using buffer_allocation::buffer_allocation;
        std::vector<std::byte> bytes;
    };

    block_handle create_block(std::uint64_t size) override
    {
        if (size > limit) {
            calls.push_back("refuse " + std::to_string(size));
            return block_handle();
        }
        calls.push_back("create " + std::to_string(size));
        auto* block = new host_block(get_device(), get_name(), size, in_host_memory && in_host_memory(size));
        block->bytes.resize(size);
        block->buffer = ++m_blocks_made;
        block->gpu_address = 0x10000000 * block->buffer;
        block->mapping = block->bytes.data();
        return block_handle(block);
    }
    void destroy_block(block_handle block) override { calls.push_back("destroy " + std::to_string(block->buffer)); }

private:
    std::uint64_t m_blocks_made = 0;
};

// A staging buffer in host memory; its handle is its address.
class gfx_recording_transfer_buffer : public gfx_transfer_buffer {
public:
    gfx_recording_transfer_buffer(gfx_logical_device* device, std::string name, std::uint32_t usage,
                                  std::uint32_t kind, std::uint64_t size)
        : gfx_transfer_buffer(device, std::move(name), usage, kind, size), bytes(size)
    {
        m_ref = {reinterpret_cast<std::uintptr_t>(this), size, 0, 0};
    }

    std::byte* mapped_address(std::uint64_t offset) override { return bytes.data() + offset; }
    void invalidate_mapped() override { ++invalidations; }

    std::vector<std::byte> bytes;
    int invalidations = 0;
};

// Writes down each operation as "transfer <number> on <command buffer>:
// <operation> <arguments>", and its finishing steps, through `note`.
class gfx_recording_transfer_encoder : public gfx_transfer_encoder {
public:
    gfx_recording_transfer_encoder(std::function<void(const std::string&)> note, int number,
                                   gfx_command_buffer* command_buffer)
        : m_note(std::move(note)), m_name("transfer " + std::to_string(number)), m_command_buffer(command_buffer)
    {
    }

    void fill_buffer(const gfx_memory_ref& destination, std::uint8_t value) override
    {
        operation("fill_buffer " + where(destination) + " " + std::to_string(destination.size) + " " +
                  std::to_string(value));
    }
    void copy_buffer(const gfx_memory_ref& source, const gfx_memory_ref& destination, std::uint64_t size) override
    {
        operation("copy_buffer " + where(source) + " -> " + where(destination) + " " + std::to_string(size));
    }
    void copy_buffer_to_image(const gfx_memory_ref& source, gfx_texture* destination,
                              const std::vector<gfx_buffer_image_region>& regions) override
    {
        operation("copy_buffer_to_image " + where(source) + " -> " + destination->get_name() + " " +
                  std::to_string(regions.size()) + " regions");
    }
    void copy_image_to_buffer(gfx_texture* source, const gfx_memory_ref& destination,
                              const std::vector<gfx_buffer_image_region>& regions) override
    {
        operation("copy_image_to_buffer " + source->get_name() + " -> " + where(destination) + " " +
                  std::to_string(regions.size()) + " regions");
    }
    void copy_image(gfx_texture* source, gfx_texture* destination,
                    const std::vector<gfx_image_copy_region>& regions) override
    {
        operation("copy_image " + source->get_name() + " -> " + destination->get_name() + " " +
                  std::to_string(regions.size()) + " regions");
    }
    void blit_image(gfx_bindable_image* source, gfx_texture* destination, const std::vector<gfx_blit_region>& regions,
                    gfx_blit_filter filter) override
    {
        operation("blit_image " + source->get_name() + " -> " + destination->get_name() + " " +
                  std::to_string(regions.size()) + " regions, filter " + std::to_string(filter));
    }
    void set_event(gfx_event* event) override { operation("set_event " + event->get_name()); }
    void finish_encoding() override { m_note(m_name + " finish"); }
    void apply_deferred_transitions(gfx_command_buffer* command_buffer) override
    {
        m_note(m_name + " deferred transitions on " + command_buffer->get_name());
    }

private:
    static std::string where(const gfx_memory_ref& ref)
    {
        return std::to_string(ref.buffer) + " " + std::to_string(ref.offset);
    }
    void operation(const std::string& text) { m_note(m_name + " on " + m_command_buffer->get_name() + ": " + text); }

    std::function<void(const std::string&)> m_note;
    std::string m_name;
    gfx_command_buffer* m_command_buffer;
};
