// The graph's WAV frame reader and the system's page cache: a stretch announced with
// willRead loses the scattered pages sparse reads left in it, and only that stretch.
#include "Control/graph/cWavFrameReader.h"
#include "tests/support/PageCache.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::test;

TEST(WavFrameReader, WillReadLetsGoOfTheScatteredPagesOfJustThatStretch) {
    TempDir dir;
    const std::string path = dir.file("a.wav");
    const std::uint64_t frames = 2'000'000; // 8 MB of 16-bit stereo
    const auto bytes = pcmWav(2, 44100, 16, std::vector<std::uint8_t>(frames * 4, 0x11));
    writeFile(path, bytes);
    const auto data = static_cast<std::size_t>(
        std::search(bytes.begin(), bytes.end(), "data", "data" + 4) - bytes.begin() + 8);
    if (!dropFromCache(path))
        GTEST_SKIP() << "the temporary folder's file system keeps its files in memory";
    if (!cacheCountable(path))
        GTEST_SKIP() << "this system does not tell how much of a file it caches";

    cWavFrameReader::Layout l;
    l.path = path;
    l.dataStart = static_cast<std::int64_t>(data) + 1;
    l.dataBytes = frames * 4;
    l.frames = frames;
    l.channels = 2;
    l.sampleRate = 44100;
    l.bitsPerSample = 16;
    cWavFrameReader r(l);
    ASSERT_TRUE(r.open());
    // A point-sampled picture's frames, one every 64 pages.
    std::vector<std::uint64_t> at;
    for (std::uint64_t f = 32 * 1024; f < frames; f += 64 * 1024)
        at.push_back(f);
    r.prefetch(at.data(), at.size());
    std::int16_t v[2];
    for (const std::uint64_t f : at) {
        ASSERT_TRUE(r.readFrame(f, v, true));
        EXPECT_EQ(v[0], 0x1111);
    }
    // The third quarter of the frames: bytes [data + 4 MB, data + 6 MB).
    const std::size_t from = data + frames / 2 * 4, to = data + frames * 3 / 4 * 4;
    const std::size_t inside = residentPages(path, from, to);
    const std::size_t before = residentPages(path, 0, from),
                      after = residentPages(path, to, bytes.size());
    ASSERT_GT(inside, 0u);
    r.willRead(frames / 2, frames / 4);
    EXPECT_EQ(residentPages(path, from, to), 0u);
    EXPECT_EQ(residentPages(path, 0, from), before);
    EXPECT_EQ(residentPages(path, to, bytes.size()), after);
    // And the frames read there afterwards are the file's.
    ASSERT_EQ(r.read(frames / 2, 1, v), 1u);
    EXPECT_EQ(v[1], 0x1111);
}
