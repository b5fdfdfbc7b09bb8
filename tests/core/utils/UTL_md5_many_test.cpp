// The multi-buffer MD5 against the scalar code and against Python's hashlib
// (an independent implementation; the program links no other MD5), for every
// length of 0 to 300 bytes and for random sizes up to 1 MiB, with lanes of
// unequal lengths and runs that start at unaligned addresses.
#include "core/utils/UTL_md5.h"

#include "support/run_program.h"
#include "support/scoped_temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct message_set {
    std::vector<unsigned char> pool;
    std::vector<md5_span> runs;
    std::vector<std::string> reference; // hashlib's digests, in the order of runs
};

// Every length of 0..300 bytes, then random sizes up to 1 MiB, each a slice of
// one random pool at an odd offset.
const message_set& messages()
{
    static const message_set set = [] {
        message_set s;
        std::mt19937 random(30);
        std::vector<std::size_t> sizes;
        for (std::size_t size = 0; size <= 300; ++size)
            sizes.push_back(size);
        std::uniform_int_distribution<std::size_t> large(301, 1u << 20);
        for (int i = 0; i < 40; ++i)
            sizes.push_back(large(random));
        sizes.push_back(1u << 20);
        s.pool.resize((1u << 20) + 64);
        for (auto& b : s.pool)
            b = static_cast<unsigned char>(random());
        std::uniform_int_distribution<std::size_t> odd(0, 31);
        for (std::size_t size : sizes)
            s.runs.push_back({s.pool.data() + 2 * odd(random) + 1, size});

        scoped_temp_folder folder;
        std::ofstream data(folder.path() + "data.bin", std::ios::binary);
        std::ofstream list(folder.path() + "sizes.txt");
        for (const md5_span& run : s.runs) {
            data.write(reinterpret_cast<const char*>(run.bytes), static_cast<std::streamsize>(run.size));
            list << run.size << "\n";
        }
        data.close();
        list.close();
        const char* script = "import hashlib, sys\n"
                             "data = open(sys.argv[1], 'rb').read()\n"
                             "at = 0\n"
                             "with open(sys.argv[3], 'w') as out:\n"
                             "    for line in open(sys.argv[2]):\n"
                             "        size = int(line)\n"
                             "        out.write(hashlib.md5(data[at:at + size]).hexdigest() + '\\n')\n"
                             "        at += size\n";
        EXPECT_EQ(run_program_status({SKYLOOM_PYTHON, "-c", script, folder.path() + "data.bin", folder.path() + "sizes.txt",
                                      folder.path() + "digests.txt"}),
                  0);
        std::ifstream digests(folder.path() + "digests.txt");
        for (std::string line; std::getline(digests, line);)
            s.reference.push_back(line);
        return s;
    }();
    return set;
}

std::vector<md5_lanes> supported_kinds()
{
    std::vector<md5_lanes> kinds;
    for (md5_lanes kind : {md5_lanes::scalar, md5_lanes::sse2, md5_lanes::avx2, md5_lanes::avx512})
        if (md5_lanes_supported(kind))
            kinds.push_back(kind);
    return kinds;
}

TEST(Md5Many, ScalarDigestsEqualHashlib)
{
    const message_set& set = messages();
    ASSERT_EQ(set.reference.size(), set.runs.size());
    for (std::size_t i = 0; i < set.runs.size(); ++i)
        EXPECT_EQ(md5_digest_hex(md5_of(set.runs[i].bytes, set.runs[i].size)), set.reference[i])
            << set.runs[i].size << " bytes";
}

// Batches of several shapes: every message at once (lanes refill from the
// rest), the shortest lengths side by side, exactly one lane's worth, fewer
// runs than lanes, a single run, and a random order of mixed sizes.
TEST(Md5Many, EveryKindEqualsScalarAndHashlib)
{
    const message_set& set = messages();
    ASSERT_EQ(set.reference.size(), set.runs.size());
    std::vector<std::size_t> all(set.runs.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    std::vector<std::size_t> shuffled = all;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::vector<std::vector<std::size_t>> batches = {all, shuffled};
    for (std::size_t width : {1u, 3u, 4u, 5u, 8u, 9u, 17u})
        for (std::size_t start = 0; start + width <= shuffled.size(); start += 37 * width)
            batches.emplace_back(shuffled.begin() + static_cast<std::ptrdiff_t>(start),
                                 shuffled.begin() + static_cast<std::ptrdiff_t>(start + width));

    ASSERT_TRUE(md5_lanes_supported(md5_best_lanes()));
    for (md5_lanes kind : supported_kinds()) {
        for (const auto& batch : batches) {
            std::vector<md5_span> runs;
            for (std::size_t index : batch)
                runs.push_back(set.runs[index]);
            std::vector<md5_digest> digests(runs.size());
            md5_many(runs.data(), runs.size(), digests.data(), kind);
            for (std::size_t i = 0; i < batch.size(); ++i) {
                const md5_span& run = set.runs[batch[i]];
                std::string hex = md5_digest_hex(digests[i]);
                EXPECT_EQ(hex, md5_digest_hex(md5_of(run.bytes, run.size)))
                    << static_cast<int>(kind) << " lanes, " << run.size << " bytes, batch of " << batch.size();
                EXPECT_EQ(hex, set.reference[batch[i]]) << static_cast<int>(kind) << " lanes, " << run.size << " bytes";
            }
        }
    }
}

} // namespace
