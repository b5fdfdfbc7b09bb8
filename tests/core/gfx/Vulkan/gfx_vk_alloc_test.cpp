// The allocator layer without a GPU: injected memory properties and a fake
// device (fake_device_memory.h).
#include "core/gfx/Vulkan/gfx_vk_alloc_allocator.h"
#include "core/gfx/gfx_test_support.h"
#include "core/gfx/Vulkan/gfx_vk_alloc_defragmentation.h"
#include "core/gfx/Vulkan/fake_device_memory.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

// Binary size units for the tests; MiB is not defined in this file and comes from an included
// header.
constexpr VkDeviceSize KiB = 1ull << 10;

// These are indices into memoryTypes of small_discrete_gpu(). Requests choose one of them through
// gfx_vk_alloc_request::memory_type, and the 0x7 type-bit mask used by try_allocate admits all
// three.
constexpr std::uint32_t device_type = 0;   // DEVICE_LOCAL, heap 0
constexpr std::uint32_t upload_type = 1;   // HOST_VISIBLE | HOST_COHERENT, heap 1
constexpr std::uint32_t readback_type = 2; // HOST_VISIBLE | HOST_CACHED (not coherent), heap 1

// A discrete GPU in miniature: 512 MiB of device memory (64 MiB blocks, the
// first one 8 MiB) and 1 GiB of host memory.
VkPhysicalDeviceMemoryProperties small_discrete_gpu()
{
    // Value-initialised, so every heap and type past the counts set below stays zeroed.
    VkPhysicalDeviceMemoryProperties properties{};
    properties.memoryHeapCount = 2;
    properties.memoryHeaps[0] = {512 * MiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    properties.memoryHeaps[1] = {1024 * MiB, 0};
    properties.memoryTypeCount = 3;
    // Each memoryTypes entry is {propertyFlags, heapIndex}, so the upload and readback types both
    // draw on heap 1.
    properties.memoryTypes[device_type] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
    properties.memoryTypes[upload_type] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 1};
    properties.memoryTypes[readback_type] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 1};
    return properties;
}

// Allocator options a test can vary. A granularity and atom of 1 make page and atom rounding
// invisible. Heap limits left at zero are what every test that sets no limit passes, and those
// tests allocate freely.
struct allocator_setup {
    VkDeviceSize granularity = 1;
    VkDeviceSize atom = 1;
    std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> heap_limits{};
};

struct allocator_fixture {
    // The fake state is created first and shared: the allocator owns the fake device through the
    // unique_ptr, while the test keeps its own reference to inspect live objects, call counts and
    // flushes. The properties are stored in the state before info copies them.
    explicit allocator_fixture(const allocator_setup& setup = {}) : state(std::make_shared<fake_device_memory_state>())
    {
        state->properties = small_discrete_gpu();
        gfx_vk_alloc_create_info info;
        info.memory_properties = state->properties;
        info.buffer_image_granularity = setup.granularity;
        info.non_coherent_atom_size = setup.atom;
        info.heap_size_limits = setup.heap_limits;
        info.device_memory = std::make_unique<fake_device_memory>(state);
        allocator = std::make_unique<gfx_vk_alloc_allocator>(std::move(info));
    }

    // Records a non-fatal failure naming the size when the allocator refuses, and still returns
    // whatever handle try_allocate left. The refusal test shows that handle is nullptr on failure.
    gfx_vk_alloc_allocation allocate(VkDeviceSize size, std::uint32_t type = device_type, VkDeviceSize alignment = 256,
                                     gfx_vk_alloc_kind kind = gfx_vk_alloc_kind::linear, std::uint32_t flags = 0,
                                     gfx_vk_alloc_pool pool = nullptr)
    {
        gfx_vk_alloc_allocation allocation = nullptr;
        VkResult result = try_allocate(size, type, alignment, kind, flags, pool, &allocation);
        EXPECT_EQ(result, VK_SUCCESS) << "size " << size;
        return allocation;
    }

    // Requirements are {size, alignment, memoryTypeBits}, and 0x7 allows types 0 to 2, so the
    // memory type the request names decides the result. The VkResult is passed through unchanged
    // so tests can expect failures.
    VkResult try_allocate(VkDeviceSize size, std::uint32_t type, VkDeviceSize alignment, gfx_vk_alloc_kind kind,
                          std::uint32_t flags, gfx_vk_alloc_pool pool, gfx_vk_alloc_allocation* allocation)
    {
        VkMemoryRequirements requirements{size, alignment, 0x7};
        gfx_vk_alloc_request request;
        request.flags = flags;
        request.memory_type = type;
        request.pool = pool;
        request.kind = kind;
        return allocator->allocate(requirements, request, allocation);
    }

    gfx_vk_alloc_allocation_info info(gfx_vk_alloc_allocation allocation) const
    {
        return allocator->get_allocation_info(allocation);
    }

    std::shared_ptr<fake_device_memory_state> state;
    std::unique_ptr<gfx_vk_alloc_allocator> allocator;
};

// One allocation the layout check must verify. alignment is the offset multiple the check demands,
// which can be higher than the one requested (readback memory). kind feeds the
// granularity-conflict check.
struct live_allocation {
    gfx_vk_alloc_allocation handle;
    VkDeviceSize alignment;
    gfx_vk_alloc_kind kind;
};

