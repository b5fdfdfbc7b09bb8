#pragma once
// The hooks of lower folders that core/ui fills: the frame timer's clocks for
// the log, the graphics layer and the command interface; the window
// manager's render passes for the drawing layer's pipeline builders and for
// a shader reload; the preference file's stored language; the named commands
// of the command line; and the key translation of the graphics layer's
// windows. Called once by the program's entry before start-up (through
// app_install_subsystem_hooks), on the main thread.
void app_ui_install_hooks();
