#include "core/ui/shell/app_services.h"

app_services& app_service_hooks()
{
    static app_services services;
    return services;
}
