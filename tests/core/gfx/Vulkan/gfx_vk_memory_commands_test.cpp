// The memory controller's commands and perf reports: command lines typed into
// a live command interface reach the controller (on the software driver and
// on a fake device), and the memory report's archive holds the budget table
// and the allocator's statistics.
#include "core/gfx/Vulkan/gfx_vk_memory_commands.h"

#include "core/CLI/CLI_token.h"
#include "core/CLI/cli_fixture.h"
#include "core/CLI/cli_recording_pipe.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_memory_reports.h"
#include "core/gfx/Vulkan/vk_fake_memory_device.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/Vulkan/vk_test_memory_device.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/gfx/gfx_test_support.h"

#include "support/death_test_folder.h"
#include "support/scoped_temp_folder.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <minizip/unzip.h>

#include <map>
#include <optional>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

namespace {

// Runs one typed line as a session would and returns what it printed.
std::string run_command(cli_recording_pipe& pipe, const std::string& line)
{
    // CLI_find_command also fills this list of names, which is not checked here. Exact matching
    // means the whole typed line must name a registered command.
    std::vector<std::string> unused;
    CLI_command_factory* factory = CLI_find_command(line, unused, CLI_match_mode::exact);
    EXPECT_NE(factory, nullptr) << line;
    // A line that names no command has already failed the test above; returning empty output here
    // avoids calling through a null factory.
    if (factory == nullptr)
        return {};
    std::vector<std::string> tokens;
    // The factory gets every token of the line, including the command words themselves, just as
    // memory_explode below receives {"gfx", "memory", "explode", type}.
    CLI_tokenize(line, tokens);
    CLI_command_list commands;
    factory->create(commands, &pipe, tokens);
    // Each created command gets a single per_frame step, so the text returned is what one step
    // prints.
    for (auto& command : commands)
        command->per_frame();
    return pipe.take();
}

// A live registry for each test (argument handlers and static commands, as
// the command interface's start-up makes it), with the controller's commands
// registered once it is live.
class memory_commands : public cli_fixture {
protected:
    // The fixture's registry is filled the way start-up fills it. A controller made later in the
    // test then finds a live registry and registers its commands into it. The unregistered test
    // below shows that with no live registry nothing is registered.
    void SetUp() override
    {
        cli_fixture::SetUp();
        CLI_register_argument_handlers();
        CLI_register_static_commands();
    }

    // Every command of the test writes into the same pipe, and run returns what that one line
    // printed.
    std::string run(const std::string& line) { return run_command(pipe, line); }

    cli_recording_pipe pipe;
};

// The same on the software driver, with a controller of the test's own over
// the shared device.
class MemoryCommandsOnLavapipe : public vk_gpu_test {
protected:
    // The session is made after the GPU fixture is set up, and it is reset in TearDown before that
    // fixture tears down. The registry therefore goes away before the shared device does.
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        cli.emplace();
        CLI_register_argument_handlers();
        CLI_register_static_commands();
    }
    void TearDown() override
    {
        cli.reset();
        vk_gpu_test::TearDown();
    }

    std::string run(const std::string& line) { return run_command(pipe, line); }

    // The session is held in an optional so that SetUp and TearDown decide its lifetime, not the
    // fixture's constructor.
    std::optional<cli_test_session> cli;
    cli_recording_pipe pipe;
};

