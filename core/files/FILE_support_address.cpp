/*
 * Keeps two process-wide addresses, each in its own function-local static object that pairs a
 * mutex with the current text. Readers get a copy taken under that object's lock. Setters replace
 * the text, and an empty text falls back to the built-in text that the object was constructed
 * with.
 */
#include "core/files/FILE_support_address.h"

#include <mutex>

namespace {

// The page and the site on the default hosts of the installer's host settings.
constexpr const char* built_in_support_address =
    "https://lookup.skyloom.example/_lookup_12_/installer_support_400.html";
constexpr const char* built_in_web_site_address = "https://www.skyloom.example/";

class installed_address {
public:
    explicit installed_address(const char* built_in) : m_built_in(built_in), m_address(built_in) {}

    std::string get()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The string is copied out while the lock is held, so a reader never sees one that a
        // concurrent set is halfway through assigning.
        return m_address;
    }
    void set(std::string address)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The built-in pointer is kept for the object's whole life so that an empty text can
        // restore it at any time.
        m_address = address.empty() ? std::string(m_built_in) : std::move(address);
    }

private:
    std::mutex m_lock;
    const char* m_built_in;
    std::string m_address;
};

installed_address& support_address()
{
    // C++ builds this static on the first call and makes that construction thread-safe, so the
    // first reader and the first setter cannot both construct it.
    static installed_address value(built_in_support_address);
    return value;
}

installed_address& web_site_address()
{
    static installed_address value(built_in_web_site_address);
    return value;
}

} // namespace

std::string FILE_support_address() { return support_address().get(); }

void FILE_set_support_address(std::string address) { support_address().set(std::move(address)); }

std::string FILE_web_site_address() { return web_site_address().get(); }

void FILE_set_web_site_address(std::string address) { web_site_address().set(std::move(address)); }
