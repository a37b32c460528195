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

TEST(WavFrameReader, WillReadBringsJustThatStretchOfAColdFileInOnceAReadFindsItCold) {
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
    // The third quarter of the frames: bytes [data + 4 MB, data + 6 MB). The hint goes to
    // the system when the first read in it finds the cache cold; that read alone would
    // bring in only the system's readahead, a fraction of the stretch.
    r.willRead(frames / 2, frames / 4);
    std::int16_t first[2];
    ASSERT_EQ(r.read(frames / 2, 1, first), 1u);
    EXPECT_EQ(first[0], 0x1111);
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
