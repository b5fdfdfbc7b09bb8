#pragma once
// Sets command-line options for one test and restores the option map after.
// Test thread only, while no other thread reads the options.
#include "core/utils/UTL_cmdline.h"

#include <map>
#include <string>

class option_scope {
public:
    option_scope() : m_saved(UTL_cmdline.options) {}
    ~option_scope() { UTL_cmdline.options = m_saved; }
    option_scope(const option_scope&) = delete;
    option_scope& operator=(const option_scope&) = delete;

    option_scope& set(const std::string& name, const std::string& value = "")
    {
        UTL_cmdline.options[name] = value;
        return *this;
    }

private:
    std::map<std::string, std::string> m_saved;
};
