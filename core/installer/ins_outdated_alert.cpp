/*
 * Warns that the installer is outdated and sends the user to the newest one. It shows a translated
 * alert naming the web site from the hosts settings, then opens the lookup page in the default
 * program.
 */
#include "core/installer/ins_outdated_alert.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/ins_manifest_urls.h"
#include "core/platform/platform_open.h"
#include "core/utils/UTL_translation.h"

void ins_show_installer_too_old(bool demo)
{
    const std::string button = translate_text("[ Download Now ]");
    const std::string line = translate_text("Click the button below to get the newest installer.");
    const std::string message =
        translate_text(demo ? "This demo installer is too old; a newer one is available for download from"
                            : "This installer is too old; a newer one is available for download from") +
        " " + UTL_http_hosts_settings().web + ".";
    UTL_alert(message, "", line, button, 1, "app/Installer-f/utils", 172);

    const std::string page = ins_lookup_url("/_lookup_12_/new_full_installer_400.html");
    // A failure to open the page is only logged; the alert has already been shown by then.
    if (!platform::open_with_default_program(page))
        UTL_log_printf(UTL_log_error, "INS", "Could not open %s", page.c_str());
}
