#include "Platform/file/ByteReader.h"
#include "Platform/base/RuntimeError.h"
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

// A willRead hint is passed on at the first byte the cache lacks: reads that straddle that
// point, or the hint's end, or lie outside it, still return the file's own bytes.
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