// Index of the granularity page holding a byte. With 4 KiB granularity, byte 4095 is page 0 and
// byte 4096 is page 1. granularity must be nonzero.
VkDeviceSize page_of(VkDeviceSize byte, VkDeviceSize granularity)
{
    return byte / granularity;
}

// Every allocation inside its memory object, at its alignment, overlapping no
// other, sharing no granularity page with one of a conflicting kind; and the
// allocator's counts agree.
void expect_sound_layout(allocator_fixture& fixture, const std::vector<live_allocation>& live,
                         VkDeviceSize granularity)
{
    // Allocations are grouped per memory object, because overlap and page sharing only matter
    // within one object.
    std::map<VkDeviceMemory, std::vector<std::pair<gfx_vk_alloc_allocation_info, gfx_vk_alloc_kind>>> by_memory;
    VkDeviceSize live_bytes = 0;
    for (const live_allocation& allocation : live) {
        gfx_vk_alloc_allocation_info info = fixture.info(allocation.handle);
        // An ASSERT here returns from this helper only, which is why the callers check
        // HasFatalFailure afterwards.
        ASSERT_EQ(info.offset % allocation.alignment, 0u) << "offset " << info.offset;
        {
            // The fake's live map is read under its mutex, as block_size in a later test also
            // does.
            std::lock_guard lock(fixture.state->mutex);
            auto memory = fixture.state->live.find(info.device_memory);
            ASSERT_NE(memory, fixture.state->live.end());
            // The allocation must end inside the memory object it reports.
            ASSERT_LE(info.offset + info.size, memory->second.size);
        }
        by_memory[info.device_memory].emplace_back(info, allocation.kind);
        live_bytes += info.size;
    }
    for (auto& [memory, allocations] : by_memory) {
        // After sorting by offset, checking each allocation against its predecessor is enough to
        // rule out any overlap.
        std::sort(allocations.begin(), allocations.end(),
                  [](const auto& a, const auto& b) { return a.first.offset < b.first.offset; });
        for (std::size_t i = 1; i < allocations.size(); ++i) {
            const auto& [info, kind] = allocations[i];
            ASSERT_LE(allocations[i - 1].first.offset + allocations[i - 1].first.size, info.offset);
            // Walks back from i-1 towards 0 over earlier allocations whose last byte lies on the
            // page where this one starts. Ranges are sorted and disjoint, so once one ends on an
            // earlier page all before it do too. Example with 4 KiB granularity: an earlier range
            // at 0 of size 100 ends on page 0, and one starting at 256 is also on page 0, so their
            // kinds must not conflict.
            for (std::size_t j = i; j-- > 0;) {
                const auto& [earlier, earlier_kind] = allocations[j];
                if (page_of(earlier.offset + earlier.size - 1, granularity) != page_of(info.offset, granularity))
                    break;
                ASSERT_FALSE(gfx_vk_alloc_kinds_conflict(earlier_kind, kind))
                    << "offsets " << earlier.offset << " and " << info.offset << " share a page";
            }
        }
    }
    // The allocator's own totals must match the live set, and its count of memory objects must
    // equal the fake's. Any object leaked or freed twice breaks the last equality.
    gfx_vk_alloc_total_statistics statistics = fixture.allocator->calculate_statistics();
    EXPECT_EQ(statistics.total.statistics.allocation_count, live.size());
    EXPECT_EQ(statistics.total.statistics.allocation_bytes, live_bytes);
    EXPECT_EQ(fixture.allocator->device_memory_count(), fixture.state->live_count());
}