TEST_F(MemoryCommandsOnLavapipe, info_allocate_limit_and_dump_report_the_drivers_memory)
{
    // The controller is made after SetUp, so its commands land in the live registry. It is
    // destroyed at the end of the test, before the session is reset.
    lavapipe_memory_device memory(*device);
    gfx_vk_memory_controller controller(memory);

    // One heap of host memory that the driver calls device-local, one memory type on it.
    const std::string info = run("gfx memory info");
    // Sizes print with two decimals and an optional k, m, g or t before the b. The driver reports
    // one device-local heap with a single memory type that carries all four property flags.
    EXPECT_TRUE(std::regex_match(info, std::regex("Total of 1 heaps:\n"
                                                  "\tHeap 0 - Flags: VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, size: "
                                                  "[0-9]+\\.[0-9]{2} [kmgt]?b\n"
                                                  "\t\tMemory type 0, flags: VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT\\|"
                                                  "VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT\\|"
                                                  "VK_MEMORY_PROPERTY_HOST_COHERENT_BIT\\|"
                                                  "VK_MEMORY_PROPERTY_HOST_CACHED_BIT\n")))
            << info;

    // Before anything is allocated, the dump prints only its two headings.
    EXPECT_EQ(run("gfx memory dump"), "Heap statistics:\nType statistics:\n") << "no block, no heap listed";

    // The only memory type is 0, so index 99 is rejected. Unlike the parse failure below, this
    // message has no trailing newline.
    EXPECT_EQ(run("gfx memory allocate 64mb 99"), "Invalid memory type index 99, max index: 0");
    // "64tb" does not parse, because the size parser has no tb unit (see the size parsing test).
    EXPECT_EQ(run("gfx memory allocate 64tb 0"), "Failed to parse size '64tb'\n");
    const std::string allocated = run("gfx memory allocate 64mb 0");
    EXPECT_TRUE(std::regex_match(allocated,
                                 std::regex("Allocated 64\\.00 mb from heap 0\\. Budget: [0-9.]+ [kmgt]?b \\([0-9]+ "
                                            "bytes\\), usage: [0-9.]+ [kmgt]?b \\(([0-9]+) bytes\\)\n")))
            << allocated;
    // The allocation made by the command is not freed, so heap 0's usage from now on includes at
    // least 64 MiB.
    EXPECT_GE(controller.heap_budgets()[0].usage, 64 * MiB) << "the test memory is kept";

    // After that one allocation, heap 0 and type 0 each list one block holding one allocation,
    // with exactly 64.00 mb used.
    const std::string dump = run("gfx memory dump");
    EXPECT_TRUE(std::regex_match(dump, std::regex("Heap statistics:\n"
                                                  "\tInfo for heap: 0\n"
                                                  "\t\tFlags: VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, size: [^\n]+\n"
                                                  "\t\tBlock count: 1, allocation count: 1\n"
                                                  "\t\tUsed: 64\\.00 mb, unused: [^\n]+, total: [^\n]+\n"
                                                  "\t\tDriver budget: [^\n]+, usage: [^\n]+\n"
                                                  "Type statistics:\n"
                                                  "\tInfo for memory type: 0, heap: 0\n"
                                                  "\t\tFlags: VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT[^\n]*\n"
                                                  "\t\tBlock count: 1, allocation count: 1\n"
                                                  "\t\tUsed: 64\\.00 mb, unused: [^\n]+, total: [^\n]+\n")))
            << dump;

    struct limit_case {
        const char* argument;
        const char* output;
        std::uint64_t cap;
    };
    // A failed parse leaves the previous cap in place: "12tb" and "0mb" keep 1610612736, which is
    // 1.5 × 2^30. "2gbx" is read as 2 GiB, with the trailing x ignored. A bare "512" is bytes.
    const limit_case limits[] = {
        {"1.5gb", "Setting memory limit to 1.50 gb\n", 1610612736},
        {"12tb", "Failed to parse size '12tb'\n", 1610612736},
        {"0mb", "Failed to parse size '0mb'\n", 1610612736},
        {"2gbx", "Setting memory limit to 2.00 gb\n", 2147483648},
        {"512", "Setting memory limit to 512.00 b\n", 512},
    };
    for (const limit_case& c : limits) {
        EXPECT_EQ(run(std::string("gfx memory limit ") + c.argument), c.output) << c.argument;
        EXPECT_EQ(controller.budget_cap(), c.cap) << c.argument;
    }
    // The last cap set was 512 bytes, and heap 0's budget reads exactly that.
    EXPECT_EQ(controller.heap_budgets()[0].budget, 512u) << "the cap holds in every budget read";
}

