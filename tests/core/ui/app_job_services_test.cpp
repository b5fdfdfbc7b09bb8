/*
 * Checks that the installed job-system services read and write named variables, start the worker
 * pool and pump the run loop on the main thread.
 */
#include "core/ui/app_job_services.h"

#include "core/thread/UTL_runloop.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

TEST(AppJobServices, HooksReachTheJobSystemAndNamedVariables)
{
    app_services services;
    app_install_job_system_services(services);
    EXPECT_DOUBLE_EQ(services.UTL_named_variable_get("runloop/tasks_per_frame", -1), 15.0);
    EXPECT_DOUBLE_EQ(services.UTL_named_variable_get("no/such/variable", -1), -1.0);

    services.UTL_named_variable_set("runloop/tasks_per_frame", 2);
    EXPECT_FLOAT_EQ(UTL_runloop_tasks_per_frame.get_float(), 2.0f);
    // The variable is put back to 15, the value read above, so later tests see it unchanged.
    services.UTL_named_variable_set("runloop/tasks_per_frame", 15);

    UTL_register_main_thread();
    services.start_worker_pool();
    ASSERT_TRUE(UTL_runloop_is_ready());
    int ran = 0;
    job_test::function_item item([&] { ++ran; });
    for (int i = 0; i < 3; ++i)
        job_system::dispatch(&item, job_system::ctx_main_thread);
    // The first argument caps the items run, so only two of the three dispatches run in this pump.
    services.UTL_runloop_pump(2, 5000);
    EXPECT_EQ(ran, 2);
    UTL_threadpool_shutdown();
}
