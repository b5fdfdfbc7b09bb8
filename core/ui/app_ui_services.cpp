#include "core/ui/app_ui_services.h"

namespace {

// Built with the other globals, so that every hook is on the process's list
// before anything installs or calls one.
app_ui_services services;

} // namespace

app_ui_services& app_ui_service_hooks() { return services; }
