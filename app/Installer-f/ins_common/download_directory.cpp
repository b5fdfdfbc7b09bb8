/*
 * Fetches the install manifest in two HTTP steps driven by do_work. It requests the server list
 * into the temp folder, polls until that request completes, parses the list into ins_server_list,
 * picks a source folder and starts the directory request. It then polls again, parses the
 * directory into ins_directory and settles the build. request_failed and fail_parse are the only
 * ways into the failed or too-old states, and they record the code that error() reports.
 */
#include "app/Installer-f/ins_common/download_directory.h"

#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/UTL_installer_server_list.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_manifest_urls.h"
#include "core/installer/ins_scenery_cells.h"
#include "core/utils/UTL_cmdline.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* server_list_file = "server_list_10.txt";
constexpr const char* directory_file = "directory.txt";

// Clamped so that progress() stays inside its first-quarter and last-three-quarter bands even if a
// request reports a percent outside 0..100.
float clamped_percent(const UTL_http_get_file& request)
{
    return std::clamp(request.get_percent(), 0.0f, 100.0f);
}

// Codes of the local file system (a Windows error number mapped from errno,
// or an errno without one): a failure to write the fetched file, not the network's.
bool is_local_file_error(FILE_result_code code)
{
    // The top four bits of the 32-bit code name its domain; only the Windows and errno domains
    // count as local, so HTTP and other failures are not logged by request_failed.
    const std::uint32_t domain = code >> 28;
    return domain == FILE_domain_windows || domain == FILE_domain_errno;
}

} // namespace

download_directory::download_directory(install_method_type method, bool beta) : m_method(method), m_beta(beta) {}

void download_directory::do_work()
{
    switch (m_state) {
    case fetch_state::request_server_list:
        // Records the line of the request's construction, which must stay directly below, for the
        // log when a failed write reports no location of its own.
        m_list_request_line = __LINE__ + 1;
        m_list_request = std::make_unique<UTL_http_get_file>(ins_lookup_url(ins_server_list_path),
                                                             ins_temp_folder + server_list_file, false, nullptr,
                                                             nullptr, nullptr);
        m_state = fetch_state::read_server_list;
        break;
    case fetch_state::read_server_list:
        if (m_list_request->is_complete())
            read_server_list();
        break;
    case fetch_state::read_directory:
        if (m_directory_request->is_complete())
            read_directory();
        break;
    case fetch_state::fetch_done:
    case fetch_state::fetch_failed:
    case fetch_state::installer_too_old:
        break;
    }
}

float download_directory::progress() const
{
    // Example: the directory request at 40 percent gives 25 + 0.75 × 40 = 55; the request, done,
    // failed and too-old states report 0.
    switch (m_state) {
    case fetch_state::read_server_list:
        return 0.25f * clamped_percent(*m_list_request);
    case fetch_state::read_directory:
        return 25.0f + 0.75f * clamped_percent(*m_directory_request);
    default:
        return 0.0f;
    }
}

bool download_directory::request_failed(std::unique_ptr<UTL_http_get_file>& request, const char* what,
                                        int request_line)
{
    // A reply that is not 200, or one whose file could not be written here, brought no file.
    if (request->is_http_ok() && request->get_result_code() == 0)
        return false;
    m_error = request->get_result_code();
    if (is_local_file_error(m_error)) {
        std::string file = request->get_error_file();
        int line = request->get_error_line();
        // When the request did not say where the write failed, this file and the stored
        // construction line are logged instead.
        if (file.empty()) {
            file = FILE_short_source_path(__FILE__);
            line = request_line;
        }
        UTL_log_printf(UTL_log_error, "NET", "Error getting %s: %s", what, UTL_error_code_to_text(m_error).c_str());
        UTL_log_printf(UTL_log_error, "NET", "Getting URL: %s", request->get_url().c_str());
        UTL_log_printf(UTL_log_error, "NET", "At: %s:%d", file.c_str(), line);
    }
    request.reset();
    m_state = fetch_state::fetch_failed;
    return true;
}

void download_directory::fail_parse(int result)
{
    if (result == UTL_installer_header_rejected) {
        m_state = fetch_state::installer_too_old;
        return;
    }
    // Keeps the low 28 bits of the parse result under the top bit, so a result of 5 becomes
    // 0x80000005; a rejected header moves to installer_too_old without touching the error code.
    m_error = 0x80000000u | (static_cast<std::uint32_t>(result) & 0x0FFFFFFFu);
    m_state = fetch_state::fetch_failed;
}

