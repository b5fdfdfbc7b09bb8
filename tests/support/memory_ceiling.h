#pragma once
// Caps how much more data memory the process may map while the object lives:
// the soft RLIMIT_DATA is set to what the process maps now plus `headroom`.
// An allocation that asks for more (even one never touched, which the
// resident size would not show) then fails, and the sanitizers report it as
// out of memory. The cap is process-wide: test thread only, while no other
// thread of the test makes large allocations.
#include <fstream>
#include <string>
#include <sys/resource.h>

class memory_ceiling {
public:
    explicit memory_ceiling(rlim_t headroom_bytes)
    {
        getrlimit(RLIMIT_DATA, &m_saved);
        rlimit limited = m_saved;
        limited.rlim_cur = mapped_data_bytes() + headroom_bytes;
        if (m_saved.rlim_max != RLIM_INFINITY && limited.rlim_cur > m_saved.rlim_max)
            limited.rlim_cur = m_saved.rlim_max;
        m_active = mapped_data_bytes() > 0 && setrlimit(RLIMIT_DATA, &limited) == 0;
    }
    ~memory_ceiling() { setrlimit(RLIMIT_DATA, &m_saved); }
    memory_ceiling(const memory_ceiling&) = delete;
    memory_ceiling& operator=(const memory_ceiling&) = delete;

    // False when the cap could not be set (the test then proves nothing).
    bool active() const { return m_active; }

    // The process's data mappings now ("VmData" of /proc/self/status).
    static rlim_t mapped_data_bytes()
    {
        std::ifstream status("/proc/self/status");
        std::string key;
        while (status >> key) {
            if (key == "VmData:") {
                rlim_t kilobytes = 0;
                status >> kilobytes;
                return kilobytes * 1024;
            }
            std::getline(status, key);
        }
        return 0;
    }

private:
    rlimit m_saved{};
    bool m_active = false;
};
