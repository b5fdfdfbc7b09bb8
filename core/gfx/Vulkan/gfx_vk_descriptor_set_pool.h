#pragma once
// Descriptor sets from pools that belong to a descriptor layout, one
// container of pools per queue family the layout's sets are used on.
//
// Streaming sets come from dynamic pools: handed out in order, a pool that
// runs out is stamped with its queue's generation and recycled as a whole
// (reset on a worker) once the queue has committed that generation. The
// size of new dynamic pools follows the demand of the last 16 frames
// (powers of two from 8 to 2048), and the free pools are trimmed to one and
// a half times the recent working set. Static sets come from pools of 128
// that hand out and take back single sets; a static set gets a fresh entry
// for every full write, and its old entry is free again only once the GPU
// has passed the work submitted before the rewrite.
//
// Every set entry carries a data block (32 bytes per data slot of its set)
// and its dynamic offsets, which the update templates fill. The module's
// push set, when the device pushes descriptors, has entries and data blocks
// but no VkDescriptorSet.
//
// Threads: allocation, release, recycling and the per-frame maintenance of
// one container are serialised by the container's spin lock; the maintenance
// runs on the main thread inside begin_frame under the resource pool's lock.
// The pool and set counters change under the process-wide statistics lock.
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/gfx_memory_ref.h"
#include "core/gfx/gfx_object.h"
#include "core/platform/UTL_spin_lock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class gfx_descriptor_set_update_template;
class gfx_vk_descriptor_pool_container;
class gfx_vk_descriptor_set_pool;
class gfx_vk_queue;

extern UTL_named_var gfx_vk_descriptors_num_pool_containers;  // "gfx/vulkan/descriptors/num_pool_containers"
extern UTL_named_var gfx_vk_descriptors_static_num_pools;     // ".../static/num_pools"
extern UTL_named_var gfx_vk_descriptors_static_sets_total;    // ".../static/sets/total"
extern UTL_named_var gfx_vk_descriptors_dynamic_num_pools;    // ".../dynamic/num_pools"
extern UTL_named_var gfx_vk_descriptors_dynamic_num_sets;     // ".../dynamic/num_sets"

inline constexpr std::uint32_t k_gfx_vk_descriptor_slot_size = 32;
inline constexpr std::uint32_t k_gfx_vk_static_pool_size = 128;
inline constexpr std::uint32_t k_gfx_vk_first_dynamic_pool_size = 8;
inline constexpr std::uint32_t k_gfx_vk_largest_dynamic_pool_size = 2048;
inline constexpr std::size_t k_gfx_vk_queue_family_slots = 8;

class gfx_memory_resource;

// A static set's hold on what one of its slots names: a reference, and a
// static-set use of the memory whose handles the slot keeps (the object's,
// and a texture view's texture's, whose image the view's handle follows),
// so that the memory defragmenter leaves that memory in place.
class gfx_vk_static_slot_hold {
public:
    gfx_vk_static_slot_hold() = default;
    // Takes a reference on `object` (none for null).
    explicit gfx_vk_static_slot_hold(gfx_object* object);
    ~gfx_vk_static_slot_hold();
    gfx_vk_static_slot_hold(gfx_vk_static_slot_hold&& other) noexcept;
    gfx_vk_static_slot_hold& operator=(gfx_vk_static_slot_hold&& other) noexcept;

    gfx_object* get() const { return m_object.get(); }

private:
    void let_go();

    gfx_object_handle<gfx_object> m_object;
    std::array<gfx_memory_resource*, 2> m_uses{};
};

// One set of a pool; the graphics layer's set objects point at their current one.
struct gfx_descriptor_set_entry {
    VkDescriptorSet set = VK_NULL_HANDLE; // null when the pool allocates no sets
    gfx_vk_descriptor_set_pool* pool = nullptr;
    const gfx_descriptor_set_update_template* last_template = nullptr;
    // 0 marks a free static entry; a command buffer binds the set again
    // whenever this differs from the value it bound.
    std::uint32_t write_counter = 0;
    std::span<std::byte> data;                // one 32-byte slot per data slot of the set
    std::span<std::uint32_t> dynamic_offsets; // one per dynamic offset of the set
    // Static pools: one hold per data slot on what the slot points at.
    std::vector<gfx_vk_static_slot_hold> references;

    // Descriptor buffers (the entry is then a binding record and has no
    // pool): where the set's descriptors lie, the frame the record was taken
    // for, and the set index.
    gfx_memory_ref descriptor_memory;
    std::uint64_t stamp = 0;
    std::uint32_t set_index = 0;
};

