#pragma once
// The reading of a telnet client's input, one received byte at a time. It
// keeps its place between receives, so a sequence split across them is read
// as one without holding its bytes, and each byte is looked at once however
// long a sequence runs. Belongs to one connection: main thread only.
//
// IAC IAC is the data byte 255; IAC WILL, WONT, DO or DONT with its option,
// a subnegotiation (IAC SB ... IAC SE, in which IAC IAC and IAC with any other
// byte stay part of it) and any other two-byte IAC command are dropped
// unanswered. ESC [ A, B, C, D are the arrow keys; any other ESC sequence is
// reported on standard output ("UNKNOWN ESCAPE SEQUENCE ...") and dropped.
// Byte 0 outside a sequence is dropped.
#include <cstddef>
#include <cstdint>

// The telnet command bytes that the reader takes and the server sends
// (RFC 854, 855).
namespace CLI_telnet_byte {
constexpr std::uint8_t se = 240;
constexpr std::uint8_t sb = 250;
constexpr std::uint8_t will = 251;
constexpr std::uint8_t dont = 254;
constexpr std::uint8_t iac = 255;
} // namespace CLI_telnet_byte

class CLI_telnet_input {
public:
    // Reads the next byte. Answers the line-editor key it completes (a data
    // byte, 28 to 31 for the arrows left, right, up, down), or 0 when it
    // completes none (0 itself is never a key).
    signed char read(std::uint8_t byte);

    // Bytes of the sequence begun and not complete yet, its first byte
    // included; 0 between sequences. Only a subnegotiation grows past three.
    std::size_t unfinished() const { return m_unfinished; }

private:
    enum class state : std::uint8_t {
        text,
        command,                // after IAC
        option,                 // after IAC WILL, WONT, DO or DONT
        subnegotiation,         // after IAC SB, its option byte included
        subnegotiation_command, // after an IAC inside a subnegotiation
        escape,                 // after ESC
        escape_bracket,         // after ESC [
    };

    state m_state = state::text;
    std::size_t m_unfinished = 0;
};
