#pragma once
// The hooks of lower folders that the shell fills: the alert handler, the
// automated-run question and the report of native boxes, the shut-down that
// the launch of another program runs, the log's echo setting, the re-applied
// app state after a resize, the installer preference values that the program
// entry and the install engine own, and what the install engine's analytics
// sessions report of the graphics device and the monitors. Main thread, once,
// before start-up (through app_install_subsystem_hooks).
void app_shell_install_hooks();

// The fills of every subsystem up to the shell, each through its own folder's
// install function, the shell's last: the system record, the file layer, the
// install engine, the graphics layer, the drawing layer, core/ui, the widget
// toolkit and the shell. The graphics backend is not among them: the
// program's entry chooses it. Called once by
// the entry before start-up (app_install_hooks), on the main thread.
void app_install_subsystem_hooks();