TEST_F(memory_commands, defragment_commands_start_toggle_and_hold_the_defragmenter)
{
    // The launcher counts each start and finishes at once, so the controller is never left busy.
    // Every run command can therefore start a new defragmentation unless it is paused.
    fake_memory_device device;
    gfx_vk_memory_controller controller(device);
    int starts = 0;
    controller.set_defragment_launcher([&](gfx_vk_memory_controller& launched) {
        ++starts;
        launched.defragmentation_finished();
    });

    EXPECT_EQ(run("gfx defragment run"), "");
    EXPECT_EQ(starts, 1);

    // Switching forever on starts a defragmentation right away; switching it off starts none.
    EXPECT_EQ(run("gfx defragment forever"), "Defragmenter is running forever\n");
    EXPECT_TRUE(controller.defragment_forever());
    EXPECT_EQ(starts, 2) << "switching it on starts a defragmentation";
    EXPECT_EQ(run("gfx defragment forever"), "Defragmenter is no longer running forever\n");
    EXPECT_FALSE(controller.defragment_forever());
    EXPECT_EQ(starts, 2);

    // Pauses count: as many unpauses as pauses, and an unpause of its own holds too.
    struct pause_step {
        const char* line;
        std::int32_t count;
        int starts_after_run;
    };
    // A run starts only when the count is exactly zero. An extra unpause drives the count to -1,
    // which blocks runs just as a pause does, and the next pause brings it back to 0.
    const pause_step steps[] = {
        {"gfx defragment pause", 1, 2},   {"gfx defragment pause", 2, 2}, {"gfx defragment unpause", 1, 2},
        {"gfx defragment unpause", 0, 3}, {"gfx defragment unpause", -1, 3}, {"gfx defragment pause", 0, 4},
    };
    for (const pause_step& step : steps) {
        EXPECT_EQ(run(step.line), "");
        EXPECT_EQ(controller.defragment_pause_count(), step.count) << step.line;
        // The run after each step shows whether a defragmentation may start at that pause count.
        run("gfx defragment run");
        EXPECT_EQ(starts, step.starts_after_run) << step.line << " then a run";
    }
}

TEST_F(memory_commands, commands_of_a_controller_that_went_away_do_nothing)
{
    {
        fake_memory_device device;
        gfx_vk_memory_controller controller(device);
    }
    EXPECT_EQ(run("gfx memory limit 1gb"), "");
    EXPECT_EQ(run("gfx defragment forever"), "");
}

TEST(memory_commands_unregistered, a_controller_made_before_the_registry_is_live_registers_nothing)
{
    // The registry is cleared and start-up is not run, so making a controller leaves it empty.
    CLI_clear_registry();
    fake_memory_device device;
    gfx_vk_memory_controller controller(device);
    EXPECT_TRUE(CLI_registry().empty());
}

