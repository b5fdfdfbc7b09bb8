#pragma once
// Installs every hook of the program: each folder that fills hooks of the
// folders below it installs them through its own install function, and the
// entry calls them all, once, before start-up. Main thread, before any other
// thread exists.
void app_install_hooks();
