#include "Platform/file/ByteReader.h"
#include "Platform/base/RuntimeError.h"
#include "tests/support/PageCache.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sonkara;
using sonkara::platform::ByteReader;

namespace {

std::int32_t failureOf(auto&& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

} // namespace

TEST(ByteReader, ReadsAtOneBasedPositionsAcrossPageBoundaries) {
    test::TempDir dir;
    std::vector<std::uint8_t> bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    test::writeFile(dir.file("f"), bytes);

    ByteReader r;
    r.open(dir.file("f"));
    EXPECT_EQ(r.position(), 1);
    EXPECT_EQ(r.readByte(), bytes[0]);
    EXPECT_EQ(r.position(), 2);

    std::uint8_t out[8];
    r.readAt(4093, out, 8); // straddles the 4096-byte page edge
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], bytes[4092 + i]);
    EXPECT_EQ(r.position(), 4101);

    r.seek(9999);
    EXPECT_EQ(r.readInt16(), static_cast<std::int16_t>(bytes[9998] | (bytes[9999] << 8)));
    EXPECT_EQ(r.position(), 10001);
}

TEST(ByteReader, AReadPastTheEndFailsAndLeavesThePosition) {
    test::TempDir dir;
    test::writeFile(dir.file("f"), {1, 2, 3, 4, 5, 6});
    ByteReader r;
    r.open(dir.file("f"));
    r.seek(4);
    EXPECT_EQ(failureOf([&] { r.readInt32(); }), RuntimeError::InputPastEnd);
    EXPECT_EQ(r.position(), 4);
    EXPECT_EQ(r.readInt16(), 4 | (5 << 8));
    EXPECT_EQ(r.readByte(), 6);
    EXPECT_EQ(failureOf([&] { r.readByte(); }), RuntimeError::InputPastEnd);
    r.seek(1000);
    EXPECT_EQ(failureOf([&] { r.readByte(); }), RuntimeError::InputPastEnd);
}

TEST(ByteReader, OnlyRegularFilesOpen) {
    test::TempDir dir;
    ::mkfifo(dir.file("fifo").c_str(), 0600); // would block a plain open
    ByteReader r;
    for (const std::string& p : {dir.file("missing"), dir.path(), dir.file("fifo")}) {
        EXPECT_EQ(failureOf([&] { r.open(p); }), RuntimeError::FileNotFound) << p;
        EXPECT_FALSE(r.isOpen());
    }
    EXPECT_EQ(failureOf([&] { r.readByte(); }), RuntimeError::BadFileMode);
}

