#include "Platform/file/AtomicFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace sonkara::platform {
namespace {

TEST(AtomicFile, ALargeFileArrivesWholeOnlyAtCommit) {
    test::TempDir dir;
    const std::string target = dir.file("big.bin");
    AtomicFile file;
    ASSERT_TRUE(file.open(target));
    // More than one writeback step, in odd-sized pieces.
    std::vector<std::uint8_t> piece(777777);
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 14; ++i) {
        for (std::size_t j = 0; j < piece.size(); ++j)
            piece[j] = static_cast<std::uint8_t>(i * 31 + j);
        ASSERT_TRUE(file.write(piece.data(), piece.size()));
        expected.insert(expected.end(), piece.begin(), piece.end());
    }
    const std::uint8_t head[3] = {9, 8, 7};
    ASSERT_TRUE(file.writeAt(0, head, 3));
    std::copy(head, head + 3, expected.begin());
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(file.size(), static_cast<std::int64_t>(expected.size()));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(test::readFile(target), expected);
    EXPECT_FALSE(file.isOpen());
}

// Writeback starts through the file calls, in consecutive ranges that together cover what
// was written once a step has piled up, so the final flush only waits for the tail.
class WritebackRecorder final : public AtomicFileIo {
public:
    int startWriteback(int fd, off_t offset, off_t n) override {
        ranges.emplace_back(offset, n);
        return AtomicFileIo::startWriteback(fd, offset, n);
    }
    std::vector<std::pair<off_t, off_t>> ranges;
};

TEST(AtomicFile, StartsWritebackInConsecutiveRangesAsItGoes) {
    test::TempDir dir;
    WritebackRecorder io;
    AtomicFile file(&io);
    ASSERT_TRUE(file.open(dir.file("w.bin")));
    const std::vector<std::uint8_t> piece(1000003, 0x5A);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(file.write(piece.data(), piece.size()));
    ASSERT_EQ(io.ranges.size(), 2u); // 20 MB in steps of 8 MiB
    off_t next = 0;
    for (const auto& [offset, n] : io.ranges) {
        EXPECT_EQ(offset, next);
        EXPECT_GE(n, off_t{8} << 20);
        next = offset + n;
    }
    EXPECT_LE(next, file.size());
    EXPECT_TRUE(file.commit());
}

TEST(AtomicFile, RefusesWritesThatWouldLeaveAHoleOrCameAfterTheEnd) {
    test::TempDir dir;
    AtomicFile file;
    const std::uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_FALSE(file.write(b, 4)); // not open
    EXPECT_FALSE(file.commit());
    ASSERT_TRUE(file.open(dir.file("a.bin")));
    ASSERT_TRUE(file.write(b, 4));
    EXPECT_FALSE(file.writeAt(5, b, 1)); // a hole
    EXPECT_FALSE(file.writeAt(-1, b, 1));
    EXPECT_TRUE(file.writeAt(4, b, 2)); // appending at the end is fine
    file.abandon();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace sonkara::platform
