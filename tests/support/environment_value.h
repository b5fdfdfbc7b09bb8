#pragma once
// Sets an environment variable for the life of the object and restores the
// earlier value (or its absence) afterwards. Test threads only, while no
// other thread reads the environment.
#include <cstdlib>
#include <optional>
#include <string>

class environment_value {
public:
    environment_value(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_saved = old;
        setenv(name, value.c_str(), 1);
    }
    ~environment_value()
    {
        if (m_saved)
            setenv(m_name, m_saved->c_str(), 1);
        else
            unsetenv(m_name);
    }
    environment_value(const environment_value&) = delete;
    environment_value& operator=(const environment_value&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};
