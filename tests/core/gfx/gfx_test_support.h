#pragma once
// Shared by the graphics layer's tests. Test thread only.
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_object.h"
#include "core/utils/UTL_named_var.h"

#include "support/hook_fills.h"
#include "support/scratch_dir.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

inline constexpr std::uint64_t MiB = 1ull << 20;

// Writes "destroyed <its name>" into the test's list when it is destroyed, so
// that a test sees when (and in which order) the last reference went.
class gfx_test_noting_object : public gfx_object {
public:
    gfx_test_noting_object(std::string name, std::vector<std::string>* log) : gfx_object(std::move(name)), m_log(log) {}
    ~gfx_test_noting_object() override { m_log->push_back("destroyed " + get_name()); }

private:
    std::vector<std::string>* m_log;
};

// A named variable's own stored value (not storage it may be bound to).
inline float named_var_value(const char* name) { return UTL_named_var_find(name)->value; }

// Alerts are written to standard error as one block, for a death test's
// pattern: "ALERT <type> <file>:<line> unusable=<0|1>" and the four texts,
// each in brackets on its own line. The alert then returns, so a fatal path
// goes on to abort.
inline void gfx_test_alerts_to_stderr()
{
    fill_hook_for_process(UTL_alert_handler, [](const std::string& text1, const std::string& text2,
                                                const std::string& text3, const std::string& text4, int type,
                                                const char* file, int line) {
        std::fprintf(stderr, "ALERT %d %s:%d unusable=%d\n[%s]\n[%s]\n[%s]\n[%s]\n", type, file, line,
                     gfx_is_unusable() ? 1 : 0, text1.c_str(), text2.c_str(), text3.c_str(), text4.c_str());
        return true;
    });
}

// A death-test child's own record: the log in `folder` and its standard
// output in "stdout.txt" there, for the parent to read once the child ended.
// A log the child inherited open (a fixture's log capture) is closed first:
// opening keeps an open file, so the lines would not reach the folder.
inline void gfx_test_child_writes_into(const std::string& folder)
{
    UTL_log_close();
    UTL_log_open_files(folder.c_str(), false);
    if (!std::freopen((folder + "stdout.txt").c_str(), "w", stdout))
        std::abort();
}

inline std::string gfx_test_child_log(const std::string& folder)
{
    return scratch_read_file(folder + "Skyloom Installer Log.txt");
}

inline std::string gfx_test_child_stdout(const std::string& folder)
{
    return scratch_read_file(folder + "stdout.txt");
}