// A reproducible random workload mixing sizes, alignments, memory types, kinds and the mapped
// flag. The layout is checked every ten steps and at the end.
TEST(gfx_vk_alloc, randomised_allocations_and_frees_keep_a_sound_layout)
{
    // A 4 KiB granularity and a 256-byte atom make kind conflicts and non-coherent rounding
    // visible in the layout.
    constexpr VkDeviceSize granularity = 4 * KiB;
    allocator_fixture fixture({.granularity = granularity, .atom = 256});
    std::mt19937 random(19);
    std::vector<live_allocation> live;
    const gfx_vk_alloc_kind kinds[] = {gfx_vk_alloc_kind::linear, gfx_vk_alloc_kind::optimal,
                                       gfx_vk_alloc_kind::unknown};
    std::size_t most_live = 0;
    for (int step = 0; step < 4000; ++step) {
        // Always allocates when nothing is live and never at 400 live allocations. In between it
        // allocates about 60% of the time, so the live count drifts upward.
        bool allocate = live.empty() || (live.size() < 400 && random() % 100 < 60);
        if (allocate) {
            VkDeviceSize size = 0;
            // One pick in 50 is 33 to 41 MiB, five in 50 are up to 4 MiB, and the rest are up to
            // 64 KiB. The +1 keeps every size nonzero, since size 0 is refused.
            std::uint32_t pick = random() % 50;
            if (pick == 0)
                size = 33 * MiB + random() % (8 * MiB); // dedicated in heap 0
            else if (pick < 6)
                size = 1 + random() % (4 * MiB);
            else
                size = 1 + random() % (64 * KiB);
            // Powers of two from 1 to 65536 (2^0 to 2^16).
            VkDeviceSize alignment = VkDeviceSize(1) << (random() % 17);
            std::uint32_t type = random() % 3;
            gfx_vk_alloc_kind kind = kinds[random() % 3];
            // Half the requests ask for a mapped allocation.
            std::uint32_t flags = random() % 2 ? std::uint32_t(gfx_vk_alloc_mapped) : 0u;
            gfx_vk_alloc_allocation allocation = fixture.allocate(size, type, alignment, kind, flags);
            ASSERT_NE(allocation, nullptr);
            gfx_vk_alloc_allocation_info info = fixture.info(allocation);
            EXPECT_EQ(info.size, size);
            EXPECT_EQ(info.memory_type, type);
            if (type == readback_type)
                alignment = std::max<VkDeviceSize>(alignment, 256); // non-coherent atom
            // A mapped host-visible allocation points at the fake object's mapping base plus its
            // offset, which shows it shares that object's single mapping.
            if (flags != 0 && type != device_type) {
                EXPECT_EQ(info.mapped_data, fake_device_memory_state::mapped_base(info.device_memory) + info.offset);
            }
            // Device-local memory is never mapped, even when the mapped flag was set.
            if (type == device_type) {
                EXPECT_EQ(info.mapped_data, nullptr);
            }
            live.push_back({allocation, alignment, kind});
        } else {
            // Swap-and-pop removal: the order of live does not matter to the checks.
            std::size_t index = random() % live.size();
            fixture.allocator->free(live[index].handle);
            live[index] = live.back();
            live.pop_back();
        }
        most_live = std::max(most_live, live.size());
        if (step % 10 == 0)
            expect_sound_layout(fixture, live, granularity);
        // A failed ASSERT inside expect_sound_layout only left the helper, so the test stops here
        // instead of continuing on a broken layout.
        if (testing::Test::HasFatalFailure())
            return;
    }
    expect_sound_layout(fixture, live, granularity);
    for (const live_allocation& allocation : live)
        fixture.allocator->free(allocation.handle);
    // With everything freed, no allocations may remain counted.
    gfx_vk_alloc_total_statistics statistics = fixture.allocator->calculate_statistics();
    EXPECT_EQ(statistics.total.statistics.allocation_count, 0u);
    // At most one empty block is kept per memory type.
    EXPECT_LE(fixture.state->live_count(), 3u);
    // Shows that the workload really reached high occupancy rather than staying nearly empty.
    EXPECT_GT(most_live, 300u);
}

// Checks packing into shared blocks, exact reuse of a freed hole, and that an emptied block is
// kept rather than returned to the device.
TEST(gfx_vk_alloc, allocations_share_blocks_and_freed_space_is_reused)
{
    allocator_fixture fixture;
    std::vector<gfx_vk_alloc_allocation> allocations;
    // 1000 × 4 KiB is 4000 KiB, which fits the first 8 MiB block of 8192 KiB. A 4 KiB size is
    // already a multiple of the 256 alignment, so the allocations pack back to back.
    for (int i = 0; i < 1000; ++i)
        allocations.push_back(fixture.allocate(4 * KiB));
    // 1000 requests, one 8 MiB block.
    EXPECT_EQ(fixture.state->allocate_calls, 1u);

    // Freeing one slot and requesting the same size must land in exactly that hole, in the same
    // object at the same offset.
    gfx_vk_alloc_allocation_info freed = fixture.info(allocations[500]);
    fixture.allocator->free(allocations[500]);
    gfx_vk_alloc_allocation again = fixture.allocate(4 * KiB);
    gfx_vk_alloc_allocation_info reused = fixture.info(again);
    EXPECT_EQ(reused.device_memory, freed.device_memory);
    EXPECT_EQ(reused.offset, freed.offset);
    // Swaps in the new handle so the freeing loop below frees it and not the already freed one.
    allocations[500] = again;

    // Emptied, the block stays for the next allocations instead of going back
    // and forth to the device.
    for (gfx_vk_alloc_allocation allocation : allocations)
        fixture.allocator->free(allocation);
    // The block survives being emptied. allocate_calls staying at 1 proves the next allocation
    // took no new device memory, and it starts at offset 0 of the now empty block.
    EXPECT_EQ(fixture.state->live_count(), 1u);
    gfx_vk_alloc_allocation after = fixture.allocate(4 * KiB);
    EXPECT_EQ(fixture.state->allocate_calls, 1u);
    EXPECT_EQ(fixture.info(after).offset, 0u);
    fixture.allocator->free(after);
}

// 40 MiB gets a memory object of exactly its size at offset 0, separate from the 1 MiB
// allocation's block, hence two live objects.
TEST(gfx_vk_alloc, large_requests_get_memory_of_their_own)
{
    allocator_fixture fixture;
    gfx_vk_alloc_allocation small = fixture.allocate(MiB);
    gfx_vk_alloc_allocation large = fixture.allocate(40 * MiB); // above half of a 64 MiB block
    gfx_vk_alloc_allocation_info info = fixture.info(large);
    EXPECT_EQ(info.offset, 0u);
    {
        std::lock_guard lock(fixture.state->mutex);
        EXPECT_EQ(fixture.state->live.at(info.device_memory).size, 40 * MiB);
    }
    EXPECT_EQ(fixture.state->live_count(), 2u);
    // Freeing the dedicated allocation releases its object at once, unlike an emptied block.
    fixture.allocator->free(large);
    EXPECT_EQ(fixture.state->live_count(), 1u);
    fixture.allocator->free(small);
}

