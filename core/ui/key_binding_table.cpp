/*
 * Maps key events to named commands through the table's bindings: handle_key begins and ends
 * commands, update continues the held ones each frame, and release_all ends them all at once,
 * after which m_released stops the key-ups that follow from ending them again.
 */
#include "core/ui/key_binding_table.h"

#include "core/ui/app_ui_state.h"
#include "core/ui/cmnd_registry.h"
#include "core/ui/sklm_key_codes.h"

namespace {

key_binding_table the_table;

// The app state in which keys reach no binding.
constexpr int app_state_keys_off = 1000;

} // namespace

key_binding_table& key_binding_table_instance() { return the_table; }

UTL_hook<bool(int, int, int)> key_binding_gui_dispatch{"key_binding_gui_dispatch", UTL_hook_default::nothing};

void key_binding_table::load_defaults()
{
    const cmnd_registry& registry = cmnd_registry_instance();
    m_bindings.clear();
    // Only commands with a default key get a binding; looking up each path name yields its own id.
    for (const cmnd_definition& definition : cmnd_definitions)
        if (definition.default_key != 0)
            m_bindings.push_back(
                {definition.default_key, definition.default_modifiers, registry.find_command(definition.path_name, 0)});
}

void key_binding_table::handle_key(int character, int key_code, int flags)
{
    if (key_binding_gui_dispatch(character > 127 ? 0 : character, key_code, flags))
        return;
    const app_ui_state& ui = app_shell_ui();
    // Key code 0 names no key, and neither app_state_keys_off nor a modal loop's frame lets keys
    // through.
    if (ui.app_state == app_state_keys_off || key_code == 0 || ui.modal_frame)
        return;
    cmnd_registry& registry = cmnd_registry_instance();
    for (key_binding& binding : m_bindings) {
        if (binding.key_code != key_code)
            continue;
        if ((flags & sklm_DownFlag) && (flags & sklm_modifier_mask) == binding.modifiers && !binding.pressed) {
            m_released = 0;
            registry.begin_command(binding.command_id);
            binding.pressed = 1;
            // The first matching binding takes the key-down, so one key-down begins at most one
            // command.
            return;
        }
        // A key-up releases every pressed binding of its key, whatever modifiers are down now.
        if (binding.pressed && (flags & sklm_UpFlag)) {
            binding.pressed = 0;
            if (!m_released)
                registry.end_command(binding.command_id);
        }
    }
}

void key_binding_table::update()
{
    cmnd_registry& registry = cmnd_registry_instance();
    for (const key_binding& binding : m_bindings)
        if (binding.pressed)
            registry.continue_command(binding.command_id);
}

void key_binding_table::release_all()
{
    if (m_released)
        return;
    m_released = 1;
    cmnd_registry& registry = cmnd_registry_instance();
    for (key_binding& binding : m_bindings) {
        binding.pressed = 0;
        // The registry's count decides, so a command already ended elsewhere is not ended again;
        // of two bindings of one command with one press, only the first ends it.
        if (registry.press_count(binding.command_id) > 0)
            registry.end_command(binding.command_id);
    }
}
