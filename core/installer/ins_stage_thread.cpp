/*
 * Starts a named thread at construction and joins it on destruction.
 */
#include "core/installer/ins_stage_thread.h"

// The record lives on the heap so the address handed to the thread stays fixed, and the
// destructor's join keeps it alive until the body returns.
ins_stage_thread::ins_stage_thread(std::string name, std::function<void()> body)
    : m_record(std::make_unique<start_record>(start_record{std::move(name), std::move(body)}))
{
    std::uint32_t id = 0;
    UTL_thread_create(&ins_stage_thread::entry, m_record.get(), &m_handle, &id);
}

ins_stage_thread::~ins_stage_thread() { join(); }

std::uint64_t ins_stage_thread::entry(void* record)
{
    auto* start = static_cast<start_record*>(record);
    UTL_thread_set_name(start->name);
    start->body();
    return 0;
}

void ins_stage_thread::join()
{
    if (m_handle.valid())
        UTL_thread_join(m_handle);
}
