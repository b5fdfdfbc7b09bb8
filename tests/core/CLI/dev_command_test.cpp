/*
 * Tests the global list of dev commands: each command takes the next id in turn and pushes itself
 * at the head of the list, and sorting after the ready flag is set keeps both commands and their
 * ids.
 */
#include "core/CLI/UTL_dev_command.h"

#include <gtest/gtest.h>

TEST(DevCommand, NumbersInOrderPushesAtTheHeadAndSortingKeepsBoth)
{
    UTL_dev_command* old_head = UTL_dev_commands;
    const std::int32_t first_id = UTL_dev_command_next_id;
    int runs = 0;
    std::function<void()> action = [&] { ++runs; };
    UTL_dev_command first("First", std::move(action));
    // The constructor moves the action in, leaving the caller's function empty.
    EXPECT_FALSE(action); // taken over
    UTL_dev_command second("Second", [&] { runs += 10; });

    EXPECT_EQ(first.id, first_id);
    EXPECT_EQ(second.id, first_id + 1);
    EXPECT_EQ(UTL_dev_commands, &second);
    EXPECT_EQ(second.next, &first);
    EXPECT_EQ(first.next, old_head);

    UTL_dev_commands_set_ready();
    UTL_dev_commands_sort();
    EXPECT_TRUE(UTL_dev_commands_ready());
    EXPECT_TRUE(UTL_dev_commands_sorted());
    EXPECT_EQ(UTL_dev_commands, &second);
    EXPECT_EQ(second.id, first_id + 1);

    for (UTL_dev_command* c = UTL_dev_commands; c != old_head; c = c->next)
        c->action();
    EXPECT_EQ(runs, 11);
    // The head is put back because both commands are destroyed at the end of the test.
    UTL_dev_commands = old_head;
}
