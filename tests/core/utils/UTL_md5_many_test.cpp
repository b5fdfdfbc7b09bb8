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
#include <map>
#include <memory>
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

// Runs handed out in waves, each run in a heap copy of its own that is freed
// when its digest comes back (the sanitizers catch a read after that). Asked
// at the end of a wave, the source answers "none for now" once and then
// hands out the next wave: a run that a wide engine takes while others are
// in flight, after such an answer, has joined the lanes that were running.
class wave_source final : public md5_run_source {
public:
    wave_source(const message_set& set, std::vector<std::vector<std::size_t>> waves)
        : m_set(set), m_waves(std::move(waves))
    {
        for (const auto& wave : m_waves)
            m_expected += wave.size();
    }

    bool next(md5_span& run) override
    {
        if (m_wave == m_waves.size())
            return false;
        if (m_in_wave == m_waves[m_wave].size()) {
            ++m_wave;
            m_in_wave = 0;
            m_said_none_in_flight = !m_copies.empty();
            return false;
        }
        if (m_said_none_in_flight && !m_copies.empty())
            ++m_joined;
        m_said_none_in_flight = false;
        std::size_t index = m_waves[m_wave][m_in_wave++];
        const md5_span& original = m_set.runs[index];
        auto copy = std::make_unique<unsigned char[]>(original.size + 1);
        std::copy(original.bytes, original.bytes + original.size, copy.get());
        run = {copy.get(), original.size};
        m_copies[m_handed_out] = std::move(copy);
        m_index_of.push_back(index);
        ++m_handed_out;
        return true;
    }

    // Orders count from 0 in each call of md5_many.
    void start_call() { m_call_start = m_handed_out; }

    void done(std::size_t order, const md5_digest& digest) override
    {
        order += m_call_start;
        ASSERT_LT(order, m_handed_out);
        ASSERT_EQ(m_copies.count(order), 1u) << "run " << order << " came back twice";
        m_copies.erase(order);
        std::size_t index = m_index_of[order];
        EXPECT_EQ(md5_digest_hex(digest), m_set.reference[index]) << m_set.runs[index].size << " bytes";
        ++m_done;
    }

    bool all_done() const { return m_done == m_expected; }
    std::size_t done_count() const { return m_done; }
    std::size_t in_flight() const { return m_copies.size(); }
    int joined() const { return m_joined; }

private:
    const message_set& m_set;
    std::vector<std::vector<std::size_t>> m_waves;
    std::size_t m_wave = 0, m_in_wave = 0, m_handed_out = 0, m_done = 0, m_expected = 0, m_call_start = 0;
    bool m_said_none_in_flight = false;
    int m_joined = 0;
    std::map<std::size_t, std::unique_ptr<unsigned char[]>> m_copies; // by order
    std::vector<std::size_t> m_index_of;                              // message of each order
};

TEST(Md5Many, RunsArrivingWhileLanesRunJoinThemAndGoBackAtTheirDigest)
{
    const message_set& set = messages();
    ASSERT_EQ(set.reference.size(), set.runs.size());
    // Mixed sizes: long runs still in flight when short ones end and when
    // the next wave comes; a wave of one, and waves wider than any lane set.
    std::vector<std::size_t> order(set.runs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    std::vector<std::vector<std::size_t>> waves;
    std::size_t at = 0;
    for (std::size_t size : {1u, 3u, 17u, 1u, 2u, 40u, 5u, 16u, 33u, 1u})
        for (int repeat = 0; repeat < 2 && at + size <= order.size(); ++repeat, at += size)
            waves.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(at),
                               order.begin() + static_cast<std::ptrdiff_t>(at + size));
    waves.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(at), order.end());

    for (md5_lanes kind : supported_kinds()) {
        wave_source source(set, waves);
        for (int calls = 0; !source.all_done() && calls < 1000; ++calls) {
            source.start_call();
            md5_many(source, kind);
            EXPECT_EQ(source.in_flight(), 0u) << "every run handed out comes back before the call ends";
        }
        EXPECT_EQ(source.done_count(), set.runs.size()) << static_cast<int>(kind) << " lanes";
        if (kind != md5_lanes::scalar) {
            EXPECT_GT(source.joined(), 0) << static_cast<int>(kind) << " lanes: no later run joined running lanes";
        }
    }
}

} // namespace
