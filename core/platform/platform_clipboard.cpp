/*
 * Serves and fetches the X11 CLIPBOARD selection through a private X connection, a hidden window
 * and a service thread. set_text stores the text under m_lock and claims ownership, and the
 * service thread answers other clients' SelectionRequest events from that stored copy. When
 * another client owns the selection, get_text sends ConvertSelection naming m_property on the
 * hidden window and waits on m_reply_ready. The service thread's take_notify then reads that
 * property into m_reply. m_lock guards the text, the owner flag and the pending-request state both
 * threads share, and m_request_lock allows one outgoing request at a time.
 */
#include "core/platform/platform_clipboard.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// xcb replies are allocated with malloc, so this holder releases them with std::free when it goes
// out of scope.
template <class T> using x_reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T> x_reply<T> own(T* reply) { return x_reply<T>(reply, &std::free); }

} // namespace

clipboard::clipboard()
{
    // Without a display the atoms and the window stay XCB_NONE, so available() is false and no
    // thread starts.
    if (!m_client.is_open())
        return;
    m_clipboard = m_client.atom("CLIPBOARD");
    m_utf8 = m_client.atom("UTF8_STRING");
    m_targets = m_client.atom("TARGETS");
    m_text_atom = m_client.atom("TEXT");
    m_incr = m_client.atom("INCR");
    m_property = m_client.atom("SKYLOOM_CLIPBOARD");
    m_stop = m_client.atom("SKYLOOM_CLIPBOARD_STOP");
    // The hidden window owns the selection for set_text and receives the property of outgoing
    // requests.
    m_window = m_client.create_hidden_window(XCB_EVENT_MASK_PROPERTY_CHANGE);
    if (m_window == XCB_NONE)
        return;
    // The thread starts last, after every atom and the window it reads are set.
    m_thread = std::thread([this] { serve(); });
}

clipboard::~clipboard()
{
    // No thread means the constructor stopped early, and then no window was made either.
    if (!m_thread.joinable())
        return;
    m_client.wake(m_window, m_stop); // the service thread ends on this message
    m_thread.join();
    // The window goes only after the join, since the service thread's handlers use it.
    xcb_destroy_window(m_client.conn(), m_window);
    xcb_flush(m_client.conn());
}

bool clipboard::set_text(std::string text)
{
    if (!available())
        return false;
    {
        // Text and flag are stored before the claim, so a request arriving right after it already
        // finds them.
        std::lock_guard guard(m_lock);
        m_text = std::move(text);
        m_owner = true;
    }
    xcb_connection_t* c = m_client.conn();
    xcb_set_selection_owner(c, m_window, m_clipboard, XCB_CURRENT_TIME);
    // SetSelectionOwner has no reply; reading the owner back is how a refused claim shows.
    auto owner = own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_clipboard), nullptr));
    bool ok = owner && owner->owner == m_window;
    // On refusal only the flag is cleared; the stored text stays.
    if (!ok) {
        std::lock_guard guard(m_lock);
        m_owner = false;
    }
    return ok;
}

bool clipboard::owns_selection() const
{
    std::lock_guard guard(m_lock);
    return m_owner;
}

std::optional<std::string> clipboard::get_text(std::chrono::milliseconds timeout)
{
    if (!available())
        return std::nullopt;
    xcb_connection_t* c = m_client.conn();
    auto owner = own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_clipboard), nullptr));
    if (!owner || owner->owner == XCB_NONE)
        return std::nullopt;
    // This object's own selection is answered from its copy; asking the server would need the
    // service thread to answer while this thread waits on it.
    if (owner->owner == m_window) {
        std::lock_guard guard(m_lock);
        return m_text;
    }
    // Serializes requests so that m_waiting and m_asked_target describe exactly one request.
    std::lock_guard one_at_a_time(m_request_lock);
    // UTF8_STRING first; on refusal or timeout STRING is tried with a fresh full timeout, so the
    // wait can reach twice the timeout.
    if (auto text = request_as(m_utf8, timeout))
        return text;
    return request_as(XCB_ATOM_STRING, timeout);
}

std::optional<std::string> clipboard::request_as(xcb_atom_t target, std::chrono::milliseconds timeout)
{
    // Holding m_lock while the request goes out keeps take_notify from accepting an answer before
    // m_waiting and m_asked_target are set; wait_for releases the lock while waiting.
    std::unique_lock guard(m_lock);
    // Clearing the earlier reply keeps its arrived flag from ending this wait at once.
    m_reply = reply{};
    m_waiting = true;
    m_asked_target = target;
    xcb_convert_selection(m_client.conn(), m_window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
    xcb_flush(m_client.conn());
    bool arrived = m_reply_ready.wait_for(guard, timeout, [this] { return m_reply.arrived; });
    // Cleared on timeout too, so take_notify drops a late answer.
    m_waiting = false;
    if (!arrived || !m_reply.ok)
        return std::nullopt;
    return std::move(m_reply.data);
}

void clipboard::serve()
{
    xcb_connection_t* c = m_client.conn();
    for (;;) {
        auto event = own(xcb_wait_for_event(c));
        if (!event)
            return; // connection broken
        // The top bit of response_type marks events sent by a client with SendEvent; masking it
        // lets those match as well.
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST:
            answer_request(*reinterpret_cast<xcb_selection_request_event_t*>(event.get()));
            break;
        // Another client took the selection; later requests to this object are refused and
        // get_text asks the new owner.
        case XCB_SELECTION_CLEAR: {
            std::lock_guard guard(m_lock);
            m_owner = false;
            break;
        }
        case XCB_SELECTION_NOTIFY:
            take_notify(*reinterpret_cast<xcb_selection_notify_event_t*>(event.get()));
            break;
        case XCB_CLIENT_MESSAGE:
            // The stop message from the destructor ends the thread; other client messages are
            // ignored.
            if (reinterpret_cast<xcb_client_message_event_t*>(event.get())->type == m_stop)
                return;
            break;
        default:
            break;
        }
    }
}

