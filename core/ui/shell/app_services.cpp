#include "core/ui/shell/app_services.h"

namespace {

// Built with the other globals, so that every hook is on the process's list
// before anything installs or calls one.
app_services services;

} // namespace

app_services& app_service_hooks() { return services; }
