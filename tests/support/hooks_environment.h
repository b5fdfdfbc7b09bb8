#pragma once
// Runs a folder's hook installation once for the whole test program, before
// the first test, as the program's entry runs it before start-up:
//
//   testing::Environment* const installed = install_hooks_for_tests(&FILE_install_hooks);
//
// Test thread only (global set-up).
#include <gtest/gtest.h>

class hooks_environment : public testing::Environment {
public:
    explicit hooks_environment(void (*install)()) : m_install(install) {}
    void SetUp() override { m_install(); }

private:
    void (*m_install)();
};

inline testing::Environment* install_hooks_for_tests(void (*install)())
{
    return testing::AddGlobalTestEnvironment(new hooks_environment(install));
}
