#pragma once
// The memory controller's commands of the command interface:
//
//   gfx defragment run | forever | pause | unpause
//   gfx memory info | dump | allocate <size> <type> | limit <size> | explode <type>
//
// Sizes are read by gfx_vk_parse_memory_size ("1.5gb", "64mb"). Test memory
// that "gfx memory allocate" takes is kept until the controller goes away.
//
// The command interface listens on this machine only, so these commands
// (which can end the process) are not reachable from elsewhere.
//
// Threads: made and destroyed with the controller; every command runs on the
// main thread (the command interface's per-frame call).
#include "core/gfx/Vulkan/gfx_vk_allocation.h"

#include <memory>
#include <string>
#include <vector>

class CLI_output_pipe;
class gfx_vk_memory_controller;

class gfx_vk_memory_commands {
public:
    // Registers the commands when the command registry is live.
    explicit gfx_vk_memory_commands(gfx_vk_memory_controller& controller);
    // Registered commands outlive the controller; afterwards they do nothing.
    ~gfx_vk_memory_commands();
    gfx_vk_memory_commands(const gfx_vk_memory_commands&) = delete;
    gfx_vk_memory_commands& operator=(const gfx_vk_memory_commands&) = delete;

    // The command bodies; `tokens` are all words of the line.
    void defragment_run(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    void defragment_forever(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    void defragment_pause(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    void defragment_unpause(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    void memory_explode(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    void memory_info(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    void memory_dump(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    void memory_allocate(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    void memory_limit(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);

private:
    using body = void (gfx_vk_memory_commands::*)(CLI_output_pipe*, const std::vector<std::string>&);
    void register_command(const char* pattern, body command);

    gfx_vk_memory_controller& m_controller;
    std::shared_ptr<gfx_vk_memory_commands*> m_alive;
    std::vector<std::unique_ptr<gfx_vk_allocation>> m_test_allocations;
};
