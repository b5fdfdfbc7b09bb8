// Digest throughput on 1 MiB buffers: ours beside OpenSSL's in the same run.
// The multi-buffer MD5 hashes eight waiting buffers of 1 MiB side by side on
// one thread (BM_md5_many/<lanes>: 1 scalar, 4 SSE2, 8 AVX2, 16 AVX-512); compare its
// bytes per second with BM_md5_many/1.
// The program starts with OPENSSL_ia32cap=":~0x20000000" (no SHA extensions in
// OpenSSL); run this benchmark with that variable set to compare against the
// OpenSSL code the program really uses.
#include "core/utils/UTL_md5.h"
#include "core/utils/UTL_sha256.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

const std::vector<unsigned char>& buffer()
{
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(1 << 20);
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
        return b;
    }();
    return bytes;
}

void report(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buffer().size()));
}

void BM_md5_ours(benchmark::State& state)
{
    const auto& bytes = buffer();
    for (auto _ : state) {
        md5_context context;
        md5_init(context);
        md5_update(context, bytes.data(), static_cast<int>(bytes.size()));
        md5_final(context);
        benchmark::DoNotOptimize(context.digest);
    }
    report(state);
}

void BM_sha256_ours(benchmark::State& state)
{
    const auto& bytes = buffer();
    for (auto _ : state) {
        sha256_context context;
        sha256_init(context);
        sha256_update(context, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        unsigned char digest[32];
        sha256_final(context, digest);
        benchmark::DoNotOptimize(digest);
    }
    report(state);
}

void openssl_digest(benchmark::State& state, const EVP_MD* md)
{
    const auto& bytes = buffer();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestInit_ex(context, md, nullptr);
        EVP_DigestUpdate(context, bytes.data(), bytes.size());
        EVP_DigestFinal_ex(context, digest, &size);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    report(state);
}

void BM_md5_openssl(benchmark::State& state) { openssl_digest(state, EVP_md5()); }

void BM_md5_many(benchmark::State& state)
{
    auto lanes = static_cast<md5_lanes>(state.range(0));
    if (!md5_lanes_supported(lanes)) {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    // Eight different buffers: the 1 MiB one, read from eight offsets of a copy twice its size.
    static const std::vector<unsigned char> twice = [] {
        std::vector<unsigned char> b(buffer());
        b.insert(b.end(), buffer().begin(), buffer().end());
        return b;
    }();
    std::vector<md5_span> runs;
    for (std::size_t i = 0; i < 8; ++i)
        runs.push_back({twice.data() + i * 4096, buffer().size()});
    md5_digest digests[8];
    for (auto _ : state) {
        md5_many(runs.data(), runs.size(), digests, lanes);
        benchmark::DoNotOptimize(digests);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8 *
                            static_cast<std::int64_t>(buffer().size()));
}
void BM_sha256_openssl(benchmark::State& state) { openssl_digest(state, EVP_sha256()); }

BENCHMARK(BM_md5_ours);
BENCHMARK(BM_md5_openssl);
BENCHMARK(BM_md5_many)->Arg(1)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_sha256_ours);
BENCHMARK(BM_sha256_openssl);

} // namespace

BENCHMARK_MAIN();
