// The graph's WAV frame reader and the system's page cache: a stretch announced with
// willRead is read ahead, and only that stretch.
#include "Control/graph/cWavFrameReader.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

// Pages of [from, to) (bytes) that the page cache holds.
std::size_t resident(const std::string& path, std::size_t from, std::size_t to) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const std::size_t size = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
    void* m = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED)
        return 0;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((size + page - 1) / page);
    std::size_t n = 0;
    if (::mincore(m, size, in.data()) == 0)
        for (std::size_t p = from / page; p < std::min(in.size(), (to + page - 1) / page); ++p)
            n += in[p] & 1;
    ::munmap(m, size);
    return n;
}

} // namespace

TEST(WavFrameReader, WillReadBringsJustThatStretchOfAColdFileIntoTheCache) {
    TempDir dir;
    const std::string path = dir.file("a.wav");
    const std::uint64_t frames = 2'000'000; // 8 MB of 16-bit stereo
    const auto bytes = pcmWav(2, 44100, 16, std::vector<std::uint8_t>(frames * 4, 0x11));
    writeFile(path, bytes);
    const auto data = static_cast<std::size_t>(
        std::search(bytes.begin(), bytes.end(), "data", "data" + 4) - bytes.begin() + 8);
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    if (resident(path, 0, bytes.size()) > 0)
        GTEST_SKIP() << "the temporary folder's file system keeps its files in memory";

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
    // The third quarter of the frames: bytes [data + 4 MB, data + 6 MB).
    r.willRead(frames / 2, frames / 4);
    const std::size_t from = data + frames / 2 * 4, to = data + frames * 3 / 4 * 4;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t want = (to / page) - (from + page - 1) / page; // pages wholly inside
    QElapsedTimer t;
    t.start();
    while (resident(path, from + page, to - page) < want - 2 && t.elapsed() < 10000)
        QThread::msleep(5);
    EXPECT_GE(resident(path, from + page, to - page), want - 2);
    // Nothing of the first three megabytes was asked for.
    EXPECT_EQ(resident(path, page, data + 3 * 1024 * 1024), 0u);
}

namespace {

// 16-bit stereo frames whose samples tell their place.
std::vector<std::int16_t> rampFrames(std::uint64_t frames) {
    std::vector<std::int16_t> s(frames * 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(i * 7 + i / 65536);
    return s;
}

cWavFrameReader::Layout layoutOf(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                 std::uint64_t frames, std::int32_t channels, std::int32_t bits) {
    const auto data = static_cast<std::size_t>(
        std::search(bytes.begin(), bytes.end(), "data", "data" + 4) - bytes.begin() + 8);
    cWavFrameReader::Layout l;
    l.path = path;
    l.dataStart = static_cast<std::int64_t>(data) + 1;
    l.dataBytes = frames * static_cast<std::uint64_t>(channels) * (bits / 8);
    l.frames = frames;
    l.channels = channels;
    l.sampleRate = 44100;
    l.bitsPerSample = bits;
    return l;
}

// What a reader lends in place: the samples copied out, as a plain loop.
struct Lent {
    std::int16_t* out;
    std::uint64_t frames;
};

void copyLent(const std::int16_t* samples, std::uint64_t count, void* context) {
    auto* lent = static_cast<Lent*>(context);
    for (std::uint64_t i = 0; i < count * 2; ++i)
        lent->out[i] = samples[i];
    lent->frames = count;
}

} // namespace

TEST(WavFrameReader, LendsPlainSixteenBitFramesInPlaceAsReadGivesThem) {
    TempDir dir;
    const std::string path = dir.file("a.wav");
    const std::uint64_t frames = 1'500'000; // 6 MB: several mapped windows
    const auto samples = rampFrames(frames);
    const auto bytes = pcmWav(2, 44100, 16, le16(samples));
    writeFile(path, bytes);
    cWavFrameReader r(layoutOf(path, bytes, frames, 2, 16));
    ASSERT_TRUE(r.open());
    r.willRead(0, frames);
    // Runs in order, a jump back, runs across window edges, the last frame.
    const std::pair<std::uint64_t, std::uint64_t> reads[] = {
        {0, 65536},     {65536, 65536}, {10, 3}, {524'000, 2000}, {frames - 70'000, 70'000},
        {frames - 1, 1}};
    for (const auto& [first, count] : reads) {
        SCOPED_TRACE(first);
        std::vector<std::int16_t> got(count * 2, 0);
        Lent lent{got.data(), 0};
        ASSERT_EQ(r.readInPlace(first, count, copyLent, &lent), cFrameReader::InPlace::Done);
        EXPECT_EQ(lent.frames, count);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin() + first * 2));
    }
    EXPECT_FALSE(r.failed());
    // Frames past the data are not lent; read() tells they are not there.
    std::int16_t out[4];
    Lent none{out, 0};
    EXPECT_EQ(r.readInPlace(frames, 1, copyLent, &none), cFrameReader::InPlace::Unsupported);
    EXPECT_EQ(r.readInPlace(frames - 1, 2, copyLent, &none), cFrameReader::InPlace::Unsupported);
    EXPECT_EQ(none.frames, 0u);
}

