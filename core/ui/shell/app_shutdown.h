#pragma once
// Shut-down of the program's services in their fixed order. Main thread.
#include <functional>

// Services that shut-down ends in other subsystems; each is installed at
// start-up by its owner, and an absent hook leaves its step out.
struct app_shutdown_hooks {
    // Graphics layer (normal exit only): the shader modules' pipeline caches
    // (gfx_save_pipeline_caches unless replaced).
    std::function<void()> gfx_save_pipeline_caches;
    // Window manager: running screenshot and movie captures finish
    // (wmgr_finish_captures unless replaced).
    std::function<void()> wmgr_finish_captures;
    // Sockets: the network layer's end.
    std::function<void()> net_cleanup;
};
app_shutdown_hooks& app_shutdown_service_hooks();

// Whether a normal exit writes the preferences: not in an automated run and
// not with "--no_prefs" or "--no_save_prefs".
bool app_shutdown_saves_prefs();

// normal non-zero: a normal exit (caches, captures, preferences); 0: the
// shut-down without saving. The caller ends the process afterwards.
void app_shutdown(int normal);
