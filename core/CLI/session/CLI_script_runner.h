#pragma once
// Scripts: text files of command lines (after the text-file header "A" or
// "I", "1000", "CLI_SCRIPT"), every script's lines queued on one shared
// script session that runs them one after another. Comments ("#"), blank
// lines and the directives "_line_ <n>" (the next line's number) and
// "_file_ <name>" (the file later lines report) are not queued.
//
// The script session prints through a pipe of its own: to the pipe of the
// first script started while its reader is there, to standard output once
// it has gone (a telnet client may leave while the script runs on), and to
// both while a telnet client that has ended its input may still read. No
// queued line or command keeps the pipe of the session that started a script.
// Main thread only.
#include <string>
#include <vector>

class CLI_output_pipe;
class CLI_session;

// The value of "--ui_script": pieces between "&&" (empty ones dropped), each
// announced on standard output and started with a pipe of its own.
void CLI_queue_script_files(const std::string& value);
// "script <string>": queues the file's lines on the script session (made
// with the first script), after a label line naming the file. An unreadable
// file raises a fatal alert; a line that matches no command stops the
// queueing with the framed parse message and a level-4 alert. Typed on a
// telnet connection, the path must be relative and is read below the
// program's "Output/" folder; a refused or unreadable one prints "ERROR: ..."
// on that connection and queues nothing.
void CLI_script_run(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
// The script session, or null before the first script.
CLI_session* CLI_script_session();
// Deletes the script session, its pipe and the scripts' pipes (the command
// interface's shut-down).
void CLI_end_script_session();
