#include "core/ui/app_ui_services.h"

app_ui_services& app_ui_service_hooks()
{
    static app_ui_services services;
    return services;
}