// Reads after a willRead, from a warm, half-cold or cold cache, that straddle the hint's
// end or lie outside it, still return the file's own bytes.
TEST(ByteReader, SparseReadsAfterAHintReturnTheFilesBytesWhateverTheCacheHolds) {
    test::TempDir dir;
    constexpr std::size_t kSize = 1 << 20;
    std::vector<std::uint8_t> bytes(kSize);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
    test::writeFile(dir.file("f"), bytes);
    {
        const int fd = ::open(dir.file("f").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::fdatasync(fd);
        ::close(fd);
    }
    struct Case {
        const char* name;
        std::int64_t evictFrom; // 0-based; the cache drops the file from here on
        std::int64_t hintFrom;  // 1-based
        std::size_t hintBytes;
        std::size_t step; // bytes per read
    };
    const Case cases[] = {
        {"warm", static_cast<std::int64_t>(kSize), 1, kSize, 65536},
        {"second half cold", kSize / 2, 1, kSize, 65536},
        {"cold, reads not page aligned", 0, 1, kSize, 10000},
        {"cold, hint ends mid-file", 0, 1001, kSize / 3, 12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = ::open(dir.file("f").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::posix_fadvise(fd, c.evictFrom, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
        ByteReader r;
        r.open(dir.file("f"));
        r.willRead(c.hintFrom, c.hintBytes);
        std::vector<std::uint8_t> out(c.step);
        for (std::size_t at = 0; at < kSize; at += c.step) {
            const std::size_t n = std::min(c.step, kSize - at);
            ASSERT_TRUE(r.tryReadAt(static_cast<std::int64_t>(at) + 1, out.data(), n,
                                    ByteReader::Access::Sparse))
                << at;
            ASSERT_TRUE(std::equal(out.begin(), out.begin() + n, bytes.begin() + at)) << at;
        }
        // Past the end still fails, with the hint spent or not.
        r.willRead(kSize - 10, 100);
        EXPECT_FALSE(r.tryReadAt(kSize - 9, out.data(), 20, ByteReader::Access::Sparse));
    }
}

// willRead lets go of the scattered pages that sparse reads leave in a cold range (so that
// the system's readahead reads it in large pieces), and of nothing else: not a range the
// cache holds in good part, not the pages outside the range.
TEST(ByteReader, WillReadLetsGoOfTheScatteredPagesOfAColdRangeAndOfNothingElse) {
    test::TempDir dir;
    const std::string path = dir.file("f");
    constexpr std::size_t kPage = 4096, kSize = 2048 * kPage; // 8 MB
    test::writeFile(path, std::vector<std::uint8_t>(kSize, 0x5A));
    if (!test::dropFromCache(path))
        GTEST_SKIP() << "the temporary folder's file system keeps its files in memory";
    if (!test::cacheCountable(path))
        GTEST_SKIP() << "this system does not tell how much of a file it caches";
    struct Case {
        const char* name;
        std::size_t warmFrom, warmBytes; // read in full
        std::size_t sparseEvery;         // a sparse read every this many bytes; 0: none
        std::int64_t hintFrom;           // 1-based
        std::size_t hintBytes;
        bool dropsInside; // the cached pages inside the hint go
    };
    const Case cases[] = {
        {"scattered pages of a cold file", 0, 0, 64 * kPage, 1, kSize, true},
        {"scattered pages, the hint on the second half", 0, 0, 64 * kPage, kSize / 2 + 1, kSize / 2,
         true},
        {"a warm file", 0, kSize, 0, 1, kSize, false},
        {"a warm first half", 0, kSize / 2, 0, 1, kSize, false},
        {"a warm second half", kSize / 2, kSize / 2, 0, 1, kSize, false},
        {"a warm first half and scattered pages", 0, kSize / 2, 64 * kPage, 1, kSize, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::dropFromCache(path));
        ByteReader r;
        r.open(path);
        std::vector<std::uint8_t> out(std::max<std::size_t>(c.warmBytes, 8));
        if (c.warmBytes) {
            // Asked for as one range and then read, so that no readahead past it is still
            // arriving when the pages are counted.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            const auto at = static_cast<off_t>(c.warmFrom);
            ::posix_fadvise(fd, at, static_cast<off_t>(c.warmBytes), POSIX_FADV_WILLNEED);
            ASSERT_EQ(::pread(fd, out.data(), c.warmBytes, at), static_cast<ssize_t>(c.warmBytes));
            ::close(fd);
        }
        if (c.sparseEvery) {
            // As the point-sampled picture reads: a prefetch, then one frame at each place.
            std::vector<std::int64_t> at;
            for (std::size_t o = c.sparseEvery / 2; o < kSize; o += c.sparseEvery)
                at.push_back(static_cast<std::int64_t>(o) + 1);
            r.prefetch(at.data(), at.size(), 4);
            for (const std::int64_t p : at)
                ASSERT_TRUE(r.tryReadAt(p, out.data(), 4, ByteReader::Access::Sparse));
        }
        const auto hintFrom = static_cast<std::size_t>(c.hintFrom - 1);
        const std::size_t inside = test::residentPages(path, hintFrom, hintFrom + c.hintBytes);
        const std::size_t outside = test::residentPages(path, 0, hintFrom);
        ASSERT_GT(inside, 0u);
        r.willRead(c.hintFrom, c.hintBytes);
        EXPECT_EQ(test::residentPages(path, hintFrom, hintFrom + c.hintBytes),
                  c.dropsInside ? 0u : inside);
        EXPECT_EQ(test::residentPages(path, 0, hintFrom), outside);
        // And the bytes read afterwards are the file's.
        ASSERT_TRUE(r.tryReadAt(c.hintFrom, out.data(), 8, ByteReader::Access::Sparse));
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 8, [](auto b) { return b == 0x5A; }));
    }
}