// Every malformed or unservable request must fail with VK_ERROR_FEATURE_NOT_PRESENT before any
// device memory is requested.
TEST(gfx_vk_alloc, requests_that_cannot_be_served_as_asked_are_refused)
{
    allocator_fixture fixture;
    gfx_vk_alloc_pool host_pool = nullptr;
    // A custom pool for the upload type, used by the last case to ask for device-type memory from
    // the wrong pool.
    ASSERT_EQ(fixture.allocator->create_pool({upload_type, false, 0}, &host_pool), VK_SUCCESS);
    struct refused_case {
        const char* what;
        VkMemoryRequirements requirements;
        std::uint32_t memory_type;
        gfx_vk_alloc_pool pool;
    };
    // The "not allowed" case asks for type 0 while mask 0x2 admits only type 1. The "out of range"
    // case names type 5, past the three types, even though mask 0xff would allow it.
    const refused_case cases[] = {
        {"size 0", {0, 16, 0x7}, device_type, nullptr},
        {"alignment not a power of two", {64, 24, 0x7}, device_type, nullptr},
        {"memory type not allowed", {64, 16, 0x2}, device_type, nullptr},
        {"memory type out of range", {64, 16, 0xff}, 5, nullptr},
        {"pool of another memory type", {64, 16, 0x7}, device_type, host_pool},
    };
    for (const refused_case& c : cases) {
        gfx_vk_alloc_request request;
        request.memory_type = c.memory_type;
        request.pool = c.pool;
        // The handle is preset to a non-null value so the check below proves the allocator clears
        // it on refusal.
        gfx_vk_alloc_allocation allocation = reinterpret_cast<gfx_vk_alloc_allocation>(1);
        EXPECT_EQ(fixture.allocator->allocate(c.requirements, request, &allocation), VK_ERROR_FEATURE_NOT_PRESENT)
            << c.what;
        EXPECT_EQ(allocation, nullptr) << c.what;
    }
    // None of the cases reached the fake device.
    EXPECT_EQ(fixture.state->allocate_calls, 0u);
    fixture.allocator->destroy_pool(host_pool);
}

// A linear pool with 16 MiB blocks places each allocation after the last one and reclaims space
// only from the end.
TEST(gfx_vk_alloc, linear_pool_places_allocations_one_after_another)
{
    allocator_fixture fixture;
    gfx_vk_alloc_pool pool = nullptr;
    ASSERT_EQ(fixture.allocator->create_pool({device_type, true, 16 * MiB}, &pool), VK_SUCCESS);
    fixture.allocator->set_pool_name(pool, "Forever");
    EXPECT_EQ(fixture.allocator->get_pool_name(pool), "Forever");

    auto allocate = [&](VkDeviceSize size) {
        return fixture.allocate(size, device_type, 256, gfx_vk_alloc_kind::linear, 0, pool);
    };
    // Offsets 0, 1 MiB and 2 MiB: 1 MiB is a multiple of 256, so no padding appears between them.
    gfx_vk_alloc_allocation a = allocate(MiB);
    gfx_vk_alloc_allocation b = allocate(MiB);
    gfx_vk_alloc_allocation c = allocate(MiB);
    EXPECT_EQ(fixture.info(a).offset, 0u);
    EXPECT_EQ(fixture.info(b).offset, MiB);
    EXPECT_EQ(fixture.info(c).offset, 2 * MiB);

    // A hole in the middle is not reused while something lies after it...
    fixture.allocator->free(b);
    gfx_vk_alloc_allocation d = allocate(KiB);
    EXPECT_EQ(fixture.info(d).offset, 3 * MiB);
    // ...but freeing the end gives the space back, down to the last taken range.
    fixture.allocator->free(d);
    fixture.allocator->free(c);
    gfx_vk_alloc_allocation e = allocate(KiB);
    EXPECT_EQ(fixture.info(e).offset, MiB);

    // The pool statistics must agree: one 16 MiB block holding a and e, that is 1 MiB plus 1 KiB.
    gfx_vk_alloc_statistics statistics = fixture.allocator->calculate_pool_statistics(pool);
    EXPECT_EQ(statistics.block_count, 1u);
    EXPECT_EQ(statistics.block_bytes, 16 * MiB);
    EXPECT_EQ(statistics.allocation_count, 2u);
    EXPECT_EQ(statistics.allocation_bytes, MiB + KiB);

    // A full block gets a second one.
    gfx_vk_alloc_allocation big = allocate(15 * MiB);
    EXPECT_NE(fixture.info(big).device_memory, fixture.info(a).device_memory);
    EXPECT_EQ(fixture.allocator->calculate_pool_statistics(pool).block_count, 2u);

    // The pool takes its memory with it, also of allocations still in it.
    fixture.allocator->destroy_pool(pool);
    EXPECT_EQ(fixture.state->live_count(), 0u);
    EXPECT_EQ(fixture.allocator->calculate_statistics().total.statistics.allocation_count, 0u);
}

