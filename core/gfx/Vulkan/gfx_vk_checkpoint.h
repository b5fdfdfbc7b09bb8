#pragma once
// GPU-crash checkpoints (breadcrumbs). A lost device tells nothing about the
// work that hung, so while checkpoints are on ("--aftermath" on a device with
// VK_AMD_buffer_marker) every command buffer owns a checkpoint allocator:
// before each draw, dispatch, copy, fill, blit and at a few named places the
// recording code records a checkpoint describing the command, and the
// allocator writes a marker for it into the command stream. After a device
// loss the crash report asks each pending command buffer's allocator which
// checkpoints the GPU had started and not finished, and logs their
// descriptions.
//
// Checkpoints come from the allocator's block memory pool and are all
// released together with the allocator.
//
// Threads: an allocator belongs to its command buffer and is used by the
// thread recording it, without a lock; get_diagnostics runs on the thread of
// the crash report once the GPU no longer executes, and only reads.
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_command_record.h"
#include "core/gfx/gfx_graphics_pipeline.h"
#include "core/gfx/gfx_mempool.h"
#include "core/gfx/gfx_memory_ref.h"
#include "core/gfx/gfx_object.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class gfx_bindable_image;
class gfx_command_buffer;
class gfx_descriptor_set;
class gfx_descriptor_set_layout;
class gfx_shader;
class gfx_vk_command_buffer;
struct gfx_vk_buffer_device;

class gfx_vk_checkpoint {
public:
    virtual ~gfx_vk_checkpoint() = default;
    // "Checkpoint: <address>, id: <id>, queue generation: <generation>\n",
    // then the kind's own lines.
    virtual std::string describe() const;

    // The checkpoint recorded just before this one in the same recording.
    const gfx_vk_checkpoint* next = nullptr;
    const gfx_command_buffer* owner = nullptr;
    std::uint32_t id = 0; // from 1, unique within the allocator

    // Only kinds that own memory have their destructor run when the
    // allocator's pool ends.
    static constexpr bool owns_memory = false;

protected:
    std::string base_line() const;
};

struct gfx_vk_marker_checkpoint final : gfx_vk_checkpoint {
    std::string describe() const override;
    static constexpr bool owns_memory = true;

    std::string text;
};

struct gfx_vk_fill_buffer_checkpoint final : gfx_vk_checkpoint {
    std::string describe() const override;

    gfx_memory_ref range;
    std::uint8_t value = 0;
};

struct gfx_vk_copy_buffer_checkpoint final : gfx_vk_checkpoint {
    std::string describe() const override;

    gfx_memory_ref source;
    gfx_memory_ref destination;
    std::uint64_t size = 0;
};

struct gfx_vk_copy_buffer_image_checkpoint final : gfx_vk_checkpoint {
    static constexpr std::uint8_t buffer_to_image = 1;
    static constexpr std::uint8_t image_to_buffer = 0;
    std::string describe() const override;

    std::uint8_t direction = buffer_to_image;
    gfx_memory_ref range;
    const gfx_bindable_image* image = nullptr;
};

struct gfx_vk_copy_image_to_image_checkpoint final : gfx_vk_checkpoint {
    std::string describe() const override;

    const gfx_bindable_image* source = nullptr;
    const gfx_bindable_image* destination = nullptr;
};

struct gfx_vk_blit_image_checkpoint final : gfx_vk_checkpoint {
    std::string describe() const override;

    const gfx_bindable_image* source = nullptr;
    const gfx_bindable_image* destination = nullptr;
    std::uint8_t filter = 0; // 0 nearest, 1 linear
};

// What a draw or a dispatch had bound.
struct gfx_vk_draw_or_dispatch_checkpoint : gfx_vk_checkpoint {
    static constexpr std::size_t push_slots = 4;

    // The descriptor layout of the checkpoint's shader, whose bindings at
    // `set` the push descriptors followed; none without a shader.
    virtual const gfx_descriptor_set_layout* get_descriptor_set_layout(std::uint32_t set) const = 0;

    // Per set index 0 to 3: "Descriptor set <i> = <set>\n" and the binding
    // dump of its entry for a bound set, "Push descriptor <i>\n" and the
    // dump of the pushed data for the push-descriptor set, else
    // "Descriptor set <i> = nullptr;\n".
    std::string describe_descriptor_sets() const;

