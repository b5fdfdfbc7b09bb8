#include "core/ui/app_ui_services.h"

namespace {

// Built with the other globals, so that every hook is on the process's list
// before anything installs or calls one.
app_ui_services services;

} // namespace

app_ui_services& app_ui_service_hooks() { return services; }

UTL_hook<std::string(int kind)> gui_cursor_name{"gui_cursor_name", UTL_hook_default::nothing};
UTL_hook<void(int kind, int& x, int& y)> gui_cursor_hotspot{"gui_cursor_hotspot", UTL_hook_default::nothing};
