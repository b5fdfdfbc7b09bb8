#include "core/GUI/gui_providers.h"

#include <iterator>

void abstract_2_way_binding_provider::watch_value(int, UTL_listener* listener, std::int64_t message,
                                                  std::int64_t parameter)
{
    m_postcards.emplace_back(listener, message, parameter);
}

void abstract_2_way_binding_provider::watch_text(int, UTL_listener* listener, std::int64_t message,
                                                 std::int64_t parameter)
{
    m_postcards.emplace_back(listener, message, parameter);
}

void abstract_2_way_binding_provider::send_postcards()
{
    for (auto it = m_postcards.begin(); it != m_postcards.end();) {
        it->send();
        // A postcard whose listener has gone would only make the list grow.
        it = it->is_empty() ? m_postcards.erase(it) : std::next(it);
    }
}
