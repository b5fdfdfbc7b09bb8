#pragma once
// The named commands: a fixed registry of seven commands that are begun,
// continued every frame while held and ended, by key bindings, by the command
// interface's "command" lines and by a window's close request. A handler
// object attached to a command reacts to the three events; a command without
// one only counts its presses. Main thread only.
#include <cstddef>
#include <string>
#include <vector>

enum cmnd_id : int {
    cmnd_nothing = 0,
    cmnd_quit,
    cmnd_scrshot,
    cmnd_menu,
    cmnd_make_icons,
    cmnd_make_single_icon,
    cmnd_make_all_missing_icons,
    cmnd_count
};

class cmnd_handler {
public:
    virtual void command_begins(int id) = 0;
    virtual void command_continues(int id, float held_seconds, float frame_seconds) = 0;
    virtual void command_ends(int id) = 0;
    virtual ~cmnd_handler() = default;
};

class cmnd_registry {
public:
    cmnd_registry();

    // The id of the command with exactly this path name, else fallback.
    int find_command(const std::string& path_name, int fallback) const;
    // The pieces that continue prefix to the next "/" (or to the end) of every
    // longer path name, in id order, each once: "sim/" gives "none/", "operation/".
    void complete_name(const std::string& prefix, std::vector<std::string>& pieces) const;
    // The description, translated; empty for an id out of range.
    std::string describe(int id) const;

    std::size_t command_count() const { return m_commands.size(); }
    const std::string& command_name(std::size_t id) const { return m_commands[id].path_name; }
    const std::string& command_description(std::size_t id) const { return m_commands[id].description; }
    int press_count(int id) const { return m_commands[static_cast<std::size_t>(id)].press_count; }

    // Begin and continue do nothing while a modal loop draws its frame; end
    // always lowers the press count (never below 0) and calls the handler.
    void begin_command(int id);
    void continue_command(int id);
    void end_command(int id);

    // Stores the handler (not owned), replacing an earlier one; null detaches.
    void set_command_handler(int id, cmnd_handler* handler);

private:
    struct command {
        std::string path_name;
        std::string description;
        cmnd_handler* handler = nullptr;
        int press_count = 0;
        float first_press_time = 0; // the frame timer's elapsed seconds when pressed from 0
    };
    void begin_unchecked(command& c, int id);
    std::vector<command> m_commands;
};

// The registry of the process, built while globals are constructed (it also
// gives "--cmnds" its listing).
cmnd_registry& cmnd_registry_instance();

// The path name and default binding of each command, by id.
struct cmnd_definition {
    const char* path_name;
    const char* description;
    int default_key;       // 0: none
    int default_modifiers;
};
extern const cmnd_definition cmnd_definitions[cmnd_count];

// Begins, continues and ends the quit command in one call: a window's close request.
void cmnd_run_quit();