// With heap 0 limited to 20 MiB, 3 MiB requests succeed until the blocks the limit allows are
// full.
TEST(gfx_vk_alloc, heap_limit_caps_the_device_memory_of_a_heap)
{
    allocator_setup setup;
    setup.heap_limits[0] = 20 * MiB;
    allocator_fixture fixture(setup);
    std::vector<gfx_vk_alloc_allocation> allocations;
    VkResult result = VK_SUCCESS;
    // The cap of 100 turns an ignored limit into a test failure rather than an endless loop.
    while (result == VK_SUCCESS && allocations.size() < 100) {
        gfx_vk_alloc_allocation allocation = nullptr;
        result = fixture.try_allocate(3 * MiB, device_type, 256, gfx_vk_alloc_kind::linear, 0, nullptr, &allocation);
        if (result == VK_SUCCESS)
            allocations.push_back(allocation);
    }
    EXPECT_EQ(result, VK_ERROR_OUT_OF_DEVICE_MEMORY);
    // An 8 MiB block; a 16 MiB one would pass the limit and is halved to
    // 8 MiB; then 4 MiB are left for a last block.
    EXPECT_EQ(allocations.size(), 5u);
    std::array<gfx_vk_alloc_budget, VK_MAX_MEMORY_HEAPS> budgets{};
    fixture.allocator->get_heap_budgets(budgets);
    EXPECT_EQ(budgets[0].statistics.block_bytes, 20 * MiB);
    EXPECT_EQ(budgets[0].statistics.block_count, 3u);
    EXPECT_EQ(budgets[0].statistics.allocation_bytes, 15 * MiB);
    // Without the driver's figures: 80% of the (limited) heap.
    EXPECT_EQ(budgets[0].budget, 16 * MiB);

    // After freeing one allocation, the same request must succeed again within the limit.
    ASSERT_FALSE(allocations.empty());
    fixture.allocator->free(allocations.back());
    allocations.pop_back();
    gfx_vk_alloc_allocation again = fixture.allocate(3 * MiB);
    EXPECT_NE(again, nullptr);
    allocations.push_back(again);
    for (gfx_vk_alloc_allocation allocation : allocations)
        fixture.allocator->free(allocation);
}

