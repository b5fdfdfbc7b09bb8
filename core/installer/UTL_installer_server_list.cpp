/*
 * Reads the server list text file into a UTL_installer_server_list, then lets command-line options
 * override it. UTL_installer_parse_server_list resets the server and branch lists and checks the
 * header. It then hands the scanner to read_keyword_lines, which fills the record one keyword line
 * at a time until ENDOFLIST or the end of the file, and finally calls apply_options. Its result
 * code tells whether any server is left. ins_server_list holds the single process-wide record.
 */
#include "core/installer/UTL_installer_server_list.h"

#include "core/debug/UTL_log.h"
#include "core/files/xmap_class.h"

#include <cstdlib>

namespace {

// The file type that check_file is given for this text file.
constexpr int text_file_type = 10001;

// host up to the first '/', path from there on; a value without '/' is a host
// whose download base is its root.
UTL_installer_server server_from_option(const std::string& value)
{
    // A value such as h/p/ gives host h and path /p/, and a value h gives host h and path /; the
    // address is always the whole value.
    auto slash = value.find('/');
    std::string host = slash == std::string::npos ? value : value.substr(0, slash);
    std::string path = slash == std::string::npos ? std::string(1, '/') : value.substr(slash);
    return UTL_installer_server{std::move(host), std::move(path), value};
}

void read_keyword_lines(xmap_class& scanner, UTL_installer_server_list& list)
{
    // Each pass handles one keyword line and skips unrecognised lines whole; SERVER takes the rest
    // of its line and the next two lines as host, path and address.
    while (scanner.has_more()) {
        if (scanner.match_keyword("BETA", false)) {
            scanner.read_rest_of_line(&list.beta_install_name);
        } else if (scanner.match_keyword("FINAL", false)) {
            scanner.read_rest_of_line(&list.final_install_name);
        } else if (scanner.match_keyword("FULL", false)) {
            scanner.read_rest_of_line(&list.full_install_name);
        } else if (scanner.match_keyword("BETA_INSTALLER_WIN", true)) {
            scanner.read_word(&list.beta_installer_word);
            scanner.read_rest_of_line(&list.beta_installer_text);
        } else if (scanner.match_keyword("FINAL_INSTALLER_WIN", true)) {
            scanner.read_word(&list.final_installer_word);
            scanner.read_rest_of_line(&list.final_installer_text);
        } else if (scanner.match_keyword("BETA_VERSION", true)) {
            list.beta_build = scanner.read_int();
            scanner.read_rest_of_line(nullptr);
        } else if (scanner.match_keyword("FINAL_VERSION", true)) {
            list.final_build = scanner.read_int();
            scanner.read_rest_of_line(nullptr);
        } else if (scanner.match_keyword("SCENERY_BETA_VERSION", true)) {
            list.scenery_beta_build = scanner.read_int();
            scanner.read_rest_of_line(nullptr);
        } else if (scanner.match_keyword("SCENERY_FINAL_VERSION", true)) {
            list.scenery_final_build = scanner.read_int();
            scanner.read_rest_of_line(nullptr);
        } else if (scanner.match_keyword("ENDOFLIST", true)) {
            // ENDOFLIST stops the reading, and anything after it is ignored.
            return;
        } else if (scanner.match_keyword("SERVER", true)) {
            UTL_installer_server server;
            scanner.read_rest_of_line(&server.host);
            scanner.read_rest_of_line(&server.path);
            scanner.read_rest_of_line(&server.address);
            list.servers.push_back(std::move(server));
        } else if (scanner.match_keyword("MANIFEST", false)) {
            scanner.read_rest_of_line(&list.manifest_path);
        } else if (scanner.match_keyword("BRANCH", false)) {
            // BRANCH opens a new branch, and the BRANCH_ lines after it fill the most recent one.
            UTL_installer_branch branch;
            scanner.read_rest_of_line(&branch.head_name);
            list.branches.push_back(std::move(branch));
        } else if (scanner.match_keyword("BRANCH_BUILD_NUMBER", false)) {
            // A branch field that comes before any BRANCH line stops the reading and leaves the
            // rest of the file unread, so back() is never called on an empty list.
            if (list.branches.empty())
                return;
            list.branches.back().build_number = scanner.read_int();
            scanner.read_rest_of_line(nullptr);
        } else if (scanner.match_keyword("BRANCH_NAME", false)) {
            if (list.branches.empty())
                return;
            scanner.read_rest_of_line(&list.branches.back().name);
        } else if (scanner.match_keyword("BRANCH_PATH", false)) {
            if (list.branches.empty())
                return;
            scanner.read_rest_of_line(&list.branches.back().path);
        } else {
            scanner.read_rest_of_line(nullptr);
        }
    }
}

void apply_options(UTL_installer_server_list& list, const UTL_cmdline_options& options)
{
    // An install name replaces all three names and sets the manifest path from it: a name N gives
    // N/directory.txt.zip.
    std::string install_name = UTL_cmdline_get_value(options, "--install_name");
    if (!install_name.empty()) {
        list.final_install_name = install_name;
        list.beta_install_name = install_name;
        list.full_install_name = install_name;
        list.manifest_path = install_name + "/directory.txt.zip";
    }
    std::string server = UTL_cmdline_get_value(options, "--server");
    if (!server.empty()) {
        // --server replaces the whole list with one server; --add_server is applied after it, so
        // giving both yields two servers.
        list.servers.clear();
        list.servers.push_back(server_from_option(server));
    }
    std::string added = UTL_cmdline_get_value(options, "--add_server");
    if (!added.empty())
        list.servers.push_back(server_from_option(added));
    std::string clones = UTL_cmdline_get_value(options, "--server_clone");
    if (!clones.empty()) {
        // A count that is not a number or is not positive copies nothing. With servers [A] and a
        // count of 2, the list becomes [A, A, A].
        long count = std::strtol(clones.c_str(), nullptr, 10);
        if (count > 0 && list.servers.empty()) {
            UTL_log_printf(UTL_log_warning, "INS", "--server_clone %ld: the server list is empty; nothing to copy.",
                           count);
        } else {
            // The first server is copied out before the loop because push_back may reallocate the
            // vector, which would leave a reference into it dangling.
            UTL_installer_server first = count > 0 ? list.servers.front() : UTL_installer_server{};
            for (long i = 0; i < count; ++i)
                list.servers.push_back(first);
        }
    }
}

} // namespace

