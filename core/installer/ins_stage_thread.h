#pragma once
// One named worker thread of a pipeline stage or of the HTTP client, joined
// when the object goes. Made and joined by the owner's thread.
#include "core/thread/UTL_thread.h"

#include <functional>
#include <memory>
#include <string>

class ins_stage_thread {
public:
    // Starts at once; the thread first names itself (the kernel keeps the
    // first 15 bytes, the program the whole name), then runs the body.
    ins_stage_thread(std::string name, std::function<void()> body);
    ~ins_stage_thread();
    ins_stage_thread(const ins_stage_thread&) = delete;
    ins_stage_thread& operator=(const ins_stage_thread&) = delete;

    // False when the system refused the thread (reported by UTL_thread_create).
    bool started() const { return m_handle.valid(); }
    void join();

private:
    struct start_record {
        std::string name;
        std::function<void()> body;
    };
    static std::uint64_t entry(void* record);

    std::unique_ptr<start_record> m_record;
    UTL_thread_handle m_handle;
};