// The fake device refuses to exceed 13 MiB on heap 0, so the allocator must retry with smaller
// blocks.
TEST(gfx_vk_alloc, device_running_out_of_memory_gets_smaller_blocks_then_fails)
{
    allocator_fixture fixture;
    fixture.state->capacity[0] = 13 * MiB;
    auto block_size = [&](gfx_vk_alloc_allocation allocation) {
        std::lock_guard lock(fixture.state->mutex);
        return fixture.state->live.at(fixture.info(allocation).device_memory).size;
    };
    gfx_vk_alloc_allocation first = fixture.allocate(6 * MiB);
    EXPECT_EQ(block_size(first), 8 * MiB); // 16 MiB was refused
    // The 2 MiB left in the 8 MiB block cannot hold 3 MiB. 8 + 8 would pass 13, so a 4 MiB block
    // is made, bringing the heap to 12 MiB.
    gfx_vk_alloc_allocation second = fixture.allocate(3 * MiB);
    EXPECT_EQ(block_size(second), 4 * MiB); // 16 and 8 MiB were refused
    // Now only 2 MiB and 1 MiB remain in the blocks, and no block large enough for 3 MiB fits in
    // the last 1 MiB of capacity, so the request fails and leaves the handle null.
    gfx_vk_alloc_allocation none = nullptr;
    EXPECT_EQ(fixture.try_allocate(3 * MiB, device_type, 256, gfx_vk_alloc_kind::linear, 0, nullptr, &none),
              VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(none, nullptr);
    // What still fits in the blocks needs no new memory.
    gfx_vk_alloc_allocation small = fixture.allocate(MiB);
    for (gfx_vk_alloc_allocation allocation : {first, second, small})
        fixture.allocator->free(allocation);
}

// Shows that gfx_vk_alloc_within_budget refuses new memory that would pass the budget, and how
// usage is computed with and without the driver's figures.
TEST(gfx_vk_alloc, within_budget_requests_take_no_new_memory_beyond_the_budget)
{
    allocator_fixture fixture;
    // Own budget of heap 0: 80% of 512 MiB.
    std::array<gfx_vk_alloc_budget, VK_MAX_MEMORY_HEAPS> budgets{};
    fixture.allocator->get_heap_budgets(budgets);
    // Integer arithmetic: 512 MiB divided by 10, then times 8, is just under 409.6 MiB.
    EXPECT_EQ(budgets[0].budget, 512 * MiB / 10 * 8);
    EXPECT_EQ(budgets[0].usage, 0u);

    gfx_vk_alloc_allocation held = fixture.allocate(398 * MiB); // dedicated
    fixture.allocator->get_heap_budgets(budgets);
    EXPECT_EQ(budgets[0].usage, 398 * MiB);

    // No existing block has 20 MiB free, and a new one would raise usage from 398 MiB past the
    // budget of about 409.6 MiB, so the flagged request is refused.
    gfx_vk_alloc_allocation refused = nullptr;
    EXPECT_EQ(fixture.try_allocate(20 * MiB, device_type, 256, gfx_vk_alloc_kind::linear, gfx_vk_alloc_within_budget,
                                   nullptr, &refused),
              VK_ERROR_OUT_OF_DEVICE_MEMORY);
    // Without the flag the same request may go beyond the budget.
    gfx_vk_alloc_allocation over = fixture.allocate(20 * MiB);
    // Space in a block that exists costs no new memory: within budget is fine.
    gfx_vk_alloc_allocation inside = nullptr;
    EXPECT_EQ(fixture.try_allocate(MiB, device_type, 256, gfx_vk_alloc_kind::linear, gfx_vk_alloc_within_budget,
                                   nullptr, &inside),
              VK_SUCCESS);

    // With the driver's figures: its usage at the refresh plus what we took since.
    fixture.state->report_budgets = true;
    fixture.state->driver_usage[0] = 450 * MiB;
    fixture.state->driver_budget[0] = 480 * MiB;
    fixture.allocator->set_current_frame_index(1);
    fixture.allocator->get_heap_budgets(budgets);
    EXPECT_EQ(budgets[0].usage, 450 * MiB);
    EXPECT_EQ(budgets[0].budget, 480 * MiB);
    gfx_vk_alloc_allocation more = fixture.allocate(50 * MiB); // dedicated
    fixture.allocator->get_heap_budgets(budgets);
    // The driver's 450 MiB plus the 50 MiB dedicated allocation taken since the refresh.
    EXPECT_EQ(budgets[0].usage, 500 * MiB);

    for (gfx_vk_alloc_allocation allocation : {held, over, inside, more})
        fixture.allocator->free(allocation);
}

// With heap 0 limited to 8 MiB, three pages of 3 MiB (9 MiB) cannot all fit. The failure must
// leave every slot null and no allocation counted. Three pages of 2 MiB (6 MiB) then fit.
TEST(gfx_vk_alloc, pages_are_allocated_all_or_none)
{
    allocator_setup setup;
    setup.heap_limits[0] = 8 * MiB;
    allocator_fixture fixture(setup);
    gfx_vk_alloc_request request;
    request.memory_type = device_type;
    std::array<gfx_vk_alloc_allocation, 3> pages{};
    // Type mask 0x1 admits only type 0, matching the request.
    VkMemoryRequirements three_mib{3 * MiB, 64 * KiB, 0x1};
    EXPECT_EQ(fixture.allocator->allocate_pages(three_mib, request, pages), VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(pages, (std::array<gfx_vk_alloc_allocation, 3>{}));
    EXPECT_EQ(fixture.allocator->calculate_statistics().total.statistics.allocation_count, 0u);

    VkMemoryRequirements two_mib{2 * MiB, 64 * KiB, 0x1};
    ASSERT_EQ(fixture.allocator->allocate_pages(two_mib, request, pages), VK_SUCCESS);
    EXPECT_EQ(fixture.allocator->calculate_statistics().total.statistics.allocation_count, 3u);
    fixture.allocator->free_pages(pages);
    EXPECT_EQ(fixture.allocator->calculate_statistics().total.statistics.allocation_count, 0u);
}

// Runs the same checks for flush and invalidate. Each row names the operation, the fake's call
// list it must fill, and the other list, which must stay empty.
TEST(gfx_vk_alloc, flush_and_invalidate_cover_whole_atoms_of_non_coherent_memory_only)
{
    using calls = std::vector<fake_device_memory_state::flush_call> fake_device_memory_state::*;
    struct row {
        const char* name;
        // A pointer to the allocator's batch operation over a span of allocations.
        VkResult (gfx_vk_alloc_allocator::*operation)(std::span<const gfx_vk_alloc_allocation>);
        calls made;
        calls other;
    };
    // The two readback allocations of 100 bytes each sit on their own 256-byte atoms, and each
    // call covers its whole atom. The coherent upload allocation must cause no call at all, hence
    // exactly two entries.
    for (row r : {row{"flush", &gfx_vk_alloc_allocator::flush, &fake_device_memory_state::flushes,
                      &fake_device_memory_state::invalidations},
                  row{"invalidate", &gfx_vk_alloc_allocator::invalidate, &fake_device_memory_state::invalidations,
                      &fake_device_memory_state::flushes}}) {
        SCOPED_TRACE(r.name);
        allocator_fixture fixture({.granularity = 1, .atom = 256});
        gfx_vk_alloc_allocation first =
                fixture.allocate(100, readback_type, 4, gfx_vk_alloc_kind::linear, gfx_vk_alloc_mapped);
        gfx_vk_alloc_allocation second =
                fixture.allocate(100, readback_type, 4, gfx_vk_alloc_kind::linear, gfx_vk_alloc_mapped);
        gfx_vk_alloc_allocation coherent =
                fixture.allocate(100, upload_type, 4, gfx_vk_alloc_kind::linear, gfx_vk_alloc_mapped);
        EXPECT_EQ(fixture.info(second).offset, 256u); // neighbours on different atoms

        const gfx_vk_alloc_allocation all[] = {first, second, coherent};
        // Calls the operation named by the row through the member-function pointer.
        EXPECT_EQ(((*fixture.allocator).*r.operation)(std::span<const gfx_vk_alloc_allocation>(all)), VK_SUCCESS);
        const auto& made = (*fixture.state).*r.made;
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0].offset, 0u);
        EXPECT_EQ(made[0].size, 256u);
        EXPECT_EQ(made[1].offset, 256u);
        EXPECT_EQ(made[1].size, 256u);
        EXPECT_TRUE(((*fixture.state).*r.other).empty());
        for (gfx_vk_alloc_allocation allocation : all)
            fixture.allocator->free(allocation);
    }
}