void clipboard::answer_request(const xcb_selection_request_event_t& request)
{
    xcb_connection_t* c = m_client.conn();
    // Every request gets a SelectionNotify, so the requestor is told at once; a refusal is that
    // event with property none.
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = XCB_NONE; // refused unless answered below
    // Old clients leave the property empty and expect the target's name.
    xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;

    // The text is copied under the lock so set_text can replace it while the property is written.
    std::string text;
    bool owner;
    {
        std::lock_guard guard(m_lock);
        owner = m_owner;
        text = m_text;
    }
    // Only CLIPBOARD requests while this object still owns it are served.
    if (owner && request.selection == m_clipboard) {
        if (request.target == m_targets) {
            // The four forms this object serves, written as 32-bit atoms.
            const xcb_atom_t targets[] = {m_targets, m_utf8, XCB_ATOM_STRING, m_text_atom};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                sizeof targets / sizeof targets[0], targets);
            notify.property = property;
        } else if (request.target == m_utf8 || request.target == XCB_ATOM_STRING || request.target == m_text_atom) {
            // Texts beyond one request would need the incremental protocol;
            // they are refused rather than cut.
            std::uint64_t limit = static_cast<std::uint64_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
            // Example: a maximum request length of 65535 four-byte units gives 65535 * 4 - 64 =
            // 262076 bytes.
            if (text.size() <= limit) {
                // TEXT is answered as UTF8_STRING as well.
                xcb_atom_t type = m_utf8;
                if (request.target == XCB_ATOM_STRING) {
                    type = XCB_ATOM_STRING;
                    // STRING requestors get Latin-1, with characters outside it as '?'.
                    text = utf8_to_latin1(text);
                }
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                                    static_cast<std::uint32_t>(text.size()), text.data());
                notify.property = property;
            }
        }
    }
    // With no propagation and an empty event mask the notify goes to the client that made the
    // requestor window.
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}

void clipboard::take_notify(const xcb_selection_notify_event_t& notify)
{
    // An owner may answer a request after it timed out: that late answer is
    // not the one to the request made since (the STRING fallback after a
    // UTF8_STRING request, say), whose own answer is still to come.
    const auto answers_the_request = [&] {
        return m_waiting && notify.selection == m_clipboard && notify.target == m_asked_target;
    };
    {
        std::lock_guard guard(m_lock);
        // First check before the property round trip, so notifies for no pending request cost
        // nothing.
        if (!answers_the_request())
            return;
    }
    reply result;
    result.arrived = true;
    if (notify.property != XCB_NONE) {
        xcb_connection_t* c = m_client.conn();
        // Passing delete as 1 removes the property once read, leaving it clear for the next
        // request.
        auto prop = own(xcb_get_property_reply(
            c, xcb_get_property(c, 1, m_window, notify.property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr));
        // INCR (texts sent in pieces) is not taken.
        if (prop && prop->type != m_incr && prop->format == 8) {
            const char* data = static_cast<const char*>(xcb_get_property_value(prop.get()));
            result.data.assign(data, static_cast<std::size_t>(xcb_get_property_value_length(prop.get())));
            if (prop->type == XCB_ATOM_STRING)
                result.data = latin1_to_utf8(result.data);
            result.ok = true;
        }
    }
    std::lock_guard guard(m_lock);
    // Rechecked after the unlocked read: the wait may have timed out meanwhile and a request for
    // another target may now be pending.
    if (!answers_the_request())
        return;
    m_reply = std::move(result);
    // The waiter's predicate sees m_reply.arrived, set in result above.
    m_reply_ready.notify_all();
}

std::string latin1_to_utf8(std::string_view latin1)
{
    // Each byte below 0x80 is copied and each byte above becomes two: 0xE9 gives 0xC0 | 3 = 0xC3
    // and 0x80 | 0x29 = 0xA9.
    std::string out;
    out.reserve(latin1.size());
    for (char c : latin1) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string utf8_to_latin1(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        if (lead < 0x80)
            length = 1;
        else if ((lead & 0xE0) == 0xC0)
            length = 2;
        else if ((lead & 0xF0) == 0xE0)
            length = 3;
        else if ((lead & 0xF8) == 0xF0)
            length = 4;
        // Length 0 marks a bad lead byte; the size check keeps a sequence cut off at the end from
        // being read past it.
        bool whole = length > 0 && length <= utf8.size() - i;
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        if (!whole) {
            // A stray byte is one unknown character.
            out += '?';
            // Only one byte is skipped, so the next byte is tried as a new lead.
            ++i;
            continue;
        }
        // Two-byte forms with lead 0xC2 or 0xC3 fit Latin-1: C3 A9 gives (0x03 << 6) | 0x29 =
        // 0xE9; longer valid forms count as one '?'.
        if (length == 1)
            out += static_cast<char>(lead);
        else if (length == 2 && lead >= 0xC2 && lead <= 0xC3) // U+0080..U+00FF
            out += static_cast<char>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
        else
            out += '?';
        i += length;
    }
    return out;
}

clipboard& process_clipboard()
{
    // Made on first call and destroyed at exit, where the destructor stops and joins the service
    // thread.
    static clipboard instance;
    return instance;
}

} // namespace platform
