#pragma once
// One named worker thread of a pipeline stage or of the HTTP client. Made and
// joined by the owner's thread.
#include <functional>
#include <string>
#include <thread>

class ins_stage_thread {
public:
    // Starts at once; the thread names itself (the kernel keeps the first 15 bytes).
    ins_stage_thread(std::string name, std::function<void()> body);
    ~ins_stage_thread();
    ins_stage_thread(const ins_stage_thread&) = delete;
    ins_stage_thread& operator=(const ins_stage_thread&) = delete;

    void join();

private:
    std::thread m_thread;
};

// Names the calling thread (first 15 bytes on Linux).
void ins_set_current_thread_name(const std::string& name);
