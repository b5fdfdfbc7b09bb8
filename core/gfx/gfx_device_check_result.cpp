/*
 * Implements the verdict's helpers. Lines build up into one text, the level only ever rises, and
 * acceptance reads the command line each time it is asked.
 */
#include "core/gfx/gfx_device_check_result.h"

#include "core/utils/UTL_cmdline.h"

void gfx_device_check_result::add_message(const std::string& line)
{
    if (!message.empty())
        message += '\n';
    message += line;
}

void gfx_device_check_result::raise_level(std::int32_t new_level)
{
    if (new_level > level)
        level = new_level;
}

bool gfx_device_check_result::is_acceptable() const
{
    if (UTL_cmdline_has_option(UTL_cmdline, "--force_run"))
        return level < gfx_check_unusable;
    return level < gfx_check_force_run;
}

const std::string& gfx_device_check_result::get_text(bool prefer_user) const
{
    // Returns a reference into this record, so it is valid only while the record lives.
    return prefer_user && !user_message.empty() ? user_message : message;
}
