#pragma once
// Program-wide notifications, identified by a category and a code, to every
// live notifiable object. Main thread only.
//
// Sent by the system: (0, 17, the new active main window) when the active
// main window changed; (0, 2, null) when the HTTP client is ready;
// (2, 12, null) right before the preferences are written at shut-down;
// (4, 0, the popup's controller) when a popup has been shown.
#include <cstdint>

class UTL_notifiable {
public:
    // Joins the process-wide list at its head.
    UTL_notifiable();
    // Leaves the list.
    virtual ~UTL_notifiable();
    UTL_notifiable(const UTL_notifiable&) = delete;
    UTL_notifiable& operator=(const UTL_notifiable&) = delete;

    virtual void notify(std::uint32_t category, std::uint32_t code, void* pointer) = 0;

    // Every live notifiable, newest first.
    static void notify_all(std::uint32_t category, std::uint32_t code, void* pointer);

private:
    UTL_notifiable* m_previous = nullptr;
    UTL_notifiable* m_next = nullptr;
};