// "explode" goes straight to the out-of-memory end, with or without a valid
// type, logging what a failed request logs.
TEST(MemoryCommandsDeathTest, explode_ends_in_the_out_of_memory_alert)
{
    struct explode_case {
        const char* type;
        const char* logged;
    };
    // Explode issues a request with all-zero requirements. Type 0 passes the type lookup and logs
    // one attempt; type 99 fails at the lookup itself.
    const explode_case cases[] = {
        {"0", "Failed to allocate from memory index 0. Tried 1 times. Requirements: { size: 0 (0.00 b), alignment: 0, "
              "0 }\n"},
        {"99", "Failed to find a valid memory type index. Requirements: { 0 (0.00 b), 0, 0 }\n"},
    };
    for (const explode_case& c : cases) {
        // Each case gets a fresh folder. The child writes its log there, and the parent reads it
        // after the child has died.
        death_test_folder folder;
        EXPECT_DEATH(
            {
                gfx_test_child_writes_into(folder.path());
                gfx_test_alerts_to_stderr();
                fake_memory_device device;
                gfx_vk_memory_controller controller(device);
                gfx_vk_memory_commands commands(controller);
                commands.memory_explode(nullptr, {"gfx", "memory", "explode", c.type});
            },
            "\\[Failed to allocate a GPU buffer\\]")
                << c.type;
        const std::string log = gfx_test_child_log(folder.path());
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

// Every entry of a zip archive by name.
std::map<std::string, std::string> read_archive(const std::string& path)
{
    // If the archive cannot be opened, the result is an empty map. Names longer than the 512-byte
    // buffer are cut short, and each entry is sized from its uncompressed length.
    std::map<std::string, std::string> entries;
    unzFile archive = unzOpen64(path.c_str());
    if (archive == nullptr)
        return entries;
    for (int status = unzGoToFirstFile(archive); status == UNZ_OK; status = unzGoToNextFile(archive)) {
        char name[512];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        std::string contents(info.uncompressed_size, '\0');
        unzOpenCurrentFile(archive);
        unzReadCurrentFile(archive, contents.data(), static_cast<unsigned>(contents.size()));
        unzCloseCurrentFile(archive);
        entries[name] = contents;
    }
    unzClose(archive);
    return entries;
}

TEST(gfx_vk_memory_reports, the_archive_holds_the_budget_table_and_the_statistics_json)
{
    scoped_temp_folder folder;
    // Two heaps: a row each, also for the heap without memory.
    fake_memory_device device;
    gfx_vk_memory_controller controller(device);
    gfx_vk_memory_request request;
    // The request is 3 MiB with 256-byte alignment, and memory type bits 0xF allow types 0 to 3.
    request.requirements = {3 * MiB, 256, 0xF};
    request.tracked = true;
    // The second argument false makes a failure fatal rather than quiet, so a null result is not
    // expected here.
    gfx_vk_allocation* allocation = controller.allocate_now(request, false);
    ASSERT_NE(allocation, nullptr);

    gfx_object_handle<gfx_perf_report> memory = controller.create_memory_report();
    ASSERT_TRUE(memory);
    gfx_object_handle<gfx_perf_report_container> container(
            new gfx_perf_report_container_generic(folder.path()));
    container->add_report(memory.get());
    // The report's contents were taken when it was added, so this free does not change the
    // archive: the JSON below still shows 3 MiB allocated.
    controller.free(allocation); // the report is the moment it was added
    // The zip is written under the name "Memory", so its entries carry the "Memory/" prefix.
    const std::map<std::string, std::string> entries = read_archive(gfx_write_perf_report_zip(container.get(), "Memory"));

    ASSERT_EQ(entries.count("Memory/budget.csv"), 1u);
    // Heap budgets are read through the allocator for all three heaps, so that heap 0's budget can
    // be matched digit for digit.
    const std::vector<gfx_vk_alloc_budget> budgets = [&] {
        std::vector<gfx_vk_alloc_budget> all(3);
        controller.allocator().get_heap_budgets(all);
        return all;
    }();
    const std::string csv = entries.at("Memory/budget.csv");
    // The CSV has one row per heap, three in all. Heap 0 shows non-zero block bytes and 3145728
    // allocation bytes (3 MiB). The second device-local heap and the flagless host heap are all
    // zeros except their budgets. The Dedicated column is empty in every row.
    EXPECT_TRUE(std::regex_match(csv, std::regex("Type,Block Bytes,Allocation Bytes,Usage,Budget,Dedicated\n"
                                                 "VK_MEMORY_HEAP_DEVICE_LOCAL_BIT,[1-9][0-9]*,3145728,[1-9][0-9]*,"
                                                 + std::to_string(budgets[0].budget) + ",\n"
                                                 "VK_MEMORY_HEAP_DEVICE_LOCAL_BIT,0,0,0,[0-9]+,\n"
                                                 "VkMemoryHeapFlags\\(0\\),0,0,0,[0-9]+,\n")))
            << csv;

    ASSERT_EQ(entries.count("Memory/memory_report.json"), 1u);
    Json::Value statistics;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream json(entries.at("Memory/memory_report.json"));
    EXPECT_TRUE(Json::parseFromStream(builder, json, &statistics, &errors)) << errors;
    EXPECT_EQ(statistics["Total"]["AllocationBytes"].asUInt64(), 3 * MiB) << "the moment it was added";
}

} // namespace
