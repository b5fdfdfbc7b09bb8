/*
 * Manages Vulkan descriptor pools and the set entries they hand out, one container of pools per
 * queue family of a layout. Entries are reached through gfx_vk_acquire_set_entry, which asks the
 * layout's container for its queue family and takes a dynamic entry (handed out in order from the
 * current pool) or a static entry (searched for by a free mark). Each frame the device calls
 * run_frame_maintenance. It resizes dynamic pools to recent demand, keeps exhausted pools until
 * the queue's committed generation passes their stamp, and has a worker reset reusable ones.
 * Static entries and whole containers are released through deferred release, so the GPU has
 * finished with them first.
 */
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_deferred_release.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_memory_resource.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_texture_view.h"
#include "core/thread/UTL_threadpool.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

UTL_named_var gfx_vk_descriptors_num_pool_containers("gfx/vulkan/descriptors/num_pool_containers", 0, 0.0f);
UTL_named_var gfx_vk_descriptors_static_num_pools("gfx/vulkan/descriptors/static/num_pools", 0, 0.0f);
UTL_named_var gfx_vk_descriptors_static_sets_total("gfx/vulkan/descriptors/static/sets/total", 0, 0.0f);
UTL_named_var gfx_vk_descriptors_dynamic_num_pools("gfx/vulkan/descriptors/dynamic/num_pools", 0, 0.0f);
UTL_named_var gfx_vk_descriptors_dynamic_num_sets("gfx/vulkan/descriptors/dynamic/num_sets", 0, 0.0f);

namespace {

const char* const source_name = gfx_vk_source_path(__FILE__);

using pool_list = std::vector<std::unique_ptr<gfx_vk_descriptor_set_pool>>;

// Called with plus one pool and its size on creation and with the negatives on destruction, so the
// counters track live pools; the shared statistics lock guards the sums.
void count_pool(bool is_static, float pools, float sets)
{
    UTL_spin_lock_guard guard(&gfx_vk_descriptor_statistics_lock());
    if (is_static) {
        gfx_vk_descriptors_static_num_pools.float_value() += pools;
        gfx_vk_descriptors_static_sets_total.float_value() += sets;
    } else {
        gfx_vk_descriptors_dynamic_num_pools.float_value() += pools;
        gfx_vk_descriptors_dynamic_num_sets.float_value() += sets;
    }
}

// The containers of a layout that went, once the GPU has finished the work
// submitted before: each leaves the registry, and its pools are destroyed
// with it when the last holder (this payload, a recycling job, a pending
// entry release) lets it go. No work can use them any more, so they need no
// second wait.
struct containers_payload {
    // Indexed like the layout's containers: its destructor moves slot i to slot i.
    std::array<std::shared_ptr<gfx_vk_descriptor_pool_container>, k_gfx_vk_queue_family_slots> containers;
    void release()
    {
        for (auto& container : containers) {
            if (!container)
                continue;
            // After retirement a running recycling job drops its pools instead of handing them
            // back.
            container->retire();
            container.reset();
        }
    }
};

// A static entry that the GPU may still read.
struct entry_payload {
    std::shared_ptr<gfx_vk_descriptor_pool_container> container;
    gfx_descriptor_set_entry* entry;
    // The held shared pointer keeps the container, and with it the entry's pool, alive until this
    // runs; the container's give_back takes its lock.
    void release() { container->give_back(entry); }
};

} // namespace

// ---- Pools ----

