#pragma once
// Shut-down of the program's services in their fixed order. Main thread.
#include "core/platform/UTL_hook.h"

// Install engine (not built yet): frees the analytics recorder with its
// session and install events, sending nothing; the process-wide pointer
// becomes none. Uninstalled, there is no recorder to free.
extern UTL_hook<void()> ins_analytics_discard;

// Whether a normal exit writes the preferences: not in an automated run and
// not with "--no_prefs" or "--no_save_prefs".
bool app_shutdown_saves_prefs();

// normal non-zero: a normal exit (the graphics layer's validation and
// pipeline caches, the window manager's captures, preferences); 0: the
// shut-down without saving. Both end the command interface (normal exit), the
// network services, the analytics recorder, the worker pool and the log. The
// caller ends the process afterwards.
void app_shutdown(int normal);
