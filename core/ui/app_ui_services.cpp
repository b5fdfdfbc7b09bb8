#include "core/ui/app_ui_services.h"

app_ui_services& app_ui_service_hooks()
{
    static app_ui_services services;
    return services;
}

UTL_hook<std::string(int kind)> gui_cursor_name{"gui_cursor_name", UTL_hook_default::nothing};
UTL_hook<void(int kind, int& x, int& y)> gui_cursor_hotspot{"gui_cursor_hotspot", UTL_hook_default::nothing};