gfx_vk_descriptor_set_pool::gfx_vk_descriptor_set_pool(gfx_vk_descriptor_pool_container& container,
                                                       std::uint32_t set_index, bool is_static, std::uint32_t size)
    : m_container(container), m_handles(container.handles()), m_set_index(set_index), m_static(is_static),
      m_allocates_sets(!container.is_push_set(set_index))
{
    count_pool(is_static, 1.0f, static_cast<float>(size));
    // Only static pools keep a free count; dynamic pools hand entries out in order through the
    // cursor.
    if (is_static)
        m_free = size;

    std::vector<VkDescriptorPoolSize> sizes;
    // Counts are summed per descriptor type over this set's bindings: two sampled-image bindings
    // with counts 2 and 3 give one size of 5.
    for (const gfx_shader_binding_desc& record : container.desc().bindings) {
        if (record.set != set_index)
            continue;
        const VkDescriptorType type = gfx_vk_descriptor_type(record.type);
        auto found = std::find_if(sizes.begin(), sizes.end(), [&](const VkDescriptorPoolSize& s) { return s.type == type; });
        if (found == sizes.end())
            sizes.push_back({type, record.count});
        else
            found->descriptorCount += record.count;
    }
    // Each of the pool's sets needs its own descriptors: with 64 sets, that 5 becomes 320,
    // matching maxSets.
    for (VkDescriptorPoolSize& pool_size : sizes)
        pool_size.descriptorCount *= size;
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = size;
    pool_info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    pool_info.pPoolSizes = sizes.data();
    gfx_vk_logical_device* device = container.device();
    gfx_vk_check_result(vkCreateDescriptorPool(device->get_device(), &pool_info, g_vk_allocation_callbacks, &m_pool));

    // One zeroed buffer holds every entry's data block. With 4 slots of 32 bytes, entry 3's block
    // starts at byte 384; dynamic offsets are laid out the same way.
    const std::size_t slots = container.desc().max_slot[set_index];
    const std::size_t offsets = container.desc().dynamic_count[set_index];
    m_data.assign(size * slots * k_gfx_vk_descriptor_slot_size, std::byte{0});
    m_dynamic_offsets.assign(size * offsets, 0);

    // Entries are sized once and point into m_data and m_dynamic_offsets, so these vectors must
    // not be resized afterwards.
    m_entries.resize(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        gfx_descriptor_set_entry& entry = m_entries[i];
        entry.pool = this;
        entry.data = std::span<std::byte>(m_data.data() + i * slots * k_gfx_vk_descriptor_slot_size,
                                          slots * k_gfx_vk_descriptor_slot_size);
        entry.dynamic_offsets = std::span<std::uint32_t>(m_dynamic_offsets.data() + i * offsets, offsets);
        // Only static entries get one hold per slot, keeping alive what their slots point at.
        if (is_static)
            entry.references.resize(slots);
    }
    // A push set's block is pushed into the command buffer, so its entries carry data and offsets
    // but no VkDescriptorSet.
    if (m_allocates_sets)
        allocate_sets();
}

gfx_vk_descriptor_set_pool::~gfx_vk_descriptor_set_pool()
{
    // Undoes the constructor's counts; m_entries.size() is the constructor's size.
    count_pool(m_static, -1.0f, -static_cast<float>(m_entries.size()));
    vkDestroyDescriptorPool(m_handles->device, m_pool, g_vk_allocation_callbacks);
    // The references of static entries go with the entries.
}

void gfx_vk_descriptor_set_pool::allocate_sets()
{
    gfx_vk_logical_device* device = m_container.device();
    // One call allocates a set per entry with the same set layout; the pool was created with
    // exactly that capacity.
    std::vector<VkDescriptorSetLayout> layouts(m_entries.size(), m_handles->set_layouts[m_set_index]);
    std::vector<VkDescriptorSet> sets(m_entries.size());
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = m_pool;
    info.descriptorSetCount = static_cast<std::uint32_t>(layouts.size());
    info.pSetLayouts = layouts.data();
    gfx_vk_check_result(vkAllocateDescriptorSets(device->get_device(), &info, sets.data()));
    for (std::size_t i = 0; i < sets.size(); ++i)
        m_entries[i].set = sets[i];
}

gfx_descriptor_set_entry* gfx_vk_descriptor_set_pool::take_next()
{
    // Dynamic entries go out strictly in order; nullptr tells the allocator to switch pools.
    // Clearing the counter and template means no earlier write can match is_up_to_date.
    if (m_cursor >= m_entries.size())
        return nullptr;
    gfx_descriptor_set_entry& entry = m_entries[m_cursor++];
    entry.write_counter = 0;
    entry.last_template = nullptr;
    return &entry;
}

