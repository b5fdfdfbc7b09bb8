/*
 * Reads and writes preference files made of "key value" lines. In write mode the stream fills an
 * in-memory buffer, which the destructor hands to a staged file and commits. In read mode a file
 * with the current version is loaded into a map, and "--pref:" command-line options take
 * precedence over it. prefs_load_save drives the installer's set through exchange_int and
 * exchange_string, so the same sequence of calls both reads and writes every key. Hooks supply the
 * betas flag and the proxy values, which are owned elsewhere.
 */
#include "core/ui/prefs_file.h"

#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_paths.h"
#include "core/files/UTL_error_text.h"
#include "core/files/ouf_file.h"
#include "core/files/xmap_class.h"
#include "core/types/app_info.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Only a file whose header reports exactly this version is read; a file with any other version
// reads as empty.
constexpr int prefs_version = 10;

void read_values(xmap_class& file, std::map<std::string, std::string>& values)
{
    while (file.has_more()) {
        std::string key;
        file.read_word(&key);
        // These marker lines are consumed along with the rest of their line and never reach the
        // map.
        if (key == "UNSAFE" || key == "AUTO_UPDATE") {
            file.read_rest_of_line(nullptr);
            continue;
        }
        std::string value;
        file.read_rest_of_line(&value);
        // A line with an empty key is dropped; when a key repeats, its last value wins.
        if (!key.empty())
            values[key] = value;
    }
}

} // namespace

void prefs_read_stored_language(int& value)
{
    std::string path;
    prefs_installer_file_path(path);
    // When neither the file nor a "--pref:_lang" option supplies a value, `value` keeps what the
    // caller passed in.
    prefs_file file(path, prefs_file::read_mode, false);
    file.exchange_int(value, "_lang");
}

prefs_file::prefs_file(const std::string& path, int mode, bool unsafe) : m_mode(mode)
{
    if (m_mode == write_mode) {
        // The stream writes into memory; the file is staged beside the old
        // one so that a save cut short (full disc, quota) never leaves the
        // previous preferences truncated.
        std::basic_ios<char>::rdbuf(&m_text);
        // UNSAFE is written only when the staged file opened; otherwise the text still gathers in
        // memory, but the destructor discards it.
        if (ouf_open_staged(m_staged, *this, path, 10001, prefs_version, "no-copyright-string") && unsafe)
            *this << "UNSAFE\n";
        return;
    }
    xmap_class file(path, 0, 0);
    if (!file.is_open())
        return;
    static const int versions[] = {prefs_version, 0};
    if (file.check_file(10001, versions, nullptr, nullptr) == prefs_version)
        read_values(file, m_values);
    file.close();
}

prefs_file::~prefs_file()
{
    if (m_mode != write_mode)
        return;
    std::basic_ios<char>::rdbuf(nullptr); // the text buffer goes before the stream
    if (!m_staged.is_open())
        return;
    const std::string text = m_text.str();
    FILE_result_code code = m_staged.write(text.data(), text.size());
    // The commit runs only after a complete write, so a failed write leaves the old file in place;
    // either failure is logged rather than raised.
    if (code == 0)
        code = m_staged.commit();
    if (code != 0)
        UTL_log_printf(UTL_log_error, "PREFS", "Preferences not saved to %s: %s", m_staged.target().c_str(),
                       UTL_error_code_to_text(code).c_str());
}

int prefs_file::exchange_string(const std::string& value, std::string& out, const std::string& key)
{
    if (m_mode == write_mode) {
        *this << m_prefix << key << ' ' << value << '\n';
        return 0;
    }
    // The command-line option is looked up without the key prefix, while the stored value is
    // looked up with it.
    std::string option = "--pref:" + key;
    if (UTL_cmdline_has_option(UTL_cmdline, option.c_str())) {
        out = UTL_cmdline_get_value(UTL_cmdline, option.c_str());
        return 1;
    }
    auto found = m_values.find(m_prefix + key);
    if (found == m_values.end())
        return 0;
    out = found->second;
    return 1;
}

bool prefs_file::exchange_int(int& value, const std::string& key)
{
    // The value is formatted first so that write mode stores it; in read mode the text is replaced
    // only by a found value. Example: "3" sets value to 3, while non-numeric text gives 0 from
    // atol.
    std::string text = std::to_string(value);
    if (m_mode == write_mode) {
        exchange_string(text, text, key);
        return false;
    }
    if (!exchange_string(text, text, key))
        return false;
    value = static_cast<int>(std::atol(text.c_str()));
    return true;
}

void prefs_installer_file_path(std::string& out) { out = FILE_get_os_dir(FILE_dir_local_app_data) + "Skyloom Installer.prf"; }

void prefs_sim_file_path(std::string& out) { out = get_app_info().preferences_folder + "Skyloom.prf"; }

UTL_hook<int*()> prefs_get_betas_flag{"prefs_get_betas_flag", UTL_hook_default::nothing};
UTL_hook<std::optional<std::string>()> prefs_get_proxy{"prefs_get_proxy", UTL_hook_default::nothing};
UTL_hook<void(const std::string&)> prefs_set_proxy{"prefs_set_proxy", UTL_hook_default::nothing};

// Set 12 builds a file object on the bare folder path and exchanges no key; other sets apart from
// 11 do nothing.
void prefs_load_save(void*, int set, int mode, bool unsafe)
{
    if (set == prefs_set_preferences_folder) {
        prefs_file file(get_app_info().preferences_folder, mode, unsafe);
        return;
    }
    if (set != prefs_set_installer)
        return;
    std::string path;
    prefs_installer_file_path(path);
    prefs_file file(path, mode, unsafe);
    const bool reading = mode == prefs_file::read_mode;

    // While reading, a "--lang" option keeps the stored language from overriding it. A read value
    // is clamped to 0..lang_count-1, and the language is reloaded only when the index changed.
    if (!reading || !UTL_cmdline_has_option(UTL_cmdline, "--lang")) {
        int value = lang_selected_index;
        file.exchange_int(value, "_lang");
        if (reading && value != lang_selected_index) {
            lang_selected_index = std::clamp(value, 0, lang_count - 1);
            lang_reload_current();
        }
    }
    if (int* get_betas = prefs_get_betas_flag())
        file.exchange_int(*get_betas, "_get_beta");
    // An empty proxy is not written. When nothing is stored, a read hands the current value back
    // to prefs_set_proxy unchanged.
    if (std::optional<std::string> current = prefs_get_proxy()) {
        std::string proxy = *current;
        if (reading || !proxy.empty())
            file.exchange_string(proxy, proxy, "_proxy_host");
        prefs_set_proxy(proxy);
    }
    // The dump of untranslated texts stays on from one run to the next; a
    // stored 0 never undoes the option that asks for it in this run.
    int dump = lang_get_dump_missing() ? 1 : 0;
    // exchange_int returns true only when a value was actually read, so a write never changes the
    // dump setting.
    if (file.exchange_int(dump, "_dump_untran_strings"))
        lang_set_dump_missing(dump != 0 || UTL_cmdline_has_option(UTL_cmdline, "--missing_strings"));
}