    std::array<const gfx_descriptor_set*, 4> descriptor_sets{};
    // Each bound set's entry as it was bound (its layout and template data;
    // a pending command buffer keeps them from being reused), and a copy of
    // its dynamic offsets, which a later draw may change in place.
    std::array<const gfx_descriptor_set_entry*, 4> set_entries{};
    std::array<std::span<const std::uint32_t>, 4> dynamic_offsets{};
    // The template data last pushed at the push-descriptor set index.
    std::array<gfx_vk_descriptor_slot, push_slots> push_data{};
    std::int32_t push_set_index = -1;
};

// The draw a checkpoint describes: its record, of whichever draw kind.
using gfx_vk_draw_command = std::variant<gfx_cmd_draw_record, gfx_cmd_draw_indexed_record,
                                         gfx_cmd_draw_indirect_record, gfx_cmd_draw_indexed_indirect_record>;

struct gfx_vk_draw_checkpoint final : gfx_vk_draw_or_dispatch_checkpoint {
    // The bound state, then the draw's call line, printed by the draw's kind.
    std::string describe() const override;
    const gfx_descriptor_set_layout* get_descriptor_set_layout(std::uint32_t set) const override;

    gfx_vk_draw_command command = gfx_cmd_draw_record{gfx_primitive_type::points, 0, 0, 0, 0};
    // Filled in while the draw's state is applied.
    gfx_memory_ref vertex_binding;
    gfx_memory_ref index_binding;
    const gfx_shader* shader = nullptr;
    std::int32_t variant_index = -1;
    gfx_graphics_pipeline_desc pipeline_key{0x1e0000, 0};
};

struct gfx_vk_dispatch_checkpoint final : gfx_vk_draw_or_dispatch_checkpoint {
    std::string describe() const override;
    const gfx_descriptor_set_layout* get_descriptor_set_layout(std::uint32_t set) const override;

    std::uint32_t x = 0, y = 0, z = 0;
    const gfx_shader* shader = nullptr;
};

// The description parts shared by the kinds.
std::string gfx_vk_describe_buffer_range(const gfx_memory_ref& range);
std::string gfx_vk_describe_image(const gfx_bindable_image* image);
// "<label> = <handle>, address: <address>, offset: <offset>, range: <range>.
// Effective range [<start>, <end>]\n".
std::string gfx_vk_describe_buffer_binding(const char* label, const gfx_memory_ref& binding);
// For each binding of `layout` at `set` and each of its array elements:
// "\tbinding: <name> bind_point: <number>, template_index: <slot>, type:
// <VkDescriptorType>\n", then what the element's template slot in `data`
// holds: a buffer (dynamic ones at their offset plus the binding's dynamic
// offset), or the graphics object, sampler, view and layout of an image or
// sampler. Slots beyond `data` print only the binding line.
std::string gfx_vk_describe_set_bindings(const gfx_shader_layout_desc& layout, std::uint32_t set,
                                         std::span<const std::byte> data,
                                         std::span<const std::uint32_t> dynamic_offsets);

// Records a marker checkpoint with `text` when the command buffer keeps checkpoints.
void gfx_vk_record_marker(const gfx_vk_command_buffer& command_buffer, const char* text);

// What the GPU had started and not finished in one command buffer.
struct gfx_vk_checkpoint_diagnostics {
    const gfx_vk_checkpoint* top = nullptr;           // the newest one started
    std::vector<const gfx_vk_checkpoint*> checkpoints; // newest first
    const gfx_vk_checkpoint* bottom = nullptr;        // the newest one known finished

    // Nothing to report.
    bool empty() const { return checkpoints.empty(); }
};

class gfx_vk_checkpoint_allocator {
public:
    explicit gfx_vk_checkpoint_allocator(const gfx_command_buffer& owner) : m_owner(owner) {}
    // Releases every checkpoint at once.
    virtual ~gfx_vk_checkpoint_allocator() = default;
    gfx_vk_checkpoint_allocator(const gfx_vk_checkpoint_allocator&) = delete;
    gfx_vk_checkpoint_allocator& operator=(const gfx_vk_checkpoint_allocator&) = delete;

