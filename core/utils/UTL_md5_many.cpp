// Chooses the multi-buffer MD5 engine by what the processor runs.
#include "core/utils/UTL_md5.h"

#if defined(__x86_64__) || defined(__i386__)
// Defined in UTL_md5_avx512.cpp, UTL_md5_avx2.cpp and UTL_md5_sse2.cpp, each
// compiled for its set.
void md5_many_avx512(md5_run_source& source);
void md5_many_avx2(md5_run_source& source);
void md5_many_sse2(md5_run_source& source);
#endif

// Scalar is always available; on x86 the SIMD cases ask the processor through
// __builtin_cpu_supports, and on other targets, or for any value without a case, the answer is
// false.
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
    // Function-local static, so the probe runs once on the first call. The widest supported engine
    // wins: a processor with AVX2 but no AVX-512F gets avx2.
    static const md5_lanes best = md5_lanes_supported(md5_lanes::avx512) ? md5_lanes::avx512
                                  : md5_lanes_supported(md5_lanes::avx2) ? md5_lanes::avx2
                                  : md5_lanes_supported(md5_lanes::sse2) ? md5_lanes::sse2
                                                                         : md5_lanes::scalar;
    return best;
}

namespace {

// The runs of an array, in order, each digest into its slot.
class array_source final : public md5_run_source {
public:
    // Borrows the caller's arrays; runs and digests must outlive the call that uses this source.
    array_source(const md5_span* runs, std::size_t count, md5_digest* digests)
        : m_runs(runs), m_count(count), m_digests(digests)
    {
    }
    // Hands out runs in array order and returns false once all count runs were given.
    bool next(md5_span& run) override
    {
        if (m_next == m_count)
            return false;
        run = m_runs[m_next++];
        return true;
    }
    // The order passed back is the run's position in the array, so each digest lands in the slot
    // with its run's index.
    void done(std::size_t order, const md5_digest& digest) override { m_digests[order] = digest; }

private:
    const md5_span* m_runs;
    std::size_t m_count;
    md5_digest* m_digests;
    std::size_t m_next = 0;
};

} // namespace

// No processor check is made here; the caller picks the lanes. A value this build has no engine
// for ends in the scalar loop.
void md5_many(md5_run_source& source, md5_lanes lanes)
{
#if defined(__x86_64__)
    if (lanes == md5_lanes::avx512)
        return md5_many_avx512(source);
#endif
#if defined(__x86_64__) || defined(__i386__)
    if (lanes == md5_lanes::avx2)
        return md5_many_avx2(source);
    if (lanes == md5_lanes::sse2)
        return md5_many_sse2(source);
#endif
    md5_span run;
    // order counts the runs taken so far, so the third run is reported as order 2.
    for (std::size_t order = 0; source.next(run); ++order)
        source.done(order, md5_of(run.bytes, run.size));
}

void md5_many(const md5_span* runs, std::size_t count, md5_digest* digests, md5_lanes lanes)
{
    array_source source(runs, count, digests);
    // With zero runs or one run the scalar loop is used, since a lone run fills only one lane.
    md5_many(source, count > 1 ? lanes : md5_lanes::scalar);
}