// Builds a mix of block, optimal, dedicated and custom-pool allocations, then checks that the JSON
// parses and agrees with calculate_statistics.
TEST(gfx_vk_alloc, statistics_json_parses_and_matches_the_statistics)
{
    allocator_fixture fixture({.granularity = 1024});
    gfx_vk_alloc_pool pool = nullptr;
    ASSERT_EQ(fixture.allocator->create_pool({upload_type, true, 0}, &pool), VK_SUCCESS);
    // The quotes in the name check that the JSON output escapes strings correctly.
    fixture.allocator->set_pool_name(pool, "Rendering \"main\"");
    gfx_vk_alloc_allocation a = fixture.allocate(300);
    gfx_vk_alloc_allocation b = fixture.allocate(3000, device_type, 256, gfx_vk_alloc_kind::optimal);
    gfx_vk_alloc_allocation c = fixture.allocate(50 * MiB);
    gfx_vk_alloc_allocation d = fixture.allocate(500, upload_type, 16, gfx_vk_alloc_kind::linear, 0, pool);

    std::string text = fixture.allocator->build_stats_json(true);
    Json::Value root;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;

    gfx_vk_alloc_total_statistics statistics = fixture.allocator->calculate_statistics();
    EXPECT_EQ(root["Total"]["AllocationCount"].asUInt(), 4u);
    EXPECT_EQ(root["Total"]["AllocationBytes"].asUInt64(), statistics.total.statistics.allocation_bytes);
    EXPECT_EQ(root["Total"]["BlockBytes"].asUInt64(), statistics.total.statistics.block_bytes);
    // Heap 0 holds a, b and the 50 MiB dedicated c. d lies in heap 1 through the upload pool.
    EXPECT_EQ(root["MemoryInfo"]["Heap 0"]["Stats"]["AllocationCount"].asUInt(), 3u);
    EXPECT_EQ(root["MemoryInfo"]["Heap 0"]["Size"].asUInt64(), 512 * MiB);
    EXPECT_EQ(root["DefaultPools"]["Type 0"]["DedicatedAllocations"].size(), 1u);
    const Json::Value& custom = root["CustomPools"]["Type 1"][0];
    EXPECT_EQ(custom["Name"].asString(), "Rendering \"main\"");
    EXPECT_EQ(custom["Algorithm"].asString(), "Linear");

    // The detailed map: a block's ranges cover it, in order, and name kinds.
    const Json::Value& block = root["DefaultPools"]["Type 0"]["Blocks"][0];
    VkDeviceSize next = 0;
    std::multiset<std::string> kinds;
    for (const Json::Value& range : block["Suballocations"]) {
        EXPECT_EQ(range["Offset"].asUInt64(), next);
        next += range["Size"].asUInt64();
        kinds.insert(range["Type"].asString());
    }
    EXPECT_EQ(next, block["TotalBytes"].asUInt64());
    EXPECT_EQ(kinds.count("LINEAR"), 1u);
    EXPECT_EQ(kinds.count("OPTIMAL"), 1u);
    // The optimal image starts on the next granularity page.
    EXPECT_EQ(fixture.info(b).offset, 1024u);

    for (gfx_vk_alloc_allocation allocation : {a, b, c, d})
        fixture.allocator->free(allocation);
    fixture.allocator->destroy_pool(pool);
}

