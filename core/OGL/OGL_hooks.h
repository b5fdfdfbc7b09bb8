#pragma once
// The drawing layer's fills of the hooks that lower folders declare. Called
// once by the program's entry before start-up (app_install_hooks), on the
// main thread.
void OGL_install_hooks();