UTL_installer_server_list& ins_server_list()
{
    // A function-local static: it is built on the first call, and every call returns the same
    // record.
    static UTL_installer_server_list list;
    return list;
}

int UTL_installer_parse_server_list(const std::string& path, UTL_installer_server_list& list)
{
    return UTL_installer_parse_server_list(path, list, UTL_cmdline);
}

int UTL_installer_parse_server_list(const std::string& path, UTL_installer_server_list& list,
                                    const UTL_cmdline_options& options)
{
    // Reset before the file is opened so a failed parse leaves no servers or branches; names,
    // builds and the manifest path keep their earlier values unless the file or the options set
    // them.
    list.header_result = 0;
    list.servers.clear();
    // A second parse must not keep the branches of the first.
    list.branches.clear();

    xmap_class scanner(path);
    if (!scanner.is_open() || !scanner.has_more())
        return UTL_installer_unreadable;
    const int accepted[] = {1100, 0};
    int version = scanner.check_file(text_file_type, accepted, "SERVERS");
    // header_result keeps the accepted version, 1100, or 0 when the header is rejected.
    list.header_result = static_cast<std::uint32_t>(version);
    if (version == 0)
        return UTL_installer_header_rejected;

    read_keyword_lines(scanner, list);
    apply_options(list, options);
    // Options are applied only after a header was accepted, so a readable file with a rejected
    // header answers 5 even when --server is given.
    return list.servers.empty() ? UTL_installer_no_server : UTL_installer_parsed;
}
