/*
 * Gathers facts about the running system, each read fresh from uname, the scheduler's masks,
 * sysinfo, rlimits or /proc files. Every reader gives an empty optional when its source fails,
 * except debugger_attached, which gives false. status_shows_tracer holds the parsing so it can run
 * on a given text without the live file.
 */
#include "core/platform/platform_os_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

std::optional<os_version> read_os_version()
{
    utsname names{};
    if (uname(&names) != 0)
        return std::nullopt;
    os_version version;
    // A release such as "6.1.0-13-amd64" gives 6 and 1; a release that does not parse leaves both
    // at zero.
    std::sscanf(names.release, "%u.%u", &version.major, &version.minor);
    version.release = names.release;
    version.machine = names.machine;
    return version;
}

std::optional<affinity_counts> read_affinity_counts()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return std::nullopt;
    affinity_counts counts;
    // Only the first 64 processors are counted, to match the 64-bit masks used elsewhere in this
    // file.
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set))
            ++counts.process;
    long configured = sysconf(_SC_NPROCESSORS_CONF);
    if (configured <= 0)
        return std::nullopt;
    // The configured count is capped at 64 as well, so process never exceeds system because of the
    // limit alone.
    counts.system = configured > 64 ? 64 : static_cast<int>(configured);
    return counts;
}

std::optional<std::uint64_t> read_microcode_revision()
{
    std::FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (!file)
        return std::nullopt;
    std::optional<std::uint64_t> revision;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "microcode", 9) != 0)
            continue;
        const char* colon = std::strchr(line, ':');
        if (!colon)
            break;
        char* end = nullptr;
        // Base 16 takes the value after the colon with or without a 0x prefix, so "microcode :
        // 0xf0" gives 240. The first microcode line decides, and if it has no digits the revision
        // stays unknown.
        unsigned long long value = std::strtoull(colon + 1, &end, 16);
        if (end != colon + 1)
            revision = value;
        break;
    }
    std::fclose(file);
    return revision;
}

std::optional<memory_status> read_memory_status()
{
    struct sysinfo info{};
    if (sysinfo(&info) != 0)
        return std::nullopt;
    memory_status status;
    // totalram is counted in units of mem_unit bytes, so the product gives bytes.
    status.total_physical = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
    rlimit limit{};
    // A limit on the address space, when set, is the virtual size; otherwise the 47-bit user space
    // is assumed.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        status.total_virtual = limit.rlim_cur;
    else
        status.total_virtual = std::uint64_t{1} << 47; // user address space of a 64-bit process
    return status;
}

std::optional<std::uint64_t> set_current_thread_affinity(std::uint64_t mask)
{
    cpu_set_t previous;
    CPU_ZERO(&previous);
    if (pthread_getaffinity_np(pthread_self(), sizeof previous, &previous) != 0)
        return std::nullopt;
    std::uint64_t old_mask = 0;
    // The returned mask keeps only processors 0 to 63, so a thread allowed on higher ones loses
    // them if this mask is set back later.
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &previous))
            old_mask |= std::uint64_t{1} << cpu;
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    for (int cpu = 0; cpu < 64; ++cpu)
        if (mask & (std::uint64_t{1} << cpu))
            CPU_SET(cpu, &wanted);
    if (pthread_setaffinity_np(pthread_self(), sizeof wanted, &wanted) != 0)
        return std::nullopt;
    return old_mask;
}

bool status_shows_tracer(const std::string& status)
{
    static const std::string key = "TracerPid:";
    for (std::size_t line = 0; line < status.size();) {
        std::size_t end = status.find('\n', line);
        if (end == std::string::npos)
            end = status.size();
        // The key must begin a line; strtol skips the tab after the colon, so "TracerPid:\t0"
        // gives false.
        if (status.compare(line, key.size(), key) == 0)
            return std::strtol(status.c_str() + line + key.size(), nullptr, 10) != 0;
        line = end + 1;
    }
    return false;
}

bool debugger_attached()
{
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file)
        return false;
    std::string status;
    char buffer[1024];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        status.append(buffer, got);
    std::fclose(file);
    return status_shows_tracer(status);
}

} // namespace platform
