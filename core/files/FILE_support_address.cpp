#include "core/files/FILE_support_address.h"

#include <mutex>

namespace {

// The page on the default lookup host of the installer's host settings.
constexpr const char* built_in_address = "https://lookup.skyloom.example/_lookup_12_/installer_support_400.html";

struct installed_address {
    std::mutex lock;
    std::string address = built_in_address;
};

installed_address& installed()
{
    static installed_address value;
    return value;
}

} // namespace

std::string FILE_support_address()
{
    installed_address& a = installed();
    std::lock_guard<std::mutex> guard(a.lock);
    return a.address;
}

void FILE_set_support_address(std::string address)
{
    installed_address& a = installed();
    std::lock_guard<std::mutex> guard(a.lock);
    a.address = address.empty() ? std::string(built_in_address) : std::move(address);
}
