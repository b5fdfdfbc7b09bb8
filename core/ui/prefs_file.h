#pragma once
// Preference files (".prf"): "key value" lines behind the common text-file
// header, read into a map or written, with "--pref:<key>=<value>" overrides.
// Threads: a prefs_file object belongs to the thread that made it; the
// installer's preference set (prefs_load_save) runs on the main thread.
#include "core/files/FILE_staged_file.h"
#include "core/files/ouf_file.h"
#include "core/platform/UTL_hook.h"

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

class prefs_file : public x_std::ofstream {
public:
    enum mode_kind : int { read_mode = 0, write_mode = 1 };

    // Write mode creates the file and its header (type 10001, version 10,
    // "no-copyright-string"), then "UNSAFE" when `unsafe` is set. The text is
    // gathered in memory and, at destruction, written beside the file and
    // synced, then renamed over it (FILE_staged_file); a failed save keeps
    // the previous file. Read mode reads every key into the map; a missing or
    // foreign file reads as empty.
    prefs_file(const std::string& path, int mode, bool unsafe);
    ~prefs_file() override;

    // Write mode: writes prefix + key + " " + value and returns 0. Read mode:
    // the "--pref:<key>" option, else the stored prefix + key, lands in `out`
    // (result 1); otherwise `out` is unchanged (result 0).
    int exchange_string(const std::string& value, std::string& out, const std::string& key);
    // As exchange_string for a decimal int; true when a value was read.
    bool exchange_int(int& value, const std::string& key);

    void set_key_prefix(const std::string& prefix) { m_prefix = prefix; }
    int mode() const { return m_mode; }
    const std::map<std::string, std::string>& values() const { return m_values; }

private:
    int m_mode;
    std::map<std::string, std::string> m_values;
    std::string m_prefix;
    FILE_staged_file m_staged; // write mode: where the text goes at destruction
    std::stringbuf m_text;     // write mode: what the stream writes
};

// The installer's preference file: local application data + "Skyloom Installer.prf".
void prefs_installer_file_path(std::string& out);
// The simulator's main preference file inside an installation, relative.
void prefs_sim_file_path(std::string& out);

// The preference sets: 11 the installer's own file, 12 the bare preferences
// folder (no key). `mode` is prefs_file::read_mode or write_mode.
inline constexpr int prefs_set_installer = 11;
inline constexpr int prefs_set_preferences_folder = 12;
void prefs_load_save(void* ignored, int set, int mode, bool unsafe);

// The stored "_lang" of the installer's file into `value`, left alone when
// nothing is stored: the language choice reads it through
// lang_read_stored_language, which core/ui fills with this.
void prefs_read_stored_language(int& value);

// Values of the installer's file that layers beside or above this one own,
// installed by the shell. An unbound value is neither read nor written:
// the program entry's get-betas flag ("_get_beta"; none: unbound) and the HTTP
// client's proxy setting ("_proxy_host"; no value: unbound).
extern UTL_hook<int*()> prefs_get_betas_flag;
extern UTL_hook<std::optional<std::string>()> prefs_get_proxy;
extern UTL_hook<void(const std::string& value)> prefs_set_proxy;
