// The Vulkan memory controller without a GPU: a fake device (heaps, memory
// types, a device memory that counts and can run out).
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"

#include "core/gfx/Vulkan/fake_device_memory.h"
#include "core/gfx/Vulkan/vk_fake_memory_device.h"
#include "core/gfx/Vulkan/gfx_vk_buffer_allocator.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_test_support.h"
#include "core/utils/option_scope.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// The request is tracked, with 256-byte alignment and type bits 0xF allowing memory types 0 to 3.
// It defaults to GPU-only usage in the main pool.
gfx_vk_memory_request request_of(VkDeviceSize size, std::uint32_t usage = gfx_vk_memory_usage_gpu_only,
                                 std::uint32_t pool = gfx_memory_pool_main)
{
    gfx_vk_memory_request request;
    request.requirements = {size, 256, 0xF};
    request.usage = usage;
    request.pool = pool;
    request.tracked = true;
    return request;
}

// Stops death-test children at an alert, writing it to standard error.
void alerts_to_stderr() { gfx_test_alerts_to_stderr(); }

TEST(gfx_vk_memory_type, choice_follows_the_usage_table)
{
    // The discrete GPU layout, as these cases show, has four memory types: type 0 device-local
    // without host access, type 1 host memory, type 2 cached host memory, and type 3 the
    // device-local window the host can map.
    VkPhysicalDeviceMemoryProperties properties = properties_of(discrete_gpu());
    struct choice_case {
        std::uint32_t usage;
        std::uint32_t type_bits;
        std::uint32_t expected;
    };
    // The type bits restrict the candidates. 0x8 allows only type 3, 0xA allows types 1 and 3, 0x6
    // allows types 1 and 2 (no device-local type), and 0x1 allows only type 0.
    const choice_case cases[] = {
        {gfx_vk_memory_usage_gpu_only, 0xF, 0},   // device-local without host access: cost 0
        {gfx_vk_memory_usage_gpu_only, 0x8, 3},   // only the mappable window: cost 1
        {gfx_vk_memory_usage_cpu_only, 0xF, 1},   // host memory, not device-local
        {gfx_vk_memory_usage_cpu_to_gpu, 0xF, 3}, // prefers the device-local window (cost 0 beats 1)
        {gfx_vk_memory_usage_gpu_to_cpu, 0xF, 2}, // prefers cached
        {gfx_vk_memory_usage_gpu_to_cpu, 0xA, 1}, // two of cost 1: the lower index
        {gfx_vk_memory_usage_cpu_copy, 0xF, 1},
        {gfx_vk_memory_usage_gpu_only, 0x6, gfx_vk_memory_type_choose}, // no device-local type allowed
        {gfx_vk_memory_usage_cpu_only, 0x1, gfx_vk_memory_type_choose},
    };
    for (const choice_case& c : cases) {
        gfx_vk_memory_request request = request_of(64, c.usage);
        request.requirements.memoryTypeBits = c.type_bits;
        // The type starts at a value no case expects, so every result seen was written by the
        // function. When nothing fits, the function writes gfx_vk_memory_type_choose.
        std::uint32_t type = 12345;
        VkResult result = gfx_vk_choose_memory_type(properties, request, &type);
        EXPECT_EQ(type, c.expected) << "usage " << c.usage << " bits " << c.type_bits;
        // VK_ERROR_FEATURE_NOT_PRESENT is returned exactly when no allowed type fits the usage.
        EXPECT_EQ(result, c.expected == gfx_vk_memory_type_choose ? VK_ERROR_FEATURE_NOT_PRESENT : VK_SUCCESS);
    }
}

TEST(GfxVkMemoryTypeDeathTest, an_unknown_usage_is_fatal)
{
    VkPhysicalDeviceMemoryProperties properties = properties_of(discrete_gpu());
    // Usage 9 matches no known usage, so the call ends in gfx_abort inside the child.
    EXPECT_DEATH(
        {
            alerts_to_stderr();
            std::uint32_t type = 0;
            gfx_vk_choose_memory_type(properties, request_of(64, 9), &type);
        },
        "\\[gfx_abort called\\]\n\\[Unknown memory usage type 9\\]");
}

TEST(gfx_vk_memory_size, parsing)
{
    // Units must be lowercase b, kb, mb or gb, and they are binary: "1.5gb" is 1.5 × 2^30 =
    // 1610612736. Text after a unit is ignored, as in "2gbx". A tb unit, uppercase units,
    // fractional bytes, zero and the empty string all give 0.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"512mb", 536870912}, {"1.5gb", 1610612736}, {"2gbx", 2147483648}, {"64kb", 65536}, {"100", 100},
        {"100b", 100},        {"0mb", 0},            {"12tb", 0},          {"mb", 0},       {"", 0},
        {"1.5MB", 0},         {"0.5b", 0},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(gfx_vk_parse_memory_size(text), bytes) << text;
}

