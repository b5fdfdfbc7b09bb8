#pragma once
// Connects the shell's job-system hooks to the job system, named variables,
// memory reserve, profiler and developer commands. Main thread, before start-up.
#include "core/ui/app_services.h"

void app_install_job_system_services(app_services& services);