gfx_descriptor_set_entry* gfx_vk_descriptor_set_pool::take_free()
{
    // A nonzero write counter marks a static entry in use, and the early return skips the scan
    // when none is free.
    if (m_free == 0)
        return nullptr;
    const std::uint32_t size = this->size();
    for (std::uint32_t step = 0; step < size; ++step) {
        // The search starts at the cursor and wraps. With 8 entries, cursor 6, and 6 and 7 busy,
        // entry 0 is taken and the cursor becomes 1.
        const std::uint32_t index = (m_cursor + step) % size;
        gfx_descriptor_set_entry& entry = m_entries[index];
        if (entry.write_counter != 0)
            continue;
        entry.write_counter = 1;
        entry.last_template = nullptr;
        --m_free;
        m_cursor = (index + 1) % size;
        return &entry;
    }
    return nullptr;
}

void gfx_vk_descriptor_set_pool::give_back(gfx_descriptor_set_entry* entry)
{
    // Zero makes the entry findable by take_free again; its data and Vulkan set are kept.
    entry->write_counter = 0;
    ++m_free;
}

void gfx_vk_descriptor_set_pool::reset()
{
    // Caller must know the GPU no longer reads any of this pool's sets. Resetting the Vulkan pool
    // frees every set, so fresh ones are allocated into the entries.
    m_cursor = 0;
    std::fill(m_data.begin(), m_data.end(), std::byte{0});
    std::fill(m_dynamic_offsets.begin(), m_dynamic_offsets.end(), 0u);
    if (!m_allocates_sets)
        return;
    gfx_vk_logical_device* device = m_container.device();
    gfx_vk_check_result(vkResetDescriptorPool(device->get_device(), m_pool, 0));
    allocate_sets();
}

// ---- Demand ----

void gfx_vk_sample_ring::push(std::uint32_t sample)
{
    // Running sum over a window. Until it is full, the count grows; afterwards the overwritten
    // sample is subtracted first. With 4 slots holding 10, 20, 30, 40 (sum 100), pushing 50 gives
    // 140.
    if (m_count < m_samples.size())
        ++m_count;
    else
        m_sum -= m_samples[m_cursor];
    m_samples[m_cursor] = sample;
    m_sum += sample;
    m_cursor = (m_cursor + 1) % m_samples.size();
}

std::uint32_t gfx_vk_adapt_dynamic_pool_size(std::uint32_t pool_size, std::uint32_t average)
{
    // Demand rounds up to a power of two, at least the first size; an average of 0 counts as 1.
    // For an average of 100, wanted is 128: a 64-set pool grows to 128, capped at the largest
    // size.
    const std::uint32_t wanted = std::max(std::bit_ceil(std::max(average, 1u)), k_gfx_vk_first_dynamic_pool_size);
    if (wanted > pool_size)
        return std::min(wanted, k_gfx_vk_largest_dynamic_pool_size);
    // Shrinks only when the pool is more than twice what is wanted, so sizes near demand do not
    // swing; a 512 pool shrinks to 128.
    if (2 * wanted < pool_size && pool_size > 16)
        return wanted;
    return pool_size;
}

// ---- Dynamic allocation ----

gfx_vk_dynamic_descriptor_allocator::gfx_vk_dynamic_descriptor_allocator(gfx_vk_descriptor_pool_container& container,
                                                                         std::uint32_t set_index)
    : m_container(container), m_set_index(set_index)
{
    m_current = std::make_unique<gfx_vk_descriptor_set_pool>(container, set_index, false, m_pool_size);
}

gfx_descriptor_set_entry* gfx_vk_dynamic_descriptor_allocator::allocate()
{
    // Counted per frame and sampled by maintain.
    ++m_requests;
    if (gfx_descriptor_set_entry* entry = m_current->take_next())
        return entry;
    // The stamp is the submission counter when the pool ran out; maintain keeps the pool until the
    // committed generation reaches it.
    m_current->set_stamp(m_container.queue()->get_submission_counter());
    m_exhausted.push_back(std::move(m_current));
    // A reset free pool is reused before a new one is created; it may be larger than the current
    // m_pool_size.
    if (!m_free.empty()) {
        m_current = std::move(m_free.back());
        m_free.pop_back();
    } else {
        m_current = std::make_unique<gfx_vk_descriptor_set_pool>(m_container, m_set_index, false, m_pool_size);
    }
    gfx_descriptor_set_entry* result = m_current->take_next();
    // A freshly created or reset pool should yield its first entry; the assertion reports
    // otherwise.
    if (!result)
        gfx_assert_msg("result", source_name, __LINE__,
                       "Failed to allocate descriptor set from newly created descriptor pool!");
    return result;
}