// One VkDescriptorPool of `size` sets for one set index.
class gfx_vk_descriptor_set_pool {
public:
    gfx_vk_descriptor_set_pool(gfx_vk_descriptor_pool_container& container, std::uint32_t set_index, bool is_static,
                               std::uint32_t size);
    ~gfx_vk_descriptor_set_pool();
    gfx_vk_descriptor_set_pool(const gfx_vk_descriptor_set_pool&) = delete;
    gfx_vk_descriptor_set_pool& operator=(const gfx_vk_descriptor_set_pool&) = delete;

    // Dynamic pools: the entry at the cursor (write counter 0, no template),
    // none when the pool is exhausted.
    gfx_descriptor_set_entry* take_next();
    // Static pools: the next entry with write counter 0 from the cursor on,
    // cyclically, its counter set to 1; none when every entry is in use.
    gfx_descriptor_set_entry* take_free();
    // Static pools: the entry is free again. Under the container's lock.
    void give_back(gfx_descriptor_set_entry* entry);
    // Recycling a dynamic pool: cursor 0, zeroed areas, and (when the pool
    // allocates sets) the pool reset and all its sets allocated again.
    void reset();

    gfx_vk_descriptor_pool_container& container() const { return m_container; }
    std::uint32_t set_index() const { return m_set_index; }
    bool is_static() const { return m_static; }
    bool allocates_sets() const { return m_allocates_sets; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(m_entries.size()); }
    // Entries handed out: the cursor of a dynamic pool, the entries in use of a static one.
    std::uint32_t handed_out() const { return m_static ? size() - m_free : m_cursor; }
    std::uint64_t stamp() const { return m_stamp; }
    void set_stamp(std::uint64_t stamp) { m_stamp = stamp; }
    VkDescriptorPool get_pool() const { return m_pool; }

private:
    void allocate_sets();

    gfx_vk_descriptor_pool_container& m_container;
    std::shared_ptr<gfx_vk_descriptor_layout_handles> m_handles;
    std::uint32_t m_set_index;
    bool m_static;
    bool m_allocates_sets;
    VkDescriptorPool m_pool = VK_NULL_HANDLE;
    std::vector<gfx_descriptor_set_entry> m_entries;
    std::uint32_t m_cursor = 0;
    std::uint32_t m_free = 0;   // static pools
    std::uint64_t m_stamp = 0;  // dynamic pools: the queue's generation when the pool ran out
    std::vector<std::byte> m_data;
    std::vector<std::uint32_t> m_dynamic_offsets;
};

// The last 16 samples of a per-frame figure.
class gfx_vk_sample_ring {
public:
    void push(std::uint32_t sample);
    // Sum over samples held (integer division); 0 before the first.
    std::uint32_t average() const { return m_count ? static_cast<std::uint32_t>(m_sum / m_count) : 0; }

private:
    std::array<std::uint32_t, 16> m_samples{};
    std::uint64_t m_sum = 0;
    std::uint32_t m_cursor = 0;
    std::uint32_t m_count = 0;
};

// The pool size for new dynamic pools after a frame whose request average
// is `average`: grows to the smallest power of two (at least 8, at most
// 2048) that holds the average, shrinks to it when it is less than half
// the current size and the current size is above 16.
std::uint32_t gfx_vk_adapt_dynamic_pool_size(std::uint32_t pool_size, std::uint32_t average);

// The streaming sets of one set index on one container.
class gfx_vk_dynamic_descriptor_allocator {
public:
    gfx_vk_dynamic_descriptor_allocator(gfx_vk_descriptor_pool_container& container, std::uint32_t set_index);

    // Under the container's lock. A fresh pool that cannot hand out a set is fatal.
    gfx_descriptor_set_entry* allocate();
    // The frame's step with the queue's committed generation; pools to
    // recycle are appended to `recycle`. Under the container's lock.
    void maintain(std::uint64_t committed, std::vector<std::unique_ptr<gfx_vk_descriptor_set_pool>>& recycle);
    // Pools back from recycling. Under the container's lock.
    void add_free_pool(std::unique_ptr<gfx_vk_descriptor_set_pool> pool) { m_free.push_back(std::move(pool)); }

    std::uint32_t pool_size() const { return m_pool_size; }
    const gfx_vk_descriptor_set_pool* current_pool() const { return m_current.get(); }
    std::size_t exhausted_count() const { return m_exhausted.size(); }
    std::size_t free_count() const { return m_free.size(); }
    // Every pool the allocator holds, for the container's release.
    void take_pools(std::vector<std::unique_ptr<gfx_vk_descriptor_set_pool>>& out);

private:
    gfx_vk_descriptor_pool_container& m_container;
    std::uint32_t m_set_index;
    std::unique_ptr<gfx_vk_descriptor_set_pool> m_current;
    std::vector<std::unique_ptr<gfx_vk_descriptor_set_pool>> m_exhausted; // in order of exhaustion
    std::vector<std::unique_ptr<gfx_vk_descriptor_set_pool>> m_free;      // a stack, top at the back
    std::uint32_t m_pool_size = k_gfx_vk_first_dynamic_pool_size;
    std::uint32_t m_requests = 0;
    gfx_vk_sample_ring m_request_ring;
    gfx_vk_sample_ring m_working_set_ring;
};

