// Chooses the multi-buffer MD5 engine by what the processor runs.
#include "core/utils/UTL_md5.h"

#if defined(__x86_64__) || defined(__i386__)
// Defined in UTL_md5_avx512.cpp, UTL_md5_avx2.cpp and UTL_md5_sse2.cpp, each
// compiled for its set.
void md5_many_avx512(const md5_span* runs, std::size_t count, md5_digest* digests);
void md5_many_avx2(const md5_span* runs, std::size_t count, md5_digest* digests);
void md5_many_sse2(const md5_span* runs, std::size_t count, md5_digest* digests);
#endif

bool md5_lanes_supported(md5_lanes lanes)
{
    switch (lanes) {
    case md5_lanes::scalar:
        return true;
#if defined(__x86_64__) || defined(__i386__)
    case md5_lanes::sse2:
        return __builtin_cpu_supports("sse2");
    case md5_lanes::avx2:
        // libgcc also checks that the system saves the wide registers.
        return __builtin_cpu_supports("avx2");
#endif
#if defined(__x86_64__)
    case md5_lanes::avx512:
        return __builtin_cpu_supports("avx512f");
#endif
    default:
        return false;
    }
}

md5_lanes md5_best_lanes()
{
    static const md5_lanes best = md5_lanes_supported(md5_lanes::avx512) ? md5_lanes::avx512
                                  : md5_lanes_supported(md5_lanes::avx2) ? md5_lanes::avx2
                                  : md5_lanes_supported(md5_lanes::sse2) ? md5_lanes::sse2
                                                                         : md5_lanes::scalar;
    return best;
}

void md5_many(const md5_span* runs, std::size_t count, md5_digest* digests, md5_lanes lanes)
{
#if defined(__x86_64__)
    if (count > 1 && lanes == md5_lanes::avx512)
        return md5_many_avx512(runs, count, digests);
#endif
#if defined(__x86_64__) || defined(__i386__)
    if (count > 1 && lanes == md5_lanes::avx2)
        return md5_many_avx2(runs, count, digests);
    if (count > 1 && lanes == md5_lanes::sse2)
        return md5_many_sse2(runs, count, digests);
#endif
    for (std::size_t i = 0; i < count; ++i)
        digests[i] = md5_of(runs[i].bytes, runs[i].size);
}