void gfx_vk_dynamic_descriptor_allocator::maintain(std::uint64_t committed, pool_list& recycle)
{
    // One demand sample per maintenance call: the requests since the last one.
    m_request_ring.push(m_requests);
    m_requests = 0;
    const std::uint32_t average = m_request_ring.average();
    m_pool_size = gfx_vk_adapt_dynamic_pool_size(m_pool_size, average);

    // Working set is what the GPU may still read: entries of the current pool plus every exhausted
    // pool not yet passed. Capacity counts all pools held, including those sent to recycle.
    std::uint64_t working_set = m_current->handed_out();
    std::uint64_t capacity = m_current->size();
    pool_list still_used;
    for (auto& pool : m_exhausted) {
        capacity += pool->size();
        if (pool->stamp() > committed) {
            working_set += pool->size();
            still_used.push_back(std::move(pool));
        } else if (pool->size() >= m_pool_size) {
            recycle.push_back(std::move(pool));
        }
        // Smaller pools than new ones would be are destroyed here.
    }
    m_exhausted = std::move(still_used);

    m_working_set_ring.push(static_cast<std::uint32_t>(working_set));
    const std::uint32_t working_average = m_working_set_ring.average();
    // The free list is trimmed so capacity stays within 1.5 times the average working set plus the
    // current pool. With a working average of 100 and a current pool of 64, the limit is 214. If
    // capacity is already 150, a first free pool of 64 reaches 214 and stays; a second reaches 278
    // and is dropped.
    const std::uint64_t most = working_average + working_average / 2 + m_current->size();
    for (std::size_t i = 0; i < m_free.size(); ++i) {
        capacity += m_free[i]->size();
        if (capacity > most) {
            m_free.resize(i);
            break;
        }
    }
    gfx_vk_descriptors_dynamic_average_usage.float_value() += static_cast<float>(average);
    gfx_vk_descriptors_dynamic_average_working_set.float_value() += static_cast<float>(working_average);
}

void gfx_vk_dynamic_descriptor_allocator::take_pools(pool_list& out)
{
    // Drains every pool into `out`, leaving the allocator with no current pool.
    if (m_current)
        out.push_back(std::move(m_current));
    for (auto& pool : m_exhausted)
        out.push_back(std::move(pool));
    for (auto& pool : m_free)
        out.push_back(std::move(pool));
    m_exhausted.clear();
    m_free.clear();
}

// ---- Containers ----

gfx_vk_descriptor_pool_container::gfx_vk_descriptor_pool_container(const gfx_vk_descriptor_set_layout& layout,
                                                                   gfx_vk_queue* queue)
    : m_device(layout.get_vk_device()), m_queue(queue), m_handles(layout.handles()), m_desc(layout.get_desc())
{
    // Copied so pools of push sets skip allocating Vulkan sets.
    for (std::uint32_t set = 0; set < k_gfx_max_descriptor_sets; ++set)
        m_push_set[set] = layout.is_push_set(set);
    // Only sets with a Vulkan set layout get an allocator; allocate_dynamic aborts for the others.
    for (std::uint32_t set = 0; set < k_gfx_max_descriptor_sets; ++set)
        if (m_handles->set_layouts[set] != VK_NULL_HANDLE)
            m_dynamic[set] = std::make_unique<gfx_vk_dynamic_descriptor_allocator>(*this, set);
}

gfx_vk_descriptor_pool_container::~gfx_vk_descriptor_pool_container()
{
    // Normally containers_payload has already retired it; this covers a registered container
    // dropped otherwise.
    if (m_registered && !m_retired)
        retire();
}

void gfx_vk_descriptor_pool_container::register_with_device()
{
    // Puts the container on the device's per-frame list, which drives run_frame_maintenance.
    m_device->resource_pool().add_frame_maintained(this);
    m_registered = true;
    gfx_vk_descriptor_count(gfx_vk_descriptors_num_pool_containers, 1);
}

