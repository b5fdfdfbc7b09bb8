#pragma once
// The X11 CLIPBOARD selection as UTF-8 text. Other clients may ask for it
// and answer in UTF8_STRING or in STRING (Latin-1); the text is converted at
// that border.
//
// set_text() and get_text() are called from the main thread. The object keeps
// a private X client and one service thread that answers other clients'
// requests for the text it owns (SelectionRequest) and receives the answers
// to its own requests; that thread touches nothing outside this object.
#include "core/platform/platform_x11_client.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

class clipboard {
public:
    clipboard();
    ~clipboard();
    clipboard(const clipboard&) = delete;
    clipboard& operator=(const clipboard&) = delete;

    // False when no X display can be reached; every call then fails quietly.
    bool available() const { return m_client.is_open() && m_window != XCB_NONE; }

    // Takes the CLIPBOARD selection and serves the text to whoever asks.
    // False when there is no display or the server refused the ownership.
    bool set_text(std::string text);

    // The selection's text as UTF-8 (asked as UTF8_STRING, then STRING, whose
    // Latin-1 bytes are converted); the own text when this object owns the
    // selection. std::nullopt when nobody
    // owns it, the owner refuses, or no answer comes within the timeout.
    std::optional<std::string> get_text(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    // True while this object owns the selection.
    bool owns_selection() const;

private:
    struct reply {
        bool arrived = false;
        bool ok = false;
        std::string data;
    };

    void serve();
    void answer_request(const xcb_selection_request_event_t& request);
    void take_notify(const xcb_selection_notify_event_t& notify);
    std::optional<std::string> request_as(xcb_atom_t target, std::chrono::milliseconds timeout);

    x11_client m_client;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE, m_utf8 = XCB_NONE, m_targets = XCB_NONE, m_text_atom = XCB_NONE,
               m_incr = XCB_NONE, m_property = XCB_NONE, m_stop = XCB_NONE;

    mutable std::mutex m_lock; // guards everything below
    std::condition_variable m_reply_ready;
    std::string m_text;
    bool m_owner = false;
    bool m_waiting = false;
    xcb_atom_t m_asked_target = XCB_NONE; // of the request waited for
    reply m_reply;

    std::mutex m_request_lock; // one outgoing request at a time
    std::thread m_thread;
};

// STRING, the selection's Latin-1 form, and UTF-8: every Latin-1 byte is
// one character; characters beyond Latin-1 (and bytes that are not UTF-8)
// become '?'.
std::string latin1_to_utf8(std::string_view latin1);
std::string utf8_to_latin1(std::string_view utf8);

// The process's clipboard service, made on first use. Main thread.
clipboard& process_clipboard();

} // namespace platform
