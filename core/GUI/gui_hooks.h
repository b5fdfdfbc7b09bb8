#pragma once
// The widget toolkit plugs itself into the layers below it: the main
// window's mouse entry points, the root focus after a press that no widget
// took, the cursor, help-text and hover-tip font queries (core/ui's hooks),
// and the key path (the key bindings offer every key to the focused widgets
// first). Called once by the program's entry before the first window opens,
// and by tests; on the main thread.
void gui_install_hooks();