class gfx_vk_descriptor_set_layout;

// The pools of one layout on one queue family.
class gfx_vk_descriptor_pool_container final : public gfx_vk_frame_maintained,
                                               public std::enable_shared_from_this<gfx_vk_descriptor_pool_container> {
public:
    // One dynamic allocator (with its first pool of 8) for every set index
    // that has a set layout. Registering with the resource pool is the
    // creator's step (register_with_device).
    gfx_vk_descriptor_pool_container(const gfx_vk_descriptor_set_layout& layout, gfx_vk_queue* queue);
    // Destroys every pool it still holds.
    ~gfx_vk_descriptor_pool_container();

    void register_with_device();
    // Leaves the resource pool's registry; later recycling jobs destroy
    // their pools instead of bringing them back.
    void retire();

    gfx_descriptor_set_entry* allocate_dynamic(std::uint32_t set_index);
    gfx_descriptor_set_entry* allocate_static(std::uint32_t set_index);
    // Frees a static entry (after the GPU passed it). Takes the lock.
    void give_back(gfx_descriptor_set_entry* entry);

    void run_frame_maintenance() override;

    gfx_vk_logical_device* device() const { return m_device; }
    gfx_vk_queue* queue() const { return m_queue; }
    const std::shared_ptr<gfx_vk_descriptor_layout_handles>& handles() const { return m_handles; }
    const gfx_shader_layout_desc& desc() const { return m_desc; }
    bool is_push_set(std::uint32_t set) const { return m_push_set[set]; }
    UTL_spin_lock& lock() { return m_lock; }
    // Inspection (under lock() when other threads may allocate).
    const gfx_vk_dynamic_descriptor_allocator* dynamic_allocator(std::uint32_t set) const
    {
        return m_dynamic[set].get();
    }
    const std::vector<std::unique_ptr<gfx_vk_descriptor_set_pool>>& static_pools(std::uint32_t set) const
    {
        return m_static[set];
    }

private:
    gfx_vk_logical_device* m_device;
    gfx_vk_queue* m_queue;
    std::shared_ptr<gfx_vk_descriptor_layout_handles> m_handles;
    gfx_shader_layout_desc m_desc;
    std::array<bool, k_gfx_max_descriptor_sets> m_push_set{};
    UTL_spin_lock m_lock;
    bool m_registered = false;
    bool m_retired = false;
    std::array<std::unique_ptr<gfx_vk_dynamic_descriptor_allocator>, k_gfx_max_descriptor_sets> m_dynamic;
    std::array<std::vector<std::unique_ptr<gfx_vk_descriptor_set_pool>>, k_gfx_max_descriptor_sets> m_static;
};

// A descriptor layout whose sets come from pools.
class gfx_vk_descriptor_set_layout : public gfx_vk_descriptor_layout {
public:
    using gfx_vk_descriptor_layout::gfx_vk_descriptor_layout;
    // Hands its containers to a deferred release (before the base part's
    // handles): each leaves the registry, and its pools go with a further
    // deferred release.
    ~gfx_vk_descriptor_set_layout() override;

    // The container for a queue's family, made (and registered) on first use.
    gfx_vk_descriptor_pool_container& container_for(gfx_vk_queue* queue);
    // Null when no set was used on that family yet.
    gfx_vk_descriptor_pool_container* find_container(std::uint32_t family_index) const;

private:
    UTL_spin_lock m_containers_lock;
    std::array<std::shared_ptr<gfx_vk_descriptor_pool_container>, k_gfx_vk_queue_family_slots> m_containers;
};

// A set entry for a full write of a set object used on `queue`: the next
// streaming entry, or for a static set a fresh entry after the current one
// (when any) was released with gfx_vk_release_set_entry.
gfx_descriptor_set_entry* gfx_vk_acquire_set_entry(gfx_vk_descriptor_set_layout& layout, std::uint32_t set_index,
                                                      gfx_vk_queue* queue, bool is_static,
                                                      gfx_descriptor_set_entry* current);
// A static entry: its references go now, and it becomes free once the
// device's default queues have passed the work submitted so far.
void gfx_vk_release_set_entry(gfx_descriptor_set_entry* entry);
