// The summary on its own, over frames held in memory: every range folds to the minimum,
// maximum and sum of squares of its frames, from any number of workers, while they build.
#include "Control/graph/cWaveformSummary.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace sonkara;

namespace {

// Frames in memory; every reader of them counts its reads.
class MemoryFrames final : public cFrameReader {
public:
    MemoryFrames(std::shared_ptr<const std::vector<std::int16_t>> s, int channels,
                 std::uint64_t failFrom = std::numeric_limits<std::uint64_t>::max())
        : s_(std::move(s)), ch_(channels), failFrom_(failFrom) {}
    std::uint64_t frameCount() const override { return s_->size() / ch_; }
    std::int32_t channels() const override { return ch_; }
    std::int32_t sampleRate() const override { return 44100; }
    std::int32_t bitsPerSample() const override { return 16; }
    std::uint64_t read(std::uint64_t first, std::uint64_t count, std::int16_t* out) override {
        if (first >= frameCount() || first + count > failFrom_)
            return 0;
        count = std::min(count, frameCount() - first);
        std::copy_n(s_->data() + first * ch_, count * ch_, out);
        return count;
    }
    bool failed() const override { return false; }
    std::unique_ptr<cFrameReader> reopen() const override {
        return std::make_unique<MemoryFrames>(s_, ch_, failFrom_);
    }

private:
    std::shared_ptr<const std::vector<std::int16_t>> s_;
    int ch_;
    std::uint64_t failFrom_;
};

struct Folded {
    std::int16_t lo[2], hi[2];
    double sq[2];
};

Folded brute(const std::vector<std::int16_t>& s, int ch, std::uint64_t a, std::uint64_t b) {
    Folded f{{32767, 32767}, {-32768, -32768}, {0, 0}};
    for (std::uint64_t i = a; i < b; ++i)
        for (int c = 0; c < ch; ++c) {
            const std::int16_t v = s[i * ch + c];
            f.lo[c] = std::min(f.lo[c], v);
            f.hi[c] = std::max(f.hi[c], v);
            f.sq[c] += double(v) * v;
        }
    return f;
}

std::shared_ptr<std::vector<std::int16_t>> noise(std::size_t n, unsigned seed) {
    auto s = std::make_shared<std::vector<std::int16_t>>(n);
    std::mt19937 r(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    for (auto& v : *s)
        v = static_cast<std::int16_t>(d(r));
    return s;
}

} // namespace

TEST(PeaksSummary, EveryRangeFoldsToItsFramesFromAnyNumberOfWorkers) {
    for (const auto& [channels, threads] : {std::pair{1, 1u}, std::pair{2, 4u}, std::pair{2, 8u}}) {
        SCOPED_TRACE(threads);
        const std::uint64_t frames = 1'500'017; // not a whole number of any block
        const auto s = noise(frames * channels, threads);
        auto summary = cWaveformSummary::start(std::make_unique<MemoryFrames>(s, channels),
                                               frames * channels * 2, threads);
        ASSERT_NE(summary, nullptr);
        MemoryFrames edges(s, channels);
        std::mt19937 r(7);
        auto check = [&](std::uint64_t a, std::uint64_t b) {
            Folded got{{32767, 32767}, {-32768, -32768}, {0, 0}};
            if (!summary->fold(a, b, edges, got.lo, got.hi, got.sq))
                return false;
            const Folded want = brute(*s, channels, a, b);
            for (int c = 0; c < channels; ++c) {
                EXPECT_EQ(got.lo[c], want.lo[c]) << a << ".." << b;
                EXPECT_EQ(got.hi[c], want.hi[c]) << a << ".." << b;
                EXPECT_NEAR(got.sq[c], want.sq[c], want.sq[c] * 1e-5 + 1) << a << ".." << b;
            }
            return true;
        };
        // While the workers build, a fold either fails or is exact.
        while (!summary->stopped()) {
            const std::uint64_t a = r() % frames;
            check(a, std::min(frames, a + r() % 50'000));
        }
        EXPECT_TRUE(summary->complete());
        for (int i = 0; i < 30; ++i) {
            std::uint64_t a = r() % frames, b = r() % frames;
            if (a > b)
                std::swap(a, b);
            if (i % 4 == 0)
                b = frames; // up to the file's short last block
            EXPECT_TRUE(check(a, b));
        }
        EXPECT_TRUE(summary->complete());
        // Its levels within 2 % of the data's bytes.
        EXPECT_LE(summary->bytes(), 0.02 * frames * channels * 2);
        EXPECT_GE(summary->blockFrames(1), 16 * summary->blockFrames(0));
    }
}

TEST(PeaksSummary, AReadFailureStopsTheWorkersAndLeavesWhatIsBuilt) {
    const std::uint64_t frames = 2'000'000;
    const auto s = noise(frames, 3);
    auto summary =
        cWaveformSummary::start(std::make_unique<MemoryFrames>(s, 1, 1'500'000), frames * 2, 4);
    ASSERT_NE(summary, nullptr);
    while (!summary->stopped())
        std::this_thread::yield();
    EXPECT_FALSE(summary->complete());
    EXPECT_LT(summary->built(), frames);
    MemoryFrames edges(s, 1);
    Folded got{{32767, 32767}, {-32768, -32768}, {0, 0}};
    EXPECT_FALSE(summary->fold(0, frames, edges, got.lo, got.hi, got.sq));
    EXPECT_TRUE(summary->fold(0, 1000, edges, got.lo, got.hi, got.sq));
    EXPECT_EQ(got.hi[0], brute(*s, 1, 0, 1000).hi[0]);
}

TEST(PeaksSummary, ACancelledSummaryStopsAndIsDestroyedAtOnce) {
    const auto s = noise(20'000'000, 5);
    auto summary = cWaveformSummary::start(std::make_unique<MemoryFrames>(s, 1), s->size() * 2, 4);
    summary->cancel();
    summary.reset(); // joins workers that see the cancel between chunks
    EXPECT_EQ(
        cWaveformSummary::start(
            std::make_unique<MemoryFrames>(std::make_shared<std::vector<std::int16_t>>(), 1), 0, 4),
        nullptr);
}
