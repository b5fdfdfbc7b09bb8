#pragma once
// Counts what the X server reports drawn into one window: each drawing
// request that reaches the window (a presented frame, a put image) is one
// damage report. Tests read from outside a program how many frames its
// window received, and what the server holds in it. Test threads only; the
// counter and the picture reader each have their own connection.
#include "support/golden_image.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

class x11_damage_counter {
public:
    // Watches the window; available() is false without a display or without
    // the DAMAGE extension.
    explicit x11_damage_counter(std::uint32_t window);
    ~x11_damage_counter();
    x11_damage_counter(const x11_damage_counter&) = delete;
    x11_damage_counter& operator=(const x11_damage_counter&) = delete;

    bool available() const { return m_damage != 0; }
    // Drawing requests reported so far (reads what the server has sent).
    int reports();
    // The server sends its reports after it has drawn, which may be after
    // the client's present returned: waits until `count` reports arrived or
    // `timeout` passed, and returns the reports so far.
    int reports_reaching(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    xcb_connection_t* m_conn = nullptr;
    std::uint32_t m_damage = 0;
    std::uint8_t m_first_event = 0;
    int m_reports = 0;
};

// The top-level windows whose _NET_WM_PID is `pid`, in the server's
// stacking order (bottom first).
std::vector<std::uint32_t> x11_windows_of_process(int pid);
// A window's WM_NAME as another client reads it; empty when it has none.
std::string x11_window_title(std::uint32_t window);
// The first of them; 0 when there is none.
std::uint32_t x11_find_window_of_process(int pid);

// The window's client area as the X server holds it (rows top to bottom),
// raised first: other windows on the server may cover it. Empty when the
// server does not answer.
rgba_image x11_window_picture(std::uint32_t window);
// The window's client area on the screen (x, y, width, height); all 0 when
// the server does not answer.
std::vector<int> x11_window_frame(std::uint32_t window);
