/*
 * The setup record decides how the device is built, meaning which of its three recording queues it
 * exposes and whether a transfer coordinator is made, and also what its query methods answer.
 * Factory methods mostly log a line through record and return recording objects bound to this
 * device, and command buffers are routed to a queue by the exact capability asked for. Per-thread
 * command-buffer stacks and streaming allocators share one lock, separate from the lock on the
 * call list. The nested coordinator logs its flushes and keeps every batch it submits, and
 * gfx_recording_backend builds a device from a stored setup when start-up calls its hook.
 */
#pragma once
// A graphics backend for tests: a logical device that writes every call made
// on it into a list and answers as the test set it up. Tests only; the program
// never links it. Made and read on the test thread; the calls of graphics
// threads (poll) are recorded under a lock.
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_init.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_physical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_recording_objects.h"
#include "core/gfx/gfx_recording_shader_module.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_transfer_batches.h"
#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A physical device that answers only the name it was given; its identifier is that name after a
// fixed prefix, so two devices with one name share an identifier.
class gfx_recording_physical_device : public gfx_physical_device {
public:
    explicit gfx_recording_physical_device(std::string name = "Recording GPU") : m_name(std::move(name)) {}

    std::string get_name() const override { return m_name; }
    std::string get_identifier() const override { return "recording:" + m_name; }

private:
    std::string m_name;
};

// How the device is made and what it answers.
struct gfx_recording_setup {
    // When false, the constructor leaves the root queue member unset, and create_command_buffer
    // takes its default queue from that member.
    bool root_queue = true;
    // Only when true is the async compute member pointed at the compute queue; otherwise compute
    // buffers go to the root queue.
    bool async_compute_queue = false;
    // When false, create_transfer_coordinator still records its call but makes no coordinator.
    bool makes_transfer_coordinator = true;
    // Read by the base constructor before the setup is moved into m_setup.
    std::uint32_t diagnostics_flags = 0;
    gfx_device_check_result support_status;                  // get_support_status
    std::function<void(gfx_device_capabilities&)> detect;    // detect_capabilities fills the record
    gfx_memory_statistics statistics;                        // get_memory_statistics
    std::vector<gfx_format_info> formats;                    // the format table
    // Only when true do buffers asking for transfer alone go to the transfer queue.
    bool transfer_queue = false;
    // What the storage factory answers (default: size from the description,
    // alignment 256, every memory type).
    std::function<gfx_memory_requirements(const gfx_texture_desc&)> texture_requirements;
    // Receives the size and usage given to get_buffer_memory_requirements unchanged.
    std::function<gfx_memory_requirements(std::uint64_t, std::uint32_t)> buffer_requirements;
    std::uint64_t buffer_image_granularity = 1024;
    std::function<void(const std::string&)> on_call;         // told of every call as it is recorded
    std::string shader_fingerprint = "5f3c0a";               // get_shader_fingerprint
    std::string shader_mapping_prefix = "RESOURCE:";          // where create_shader_module's modules read
    bool shader_builds_finish_at_once = false;                // else modules hold them until the test finishes them
};

class gfx_recording_device : public gfx_logical_device {
public:
    // The base is built before any member, so it reads setup.diagnostics_flags while setup is
    // still whole, and m_setup only then takes it by move. All three queues always exist; the
    // setup decides which of them the device's queue members point at.
    explicit gfx_recording_device(gfx_recording_setup setup = {}, gfx_physical_device* physical_device = nullptr)
        : gfx_logical_device(physical_device, gfx_backend_vulkan, setup.diagnostics_flags), m_setup(std::move(setup)),
          m_generic(gfx_queue_generic), m_compute(gfx_queue_compute), m_transfer(gfx_queue_transfer)
    {
        if (m_setup.transfer_queue)
            m_transfer_queue = &m_transfer;
        if (m_setup.root_queue)
            m_root_queue = &m_generic;
        if (m_setup.async_compute_queue)
            m_async_compute_queue = &m_compute;
    }

    // The transfer coordinator goes first: its batches hold command buffers
    // registered on the queues.
    ~gfx_recording_device() override { m_transfer_coordinator.reset(); }

