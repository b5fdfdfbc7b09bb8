#include "core/installer/ins_stage_thread.h"

#include <pthread.h>

void ins_set_current_thread_name(const std::string& name)
{
    std::string kernel_name = name.substr(0, 15);
    pthread_setname_np(pthread_self(), kernel_name.c_str());
}

ins_stage_thread::ins_stage_thread(std::string name, std::function<void()> body)
    : m_thread([name = std::move(name), body = std::move(body)] {
          ins_set_current_thread_name(name);
          body();
      })
{
}

ins_stage_thread::~ins_stage_thread() { join(); }

void ins_stage_thread::join()
{
    if (m_thread.joinable())
        m_thread.join();
}