void gfx_vk_descriptor_pool_container::retire()
{
    if (m_registered) {
        m_device->resource_pool().remove_frame_maintained(this);
        gfx_vk_descriptor_count(gfx_vk_descriptors_num_pool_containers, -1);
    }
    // Set under m_lock, the lock the recycling job checks it under, so pools are either handed
    // back before retirement or dropped with the job.
    UTL_spin_lock_guard guard(&m_lock);
    m_retired = true;
}

gfx_descriptor_set_entry* gfx_vk_descriptor_pool_container::allocate_dynamic(std::uint32_t set_index)
{
    UTL_spin_lock_guard guard(&m_lock);
    if (!m_dynamic[set_index])
        gfx_abort(source_name, __LINE__, "Descriptor set %u has no bindings", set_index);
    return m_dynamic[set_index]->allocate();
}

gfx_descriptor_set_entry* gfx_vk_descriptor_pool_container::allocate_static(std::uint32_t set_index)
{
    UTL_spin_lock_guard guard(&m_lock);
    pool_list& pools = m_static[set_index];
    // The first static pool with a free entry serves; otherwise a new pool of
    // k_gfx_vk_static_pool_size is added and its first entry returned.
    for (auto& pool : pools)
        if (gfx_descriptor_set_entry* entry = pool->take_free())
            return entry;
    pools.push_back(std::make_unique<gfx_vk_descriptor_set_pool>(*this, set_index, true, k_gfx_vk_static_pool_size));
    return pools.back()->take_free();
}

void gfx_vk_descriptor_pool_container::give_back(gfx_descriptor_set_entry* entry)
{
    UTL_spin_lock_guard guard(&m_lock);
    // Locked because a pool's free count is shared with allocate_static.
    entry->pool->give_back(entry);
}

void gfx_vk_descriptor_pool_container::run_frame_maintenance()
{
    // Pools stamped after this generation may still be read by the GPU.
    const std::uint64_t committed = m_queue->get_committed_generation();
    pool_list recycle;
    UTL_spin_lock_guard guard(&m_lock);
    for (auto& allocator : m_dynamic)
        if (allocator)
            allocator->maintain(committed, recycle);
    for (const pool_list& pools : m_static) {
        for (const auto& pool : pools) {
            gfx_vk_descriptors_static_sets_allocated.float_value() += static_cast<float>(pool->handed_out());
            gfx_vk_descriptors_static_sets_free.float_value() += static_cast<float>(pool->size() - pool->handed_out());
        }
    }
    // Released before building and dispatching the job, which takes m_lock itself.
    guard.release();
    if (recycle.empty())
        return;
    // Resetting and re-allocating whole pools is the expensive part: a worker
    // does it. The job resets and may destroy pools of the device, so the
    // device counts it among its background work and outlives it.
    auto pools = std::make_shared<pool_list>(std::move(recycle));
    // The job holds the container, and so its allocators, even if the layout goes meanwhile.
    std::shared_ptr<gfx_vk_descriptor_pool_container> self = shared_from_this();
    gfx_vk_background_work& work = m_device->deferred_releases();
    // Paired with end() at the job's close; the device waits on this count before it goes.
    work.begin();
    job_system::dispatch(job_system::make_function_item([self, pools, &work]() mutable {
                             for (auto& pool : *pools)
                                 pool->reset();
                             {
                                 UTL_spin_lock_guard lock(&self->m_lock);
                                 // Pools go back to the allocator of the set they were made for.
                                 if (!self->m_retired) {
                                     for (auto& pool : *pools)
                                         self->m_dynamic[pool->set_index()]->add_free_pool(std::move(pool));
                                 }
                             }
                             // Retired: the pools go with this job, and the
                             // container too when it held the last reference.
                             pools.reset();
                             self.reset();
                             work.end();
                         }),
                         job_system::ctx_background_back);
}

// ---- Layouts ----

gfx_vk_descriptor_set_layout::~gfx_vk_descriptor_set_layout()
{
    // Containers move into one payload, so they retire only after the GPU passes the work
    // submitted so far; a layout that never made one sends nothing.
    containers_payload payload{};
    bool any = false;
    for (std::size_t i = 0; i < m_containers.size(); ++i) {
        any = any || m_containers[i];
        payload.containers[i] = std::move(m_containers[i]);
    }
    if (any)
        gfx_vk_deferred_release(get_vk_device(), std::move(payload));
}

