#pragma once
// The command interface allowed ("--testing") and shut down around each test,
// on the clocks of cli_fixture. Test thread only.
#include "core/CLI/cli_fixture.h"
#include "core/CLI/session/CLI_interface.h"

#include "core/utils/option_scope.h"

class cli_session_fixture : public cli_fixture {
protected:
    void SetUp() override
    {
        cli_fixture::SetUp();
        CLI_shutdown();
        m_options.set("--testing");
    }
    void TearDown() override
    {
        CLI_shutdown();
        cli_fixture::TearDown();
    }

    option_scope m_options;
};