    // Every call, in order: the operation's name and its arguments.
    std::vector<std::string> calls;

    // The lock lets graphics threads record while the test thread creates objects. on_call runs
    // while the lock is held, so it must not call record itself, or the thread would lock the
    // non-recursive mutex twice.
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        calls.push_back(call);
        if (m_setup.on_call)
            m_setup.on_call(call);
    }

    // Capabilities.
    std::uint64_t get_buffer_alignment(std::uint32_t) override { return 1; }
    std::string get_driver_version_string() override { return "1.0"; }
    std::string get_device_name() override { return "Recording device"; }
    std::string get_api_version_string() override { return "1.3"; }
    // The device itself, not the argument, is the record that setup.detect fills.
    void detect_capabilities(gfx_logical_device&) override
    {
        record("detect_capabilities");
        if (m_setup.detect)
            m_setup.detect(*this);
    }
    gfx_device_check_result get_support_status() override
    {
        record("get_support_status");
        return m_setup.support_status;
    }
    gfx_memory_statistics get_memory_statistics() override { return m_setup.statistics; }

    // Shader modules of the graphics layer's own kind.
    std::unique_ptr<gfx_shader_module> create_shader_module(const gfx_shader_module_desc& desc,
                                                            missing_pipeline_callback&& callback) override
    {
        record("create_shader_module " + desc.name);
        auto module = std::make_unique<gfx_recording_shader_module>(this, desc, m_setup.shader_mapping_prefix,
                                                                    std::move(callback), m_setup.shader_mapping_prefix);
        if (m_setup.shader_builds_finish_at_once)
            module->finish_requests_at_once();
        return module;
    }
    std::string get_shader_fingerprint() override { return m_setup.shader_fingerprint; }

    // Device.
    std::string get_backend_name() override { return "recording"; }
    void poll() override { record("poll"); }
    // is_idle answers true and wait_idle does nothing, so code that waits on the device never
    // blocks here.
    bool is_idle() override { return true; }
    void wait_idle() override {}
    void finish_deferred_releases() override { record("finish_deferred_releases"); }
    void save_memory_report() override {}
    void save_validation_cache() override { record("save_validation_cache"); }
    void post_startup() override { record("post_startup"); }
    void begin_frame() override
    {
        record("begin_frame");
        // The call is logged before the base does its own frame work.
        gfx_logical_device::begin_frame();
    }
    // Every thread's streaming allocators are recycled, then the base ends
    // the frame.
    void end_frame() override
    {
        record("end_frame");
        {
            // m_stacks_lock also guards the allocator map, which any thread can fill through
            // thread_allocators.
            std::lock_guard guard(m_stacks_lock);
            for (auto& [thread, allocators] : m_allocators)
                allocators->recycle_blocks();
        }
        gfx_logical_device::end_frame();
    }
    gfx_render_surface_format get_depth_format() override { return gfx_render_surface_format::depth32f; }
    gfx_render_surface_format get_depth_stencil_format() override
    {
        return gfx_render_surface_format::depth32f_stencil8;
    }
    gfx_render_surface_format get_window_surface_format() override { return gfx_render_surface_format::bgra8; }
    // Always three entries in the order root, async compute, transfer, each whatever the matching
    // member holds.
    std::vector<gfx_queue*> get_queues() override { return {m_root_queue, m_async_compute_queue, m_transfer_queue}; }
    void create_transfer_coordinator() override
    {
        record("create_transfer_coordinator");
        if (m_setup.makes_transfer_coordinator)
            m_transfer_coordinator = std::make_unique<coordinator>(this);
    }

    // Factories.
    const gfx_format_info& get_format_info(gfx_render_surface_format format) override
    {
        // A linear search that returns the first entry of that format; the reference points into
        // m_setup.formats, so it holds while the device lives. An unknown format aborts instead of
        // returning.
        for (const gfx_format_info& info : m_setup.formats) {
            if (info.format == format)
                return info;
        }
        gfx_abort("tests/core/gfx/gfx_recording_device", __LINE__, "Unknown texture format %s",
                  gfx_render_surface_format_name(format));
    }
    gfx_object_handle<gfx_query> create_query(gfx_query_kind kind, std::uint32_t count,
                                               const std::string& name) override
    {
        record("create_query " + std::to_string(kind) + " " + std::to_string(count) + " " + name);
        return gfx_object_handle<gfx_query>(new gfx_recording_query(this, kind, count, name));
    }
    gfx_object_handle<gfx_timeline_semaphore> create_timeline_semaphore(const std::string& name) override
    {
        record("create_timeline_semaphore " + name);
        return gfx_object_handle<gfx_timeline_semaphore>(new gfx_recording_timeline_semaphore(this, name));
    }
    gfx_object_handle<gfx_event> create_event(const std::string& name) override
    {
        record("create_event " + name);
        return gfx_object_handle<gfx_event>(new gfx_recording_event(this, name));
    }
    gfx_object_handle<gfx_buffer_static> create_buffer(std::uint64_t size, std::uint32_t usage, std::uint32_t pool,
                                                       const std::string& name, std::uint32_t behaviour) override
    {
        record("create_buffer " + std::to_string(size) + " " + std::to_string(usage) + " " +
                        std::to_string(pool) + " " + name + " " + std::to_string(behaviour));
        // pool and behaviour appear only in the log line; the recording buffer keeps name, usage
        // and size.
        return gfx_object_handle<gfx_buffer_static>(new gfx_recording_buffer(this, name, usage, size));
    }
    gfx_object_handle<gfx_texture> create_texture(const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc,
                                                  const std::string& name, gfx_storage_provider* provider,
                                                  std::uint8_t flag) override
    {
        record("create_texture " + name);
        gfx_object_handle<gfx_texture> texture(new gfx_recording_texture(this, name, false, desc, sampler_desc));
        // Only a sampled texture gets a sampler, built from the sampler description; the provider,
        // when given, receives the texture with the caller's flag.
        if (desc.usage & gfx_texture_usage::sampled)
            texture->m_sampler = create_sampler(sampler_desc);
        if (provider)
            provider->add_texture(texture.get(), flag);
        return texture;
    }
    gfx_object_handle<gfx_sampler> make_sampler(const gfx_sampler_desc& desc) override
    {
        record("make_sampler");
        return gfx_object_handle<gfx_sampler>(new gfx_sampler(this, desc));
    }
    gfx_object_handle<gfx_readback_buffer> create_readback_buffer(std::uint64_t size, std::uint32_t usage,
                                                                  const std::string& name) override
    {
        record("create_readback_buffer " + std::to_string(size) + " " + std::to_string(usage) + " " + name);
        return gfx_object_handle<gfx_readback_buffer>(new gfx_recording_readback_buffer(this, name, size));
    }
    gfx_object_handle<gfx_render_pass> create_render_pass(const gfx_render_pass_format_desc& desc,
                                                          const std::string& name) override
    {
        record("create_render_pass " + name);
        return gfx_object_handle<gfx_render_pass>(new gfx_render_pass(this, name, desc));
    }
    // A framebuffer over the description's own attachments (none is made).
    gfx_object_handle<gfx_framebuffer> create_framebuffer(const gfx_render_pass_desc& desc,
                                                          gfx_storage_provider* provider,
                                                          const std::string& name) override
    {
        record("create_framebuffer " + name);
        // The raw pointer stays usable after the handle takes the object, so the slots below can
        // be filled through it.
        auto* framebuffer = new gfx_recording_framebuffer(this, name);
        gfx_object_handle<gfx_framebuffer> handle(framebuffer);
        // For each attachment description, the slot gets the raw attachment pointer, null when
        // there is none, and kept holds a handle to each present attachment so the framebuffer
        // keeps it alive. Inside the lambda, the parameter named record hides the method of that
        // name.
        auto keep = [&](const gfx_attachment_desc& record, gfx_bindable_image*& slot) {
            slot = record.attachment.get();
            if (record.attachment)
                framebuffer->kept.push_back(record.attachment);
        };
        // Each index below color_slots fills both its color slot and its resolve slot.
        for (int index = 0; index < gfx_framebuffer::color_slots; ++index) {
            keep(desc.color[index], framebuffer->color[index]);
            keep(desc.resolve[index], framebuffer->resolve[index]);
        }
        keep(desc.depth, framebuffer->depth);
        if (provider)
            provider->add_framebuffer(framebuffer);
        return handle;
    }
    gfx_object_handle<gfx_framebuffer_attachment> create_image_attachment(const gfx_texture_desc& desc,
                                                                          const gfx_sampler_desc&,
                                                                          const std::string& name) override
    {
        record("create_image_attachment " + name);
        return gfx_object_handle<gfx_framebuffer_attachment>(new gfx_recording_image(this, name, desc));
    }
    gfx_object_handle<gfx_framebuffer_attachment> create_image_attachment_with_defaults(const gfx_texture_desc& desc,
                                                                                        const std::string& name) override
    {
        record("create_image_attachment_with_defaults " + name);
        return gfx_object_handle<gfx_framebuffer_attachment>(new gfx_recording_image(this, name, desc));
    }
    gfx_object_handle<gfx_storage_provider> create_storage_provider() override
    {
        return gfx_object_handle<gfx_storage_provider>(new gfx_recording_storage_provider(this));
    }
    gfx_object_handle<gfx_aliasing_storage_view>
    create_aliasing_textures_with_desc(const gfx_aliasing_storage_desc& desc, gfx_storage_provider* provider,
                                       const std::string& name) override
    {
        gfx_object_handle<gfx_aliasing_storage_view> view(new gfx_aliasing_storage_view(this, name, desc.m_objects));
        // Logs no call; the view over desc.m_objects is handed to the provider before it is
        // returned.
        provider->add_aliasing_storage(view.get());
        return view;
    }
    gfx_memory_requirements get_texture_memory_requirements(const gfx_texture_desc& desc) override
    {
        if (m_setup.texture_requirements)
            return m_setup.texture_requirements(desc);
        // Default: four bytes per texel over width times height, computed in 64 bits, with
        // alignment 256 and all memory type bits set; a 1920 by 1080 texture needs 8,294,400
        // bytes.
        return {std::uint64_t(desc.width) * std::uint64_t(desc.height) * 4, 256, ~0u};
    }
    gfx_memory_requirements get_buffer_memory_requirements(std::uint64_t size, std::uint32_t usage) override
    {
        if (m_setup.buffer_requirements)
            return m_setup.buffer_requirements(size, usage);
        // Default: exactly the size asked for, with alignment 256 and all memory type bits set.
        return {size, 256, ~0u};
    }
    std::uint64_t get_buffer_image_granularity() override { return m_setup.buffer_image_granularity; }
    // A recording window whose frame is the client area asked for.
    gfx_object_handle<gfx_window> create_window(int x, int y, int width, int height, int min_width, int min_height,
                                                int max_width, int max_height, int mode, const char* title) override
    {
        // Every argument is logged, with a null title shown as (null), before refuse_windows is
        // checked, so a refused window still leaves its line.
        record("create_window " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
               std::to_string(height) + " " + std::to_string(min_width) + " " + std::to_string(min_height) + " " +
               std::to_string(max_width) + " " + std::to_string(max_height) + " " + std::to_string(mode) + " " +
               (title ? title : "(null)"));
        if (refuse_windows)
            return {};
        // The frame is given as left, top, right, bottom: x 10, y 20, width 640 and height 480
        // give {10, 20, 650, 500}. The window takes windows_active as it stands at creation.
        auto* window = new gfx_recording_window(this, {x, y, x + width, y + height}, mode, windows_active);
        windows.push_back(window);
        return gfx_object_handle<gfx_window>(window);
    }
    // The windows made, in order (owned by their holders).
    std::vector<gfx_recording_window*> windows;
    bool refuse_windows = false; // create_window gives none
    bool windows_active = false; // what a new window's is_active answers

    // Graphics work goes to the generic queue, transfer or compute work alone
    // to the dedicated queue when there is one.
    gfx_object_handle<gfx_command_buffer> create_command_buffer(std::uint32_t type_bits,
                                                                const std::string& name) override
    {
        // Matching is by equality, not by bit test: a mask with transfer and any other bit, or
        // transfer with no transfer queue exposed, falls back to the root queue.
        gfx_queue* queue = m_root_queue;
        if (type_bits == gfx_queue_capability::transfer && m_transfer_queue)
            queue = m_transfer_queue;
        else if (type_bits == gfx_queue_capability::compute && m_async_compute_queue)
            queue = m_async_compute_queue;
        return gfx_object_handle<gfx_command_buffer>(new gfx_recording_command_buffer(queue, this, name));
    }
    void push_command_buffer(gfx_command_buffer* command_buffer) override
    {
        // The buffer is retained before a stack handle wraps the raw pointer; each thread id has
        // its own stack, so a push shows only on the pushing thread.
        gfx_object::retain(command_buffer);
        std::lock_guard guard(m_stacks_lock);
        m_stacks[std::this_thread::get_id()].emplace_back(command_buffer);
    }
    void pop_command_buffer() override
    {
        // Declared before the guard so it is destroyed after the guard unlocks; the popped buffer
        // is therefore released while m_stacks_lock is not held.
        gfx_object_handle<gfx_command_buffer> popped;
        std::lock_guard guard(m_stacks_lock);
        auto& stack = m_stacks[std::this_thread::get_id()];
        if (stack.empty()) {
            // A pop with nothing pushed fails the test and leaves the stack as it is instead of
            // crashing.
            ADD_FAILURE() << "a command buffer popped that was never pushed on this thread";
            return;
        }
        popped = std::move(stack.back());
        stack.pop_back();
    }
    gfx_command_buffer* get_current_command_buffer() override
    {
        std::lock_guard guard(m_stacks_lock);
        // operator[] makes an empty stack for a thread that never pushed, and that stack answers
        // null.
        auto& stack = m_stacks[std::this_thread::get_id()];
        return stack.empty() ? nullptr : stack.back().get();
    }
    void on_constants_changed(std::uint32_t stage, std::uint32_t index, float x, float y, float z, float w) override
    {
        // Only stage and index are logged; the four values are not.
        record("on_constants_changed " + std::to_string(stage) + " " + std::to_string(index));
    }

    // Host-memory streaming allocators, one set per calling thread.
    gfx_buffer_allocator* get_buffer_allocator(std::uint32_t usage) override
    {
        // The set belongs to the calling thread and is built on that thread's first request.
        return thread_allocators().get_buffer_allocator(usage);
    }
    gfx_buffer_allocator* get_streaming_buffer_allocator(std::uint32_t usage) override
    {
        return thread_allocators().get_streaming_buffer_allocator(usage);
    }

    // The calling thread's allocator set goes, as when a thread leaves the device.
    void free_thread_allocators()
    {
        // The thread's next allocator request builds a fresh set.
        std::lock_guard guard(m_stacks_lock);
        m_allocators.erase(std::this_thread::get_id());
    }

    // These return the queues whether or not the setup exposed them.
    gfx_recording_queue& generic_queue() { return m_generic; }
    gfx_recording_queue& compute_queue() { return m_compute; }
    gfx_recording_queue& transfer_queue() { return m_transfer; }

    // The command buffers the transfer coordinator submitted, in order.
    std::vector<gfx_object_handle<gfx_command_buffer>> submitted;

