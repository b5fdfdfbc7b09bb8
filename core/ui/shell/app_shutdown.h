#pragma once
// Shut-down of the program's services in their fixed order. Main thread.

// Whether a normal exit writes the preferences: not in an automated run and
// not with "--no_prefs" or "--no_save_prefs".
bool app_shutdown_saves_prefs();

// normal non-zero: a normal exit (the graphics layer's validation and
// pipeline caches, the window manager's captures, preferences); 0: the
// shut-down without saving. Both end the command interface (normal exit), the
// network services, the analytics recorder, the worker pool and the log. The
// caller ends the process afterwards.
void app_shutdown(int normal);
