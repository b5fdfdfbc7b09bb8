#pragma once
// The hooks of lower folders that core/ui fills: the window manager's
// render passes for the drawing layer's pipeline builders, the frame timer's
// clocks for the log, the graphics layer and the command interface, and the
// key translation of the graphics layer's windows. Called once by the
// program's entry before start-up (app_install_hooks), on the main thread.
void app_ui_install_hooks();
