#pragma once
// An installer analytics recorder that tells when it goes and when one of its
// sessions closes, for tests of who frees it and whether anything is sent.
// Test threads only.
#include "core/installer/analytics_recorder.h"

#include <functional>
#include <string>
#include <utility>

class watched_analytics_recorder : public ins_analytics_recorder {
public:
    // `note` receives "analytics session closed" and "analytics discarded".
    explicit watched_analytics_recorder(std::function<void(const std::string&)> note) : m_note(std::move(note)) {}
    ~watched_analytics_recorder() override { m_note("analytics discarded"); }

protected:
    void add_own_data(const std::string& session_uuid, Json::Value& session) override
    {
        m_note("analytics session closed");
        ins_analytics_recorder::add_own_data(session_uuid, session);
    }

private:
    std::function<void(const std::string&)> m_note;
};