TEST(gfx_vk_memory_controller, heaps_are_classified_and_resizable_bar_decided)
{
    struct rebar_case {
        const char* what;
        heap_layout layout;
        std::vector<const char*> options;
        bool rebar;
    };
    // In the 90% case, the mappable device-local heap is 9 GiB out of 10 GiB of device-local
    // memory, which turns rebar on. A forced off always wins over a forced on. With no
    // device-local heap, rebar is on unless forced off.
    const rebar_case cases[] = {
        {"device-local heap without host access", {{{4 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {8 * GiB, 0}},
                                                   {{DL, 0}, {HV | HC, 1}}}, {}, false},
        {"forced on", {{{4 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {8 * GiB, 0}}, {{DL, 0}, {HV | HC, 1}}},
         {"--gfx_rebar"}, true},
        {"forced off wins", {{{4 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {8 * GiB, 0}}, {{DL, 0}, {HV | HC, 1}}},
         {"--gfx_rebar", "--gfx_no_rebar"}, false},
        {"mappable heap of exactly 90%",
         {{{1 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {9 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {8 * GiB, 0}},
          {{DL, 0}, {DL | HV | HC, 1}, {HV | HC, 2}}},
         {}, true},
        {"no device-local heap", {{{8 * GiB, 0}}, {{HV | HC, 0}}}, {}, true},
        {"no device-local heap, forced off", {{{8 * GiB, 0}}, {{HV | HC, 0}}}, {"--gfx_no_rebar"}, false},
        {"every device-local heap mappable", {{{8 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}}, {{DL | HV | HC, 0}}}, {},
         true},
        {"the discrete GPU", discrete_gpu(), {}, false},
    };
    for (const rebar_case& c : cases) {
        // Options set here are undone at the end of each iteration, before the next case builds
        // its controller.
        option_scope options;
        for (const char* option : c.options)
            options.set(option);
        fake_memory_device device(c.layout);
        gfx_vk_memory_controller controller(device);
        EXPECT_EQ(controller.rebar(), c.rebar) << c.what;
    }
    // On the default fake device, heap 0 is 8 GiB device-local, heap 1 is the 256 MiB device-local
    // window the host can map, and heap 2 is host memory. The device-local size adds heaps 0 and
    // 1.
    fake_memory_device device;
    gfx_vk_memory_controller controller(device);
    EXPECT_EQ(controller.heap_kind(0), gfx_vk_heap_device_local);
    EXPECT_EQ(controller.heap_kind(1), gfx_vk_heap_host_visible_device_local);
    EXPECT_EQ(controller.heap_kind(2), gfx_vk_heap_other);
    EXPECT_EQ(controller.get_device_local_size(), 8 * GiB + 256 * MiB);
}

TEST(gfx_vk_memory_controller, device_budget_caps_each_budgeted_heap_and_the_average_follows_the_refreshes)
{
    option_scope options;
    options.set("--device_budget", "512mb");
    fake_memory_device device;
    gfx_vk_memory_controller controller(device);
    // "512mb" parses to 536870912 bytes, which becomes the cap.
    EXPECT_EQ(controller.budget_cap(), 536870912u);
    std::vector<gfx_vk_alloc_budget> budgets = controller.heap_budgets();
    EXPECT_EQ(budgets[0].budget, 536870912u);
    // The default budget is computed as size / 10 × 8 in integer steps. For heap 1 that is
    // 268435456 / 10 × 8 = 214748360, already under the cap. Host heap 2 is never capped.
    EXPECT_EQ(budgets[1].budget, 256 * MiB / 10 * 8); // already below the cap
    EXPECT_EQ(budgets[2].budget, 16 * GiB / 10 * 8);  // host memory is not budgeted
    // The average budget adds only the two device-local heaps: 536870912 + 214748360.
    EXPECT_EQ(controller.get_average_budget(), 536870912u + 256 * MiB / 10 * 8);

    // The driver's budgets: the average divides by the refreshes made, up to 64.
    device.state->report_budgets = true;
    // The driver now reports 2 GiB for heap 0 and 0 for heap 1. The cap is cleared with 0, so the
    // driver's numbers are used unchanged.
    device.state->driver_budget = {2 * GiB, 0, 8 * GiB};
    controller.set_budget_cap(0);
    controller.refresh_budget();
    // The budget sampled at construction counts as the first sample, so one refresh averages it
    // with the 2 GiB sample.
    EXPECT_EQ(controller.get_average_budget(), (536870912u + 256 * MiB / 10 * 8 + 2 * GiB) / 2);
    for (int i = 0; i < 70; ++i)
        controller.refresh_budget();
    // After 71 driver samples, the window of 64 no longer holds the first sample, so the average
    // is exactly 2 GiB.
    EXPECT_EQ(controller.get_average_budget(), 2 * GiB);

    option_scope unparsable;
    unparsable.set("--device_budget", "lots");
    fake_memory_device other;
    // An unparsable value leaves the cap at 0, the same value that set_budget_cap uses above to
    // clear it.
    EXPECT_EQ(gfx_vk_memory_controller(other).budget_cap(), 0u);
}

TEST(gfx_vk_memory_controller, usage_counts_allocated_bytes_and_queued_requests)
{
    fake_memory_device device;
    gfx_vk_memory_controller controller(device);
    gfx_vk_allocation* small = controller.allocate_now(request_of(3 * MiB), false);
    gfx_vk_allocation* host = controller.allocate_now(request_of(5 * MiB, gfx_vk_memory_usage_cpu_only), false);
    // Blocks count only for their allocated part; host memory not at all.
    EXPECT_EQ(controller.get_usage(), 3 * MiB);
    // Under heavy pressure a non-urgent submit waits in the queue. Its 7 MiB counts as pending for
    // heap 0 and already adds to usage: 3 + 7 = 10 MiB.
    controller.set_defragment_state(gfx_memory_pressure_heavy);
    gfx_vk_allocation* served = nullptr;
    gfx_vk_memory_request queued = request_of(7 * MiB);
    queued.callback = [&](gfx_vk_allocation* allocation) { served = allocation; };
    controller.submit(queued);
    EXPECT_EQ(served, nullptr);
    EXPECT_EQ(controller.pending_bytes(0), 7 * MiB);
    EXPECT_EQ(controller.get_usage(), 10 * MiB);
    // Once pressure is gone, run serves the queue. The 7 MiB moves from pending to allocated, so
    // usage stays at 10 MiB.
    controller.set_defragment_state(gfx_memory_pressure_none);
    controller.run();
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(controller.pending_bytes(0), 0u);
    EXPECT_EQ(controller.get_usage(), 10 * MiB);
    for (gfx_vk_allocation* allocation : {small, host, served})
        controller.free(allocation);
    // Freeing all three allocations, including the host one, brings usage back to 0.
    EXPECT_EQ(controller.get_usage(), 0u);
}

TEST(gfx_vk_memory_controller, queued_requests_are_served_urgent_first_then_by_attempts_then_smallest)
{
    auto request = [](VkDeviceSize size, bool urgent = false, std::uint32_t attempts = 0) {
        gfx_vk_memory_request r = request_of(size);
        r.urgent = urgent;
        r.attempts = attempts;
        return r;
    };
    std::vector<gfx_vk_memory_request> queue = {request(300), request(100), request(500, true), request(50, false, 2),
                                                request(100)};
    // The two equal 100-byte requests are told apart by pool, which shows that the stable sort
    // keeps them in their original order.
    queue[1].pool = 1; // marks the first of the two equal requests
    std::stable_sort(queue.begin(), queue.end(), gfx_vk_memory_request_before);
    std::vector<std::pair<VkDeviceSize, std::uint32_t>> order;
    for (const auto& r : queue)
        order.emplace_back(r.requirements.size, r.pool);
    // Urgent comes first. Then fewer attempts come before more, so the 50-byte request with two
    // attempts goes last despite its size. Among equal attempts the smaller size wins, and ties
    // keep their order.
    EXPECT_EQ(order, (std::vector<std::pair<VkDeviceSize, std::uint32_t>>{{500, 0}, {100, 1}, {100, 0}, {300, 0}, {50, 0}}));

    // Through the controller: under heavy pressure requests wait, except urgent ones.
    fake_memory_device device;
    gfx_vk_memory_controller controller(device);
    controller.set_defragment_state(gfx_memory_pressure_heavy);
    std::vector<VkDeviceSize> served;
    std::vector<gfx_vk_allocation*> allocations;
    auto submit = [&](VkDeviceSize size, bool urgent) {
        gfx_vk_memory_request r = request_of(size);
        r.urgent = urgent;
        r.callback = [&, size](gfx_vk_allocation* allocation) {
            served.push_back(size);
            allocations.push_back(allocation);
        };
        controller.submit(r);
    };
    submit(3 * MiB, false);
    submit(1 * MiB, false);
    submit(2 * MiB, false);
    submit(4 * MiB, true);
    // Under heavy pressure only the urgent 4 MiB request bypasses the queue; the other three wait.
    EXPECT_EQ(served, std::vector<VkDeviceSize>{4 * MiB}); // served at once
    EXPECT_TRUE(controller.has_pending_requests());
    controller.set_defragment_state(gfx_memory_pressure_slight);
    controller.run();
    // Slight pressure lets run serve the waiting requests, smallest first: 1, 2, then 3 MiB.
    EXPECT_EQ(served, (std::vector<VkDeviceSize>{4 * MiB, 1 * MiB, 2 * MiB, 3 * MiB}));
    EXPECT_FALSE(controller.has_pending_requests());
    for (gfx_vk_allocation* allocation : allocations)
        controller.free(allocation);
}

// A heap whose budget is spent and whose device is out of memory, while a
// defragmentation is under way: a queued request is tried again each run.
struct failing_heap {
    failing_heap()
    {
        // The driver reports 8 GiB used against a 4 GiB budget on heap 0, so the budget is spent.
        // A device capacity of 1 MiB means the 16 MiB request cannot be met even beyond the
        // budget.
        device.state->report_budgets = true;
        device.state->driver_usage = {8 * GiB, 0, 0};
        device.state->driver_budget = {4 * GiB, 256 * MiB, 8 * GiB};
        device.state->capacity[0] = MiB;
        controller = std::make_unique<gfx_vk_memory_controller>(device);
        // The launcher never calls defragmentation_finished, so the controller stays busy and the
        // request keeps being retried.
        controller->set_defragment_launcher([](gfx_vk_memory_controller&) {}); // never finishes
        controller->start_defragmenter();
        gfx_vk_memory_request request = request_of(16 * MiB);
        // The request is limited to the budget and must never be served; its callback fails the
        // test if it is.
        request.allocation_flags = gfx_vk_alloc_within_budget;
        request.callback = [](gfx_vk_allocation*) { ADD_FAILURE() << "served"; };
        controller->submit(request);
    }

    fake_memory_device device;
    std::unique_ptr<gfx_vk_memory_controller> controller;
};

TEST(GfxVkMemoryRetryDeathTest, six_tries_within_the_budget_then_beyond_it_and_the_tenth_failure_is_fatal)
{
    failing_heap heap;
    ASSERT_TRUE(heap.controller->is_busy());
    ASSERT_TRUE(heap.controller->has_pending_requests());
    log_capture log;
    struct step {
        int tries;
        bool device_asked; // a try beyond the budget reaches the device
    };
    int tries = 0;
    // After 1 and 6 runs the device has not been asked for memory; the try stays within the
    // budget. From the 7th try on, the controller allocates beyond the budget, and the device is
    // called and fails.
    for (step s : {step{1, false}, step{6, false}, step{7, true}, step{9, true}}) {
        std::uint32_t calls_before = heap.device.state->allocate_calls;
        while (tries < s.tries) {
            heap.controller->run();
            ++tries;
        }
        EXPECT_EQ(heap.device.state->allocate_calls > calls_before, s.device_asked) << "after try " << tries;
    }
    EXPECT_TRUE(heap.controller->has_pending_requests());
    EXPECT_FALSE(log.contains("Failed to allocate from memory index")) << "the first nine failures are quiet";
    // The tenth failed run is fatal. The expected text is the alert from this source file, written
    // by the child to standard error.
    EXPECT_DEATH(
        {
            alerts_to_stderr();
            heap.controller->run();
        },
        "ALERT 5 core/gfx/Vulkan/gfx_vk_memory_controller:[0-9]+ unusable=1\n\\[Failed to allocate a GPU buffer\\]\n"
        "\\[\\]\n\\[See the Log.txt file for detailed error information.\\]\n"
        "\\[Please report this to Quillon Research.\\]");
}

TEST(gfx_vk_memory_controller, over_budget_lines_appear_once_per_episode)
{
    auto heap_lines = [](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("Memory heap 0 has overstepped its budget!"); at != std::string::npos;
             at = text.find("Memory heap 0 has overstepped its budget!", at + 1))
            ++count;
        return count;
    };
    fake_memory_device device;
    gfx_vk_memory_controller controller(device);
    // With a 64 MiB cap, a 400 MiB allocation oversteps heap 0's budget. The two checks still log
    // the heading only once.
    controller.set_budget_cap(64 * MiB);
    log_capture log;
    gfx_vk_allocation* over = controller.allocate_now(request_of(400 * MiB), false);
    controller.check_budgets();
    controller.check_budgets();
    std::string first = log.text();
    EXPECT_EQ(heap_lines(first), 1u);
    // The log gives both sizes in bytes: 400 MiB is 419430400 and 64 MiB is 67108864.
    EXPECT_NE(first.find("E/GFX/VK: Heap usage is 400.00 mb (419430400 bytes), heap budget is 64.00 mb (67108864 bytes)"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("E/GFX/VK: Sitting at 0 deletions, the defragmenter is NOT running!"), std::string::npos);
    // Beyond the budget and the 256 MiB reserve: the user is notified, once.
    EXPECT_EQ(first.find("Notifying user that heap 0 has overstepped its budget"),
              first.rfind("Notifying user that heap 0 has overstepped its budget"));
    EXPECT_NE(first.find("Notifying user that heap 0 has overstepped its budget"), std::string::npos);

    // Freeing brings usage back under the budget, and the check that follows ends the episode. The
    // next overstep logs the heading again, so there are two in all.
    controller.free(over); // back within budget: the episode ends
    controller.check_budgets();
    over = controller.allocate_now(request_of(400 * MiB), false);
    controller.check_budgets();
    EXPECT_EQ(heap_lines(log.text()), 2u);
    controller.free(over);

    option_scope options;
    // The option is set before the controller is made, so that controller logs no budget lines at
    // all.
    options.set("--gfx_screw_the_budget");
    gfx_vk_memory_controller careless(device);
    careless.set_budget_cap(64 * MiB);
    log_capture quiet;
    gfx_vk_allocation* ignored = careless.allocate_now(request_of(400 * MiB), false);
    careless.check_budgets();
    EXPECT_EQ(heap_lines(quiet.text()), 0u);
    careless.free(ignored);
}

TEST(gfx_vk_memory_controller, device_memory_releases_start_the_defragmenter_after_a_hundred)
{
    fake_memory_device device;
    gfx_vk_memory_controller controller(device);
    int starts = 0;
    controller.set_defragment_launcher([&](gfx_vk_memory_controller&) { ++starts; });
    // A hundred allocate-and-free pairs from device memory give a count of 100, which does not yet
    // start the defragmenter.
    for (int i = 0; i < 100; ++i)
        controller.free(controller.allocate_now(request_of(MiB), false));
    // Host memory and dedicated memory are not counted.
    controller.free(controller.allocate_now(request_of(MiB, gfx_vk_memory_usage_cpu_only), false));
    gfx_vk_memory_request dedicated = request_of(MiB);
    // The allocate function hands back a made-up memory handle. With memory_type set, the
    // allocation is dedicated, and its free is not counted.
    dedicated.allocate_function = [](VkDevice, const VkAllocationCallbacks*, const gfx_vk_memory_request&,
                                     VkDeviceMemory* memory) {
        *memory = reinterpret_cast<VkDeviceMemory>(0xdead);
        return VK_SUCCESS;
    };
    dedicated.memory_type = 0;
    controller.free(controller.allocate_now(dedicated, false));
    EXPECT_EQ(controller.deletions(), 100u);
    EXPECT_EQ(starts, 0);
    // The 101st counted release starts the defragmenter, which then stays busy because this
    // launcher never finishes.
    controller.free(controller.allocate_now(request_of(MiB), false));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(controller.is_busy());

    // The end of a run clears the count; forever mode would start the next one.
    controller.defragmentation_finished();
    EXPECT_EQ(controller.deletions(), 0u);
    EXPECT_FALSE(controller.is_busy());
    // Two pauses and one unpause leave the count at 1, so the start is refused. One more unpause
    // brings it to 0, and the start goes through.
    controller.pause_defragmenter();
    controller.pause_defragmenter();
    controller.unpause_defragmenter();
    controller.start_defragmenter();
    EXPECT_EQ(starts, 1); // still paused once
    controller.unpause_defragmenter();
    controller.start_defragmenter();
    EXPECT_EQ(starts, 2);

    option_scope options;
    options.set("--gfx_no_defragment");
    gfx_vk_memory_controller never(device);
    // With --gfx_no_defragment set, a new controller begins with one pause in place.
    EXPECT_EQ(never.defragment_pause_count(), 1);
}

TEST(gfx_vk_memory_controller, pools_get_their_names_and_clearing_frees_their_memory_once)
{
    fake_memory_device device;
    gfx_vk_memory_controller controller(device);
    std::vector<gfx_vk_allocation*> allocations;
    for (std::uint32_t pool : {1u, 2u, 3u, 4u, 5u, 6u})
        allocations.push_back(controller.allocate_now(request_of(MiB, gfx_vk_memory_usage_gpu_only, pool), false));
    // Pool 5 now holds two allocations. These are the two that the release below reports.
    gfx_vk_allocation* second_in_window = controller.allocate_now(request_of(MiB, gfx_vk_memory_usage_gpu_only, 5), false);

    Json::Value stats;
    std::string text = controller.allocator().build_stats_json(false);
    ASSERT_TRUE(Json::Reader().parse(text, stats));
    std::set<std::string> names;
    // Pools of the linear algorithm get a " (linear)" suffix, so the name check also tests each
    // pool's algorithm.
    for (const Json::Value& pool : stats["CustomPools"]["Type 0"])
        names.insert(pool["Name"].asString() + (pool["Algorithm"].asString() == "Linear" ? " (linear)" : ""));
    EXPECT_EQ(names, (std::set<std::string>{"Temporary", "Forever (linear)", "Rendering (linear)", "Plugins",
                                            "Window 0", "Window 1"}));

    // A pool id never used: nothing to wait for.
    controller.release_pool(9);
    EXPECT_EQ(device.wait_idle_calls, 0);

    // The device reports itself busy, so releasing pool 5 must wait for it to go idle before
    // freeing. Both of the pool's allocations sit in one device memory block, so the live count
    // drops by exactly one.
    device.idle = false;
    std::size_t memory_before = device.state->live_count();
    log_capture log;
    controller.release_pool(5);
    EXPECT_GE(device.wait_idle_calls, 1);
    EXPECT_EQ(device.state->live_count(), memory_before - 1);
    EXPECT_NE(log.text().find("I/GFX/VK: Cleared memory pool 5, allocations: 2, block bytes: "), std::string::npos)
        << log.text();
    // Their records live on; freeing them frees nothing twice and counts no deletion.
    std::uint32_t deletions = controller.deletions();
    controller.free(allocations[4]);
    controller.free(second_in_window);
    EXPECT_EQ(controller.deletions(), deletions);
    EXPECT_EQ(device.state->live_count(), memory_before - 1);

    // Cleared, pool 1 keeps its record and makes new memory for new requests.
    controller.clear_pool(1);
    gfx_vk_allocation* again = controller.allocate_now(request_of(MiB, gfx_vk_memory_usage_gpu_only, 1), false);
    controller.free(allocations[0]); // of the earlier generation: not freed again
    EXPECT_EQ(again->pages.size(), 1u);
    controller.free(again);
    // Index 4 belongs to pool 5, whose allocation was already freed above.
    for (std::size_t i = 1; i < allocations.size(); ++i)
        if (i != 4)
            controller.free(allocations[i]);
}

TEST(GfxVkMemoryPoolDeathTest, the_main_pool_is_never_cleared)
{
    // Clearing the main pool is a fatal assertion, so the controller is built inside the child.
    EXPECT_DEATH(
        {
            alerts_to_stderr();
            fake_memory_device device;
            gfx_vk_memory_controller controller(device);
            controller.clear_pool(gfx_memory_pool_main);
        },
        "\\[Can't clear the main memory pool\\]\n\\[pool != gfx_memory_pool_main\\]");
}

TEST(gfx_vk_memory_controller, memory_of_an_allocate_function_is_dedicated_and_freed_by_the_controller)
{
    fake_memory_device device;
    gfx_vk_memory_controller controller(device);
    gfx_vk_memory_request request = request_of(3 * MiB, gfx_vk_memory_usage_gpu_only, 5);
    request.memory_type = 0;
    VkDevice seen = VK_NULL_HANDLE;
    std::shared_ptr<fake_device_memory_state> state = device.state;
    // The function allocates through the same fake device state, so live_count sees the memory. It
    // also records which VkDevice the controller passes in.
    request.allocate_function = [&](VkDevice vk_device, const VkAllocationCallbacks*, const gfx_vk_memory_request& r,
                                    VkDeviceMemory* memory) {
        seen = vk_device;
        return fake_device_memory(state).allocate(r.memory_type, r.requirements.size, memory);
    };
    gfx_vk_allocation* allocation = controller.allocate_now(request, false);
    ASSERT_NE(allocation, nullptr);
    EXPECT_EQ(seen, device.known.device);
    EXPECT_TRUE(allocation->dedicated());
    EXPECT_EQ(allocation->size, 3 * MiB);
    EXPECT_EQ(device.state->live_count(), 1u);
    // Clearing the pool leaves dedicated memory alone; only free releases it.
    controller.clear_pool(5); // its memory is its owner's to free
    EXPECT_EQ(device.state->live_count(), 1u);
    controller.free(allocation);
    EXPECT_EQ(device.state->live_count(), 0u);

    request.allocate_function = [](VkDevice, const VkAllocationCallbacks*, const gfx_vk_memory_request&,
                                   VkDeviceMemory*) { return VK_ERROR_OUT_OF_DEVICE_MEMORY; };
    // With a quiet request, a failing allocate function yields null instead of an alert.
    EXPECT_EQ(controller.allocate_now(request, true), nullptr);
}

// A sparse resource is backed whole or not at all: in one piece, else page by
// page, never by part of its pages.
TEST(gfx_vk_memory_controller, sparse_requests_are_backed_whole_or_not_at_all)
{
    constexpr VkDeviceSize page = 64 * 1024;
    struct pages_case {
        VkDeviceSize capacity;
        bool single_page;
        std::size_t pages; // 0: none
    };
    // Capacity is counted in 64 KiB pages and the request needs 10 of them. With 20 pages it fits
    // in one piece. With 5 or 2 pages neither one piece nor ten single pages fit, so nothing is
    // taken. A single_page request gets one piece or nothing.
    const pages_case cases[] = {
        {20 * page, false, 1},  // the whole resource in one piece first
        {5 * page, false, 0},   // half of it would fit: nothing is taken
        {2 * page, false, 0},
        {5 * page, true, 0},    // one piece or nothing
    };
    for (const pages_case& c : cases) {
        fake_memory_device device;
        device.known.sparse_bindings = true;
        device.known.sparse_page_size = page;
        device.state->capacity[0] = c.capacity;
        gfx_vk_memory_controller controller(device);
        gfx_vk_memory_request request = request_of(10 * page);
        // Aligning the request to the sparse page size lets it be split into whole pages.
        request.requirements.alignment = page;
        request.single_page = c.single_page;
        request.for_buffer = true;
        gfx_vk_allocation* allocation = controller.allocate_now(request, true);
        EXPECT_EQ(allocation == nullptr ? 0 : allocation->pages.size(), c.pages) << c.capacity;
        if (allocation == nullptr) {
            // On failure, any pages already taken are handed back, so the allocator shows no
            // allocation left.
            EXPECT_EQ(controller.allocator().calculate_statistics().total.statistics.allocation_count, 0u)
                    << "the pages it got are given back";
            continue;
        }
        VkDeviceSize backed = 0;
        for (const gfx_vk_alloc_allocation_info& info : allocation->m_allocation_infos)
            backed += info.size;
        EXPECT_GE(backed, 10 * page);
        controller.free(allocation);
        // Freeing a backed sparse resource flushes the sparse bindings at least once.
        EXPECT_GE(device.sparse_flushes, 1);
    }
}

TEST(GfxVkMemoryRequestDeathTest, wrong_use_and_failed_allocations_are_fatal)
{
    struct fatal_case {
        const char* what;
        std::function<void(gfx_vk_memory_controller&)> act;
        const char* expected;
    };
    const fatal_case cases[] = {
        {"callback on a request served now",
         [](gfx_vk_memory_controller& controller) {
             gfx_vk_memory_request request = request_of(MiB);
             request.callback = [](gfx_vk_allocation*) {};
             controller.allocate_now(request, true);
         },
         "\\[Request callback must not be set\\]\n\\[!request.callback\\]"},
        {"submit without callback", [](gfx_vk_memory_controller& controller) { controller.submit(request_of(MiB)); },
         "\\[Request callback needs to be set\\]\n\\[request.callback\\]"},
        {"no memory type fits",
         [](gfx_vk_memory_controller& controller) {
             gfx_vk_memory_request request = request_of(MiB);
             request.requirements.memoryTypeBits = 0x6; // host memory only
             controller.allocate_now(request, true);
         },
         "\\[Encountered critical Vulkan error!\\]\n\\[VK_ERROR_FEATURE_NOT_PRESENT\\]\n\\[res\\]"},
        {"a failure that is not quiet",
         [](gfx_vk_memory_controller& controller) { controller.allocate_now(request_of(64 * GiB), false); },
         "\\[Failed to allocate a GPU buffer\\]"},
        {"several pages bound as one",
         [](gfx_vk_memory_controller& controller) {
             // A hand-built allocation with two pages and two infos reaches bind_buffer's
             // single-page assertion without any device memory.
             gfx_vk_allocation allocation;
             allocation.pages.push_back(nullptr);
             allocation.pages.push_back(nullptr);
             allocation.m_allocation_infos.push_back({});
             allocation.m_allocation_infos.push_back({});
             allocation.allocator = &controller.allocator();
             allocation.bind_buffer(VK_NULL_HANDLE);
         },
         "\\[bind_buffer\\(\\) called but allocation is multiple pages! Use sparse bindings instead\\]\n"
         "\\[m_allocation_infos.size\\(\\) == 1\\]"},
        {"several pages without sparse binding",
         [](gfx_vk_memory_controller& controller) {
             // The default fake device has no sparse bindings, so a request that may span pages
             // trips the assertion.
             gfx_vk_memory_request request = request_of(MiB);
             request.single_page = false;
             controller.allocate_now(request, true);
         },
         "\\[gfx_assert failed\\]\n\\[m_device->has_sparse_bindings\\(\\) \\|\\| request.single_page\\]"},
    };
    for (const fatal_case& c : cases) {
        // Each case runs in its own child with a fresh device and controller, so no state is
        // carried from one case to the next.
        EXPECT_DEATH(
            {
                alerts_to_stderr();
                fake_memory_device device;
                gfx_vk_memory_controller controller(device);
                c.act(controller);
            },
            c.expected)
            << c.what;
    }
}

TEST(gfx_vk_memory_controller, a_quiet_failure_gives_none_and_leaves_nothing_behind)
{
    fake_memory_device device;
    gfx_vk_memory_controller controller(device);
    log_capture log;
    // 64 GiB fits no heap of the fake device. A quiet request gives null, leaves no device memory
    // live and logs no failure.
    EXPECT_EQ(controller.allocate_now(request_of(64 * GiB), true), nullptr);
    EXPECT_EQ(device.state->live_count(), 0u);
    EXPECT_FALSE(log.contains("Failed to allocate"));
}

// Buffers made up by their handle values: the memory tests never reach a GPU.
struct made_up_buffers {
    made_up_buffers()
    {
        // The global entry points are saved and replaced so that buffers never reach a driver. The
        // destructor puts them back.
        create = vkCreateBuffer;
        destroy = vkDestroyBuffer;
        requirements = vkGetBufferMemoryRequirements;
        vkCreateBuffer = [](VkDevice, const VkBufferCreateInfo*, const VkAllocationCallbacks*, VkBuffer* buffer) {
            // The counter is shared by every instance, so each new buffer gets a distinct,
            // non-zero handle 0x10 above the last.
            static std::uintptr_t next = 0x1000;
            *buffer = reinterpret_cast<VkBuffer>(next += 0x10);
            return VK_SUCCESS;
        };
        vkDestroyBuffer = [](VkDevice, VkBuffer, const VkAllocationCallbacks*) {};
        // Every buffer asks for one default block with 256-byte alignment on types 0 to 3.
        vkGetBufferMemoryRequirements = [](VkDevice, VkBuffer, VkMemoryRequirements* needs) {
            *needs = VkMemoryRequirements{gfx_buffer_allocator::default_block_size, 256, 0xF};
        };
    }
    ~made_up_buffers()
    {
        vkCreateBuffer = create;
        vkDestroyBuffer = destroy;
        vkGetBufferMemoryRequirements = requirements;
    }

    PFN_vkCreateBuffer create;
    PFN_vkDestroyBuffer destroy;
    PFN_vkGetBufferMemoryRequirements requirements;
};

TEST(gfx_vk_memory_controller, streaming_blocks_fall_back_to_host_memory_when_the_mappable_device_window_is_full)
{
    made_up_buffers buffers;
    fake_memory_device memory_device;
    // Heap 1 has a capacity of one byte, so no block can be placed in it.
    memory_device.state->capacity[1] = 1; // the 256 MiB window the host can map is taken
    gfx_vk_memory_controller controller(memory_device);
    gfx_recording_device device;
    gfx_vk_buffer_device buffer_device;
    buffer_device.device = &device;
    buffer_device.vk_device = memory_device.known.device;
    buffer_device.memory = &controller;
    log_capture log;
    {
        gfx_vk_buffer_allocator constants(buffer_device, gfx_buffer_usage::constant,
                                          gfx_vk_buffer_allocator::writer::host);
        // A constant-buffer allocator written by the host asks for cpu_to_gpu memory, which
        // prefers the mappable device window (type 3 in the choice test).
        EXPECT_EQ(constants.memory_usage(), std::uint32_t(gfx_vk_memory_usage_cpu_to_gpu));
        gfx_buffer_slice slice = constants.allocate(4096);
        EXPECT_NE(slice.data, nullptr) << "mapped host memory";
        EXPECT_EQ(memory_device.state->heap_bytes(1), 0u);
        // With heap 1 full, the block comes from host heap 2 and is still mapped for the host.
        EXPECT_GT(memory_device.state->heap_bytes(2), 0u) << "host memory served it";
        EXPECT_FALSE(constants.current_block()->in_host_memory) << "a copy type, not plain host memory";
    }
    EXPECT_FALSE(log.contains("Failed to allocate")) << "the failed try is quiet";
    // Once the allocator is destroyed at the end of the block, no allocation is left.
    EXPECT_EQ(controller.allocator().calculate_statistics().total.statistics.allocation_count, 0u);
}

TEST(gfx_vk_memory_controller, the_memory_report_logs_statistics_and_budgets)
{
    fake_memory_device device;
    gfx_vk_memory_controller controller(device);
    gfx_vk_allocation* allocation = controller.allocate_now(request_of(3 * MiB), false);
    log_capture log;
    controller.save_memory_report();
    std::string text = log.text();
    // One 3 MiB allocation opens a 32 MiB block, leaving 29 MiB unused. Heap 2's budget is
    // 17179869184 / 10 × 8 = 13743895344 bytes, which prints as 12.80 gb.
    for (const char* line : {"I/GFX/VK: ------------------------------------------\n",
                             "I/GFX/VK: Information for generic allocations:\n", "I/GFX/VK: Info for heap: 0\n",
                             "I/GFX/VK: \tBlock count: 1, allocation count: 1, block size: 32.00 mb\n",
                             "I/GFX/VK: \tUsed: 3.00 mb, unused: 29.00 mb\n", "I/GFX/VK: Budget information:\n",
                             "I/GFX/VK: Heap 2: budget: 12.80 gb (13743895344 bytes), usage: 0.00 b (0 bytes)\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    controller.free(allocation);
}

} // namespace