// Four threads allocate and free on one allocator at once. Each thread writes only its own
// kept[t], so only the allocator is shared. Failed requests are simply not recorded.
TEST(gfx_vk_alloc, threads_allocating_at_once_never_share_bytes)
{
    allocator_fixture fixture({.granularity = 256});
    constexpr int thread_count = 4;
    std::vector<std::vector<live_allocation>> kept(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(100 + t);
            std::vector<live_allocation>& mine = kept[t];
            for (int step = 0; step < 500; ++step) {
                if (mine.empty() || random() % 3 != 0) {
                    VkMemoryRequirements requirements{1 + random() % (256 * KiB), 256, 0x7};
                    gfx_vk_alloc_request request;
                    request.memory_type = random() % 2;
                    request.kind = gfx_vk_alloc_kind::linear;
                    gfx_vk_alloc_allocation allocation = nullptr;
                    if (fixture.allocator->allocate(requirements, request, &allocation) == VK_SUCCESS)
                        mine.push_back({allocation, 256, request.kind});
                } else {
                    std::size_t index = random() % mine.size();
                    fixture.allocator->free(mine[index].handle);
                    mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(index));
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<live_allocation> all;
    for (const auto& mine : kept)
        all.insert(all.end(), mine.begin(), mine.end());
    // All linear with 256 alignment, so the check mainly proves that no bytes are shared across
    // threads.
    expect_sound_layout(fixture, all, 256);
    for (const live_allocation& allocation : all)
        fixture.allocator->free(allocation.handle);
}

// 32 allocations of 768 KiB fill the default list's first blocks for device
// memory, of 8, 16 and 32 MiB; keeping every fourth leaves three in the first
// block, five in the second and the third empty.
struct fragmented_fixture : allocator_fixture {
    // 768 KiB allocations: the 8 MiB block holds 10 and the 16 MiB block 21, so the 32nd goes to a
    // 32 MiB block. Keeping indices 1, 5, 9 gives three in the first block, and 13, 17, 21, 25, 29
    // give five in the second.
    fragmented_fixture()
    {
        std::vector<gfx_vk_alloc_allocation> all;
        for (int i = 0; i < 32; ++i)
            all.push_back(allocate(MiB - 256 * KiB));
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (i % 4 == 1)
                kept.push_back(all[i]);
            else
                allocator->free(all[i]);
        }
    }

    // Counts the blocks of the device-local type only. The emptied third block is still counted
    // here.
    std::uint32_t device_blocks() { return allocator->calculate_statistics().memory_type[device_type].statistics.block_count; }

    std::vector<gfx_vk_alloc_allocation> kept;
};

TEST(gfx_vk_alloc, defragmentation_empties_blocks_and_leaves_ignored_moves_in_place)
{
    fragmented_fixture fixture;
    std::uint32_t blocks_before = fixture.device_blocks();
    ASSERT_EQ(blocks_before, 3u);
    std::vector<live_allocation> live;
    for (gfx_vk_alloc_allocation allocation : fixture.kept)
        live.push_back({allocation, 256, gfx_vk_alloc_kind::linear});

    // The caller cannot move this one: every move of it is ignored.
    ASSERT_FALSE(fixture.kept.empty());
    gfx_vk_alloc_allocation pinned = fixture.kept.front();
    gfx_vk_alloc_allocation_info pinned_before = fixture.info(pinned);

    // The check in the loop below expects a pass to propose no more than 3 moves.
    auto defragmentation = fixture.allocator->begin_defragmentation({0, 3});
    ASSERT_NE(defragmentation, nullptr);
    // While one defragmentation is active, another cannot begin.
    EXPECT_EQ(fixture.allocator->begin_defragmentation({}), nullptr); // one at a time
    std::vector<gfx_vk_alloc_move> moves;
    int passes = 0;
    std::uint32_t ignored = 0;
    // Each pass proposes moves. The test plays the caller: it marks the pinned allocation's move
    // as ignored and treats the rest as copied. end_pass then commits them. The loop ends when
    // begin_pass stops returning VK_INCOMPLETE.
    while (defragmentation->begin_pass(moves) == VK_INCOMPLETE) {
        ASSERT_LE(moves.size(), 3u);
        std::vector<std::pair<gfx_vk_alloc_allocation, gfx_vk_alloc_allocation_info>> copied;
        for (gfx_vk_alloc_move& move : moves) {
            if (move.source == pinned) {
                move.operation = gfx_vk_alloc_move_operation::ignore;
                ++ignored;
                continue;
            }
            gfx_vk_alloc_allocation_info from = fixture.info(move.source);
            gfx_vk_alloc_allocation_info to = fixture.info(move.destination);
            // Moves go to other memory objects, since the goal is emptying whole blocks.
            EXPECT_NE(from.device_memory, to.device_memory);
            EXPECT_EQ(to.offset % 256, 0u);
            copied.emplace_back(move.source, to);
        }
        EXPECT_EQ(defragmentation->end_pass(moves), VK_INCOMPLETE);
        // A copied allocation now lives where its destination was.
        for (const auto& [allocation, to] : copied) {
            EXPECT_EQ(fixture.info(allocation).device_memory, to.device_memory);
            EXPECT_EQ(fixture.info(allocation).offset, to.offset);
        }
        // A limit on passes, so a defragmentation that never finishes fails the test.
        ASSERT_LT(++passes, 50);
    }
    gfx_vk_alloc_defrag_stats stats = defragmentation->stats();
    // The stats are read first, then the defragmentation is ended before the layout is inspected.
    defragmentation.reset();

    EXPECT_EQ(ignored, 1u); // never proposed again once ignored
    gfx_vk_alloc_allocation_info pinned_after = fixture.info(pinned);
    EXPECT_EQ(pinned_after.device_memory, pinned_before.device_memory);
    EXPECT_EQ(pinned_after.offset, pinned_before.offset);
    EXPECT_LT(fixture.device_blocks(), blocks_before);
    EXPECT_GT(stats.allocations_moved, 0u);
    // The reported freed-block count must equal the actual drop in device blocks.
    EXPECT_EQ(stats.device_memory_blocks_freed, blocks_before - fixture.device_blocks());
    expect_sound_layout(fixture, live, 1);
    for (gfx_vk_alloc_allocation allocation : fixture.kept)
        fixture.allocator->free(allocation);
    // A finished defragmentation lets the next one start.
    EXPECT_NE(fixture.allocator->begin_defragmentation({}), nullptr);
}

// Freeing an allocation between begin_pass and end_pass must drop its pending move, including the
// space reserved for its destination.
TEST(gfx_vk_alloc, freeing_an_allocation_with_a_planned_move_cancels_the_move)
{
    fragmented_fixture fixture;
    auto defragmentation = fixture.allocator->begin_defragmentation({});
    std::vector<gfx_vk_alloc_move> moves;
    ASSERT_EQ(defragmentation->begin_pass(moves), VK_INCOMPLETE);
    ASSERT_FALSE(moves.empty());
    gfx_vk_alloc_allocation freed = moves.front().source;
    // Taken during the pass, so the total includes the reserved destinations of the planned moves.
    VkDeviceSize taken_during_pass = fixture.allocator->calculate_statistics().total.statistics.allocation_bytes;
    fixture.allocator->free(freed);
    fixture.kept.erase(std::find(fixture.kept.begin(), fixture.kept.end(), freed));
    // The reservation went with it.
    EXPECT_EQ(fixture.allocator->calculate_statistics().total.statistics.allocation_bytes,
              taken_during_pass - 2 * (MiB - 256 * KiB));
    EXPECT_EQ(defragmentation->end_pass(moves), VK_INCOMPLETE);
    // Every proposed move except the cancelled one counts as moved.
    EXPECT_EQ(defragmentation->stats().allocations_moved, moves.size() - 1);
    defragmentation.reset();
    std::vector<live_allocation> live;
    for (gfx_vk_alloc_allocation allocation : fixture.kept)
        live.push_back({allocation, 256, gfx_vk_alloc_kind::linear});
    expect_sound_layout(fixture, live, 1);
    for (gfx_vk_alloc_allocation allocation : fixture.kept)
        fixture.allocator->free(allocation);
}

} // namespace
