#pragma once
// Synthetic key presses sent straight to one X window, as a window system's
// send-event: they reach that window whatever has the keyboard focus and
// whichever modifiers are held on the server. Tests that run in parallel
// share one X server, so real key events (which go to the focused window,
// with the server's modifiers) could land in another test's dialog.
// Test threads only; each call uses a connection of its own.
#include <cstdint>
#include <string>
#include <vector>

// Key names: "Return", "KP_Enter", "Escape", "BackSpace", or one printable
// ASCII character. False when the display cannot be reached or a key is not
// on the server's keyboard map.
bool x11_send_keys(std::uint32_t window, const std::vector<std::string>& keys);
// Every character of the printable ASCII text as a key press.
bool x11_type_text(std::uint32_t window, const std::string& text);
