#pragma once
// Alerts raised while the object lives are recorded instead of shown (or
// ending the program). Test thread only; the alerts must come from it.
#include "core/debug/UTL_alert.h"
#include "support/hook_fills.h"

#include <string>
#include <vector>

class alert_recorder {
public:
    struct alert {
        std::vector<std::string> texts;
        int level;
        std::string file;
        int line;
    };

    alert_recorder()
    {
        m_fills.fill(UTL_alert_handler, [this](const std::string& t1, const std::string& t2, const std::string& t3,
                                               const std::string& t4, int level, const char* file, int line) {
            alerts.push_back({{t1, t2, t3, t4}, level, file ? file : "", line});
            return true;
        });
    }

    std::vector<alert> alerts;

private:
    hook_fills m_fills;
};
