/*
 * Keeps the state of each named command, indexed by its id: begin, continue and end calls raise
 * and lower a press count, stamp the time of the first press, and forward each event to the
 * command's handler when one is attached. The shell's modal-frame flag gates begin and continue,
 * but not end.
 */
#include "core/ui/cmnd_registry.h"

#include "core/ui/app_ui_state.h"
#include "core/ui/sklm_key_codes.h"
#include "core/ui/xtim_class.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_translation.h"

// The order must follow cmnd_id, since the constructor pushes entries in this order and the id is
// the index.
const cmnd_definition cmnd_definitions[cmnd_count] = {
    {"sim/none/none", "Do nothing.", 0, 0},
    {"sim/operation/quit", "Quit Skyloom.", SKLM_VK_F4, sklm_OptionAltFlag},
    {"sim/operation/screenshot", "Take a screenshot.", SKLM_VK_SPACE, sklm_ShiftFlag},
    {"sim/operation/show_menu", "Show the in-sim menu.", SKLM_VK_ESCAPE, 0},
    {"sim/operation/make_current_aircraft_icons", "(Re)generate all icons for the current aircraft.", 0, 0},
    {"sim/operation/make_single_icon", "(Re)generate the icon for the current aircraft & livery.", 0, 0},
    {"sim/operation/make_missing_icons", "Generate all missing aircraft & livery icons.", 0, 0},
};

namespace {

cmnd_registry the_registry;

bool modal_frame_drawing() { return app_shell_ui().modal_frame; }

} // namespace

cmnd_registry& cmnd_registry_instance() { return the_registry; }

cmnd_registry::cmnd_registry()
{
    for (const cmnd_definition& definition : cmnd_definitions)
        m_commands.push_back({definition.path_name, definition.description});
}

int cmnd_registry::find_command(const std::string& path_name, int fallback) const
{
    // A linear search; of duplicate names the lowest id wins.
    for (std::size_t id = 0; id < m_commands.size(); ++id)
        if (m_commands[id].path_name == path_name)
            return static_cast<int>(id);
    return fallback;
}

void cmnd_registry::complete_name(const std::string& prefix, std::vector<std::string>& pieces) const
{
    pieces.clear();
    for (const command& c : m_commands) {
        const std::string& name = c.path_name;
        // An exact match has nothing left to complete and is skipped.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::size_t slash = name.find('/', prefix.size());
        // The piece keeps its slash: with prefix "sim/" and "sim/operation/quit" the slash sits at
        // 13, so the length is 13 + 1 - 4 = 10, giving "operation/".
        std::string piece = name.substr(prefix.size(), slash == std::string::npos ? std::string::npos
                                                                                    : slash + 1 - prefix.size());
        bool seen = false;
        for (const std::string& earlier : pieces)
            seen = seen || earlier == piece;
        if (!seen)
            pieces.push_back(std::move(piece));
    }
}

std::string cmnd_registry::describe(int id) const
{
    if (id < 0 || static_cast<std::size_t>(id) >= m_commands.size())
        return {};
    const std::string& description = m_commands[static_cast<std::size_t>(id)].description;
    return description.empty() ? std::string() : translate_text(description);
}

void cmnd_registry::begin_unchecked(command& c, int id)
{
    // Only the press from 0 stamps the time, so overlapping presses from a key and a command line
    // keep the earliest.
    if (c.press_count == 0)
        c.first_press_time = static_cast<float>(app_frame_timer().elapsed);
    ++c.press_count;
    if (c.handler)
        c.handler->command_begins(id);
}

void cmnd_registry::begin_command(int id)
{
    if (modal_frame_drawing())
        return;
    // at() throws std::out_of_range for an id outside the table.
    begin_unchecked(m_commands.at(static_cast<std::size_t>(id)), id);
}

void cmnd_registry::continue_command(int id)
{
    if (modal_frame_drawing())
        return;
    command& c = m_commands.at(static_cast<std::size_t>(id));
    // A continue without a begin first begins the command, so a handler always sees command_begins
    // before command_continues.
    if (c.press_count == 0)
        begin_unchecked(c, id);
    const xtim_class& timer = app_frame_timer();
    // The held time counts from the first press: elapsed 12.5 with a first press at 10 gives 2.5
    // seconds.
    const float held = static_cast<float>(timer.elapsed - static_cast<double>(c.first_press_time));
    if (c.handler)
        c.handler->command_continues(id, held, timer.frame_time);
}

void cmnd_registry::end_command(int id)
{
    command& c = m_commands.at(static_cast<std::size_t>(id));
    if (c.press_count > 0)
        --c.press_count;
    if (c.handler)
        c.handler->command_ends(id);
}

void cmnd_registry::set_command_handler(int id, cmnd_handler* handler)
{
    m_commands.at(static_cast<std::size_t>(id)).handler = handler;
}

void cmnd_run_quit()
{
    cmnd_registry& registry = cmnd_registry_instance();
    // The three calls give a handler the whole press in order; while a modal loop draws, only the
    // end takes effect.
    registry.begin_command(cmnd_quit);
    registry.continue_command(cmnd_quit);
    registry.end_command(cmnd_quit);
}
