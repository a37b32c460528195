// The summary on its own, over frames held in memory: every range folds to the minimum,
// maximum and sum of squares of its frames, from any number of workers, while they build.
#include "Control/graph/cWavFrameReader.h"
#include "Control/graph/cWaveformSummary.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Whichever worker's run the failure falls in, the frames before it are all built (the
// workers whose runs lie past it stop at once, and their runs are left), and nothing after.
TEST(PeaksSummary, AReadFailureStopsTheWorkersAndLeavesWhatIsBuilt) {
    const std::uint64_t frames = 6'000'000;
    const auto s = noise(frames, 3);
    MemoryFrames edges(s, 1);
    for (const auto& [failFrom, threads] :
         {std::pair<std::uint64_t, unsigned>{4'500'000, 4}, {700'000, 8}, {3'100'000, 1}}) {
        SCOPED_TRACE(::testing::Message() << failFrom << ", " << threads << " workers");
        auto summary = cWaveformSummary::start(std::make_unique<MemoryFrames>(s, 1, failFrom),
                                               frames * 2, threads);
        ASSERT_NE(summary, nullptr);
        while (!summary->stopped())
            std::this_thread::yield();
        EXPECT_FALSE(summary->complete());
        const std::uint64_t built = summary->built();
        EXPECT_LE(built, failFrom);
        EXPECT_GE(built, failFrom - failFrom / 10);
        Folded got{{32767, 32767}, {-32768, -32768}, {0, 0}};
        EXPECT_FALSE(summary->fold(0, frames, edges, got.lo, got.hi, got.sq));
        // What is built is the frames from the start.
        ASSERT_TRUE(summary->fold(0, built, edges, got.lo, got.hi, got.sq));
        const Folded want = brute(*s, 1, 0, built);
        EXPECT_EQ(got.lo[0], want.lo[0]);
        EXPECT_EQ(got.hi[0], want.hi[0]);
        EXPECT_NEAR(got.sq[0], want.sq[0], want.sq[0] * 1e-5);
    }
}

namespace {

// Readers of frames in memory that note what each reads; the first one made (the one the
// summary is started with) holds its first read until every other reader is gone, as a
// worker whose disk or core is slow would.
struct HeldUp {
    std::mutex m;
    std::condition_variable cv;
    int others = 0; // readers alive besides the held one
    struct Span {
        int reader;
        std::uint64_t first, count;
    };
    std::vector<Span> reads;
};

class HeldUpFrames final : public cFrameReader {
public:
    HeldUpFrames(std::shared_ptr<const std::vector<std::int16_t>> s, std::shared_ptr<HeldUp> h,
                 int id)
        : s_(s), frames_(std::move(s), 1), h_(std::move(h)), id_(id) {}
    ~HeldUpFrames() override {
        if (id_ == 0)
            return;
        std::lock_guard lock(h_->m);
        --h_->others;
        h_->cv.notify_all();
    }
    std::uint64_t frameCount() const override { return frames_.frameCount(); }
    std::int32_t channels() const override { return 1; }
    std::int32_t sampleRate() const override { return 44100; }
    std::int32_t bitsPerSample() const override { return 16; }
    std::uint64_t read(std::uint64_t first, std::uint64_t count, std::int16_t* out) override {
        std::unique_lock lock(h_->m);
        if (id_ == 0 && !held_) {
            held_ = true;
            h_->cv.wait(lock, [&] { return h_->others == 0; });
        }
        h_->reads.push_back({id_, first, count});
        lock.unlock();
        return frames_.read(first, count, out);
    }
    bool failed() const override { return false; }
    std::unique_ptr<cFrameReader> reopen() const override {
        std::lock_guard lock(h_->m);
        ++h_->others;
        return std::make_unique<HeldUpFrames>(s_, h_, h_->others);
    }

private:
    std::shared_ptr<const std::vector<std::int16_t>> s_;
    MemoryFrames frames_;
    std::shared_ptr<HeldUp> h_;
    int id_;
    bool held_ = false;
};

} // namespace

// The others share out the held worker's run among them while it is stuck on its first
// slice: it reads that slice alone, and every frame is still counted once and exactly.
TEST(PeaksSummary, AWorkerHeldUpLeavesTheRestOfItsRunToTheOthers) {
    const std::uint64_t frames = 16'000'000;
    const unsigned threads = 4;
    const auto s = noise(frames, 17);
    auto h = std::make_shared<HeldUp>();
    auto summary =
        cWaveformSummary::start(std::make_unique<HeldUpFrames>(s, h, 0), frames * 2, threads);
    ASSERT_NE(summary, nullptr);
    while (!summary->stopped())
        std::this_thread::yield();
    ASSERT_TRUE(summary->complete());
    // Each frame read once, by one reader.
    std::vector<HeldUp::Span> reads = h->reads;
    std::sort(reads.begin(), reads.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint64_t next = 0, heldFrames = 0;
    for (const auto& r : reads) {
        ASSERT_EQ(r.first, next);
        next += r.count;
        if (r.reader == 0)
            heldFrames += r.count;
    }
    EXPECT_EQ(next, frames);
    // Its own share would be a quarter of the file.
    EXPECT_GT(heldFrames, 0u);
    EXPECT_LE(heldFrames, frames / (2 * threads));
    MemoryFrames edges(s, 1);
    std::mt19937 r(3);
    for (int i = 0; i < 8; ++i) {
        std::uint64_t a = r() % frames, b = r() % frames;
        if (a > b)
            std::swap(a, b);
        Folded got{{32767, 32767}, {-32768, -32768}, {0, 0}};
        ASSERT_TRUE(summary->fold(a, b, edges, got.lo, got.hi, got.sq));
        const Folded want = brute(*s, 1, a, b);
        EXPECT_EQ(got.lo[0], want.lo[0]) << a << ".." << b;
        EXPECT_EQ(got.hi[0], want.hi[0]) << a << ".." << b;
        EXPECT_NEAR(got.sq[0], want.sq[0], want.sq[0] * 1e-5 + 1) << a << ".." << b;
    }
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

namespace {

// A file's frame reader that cuts the file short (as another process may) once the summary
// has taken `before` reads.
class CuttingReader final : public cFrameReader {
public:
    CuttingReader(cWavFrameReader::Layout l, std::uint64_t before, off_t keep)
        : r_(l), path_(l.path), before_(before), keep_(keep) {}
    std::uint64_t frameCount() const override { return r_.frameCount(); }
    std::int32_t channels() const override { return r_.channels(); }
    std::int32_t sampleRate() const override { return r_.sampleRate(); }
    std::int32_t bitsPerSample() const override { return r_.bitsPerSample(); }
    std::uint64_t read(std::uint64_t first, std::uint64_t count, std::int16_t* out) override {
        tick();
        return r_.read(first, count, out);
    }
    void willRead(std::uint64_t first, std::uint64_t count) override { r_.willRead(first, count); }
    bool failed() const override { return r_.failed(); }
    std::unique_ptr<cFrameReader> reopen() const override { return nullptr; }

private:
    void tick() {
        if (reads_++ == before_) {
            ASSERT_EQ(::truncate(path_.c_str(), keep_), 0);
        }
    }
    cWavFrameReader r_;
    std::string path_;
    std::uint64_t before_, reads_ = 0;
    off_t keep_;
};

} // namespace

// The summary's file cut short under it, before its first read or after it, or before
// the summary starts with several workers: it stops where the file ends, every frame
// before that is built, and what it built holds the frames the file held.
TEST(PeaksSummary, AFileCutShortWhileSummarisedStopsTheSummaryWhereItEnds) {
    test::TempDir dir;
    const std::string path = dir.file("a.wav");
    const std::uint64_t frames = 3'000'000; // 12 MB of 16-bit stereo
    const std::uint64_t kept = 2'200'000;
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((i * 2654435761u) >> 16);
    const auto bytes = test::pcmWav(2, 44100, 16, test::le16(samples));
    cWavFrameReader::Layout l;
    l.path = path;
    l.dataStart = static_cast<std::int64_t>(
                      std::search(bytes.begin(), bytes.end(), "data", "data" + 4) - bytes.begin()) +
                  9;
    l.dataBytes = frames * 4;
    l.frames = frames;
    l.channels = 2;
    l.sampleRate = 44100;
    l.bitsPerSample = 16;
    const off_t keep = static_cast<off_t>(l.dataStart - 1 + kept * 4);
    constexpr std::uint64_t kBeforeStart = ~std::uint64_t{0};
    struct Case {
        const char* name;
        std::uint64_t before; // reads before the cut
        unsigned threads;
    };
    for (const Case& c : {Case{"after the first read", 1, 1}, Case{"before any read", 0, 1},
                          Case{"before the start, four workers", kBeforeStart, 4}}) {
        SCOPED_TRACE(c.name);
        test::writeFile(path, bytes);
        std::unique_ptr<cFrameReader> reader;
        if (c.before == kBeforeStart) {
            ASSERT_EQ(::truncate(path.c_str(), keep), 0);
            reader = std::make_unique<cWavFrameReader>(l);
        } else {
            reader = std::make_unique<CuttingReader>(l, c.before, keep);
        }
        auto summary = cWaveformSummary::start(std::move(reader), l.dataBytes, c.threads);
        ASSERT_NE(summary, nullptr);
        while (!summary->stopped())
            std::this_thread::yield();
        EXPECT_FALSE(summary->complete());
        const std::uint64_t built = summary->built();
        EXPECT_LE(built, kept);
        EXPECT_GE(built, kept - kept / 10);
        // What was built folds to the frames the file held, from its start.
        MemoryFrames edges(std::make_shared<std::vector<std::int16_t>>(samples), 2);
        Folded got{{32767, 32767}, {-32768, -32768}, {0, 0}};
        ASSERT_TRUE(summary->fold(0, built, edges, got.lo, got.hi, got.sq));
        const Folded want = brute(samples, 2, 0, built);
        EXPECT_EQ(got.lo[1], want.lo[1]);
        EXPECT_EQ(got.hi[0], want.hi[0]);
        EXPECT_FALSE(summary->fold(0, frames, edges, got.lo, got.hi, got.sq));
    }
}

struct ChannelCase {
    const char* name;
    int channels;
    int pattern; // 0: every sample -32768; 1: every sample 32767; 2: noise, a scale per channel
};

void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << c.name;
}

class PeaksSummaryChannels : public ::testing::TestWithParam<ChannelCase> {
protected:
    void TearDown() override { cWaveformSummary::useVectors(cWaveformSummary::Vectors::Widest); }
};

TEST_P(PeaksSummaryChannels, EachChannelKeepsItsOwnExtremesAndSquares) {
    const auto& k = GetParam();
    const int ch = k.channels;
    const std::uint64_t frames = 300'001; // a short last block
    auto s = std::make_shared<std::vector<std::int16_t>>(frames * ch);
    std::mt19937 r(static_cast<unsigned>(ch * 10 + k.pattern));
    for (std::uint64_t i = 0; i < frames; ++i)
        for (int c = 0; c < ch; ++c) {
            // Channel c spans about +-(c + 1) / ch of full scale, so a sample counted in the
            // wrong channel moves that channel's extremes.
            const int scale = 32767 * (c + 1) / ch;
            const int v = k.pattern == 0   ? -32768
                          : k.pattern == 1 ? 32767
                                           : std::uniform_int_distribution<int>(-scale, scale)(r);
            (*s)[i * ch + c] = static_cast<std::int16_t>(v);
        }
    // Each vector code the summary may use, whatever this processor picks by itself.
    using V = cWaveformSummary::Vectors;
    for (const V use : {V::Widest, V::Sse2, V::None}) {
        SCOPED_TRACE(static_cast<int>(use));
        cWaveformSummary::useVectors(use);
        auto summary = cWaveformSummary::start(std::make_unique<MemoryFrames>(s, ch),
                                               frames * static_cast<std::uint64_t>(ch) * 2, 3);
        ASSERT_NE(summary, nullptr);
        while (!summary->stopped())
            std::this_thread::yield();
        ASSERT_TRUE(summary->complete());
        MemoryFrames edges(s, ch);
        const std::uint64_t bf = summary->blockFrames(0);
        for (const auto& [a, b] : {std::pair<std::uint64_t, std::uint64_t>{0, frames},
                                   {bf, 5 * bf},
                                   {bf + 3, frames - 7}}) {
            SCOPED_TRACE(::testing::Message() << a << ".." << b);
            std::vector<std::int16_t> lo(ch, 32767), hi(ch, -32768);
            std::vector<double> sq(ch, 0);
            ASSERT_TRUE(summary->fold(a, b, edges, lo.data(), hi.data(), sq.data()));
            for (int c = 0; c < ch; ++c) {
                std::int16_t wl = 32767, wh = -32768;
                double wq = 0;
                for (std::uint64_t i = a; i < b; ++i) {
                    const std::int16_t v = (*s)[i * ch + c];
                    wl = std::min(wl, v);
                    wh = std::max(wh, v);
                    wq += double(v) * v;
                }
                EXPECT_EQ(lo[c], wl) << "channel " << c;
                EXPECT_EQ(hi[c], wh) << "channel " << c;
                EXPECT_NEAR(sq[c], wq, wq * 1e-5 + 1) << "channel " << c;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, PeaksSummaryChannels,
    ::testing::Values(ChannelCase{"monoAllMin", 1, 0}, ChannelCase{"monoAllMax", 1, 1},
                      ChannelCase{"monoNoise", 1, 2}, ChannelCase{"stereoAllMin", 2, 0},
                      ChannelCase{"stereoNoise", 2, 2}, ChannelCase{"threeNoise", 3, 2},
                      ChannelCase{"fourNoise", 4, 2}, ChannelCase{"sixNoise", 6, 2},
                      ChannelCase{"eightAllMin", 8, 0}, ChannelCase{"eightNoise", 8, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Kept first frames: each finest block's, read while the workers build (a block is either
// not yet built or right), within the same share of the data; none when not asked for.
TEST(PeaksSummary, FirstFramesOfTheFinestBlocksAreTheBlocksOwn) {
    for (const auto& [channels, threads] : {std::pair{1, 3u}, std::pair{2, 8u}}) {
        SCOPED_TRACE(channels);
        const std::uint64_t frames = 1'300'011; // a short last block
        const auto s = noise(frames * channels, 11);
        const std::uint64_t bytes = frames * channels * 2;
        auto summary = cWaveformSummary::start(std::make_unique<MemoryFrames>(s, channels), bytes,
                                               threads, true);
        ASSERT_NE(summary, nullptr);
        const std::uint64_t block = summary->blockFrames(0);
        EXPECT_EQ(block, cWaveformSummary::finestBlock(frames, channels, bytes, true));
        auto check = [&](std::uint64_t frame) {
            std::int16_t v[2] = {0, 0};
            if (!summary->firstFrameOfBlock(frame, v))
                return false;
            const std::uint64_t first = frame / block * block;
            for (int c = 0; c < channels; ++c)
                EXPECT_EQ(v[c], (*s)[first * channels + c]) << frame;
            return true;
        };
        std::mt19937 r(5);
        while (!summary->stopped())
            check(r() % frames);
        ASSERT_TRUE(summary->complete());
        for (const std::uint64_t f : {std::uint64_t{0}, block - 1, block, block + 1, frames / 2,
                                      frames - block, frames - 1})
            EXPECT_TRUE(check(f)) << f;
        std::int16_t v[2];
        EXPECT_FALSE(summary->firstFrameOfBlock(frames, v));
        EXPECT_LE(summary->bytes(), cWaveformSummary::kMaxShare * bytes);

        auto plain =
            cWaveformSummary::start(std::make_unique<MemoryFrames>(s, channels), bytes, threads);
        ASSERT_NE(plain, nullptr);
        while (!plain->stopped())
            std::this_thread::yield();
        EXPECT_FALSE(plain->firstFrameOfBlock(0, v));
        EXPECT_LE(plain->blockFrames(0), block);
    }
}
