#pragma once
// A network of the test's own: a body run on a thread of its own inside a new
// network namespace, so that the programs it starts and the sockets it opens
// have their own ports, apart from every other test and program on the
// machine (a fixed port such as the command interface's 49000 is then
// always free). The namespace has its loopback (127.0.0.1, ::1) up and one
// more address, private_network_other_address, on a second interface.
// The calling thread only; the body's thread is the only one in the namespace.
#include <functional>

// An address of the private network's machine that is not a loopback address.
constexpr const char* private_network_other_address = "10.211.0.1";

// Runs `body` in a new namespace and waits for it. False, without running
// it, when the system does not give this process a namespace (no privilege)
// or the interfaces could not be set up.
bool run_in_private_network(const std::function<void()>& body);
