#pragma once
// The hooks of lower folders that the shell fills: what the install engine's
// analytics sessions report of the graphics device and the monitors. Called
// once by the program's entry before start-up (app_install_hooks), on the
// main thread.
void app_shell_install_hooks();