void download_directory::read_server_list()
{
    if (request_failed(m_list_request, "server list", m_list_request_line))
        return;
    m_list_request.reset();
    UTL_installer_server_list& list = ins_server_list();
    if (int result = UTL_installer_parse_server_list(ins_temp_folder + server_list_file, list)) {
        fail_parse(result);
        return;
    }
    if (UTL_cmdline_has_option(UTL_cmdline, "--list_branches")) {
        std::printf("Found branches:\n");
        for (const UTL_installer_branch& branch : list.branches)
            std::printf("%s: %d\n", branch.head_name.c_str(), branch.build_number);
        std::fflush(stdout);
    }

    UTL_installer_directory& directory = ins_directory();
    directory.clear();
    directory.header_result = static_cast<std::uint32_t>(-1);
    // First choice of source folder: the beta name for beta, otherwise the full-install name for
    // the full product and the final-install name for the rest; choose_build may replace it.
    if (m_beta)
        directory.source_folder = list.beta_install_name;
    else
        directory.source_folder =
            m_method == install_method_full_product ? list.full_install_name : list.final_install_name;

    m_directory_request_line = __LINE__ + 1;
    m_directory_request = std::make_unique<UTL_http_get_file>(ins_directory_url(list, m_method, directory.source_folder),
                                                              ins_temp_folder + directory_file, true, nullptr,
                                                              nullptr, nullptr);
    m_state = fetch_state::read_directory;
}

void download_directory::read_directory()
{
    if (request_failed(m_directory_request, "directory", m_directory_request_line))
        return;
    // The transfer rate is read before the request is released; the disk-space summary shows a
    // download time only while this rate is positive.
    if (m_method == install_method_full_product)
        ins_transfer_rate = m_directory_request->get_rate();
    m_directory_request.reset();

    UTL_installer_directory& directory = ins_directory();
    const std::uint32_t source_kind = m_method == install_method_full_product ? 3 : 1;
    if (int result = UTL_installer_directory::parse(ins_temp_folder + directory_file, directory, source_kind)) {
        fail_parse(result);
        return;
    }
    if (choose_build())
        m_state = fetch_state::fetch_done;
    else
        m_state = fetch_state::fetch_failed;
    // Reached after any successful parse, so the current disc is reset and, for the full product,
    // the scenery cells are marked even when choose_build failed.
    ins_current_disc = -1;
    if (m_method == install_method_full_product)
        ins_mark_scenery_cells();
}

bool download_directory::choose_build()
{
    const UTL_installer_server_list& list = ins_server_list();
    UTL_installer_directory& directory = ins_directory();
    if (UTL_cmdline_has_option(UTL_cmdline, "--branch")) {
        const std::string wanted = UTL_cmdline_get_value(UTL_cmdline, "--branch");
        int matches = 0;
        // Every branch with the wanted head name is visited and the last one wins: matches with
        // builds 10 and then 12 leave build 12 selected and print the warning.
        for (const UTL_installer_branch& branch : list.branches) {
            if (branch.head_name != wanted)
                continue;
            ++matches;
            directory.selected_build = branch.build_number;
            directory.source_folder = branch.name;
        }
        if (matches == 0) {
            std::printf("ERROR: did not find branch head %s\n", wanted.c_str());
            std::fflush(stdout);
            // Only the error code changes here; read_directory turns the false result into
            // fetch_failed.
            m_error = 0x80000009u;
            return false;
        }
        if (matches > 1) {
            std::printf("WARNING: found %d branches named %s. Using build number %d\n", matches, wanted.c_str(),
                        directory.selected_build);
            std::fflush(stdout);
        }
        return true;
    }
    // With --install_name, the folder from read_server_list and whatever build the parse left stay
    // unchanged.
    if (UTL_cmdline_has_option(UTL_cmdline, "--install_name"))
        return true;
    const int wanted_build = m_beta ? list.beta_build : list.final_build;
    // Example: a list naming final build 12 against a manifest whose highest build is 11 logs a
    // warning and returns true, leaving the selected build and folder as they were.
    if (wanted_build > directory.highest_build) {
        UTL_log_printf(UTL_log_warning, "SIM", "%s build %d not selected because manifest goes up to %d\n",
                       m_beta ? "Beta" : "Final", wanted_build, directory.highest_build);
        return true;
    }
    // The full product's manifest came from its own folder: its files are
    // fetched from there, whichever released build is selected.
    if (m_beta)
        directory.source_folder = list.beta_install_name;
    else if (m_method != install_method_full_product)
        directory.source_folder = list.final_install_name;
    directory.selected_build = wanted_build;
    return true;
}