    // Right after the command buffer began.
    virtual void begin() {}
    // First thing when recording ends: the next recording's links start afresh.
    virtual void end() { m_newest = nullptr; }
    virtual gfx_vk_checkpoint_diagnostics get_diagnostics() const = 0;
    virtual void write_marker(const gfx_vk_checkpoint& checkpoint) = 0;

    // Records a checkpoint of `Kind` before the command it describes: the
    // next id, linked to the newest one, its fields set by `fill`, and its
    // marker written. The caller may fill in more afterwards (a draw's state).
    template <class Kind, class Fill>
    Kind& record(Fill&& fill)
    {
        ++m_ids;
        void* memory = m_scope.allocate(sizeof(Kind), alignof(Kind) < 8 ? 8 : alignof(Kind),
                                        Kind::owns_memory ? &destroy<Kind> : nullptr);
        Kind* checkpoint = ::new (memory) Kind();
        checkpoint->next = m_newest;
        checkpoint->owner = &m_owner;
        checkpoint->id = m_ids;
        std::forward<Fill>(fill)(*checkpoint);
        m_newest = checkpoint;
        write_marker(*checkpoint);
        return *checkpoint;
    }

    // A copy of `values` that lives as long as the checkpoints.
    std::span<const std::uint32_t> keep(std::span<const std::uint32_t> values)
    {
        if (values.empty())
            return {};
        void* memory = m_scope.allocate(values.size_bytes(), alignof(std::uint32_t), nullptr);
        std::memcpy(memory, values.data(), values.size_bytes());
        return {static_cast<const std::uint32_t*>(memory), values.size()};
    }

    const gfx_vk_checkpoint* newest() const { return m_newest; }
    const gfx_command_buffer& owner() const { return m_owner; }

private:
    template <class Kind>
    static void destroy(void* payload)
    {
        static_cast<Kind*>(payload)->~Kind();
    }

    const gfx_command_buffer& m_owner;
    mempool_arena m_arena;
    mempool_scope m_scope{m_arena}; // ends before the arena goes
    const gfx_vk_checkpoint* m_newest = nullptr;
    std::uint32_t m_ids = 0;
};

// Checkpoints through VK_AMD_buffer_marker. Each recording gets a 132-byte
// host-readable breadcrumb buffer: words 0-31 take the ids of the
// checkpoints the GPU started (cyclically), word 32 the id of the newest one
// whose commands completed. A recording that runs to its end clears the
// buffer again, so only a hang leaves markers behind.
class gfx_vk_checkpoint_allocator_amd final : public gfx_vk_checkpoint_allocator {
public:
    static constexpr std::uint32_t top_slots = 32;
    static constexpr VkDeviceSize breadcrumb_size = 4 * (top_slots + 1);
    static constexpr VkDeviceSize bottom_offset = 4 * top_slots;

    // `buffers` makes the breadcrumb buffers; it outlives the allocator.
    gfx_vk_checkpoint_allocator_amd(gfx_vk_command_buffer& owner, const gfx_vk_buffer_device& buffers);
    // The breadcrumb buffers go to their deferred release.
    ~gfx_vk_checkpoint_allocator_amd() override;

    void begin() override;
    void end() override;
    gfx_vk_checkpoint_diagnostics get_diagnostics() const override;
    void write_marker(const gfx_vk_checkpoint& checkpoint) override;

    // The breadcrumb buffers of ended recordings, oldest first.
    const std::vector<gfx_object_handle<gfx_vk_buffer_static>>& finished_buffers() const { return m_finished; }
    const gfx_vk_buffer_static* current_buffer() const { return m_current.get(); }

private:
    VkBuffer current_vk_buffer() const;
    // One memory barrier queued on the command buffer, and its pending barriers recorded.
    void flush_memory_barrier(VkAccessFlags source_access, VkAccessFlags destination_access,
                              VkPipelineStageFlags source_stages, VkPipelineStageFlags destination_stages);

    gfx_vk_command_buffer& m_command_buffer;
    const gfx_vk_buffer_device& m_buffers;
    std::vector<gfx_object_handle<gfx_vk_buffer_static>> m_finished;
    gfx_object_handle<gfx_vk_buffer_static> m_current;
    // The last checkpoint marked; survives the end of a recording.
    const gfx_vk_checkpoint* m_previous = nullptr;
    std::uint32_t m_markers = 0; // never reset
};
