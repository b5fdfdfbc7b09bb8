/*
 * Serves and reads the CLIPBOARD selection over X connections of their own. The owner's
 * constructor interns its atoms, creates a hidden window, claims the selection and starts a thread
 * running serve(). That thread answers SelectionRequest events until a client message carrying the
 * private stop atom arrives; the destructor sends that message and joins. Requested target names
 * are recorded under m_lock so the test thread can read them through asked(). x11_read_selection
 * asks the current owner to convert into a property on its own hidden window, then polls for the
 * SelectionNotify until the deadline.
 */
#include "support/x11_selection.h"

#include <poll.h>

#include <cstdlib>
#include <memory>

namespace {

// xcb allocates replies and events with malloc, so std::free releases them.
template <class T> using x_reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> x_reply<T> own(T* reply) { return x_reply<T>(reply, &std::free); }

// Empty string when the server gives no reply.
std::string atom_name(xcb_connection_t* c, xcb_atom_t atom)
{
    auto reply = own(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply)
        return {};
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

} // namespace

x11_selection_owner::x11_selection_owner(std::string bytes, const std::vector<std::string>& targets,
                                         const std::string& late_target)
    : m_bytes(std::move(bytes))
{
    // Without a connection, owning() stays false and no thread starts, so the destructor has
    // nothing to join.
    if (!m_client.is_open())
        return;
    xcb_connection_t* c = m_client.conn();
    m_clipboard = m_client.atom("CLIPBOARD");
    m_targets_atom = m_client.atom("TARGETS");
    m_stop = m_client.atom("TEST_SELECTION_OWNER_STOP");
    for (const std::string& name : targets)
        m_offered.push_back(m_client.atom(name.c_str()));
    if (!late_target.empty())
        m_late = m_client.atom(late_target.c_str());
    m_window = m_client.create_hidden_window(XCB_EVENT_MASK_PROPERTY_CHANGE);
    if (m_window == XCB_NONE)
        return;
    // SetSelectionOwner has no reply; only reading the owner back shows whether the claim took.
    xcb_set_selection_owner(c, m_window, m_clipboard, XCB_CURRENT_TIME);
    auto owner = own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_clipboard), nullptr));
    m_owning = owner && owner->owner == m_window;
    // The thread starts last, after every field it reads has been set.
    m_thread = std::thread([this] { serve(); });
}

x11_selection_owner::~x11_selection_owner()
{
    if (!m_thread.joinable())
        return;
    m_client.wake(m_window, m_stop); // the serving thread ends on this message
    m_thread.join();
}

std::vector<std::string> x11_selection_owner::asked() const
{
    std::lock_guard guard(m_lock);
    return m_asked;
}

void x11_selection_owner::serve()
{
    xcb_connection_t* c = m_client.conn();
    std::vector<xcb_selection_notify_event_t> held; // answers to late-target requests
    for (;;) {
        auto event = own(xcb_wait_for_event(c));
        if (!event)
            return;
        // The top bit marks events delivered through SendEvent, which is how the stop message
        // arrives, so it is masked off before comparing types.
        int type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<xcb_client_message_event_t*>(event.get())->type == m_stop)
            return;
        if (type != XCB_SELECTION_REQUEST)
            continue;
        auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event.get());
        // The name lookup is a round trip to the server and runs before the lock is taken, so
        // asked() never waits on it.
        std::string name = atom_name(c, request.target);
        {
            std::lock_guard guard(m_lock);
            m_asked.push_back(name);
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        // Stays XCB_NONE, which tells the requestor the target was refused, unless a branch below
        // stores data.
        notify.property = XCB_NONE;
        // Per ICCCM, a requestor that names no property gets the data under the target atom
        // instead.
        xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
        bool offered = false;
        for (xcb_atom_t atom : m_offered)
            offered = offered || atom == request.target;
        // TARGETS lists the offered atoms plus TARGETS itself, as 32-bit ATOMs; for example,
        // offering UTF8_STRING and STRING gives a list of three.
        if (request.target == m_targets_atom) {
            std::vector<xcb_atom_t> list = m_offered;
            list.push_back(m_targets_atom);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(list.size()), list.data());
            notify.property = property;
        } else if (offered) {
            // The bytes go out unchanged in format 8, typed as the target that was asked for.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                static_cast<std::uint32_t>(m_bytes.size()), m_bytes.data());
            notify.property = property;
        }
        // A late request's property is already written here, but its notify, refusal or not, waits
        // until a request for some other target comes.
        if (request.target == m_late && m_late != XCB_NONE) {
            held.push_back(notify);
            continue;
        }
        // Held answers go first, so the asker gets the stale notify just before the one for its
        // current request.
        for (const xcb_selection_notify_event_t& late : held)
            xcb_send_event(c, 0, late.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&late));
        held.clear();
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        // Flushed here so the answers leave before the thread blocks waiting for the next event.
        xcb_flush(c);
    }
}

std::optional<std::string> x11_read_selection(const std::string& target, std::chrono::milliseconds timeout)
{
    platform::x11_client client;
    if (!client.is_open())
        return std::nullopt;
    xcb_connection_t* c = client.conn();
    // The requestor window the owner writes the answer onto.
    xcb_window_t window = client.create_hidden_window(XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_atom_t clipboard = client.atom("CLIPBOARD");
    xcb_atom_t wanted = client.atom(target.c_str());
    xcb_atom_t property = client.atom("TEST_SELECTION_READ");
    // A refusal comes back as a SelectionNotify whose property is None.
    xcb_convert_selection(c, window, clipboard, wanted, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto event = own(xcb_poll_for_event(c));
        // With no event queued, waits up to 20 ms for the socket, then checks the deadline again.
        if (!event) {
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&fd, 1, 20);
            continue;
        }
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            continue;
        auto& notify = *reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
        if (notify.property == XCB_NONE)
            return std::nullopt;
        // Delete is set, so the property is removed as it is read; the large length fetches the
        // whole value in one reply.
        auto reply = own(xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, notify.property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr));
        // Only 8-bit data counts as bytes, so a 32-bit answer such as TARGETS gives nullopt.
        if (!reply || reply->format != 8)
            return std::nullopt;
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }
    return std::nullopt;
}