private:
    // The batches over recording command buffers and encoders; each
    // submission is recorded as "submit <buffer name>".
    class coordinator : public gfx_batched_transfer_coordinator {
    public:
        // m_owner keeps the derived device type so batches can log and append to submitted.
        explicit coordinator(gfx_recording_device* device) : gfx_batched_transfer_coordinator(device), m_owner(device)
        {
        }

        void flush() override
        {
            // Logged before the base flush does its work.
            m_owner->record("flush transfers");
            gfx_batched_transfer_coordinator::flush();
        }
        gfx_object_handle<gfx_transfer_buffer> create_transfer_buffer(std::uint32_t usage, std::uint32_t kind,
                                                                      std::uint64_t size,
                                                                      const std::string& name) override
        {
            return gfx_object_handle<gfx_transfer_buffer>(
                    new gfx_recording_transfer_buffer(m_owner, name, usage, kind, size));
        }

    protected:
        gfx_object_handle<gfx_command_buffer> create_batch_command_buffer(gfx_queue* queue,
                                                                          const std::string& name) override
        {
            // Batch buffers go on whichever queue the base passes in, not through the routing of
            // create_command_buffer.
            return gfx_object_handle<gfx_command_buffer>(new gfx_recording_command_buffer(queue, m_owner, name));
        }
        std::unique_ptr<gfx_transfer_encoder> create_encoder(gfx_command_buffer* command_buffer) override
        {
            // Encoders are numbered 1, 2, 3 and onward in order of creation; the lambda copies the
            // device pointer, so each encoder logs into the device's list.
            return std::make_unique<gfx_recording_transfer_encoder>(
                    [owner = m_owner](const std::string& call) { owner->record(call); }, ++m_encoders,
                    command_buffer);
        }
        void submit_batch(gfx_command_buffer* command_buffer) override
        {
            // Submitted first, then retained before submitted wraps it, so the list keeps each
            // batch buffer; the log line comes last.
            command_buffer->submit();
            gfx_object::retain(command_buffer);
            m_owner->submitted.emplace_back(command_buffer);
            m_owner->record("submit " + command_buffer->get_name());
        }

    private:
        gfx_recording_device* m_owner;
        int m_encoders = 0;
    };

    // Built lazily under m_stacks_lock, with one factory serving both the plain and the streaming
    // kind. The reference is returned after the lock is released and stays valid because the set
    // sits behind a unique_ptr until free_thread_allocators erases it.
    gfx_thread_buffer_allocators& thread_allocators()
    {
        std::lock_guard guard(m_stacks_lock);
        auto& allocators = m_allocators[std::this_thread::get_id()];
        if (!allocators) {
            auto make = [this](std::uint32_t usage) {
                return gfx_object_handle<gfx_buffer_allocator>(new gfx_recording_buffer_allocator(this, usage));
            };
            allocators = std::make_unique<gfx_thread_buffer_allocators>(make, make);
        }
        return *allocators;
    }

    // Guards calls and the on_call hook.
    std::mutex m_lock;
    gfx_recording_setup m_setup;
    gfx_recording_queue m_generic;
    gfx_recording_queue m_compute;
    gfx_recording_queue m_transfer;
    std::mutex m_stacks_lock;
    // Per-thread stacks of pushed command buffers, with the top at the back.
    std::map<std::thread::id, std::vector<gfx_object_handle<gfx_command_buffer>>> m_stacks;
    std::map<std::thread::id, std::unique_ptr<gfx_thread_buffer_allocators>> m_allocators; // under m_stacks_lock
};