TEST(WavFrameReader, LendsNothingButSixteenBitSamplesOnEvenAddresses) {
    TempDir dir;
    const struct {
        const char* name;
        std::int32_t channels, bits;
        bool oddStart; // the data one byte further on, as a chunk of odd size left unpadded puts it
    } cases[] = {{"8-bit stereo", 2, 8, false},
                 {"8-bit mono", 1, 8, false},
                 {"16-bit stereo at an odd offset", 2, 16, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("a.wav");
        const std::uint64_t frames = 1000;
        const auto bytes = pcmWav(static_cast<std::uint16_t>(c.channels), 44100,
                                  static_cast<std::uint16_t>(c.bits),
                                  std::vector<std::uint8_t>(frames * c.channels * c.bits / 8, 3));
        writeFile(path, bytes);
        auto l = layoutOf(path, bytes, frames, c.channels, c.bits);
        if (c.oddStart) {
            l.dataStart += 1;
            l.frames -= 1;
            l.dataBytes -= static_cast<std::uint64_t>(c.channels) * 2;
        }
        cWavFrameReader r(l);
        ASSERT_TRUE(r.open());
        std::int16_t out[4] = {};
        Lent lent{out, 0};
        EXPECT_EQ(r.readInPlace(0, 1, copyLent, &lent), cFrameReader::InPlace::Unsupported);
        EXPECT_EQ(lent.frames, 0u);
        EXPECT_EQ(r.read(0, 1, out), 1u); // the frames are there, through read()
    }
}

// Another process cuts the file short while its frames are mapped: the read fails, as a
// read() of them fails, and the host lives on.
TEST(WavFrameReader, FramesCutFromTheFileWhileMappedFailTheReadInPlace) {
    TempDir dir;
    const std::string path = dir.file("a.wav");
    const std::uint64_t frames = 1'000'000;
    const auto samples = rampFrames(frames);
    const auto bytes = pcmWav(2, 44100, 16, le16(samples));
    writeFile(path, bytes);
    cWavFrameReader r(layoutOf(path, bytes, frames, 2, 16));
    ASSERT_TRUE(r.open());
    r.willRead(0, frames);
    std::vector<std::int16_t> got(frames * 2, 0);
    Lent lent{got.data(), 0};
    ASSERT_EQ(r.readInPlace(0, 1000, copyLent, &lent), cFrameReader::InPlace::Done);
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 100'000), 0);
        ::close(fd);
    }
    // Within the window mapped by the first read, past the file's new end.
    EXPECT_EQ(r.readInPlace(200'000, 1000, copyLent, &lent), cFrameReader::InPlace::Failed);
    EXPECT_TRUE(r.failed());
    // The file no longer holds the data chunk, so nothing more is lent: read() gives the
    // frames still there and fails past them, as before the mapping.
    Lent head{got.data(), 0};
    EXPECT_EQ(r.readInPlace(10, 100, copyLent, &head), cFrameReader::InPlace::Unsupported);
    EXPECT_EQ(head.frames, 0u);
    ASSERT_EQ(r.read(10, 100, got.data()), 100u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 200, samples.begin() + 20));
    EXPECT_LT(r.read(400'000, 1000, got.data()), 1000u);
}