gfx_vk_descriptor_pool_container& gfx_vk_descriptor_set_layout::container_for(gfx_vk_queue* queue)
{
    // Each queue family has its own container, whose maintenance reads that queue's committed
    // generation.
    const std::uint32_t family = queue->get_queue_family_index();
    if (!(family < k_gfx_vk_queue_family_slots))
        gfx_assert("family < k_gfx_vk_queue_family_slots", source_name, __LINE__);
    UTL_spin_lock_guard guard(&m_containers_lock);
    std::shared_ptr<gfx_vk_descriptor_pool_container>& slot = m_containers[family];
    if (!slot) {
        // Created lazily under the lock, then registered for frame maintenance.
        slot = std::make_shared<gfx_vk_descriptor_pool_container>(*this, queue);
        slot->register_with_device();
    }
    return *slot;
}

gfx_vk_descriptor_pool_container* gfx_vk_descriptor_set_layout::find_container(std::uint32_t family_index) const
{
    // Neither locks nor creates: nullptr for a family out of range or without a container.
    return family_index < m_containers.size() ? m_containers[family_index].get() : nullptr;
}

// ---- Set entries ----

gfx_descriptor_set_entry* gfx_vk_acquire_set_entry(gfx_vk_descriptor_set_layout& layout, std::uint32_t set_index,
                                                      gfx_vk_queue* queue, bool is_static,
                                                      gfx_descriptor_set_entry* current)
{
    // Dynamic entries need no release; they come back with their pool. A static set's old entry
    // may still be read, so it goes to deferred release and the write takes a fresh entry.
    gfx_vk_descriptor_pool_container& container = layout.container_for(queue);
    if (!is_static)
        return container.allocate_dynamic(set_index);
    if (current)
        gfx_vk_release_set_entry(current);
    return container.allocate_static(set_index);
}

gfx_vk_static_slot_hold::gfx_vk_static_slot_hold(gfx_object* object)
{
    if (!object)
        return;
    // The object and the memory resources it stands for each get a static-set use for the life of
    // the hold: the object itself if it is a memory resource, and a view's texture.
    gfx_object::retain(object);
    m_object = gfx_object_handle<gfx_object>(object);
    m_uses[0] = dynamic_cast<gfx_memory_resource*>(object);
    if (auto* view = dynamic_cast<gfx_texture_view*>(object))
        m_uses[1] = view->get_texture(); // the view holds its texture
    for (gfx_memory_resource* resource : m_uses)
        if (resource)
            resource->add_static_set_use(1);
}

gfx_vk_static_slot_hold::~gfx_vk_static_slot_hold() { let_go(); }

// The source is left with no uses, so each count is dropped once.
gfx_vk_static_slot_hold::gfx_vk_static_slot_hold(gfx_vk_static_slot_hold&& other) noexcept
    : m_object(std::move(other.m_object)), m_uses(std::exchange(other.m_uses, {}))
{
}

gfx_vk_static_slot_hold& gfx_vk_static_slot_hold::operator=(gfx_vk_static_slot_hold&& other) noexcept
{
    if (this != &other) {
        let_go();
        m_object = std::move(other.m_object);
        m_uses = std::exchange(other.m_uses, {});
    }
    return *this;
}

void gfx_vk_static_slot_hold::let_go()
{
    // Each pointer is cleared before its use is dropped, so a second let_go does nothing.
    for (gfx_memory_resource*& resource : m_uses)
        if (resource)
            std::exchange(resource, nullptr)->add_static_set_use(-1);
    m_object = gfx_object_handle<gfx_object>();
}

void gfx_vk_release_set_entry(gfx_descriptor_set_entry* entry)
{
    // The slot holds end now; the entry itself returns to its pool's free count only through the
    // deferred release.
    for (auto& reference : entry->references)
        reference = gfx_vk_static_slot_hold();
    gfx_vk_descriptor_pool_container& container = entry->pool->container();
    gfx_vk_deferred_release(container.device(), entry_payload{container.shared_from_this(), entry});
}