// The backend of start-up tests (filling gfx_start_backend): makes
// the device of the setup and makes it current on the calling thread, when
// told to whatever its verdict, so that start-up must judge the verdict
// itself. The device lives as long as the process (start-up is once per
// process, so these tests run start-up in a child).
struct gfx_recording_backend {
    // What start returns, and what a device made by start answers from get_support_status.
    static inline gfx_device_check_result verdict;
    static inline gfx_recording_setup setup;
    static inline bool makes_device = true;
    static inline gfx_recording_device* device = nullptr;

    static void install(gfx_device_check_result answer, bool make_device = true, gfx_recording_setup with = {})
    {
        verdict = std::move(answer);
        makes_device = make_device;
        setup = std::move(with);
        // The device's support status is forced to the verdict, so start-up gets the same answer
        // from the hook and from the device.
        setup.support_status = verdict;
        // Start-up tests run in a child, which keeps the fill until it ends.
        static hook_fills fills;
        fills.fill(gfx_start_backend, [] { return std::optional<gfx_device_check_result>(start()); });
    }
    static gfx_device_check_result start()
    {
        // Without a device the verdict is still returned, and device keeps whatever an earlier
        // start left there, null at first.
        if (makes_device) {
            device = new gfx_recording_device(setup);
            gfx_init_current_device(device);
        }
        return verdict;
    }
};
