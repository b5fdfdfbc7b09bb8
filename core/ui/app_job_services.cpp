/*
 * Fills the job-system hooks of app_services with lambdas that forward to the worker pool, thread
 * naming and random engine, the runloop, the profiler, named variables, the memory reserve and
 * developer commands, so that the shell reaches them only through the hook table.
 */
#include "core/ui/app_job_services.h"

#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/thread/exce_class.h"
#include "core/utils/UTL_dev_command.h"
#include "core/utils/UTL_mem_reserve.h"
#include "core/utils/UTL_named_var.h"
#include "core/utils/UTL_profiler.h"

void app_install_job_system_services(app_services& services)
{
    services.UTL_mem_install_reserve = [] { UTL_mem_install_reserve(); };
    services.UTL_thread_set_name = [](const std::string& name) { UTL_thread_set_name(name); };
    services.start_worker_pool = [] { start_worker_pool(); };
    services.UTL_thread_random_engine_seed = [](std::uint32_t seed) { UTL_thread_random_engine().seed(seed); };
    services.UTL_runloop_pump = [](int tasks, int usec) { UTL_runloop_pump(tasks, usec); };
    services.UTL_profiler_init = [](int capacity) { UTL_profiler_init(capacity); };
    // An unknown name is ignored; the double is truncated toward zero for an int variable (2.9
    // becomes 2) or narrowed to float otherwise.
    services.UTL_named_variable_set = [](const std::string& name, double value) {
        if (UTL_named_var* var = UTL_named_var_find(name.c_str())) {
            if (var->is_int())
                var->set(static_cast<int>(value));
            else
                var->set(static_cast<float>(value));
        }
    };
    // An unknown name returns default_value; a found value is widened to double whatever its type.
    services.UTL_named_variable_get = [](const std::string& name, double default_value) {
        const UTL_named_var* var = UTL_named_var_find(name.c_str());
        if (!var)
            return default_value;
        return var->is_int() ? static_cast<double>(var->get_int()) : static_cast<double>(var->get_float());
    };
    services.UTL_dev_commands_set_ready = [] { UTL_dev_commands_set_ready(); };
    services.UTL_dev_commands_sort = [] { UTL_dev_commands_sort(); };
}
