#include "support/private_network.h"

#include "support/run_program.h"

#include <sched.h>
#include <string>
#include <thread>

bool run_in_private_network(const std::function<void()>& body)
{
    bool entered = false;
    // A network namespace belongs to the thread that makes it and to the
    // processes it starts afterwards, never to the test's other threads.
    std::thread thread([&] {
        if (unshare(CLONE_NEWNET) != 0)
            return;
        const std::string address = std::string(private_network_other_address) + "/24";
        for (const std::vector<std::string>& command : {
                 std::vector<std::string>{"ip", "link", "set", "lo", "up"},
                 std::vector<std::string>{"ip", "link", "add", "skyloom0", "type", "veth", "peer", "name", "skyloom1"},
                 std::vector<std::string>{"ip", "address", "add", address, "dev", "skyloom0"},
                 std::vector<std::string>{"ip", "link", "set", "skyloom0", "up"},
                 std::vector<std::string>{"ip", "link", "set", "skyloom1", "up"},
             })
            if (run_program_status(command) != 0)
                return;
        entered = true;
        body();
    });
    thread.join();
    return entered;
}
