/*
 * Decodes a telnet client's input one byte at a time through a state machine. It answers
 * line-editor keys, drops telnet commands, and drops escape sequences other than the arrows,
 * counting the bytes of the unfinished sequence.
 */
#include "core/CLI/session/CLI_telnet_input.h"

#include <cstdio>

namespace {

using namespace CLI_telnet_byte;

constexpr std::uint8_t escape = 27;

// Line-editor keys of the arrows ESC [ A, B, C, D.
signed char arrow_key(std::uint8_t letter)
{
    switch (letter) {
    case 'A': return 30;
    case 'B': return 31;
    case 'C': return 29;
    case 'D': return 28;
    default: return 0;
    }
}

} // namespace

signed char CLI_telnet_input::read(std::uint8_t byte)
{
    // Counted before the switch, so the byte that opens a sequence is included; the count is reset
    // once reading is back at text.
    ++m_unfinished;
    signed char key = 0;
    // Each state returns to text unless its case says otherwise, so an option byte, an unknown IAC
    // command or an unknown escape ends with that byte.
    state next = state::text;
    switch (m_state) {
    case state::text:
        if (byte == iac)
            next = state::command;
        else if (byte == escape)
            next = state::escape;
        else
            key = static_cast<signed char>(byte); // 0 stays no key: dropped
        break;
    case state::command:
        if (byte == iac)
            key = static_cast<signed char>(iac);
        else if (byte >= will && byte <= dont)
            next = state::option;
        else if (byte == sb)
            next = state::subnegotiation;
        break;
    case state::option:
        break;
    case state::subnegotiation:
        next = byte == iac ? state::subnegotiation_command : state::subnegotiation;
        break;
    case state::subnegotiation_command:
        // IAC SE ends the subnegotiation; IAC followed by any other byte goes back into it.
        if (byte != se)
            next = state::subnegotiation;
        break;
    case state::escape:
        if (byte == '[') {
            next = state::escape_bracket;
        } else {
            std::printf("UNKNOWN ESCAPE SEQUENCE %d %d\n", escape, byte);
            std::fflush(stdout);
        }
        break;
    case state::escape_bracket:
        key = arrow_key(byte);
        if (key == 0) {
            std::printf("UNKNOWN ESCAPE SEQUENCE %d %d %d\n", escape, '[', byte);
            std::fflush(stdout);
        }
        break;
    }
    m_state = next;
    if (next == state::text)
        m_unfinished = 0;
    return key;
}
