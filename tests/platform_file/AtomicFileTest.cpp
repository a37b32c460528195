#include "Platform/file/AtomicFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sonkara::platform {
namespace {

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the folder's file system has unnamed files; where it does not, the named
// fallback is what every save uses.
bool unnamedFilesIn(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A file system without unnamed files.
class NoUnnamedFiles : public AtomicFileIo {
public:
    int openUnnamed(int) override {
        errno = EOPNOTSUPP;
        return -1;
    }
};

std::vector<std::uint8_t> counting(std::size_t n, int seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return v;
}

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

TEST(AtomicFile, WhileWritingTheFolderShowsNothingButTheOldTarget) {
    test::TempDir dir;
    if (!unnamedFilesIn(dir.path()))
        GTEST_SKIP() << "no unnamed files on this file system";
    const std::string target = dir.file("t.bin");
    test::writeFile(target, {1, 2, 3});
    AtomicFile file;
    ASSERT_TRUE(file.open(target));
    const auto data = counting(3 * AtomicFile::kBatchBytes + 5, 1);
    ASSERT_TRUE(file.write(data.data(), data.size()));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"t.bin"});
    EXPECT_EQ(test::readFile(target), (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(test::readFile(target), data);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"t.bin"});
}

// The fallback writes under a hidden name beside the target and removes it when the file
// is given up.
TEST(AtomicFile, WithoutUnnamedFilesAHiddenFileStandsInUntilCommit) {
    test::TempDir dir;
    NoUnnamedFiles io;
    const std::string target = dir.file("song.wav");
    const auto data = counting(20000, 2);
    {
        AtomicFile file(&io);
        ASSERT_TRUE(file.open(target));
        ASSERT_TRUE(file.write(data.data(), data.size()));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(test::readFile(target), data);
    {
        AtomicFile file(&io);
        ASSERT_TRUE(file.open(target));
        ASSERT_TRUE(file.write(data.data(), 10));
        ASSERT_TRUE(file.writeAt(0, data.data() + 5, 1)); // reaches the hidden file
        const auto names = namesIn(dir.path());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0].rfind(".song.wav.", 0), 0u) << names[0];
        EXPECT_EQ(names[0].substr(names[0].size() - 4), ".tmp");
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"song.wav"});
    EXPECT_EQ(test::readFile(target), data);
}

struct NameCase {
    const char* name;
    std::size_t bytes;
    bool unnamed;      // the file system has unnamed files
    const char* piece; // the name is this, repeated, then cut to `bytes`
};
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class AtomicFileLongNames : public ::testing::TestWithParam<NameCase> {};

// The temporary name never exceeds the folder's limit however long the target's name is,
// and a name cut short is never cut inside a UTF-8 sequence.
TEST_P(AtomicFileLongNames, SaveUnderTheLongestNames) {
    const NameCase& c = GetParam();
    test::TempDir dir;
    if (c.unnamed && !unnamedFilesIn(dir.path()))
        GTEST_SKIP() << "no unnamed files on this file system";
    std::string name;
    while (name.size() < c.bytes)
        name += c.piece;
    name.resize(c.bytes);
    const std::string target = dir.file(name);
    test::writeFile(target, {7});
    NoUnnamedFiles fallback;
    AtomicFileIo real;
    AtomicFile file(c.unnamed ? &real : &fallback);
    ASSERT_TRUE(file.open(target));
    const auto data = counting(5000, 3);
    ASSERT_TRUE(file.write(data.data(), data.size()));
    for (const std::string& entry : namesIn(dir.path())) {
        EXPECT_LE(entry.size(), std::size_t{NAME_MAX});
        if (entry == name)
            continue;
        // A hidden name built from ours: its cut falls between whole characters.
        const std::string kept = entry.substr(1, entry.size() - 18);
        EXPECT_EQ(name.rfind(kept, 0), 0u);
        EXPECT_NE(static_cast<unsigned char>(name[kept.size()]) & 0xC0, 0x80);
    }
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(test::readFile(target), data);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(Names, AtomicFileLongNames,
                         ::testing::Values(NameCase{"unnamed_238", 238, true, "a"},
                                           NameCase{"unnamed_255", 255, true, "b"},
                                           NameCase{"named_237", 237, false, "c"},
                                           NameCase{"named_238", 238, false, "d"},
                                           NameCase{"named_255", 255, false, "e"},
                                           NameCase{"named_255_two_byte_characters", 255, false,
                                                    "\xc3\xa9"}),
                         [](const auto& info) { return std::string(info.param.name); });

// SIGKILL while a child process is writing: the unnamed file goes with the process.
TEST(AtomicFile, AKilledWriterLeavesNothingBehind) {
    test::TempDir dir;
    if (!unnamedFilesIn(dir.path()))
        GTEST_SKIP() << "no unnamed files on this file system";
    const std::string target = dir.file("keep.bin");
    test::writeFile(target, {4, 5, 6});
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        AtomicFile file;
        if (!file.open(target))
            ::_exit(2);
        const auto data = counting(AtomicFile::kBatchBytes, 4);
        for (int i = 0;; ++i) {
            if (!file.write(data.data(), data.size()))
                ::_exit(3);
            if (i == 3) {
                const char c = 'x';
                if (::write(ready[1], &c, 1) != 1)
                    ::_exit(4);
            }
        }
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"keep.bin"});
    EXPECT_EQ(test::readFile(target), (std::vector<std::uint8_t>{4, 5, 6}));
}

// Records the writes that reach the file, failing the one that would pass `room` bytes.
class RecordingIo final : public AtomicFileIo {
public:
    std::int64_t room = -1;
    bool failLink = false;
    std::vector<std::size_t> writes;
    ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset) override {
        writes.push_back(n);
        if (room >= 0 && offset + static_cast<std::int64_t>(n) > room) {
            errno = ENOSPC;
            return -1;
        }
        return AtomicFileIo::pwrite(fd, data, n, offset);
    }
    int linkUnnamed(int fd, int dir, const char* name) override {
        if (failLink) {
            errno = EPERM;
            return -1;
        }
        return AtomicFileIo::linkUnnamed(fd, dir, name);
    }
};

TEST(AtomicFile, SmallAppendsReachTheFileInWholeBatches) {
    test::TempDir dir;
    RecordingIo io;
    AtomicFile file(&io);
    ASSERT_TRUE(file.open(dir.file("b.bin")));
    const auto block = counting(16384, 5);
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 200; ++i) { // 3.1 MiB in 16 KiB blocks
        ASSERT_TRUE(file.write(block.data(), block.size()));
        expected.insert(expected.end(), block.begin(), block.end());
    }
    const std::uint8_t head[2] = {0xAB, 0xCD}; // in the flushed part
    ASSERT_TRUE(file.writeAt(1, head, 2));
    expected[1] = 0xAB;
    expected[2] = 0xCD;
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(test::readFile(dir.file("b.bin")), expected);
    // The full batches, the tail, the header.
    const std::size_t full = expected.size() / AtomicFile::kBatchBytes;
    ASSERT_GE(full, 3u);
    ASSERT_EQ(io.writes.size(), full + 2);
    for (std::size_t i = 0; i < full; ++i)
        EXPECT_EQ(io.writes[i], AtomicFile::kBatchBytes);
    EXPECT_EQ(io.writes[full], expected.size() % AtomicFile::kBatchBytes);
}

struct FailCase {
    const char* name;
    std::int64_t room;
    bool failLink;
    bool writeReportsIt; // else only commit does
};
void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

class AtomicFileFailure : public ::testing::TestWithParam<FailCase> {};

// The test's 3.1 MiB up to the end of their last full batch: the rest is the tail that only
// commit writes.
constexpr std::int64_t kAfterFullBatches =
    std::int64_t{200 * 16384} / AtomicFile::kBatchBytes * AtomicFile::kBatchBytes;

// A gathered write that fails is reported by a later call, at the latest by commit, and
// the file then refuses everything; the target stays as it was and nothing is left in the
// folder.
TEST_P(AtomicFileFailure, IsReportedLaterButNeverLost) {
    const FailCase& c = GetParam();
    test::TempDir dir;
    const std::string target = dir.file("old.bin");
    test::writeFile(target, {9, 9});
    if (c.failLink && !unnamedFilesIn(dir.path()))
        GTEST_SKIP() << "no unnamed files on this file system";
    RecordingIo io;
    io.room = c.room;
    io.failLink = c.failLink;
    AtomicFile file(&io);
    ASSERT_TRUE(file.open(target));
    const auto block = counting(16384, 6);
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) // 3.1 MiB
        refused = !file.write(block.data(), block.size());
    EXPECT_EQ(refused, c.writeReportsIt);
    if (refused) {
        EXPECT_FALSE(file.write(block.data(), 1)); // stays refused
    }
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(test::readFile(target), (std::vector<std::uint8_t>{9, 9}));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"old.bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AtomicFileFailure,
    ::testing::Values(FailCase{"disk_full_in_the_first_batch", 100, false, true},
                      FailCase{"disk_full_in_the_tail", kAfterFullBatches + 10, false, false},
                      FailCase{"naming_the_file_fails", -1, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes from the caller's memory follow the gathered ones in order, each call in one write
// of its own, and writeback still starts in consecutive ranges as the file grows.
TEST(AtomicFile, WritesFromTheCallersMemoryInOrderAndInOneWriteEach) {
    test::TempDir dir;
    RecordingIo io;
    AtomicFile file(&io);
    ASSERT_TRUE(file.open(dir.file("m.bin")));
    const auto head = counting(46, 1), big = counting(AtomicFile::kBatchBytes + 3, 2),
               small = counting(10, 3);
    std::vector<std::uint8_t> expected(head);
    ASSERT_TRUE(file.write(head.data(), head.size())); // gathered
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(file.writeFrom(big.data(), big.size()));
        expected.insert(expected.end(), big.begin(), big.end());
    }
    ASSERT_TRUE(file.write(small.data(), small.size())); // gathered again, after them
    expected.insert(expected.end(), small.begin(), small.end());
    const std::uint8_t fix[2] = {0xEE, 0xFF};
    ASSERT_TRUE(file.writeAt(4, fix, 2)); // a header filled in at the end
    expected[4] = 0xEE;
    expected[5] = 0xFF;
    EXPECT_EQ(file.size(), static_cast<std::int64_t>(expected.size()));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(test::readFile(dir.file("m.bin")), expected);
    // The head, twenty writes of the caller's size, the tail, the header.
    ASSERT_EQ(io.writes.size(), 23u);
    EXPECT_EQ(io.writes[0], head.size());
    for (std::size_t i = 1; i <= 20; ++i)
        EXPECT_EQ(io.writes[i], big.size());
}

TEST(AtomicFile, WritebackOfBytesFromTheCallersMemoryStartsInConsecutiveRanges) {
    test::TempDir dir;
    WritebackRecorder io;
    AtomicFile file(&io);
    ASSERT_TRUE(file.open(dir.file("w.bin")));
    const std::vector<std::uint8_t> piece(AtomicFile::kBatchBytes, 0x3C);
    for (int i = 0; i < 40; ++i) // 20 MiB
        ASSERT_TRUE(file.writeFrom(piece.data(), piece.size()));
    ASSERT_EQ(io.ranges.size(), 2u);
    off_t next = 0;
    for (const auto& [offset, n] : io.ranges) {
        EXPECT_EQ(offset, next);
        EXPECT_EQ(n, off_t{8} << 20);
        next = offset + n;
    }
    EXPECT_TRUE(file.commit());
}

// Memory that cannot be read (here a page without access; a mapping of a file cut short
// behaves the same) fails the write with EFAULT instead of a signal; a full disk with
// its own error. Either way the file refuses the rest and the target stays as it was.
TEST(AtomicFile, AWriteFromTheCallersMemoryThatFailsKeepsTheTarget) {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    void* page = ::mmap(nullptr, static_cast<std::size_t>(pageSize), PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    const auto bytes = counting(AtomicFile::kBatchBytes, 4);
    struct Case {
        const char* name;
        const void* from;
        std::int64_t room;
        int error;
    } const cases[] = {{"unreadable memory", page, -1, EFAULT},
                       {"a full disk", bytes.data(), 1000, ENOSPC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string target = dir.file("old.bin");
        test::writeFile(target, {7, 7});
        RecordingIo io;
        io.room = c.room;
        AtomicFile file(&io);
        ASSERT_TRUE(file.open(target));
        ASSERT_TRUE(file.write(bytes.data(), 100));
        EXPECT_FALSE(file.writeFrom(c.from, static_cast<std::size_t>(pageSize)));
        EXPECT_EQ(file.error(), c.error);
        EXPECT_FALSE(file.write(bytes.data(), 1));
        EXPECT_FALSE(file.writeFrom(bytes.data(), 1));
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(test::readFile(target), (std::vector<std::uint8_t>{7, 7}));
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"old.bin"});
    }
    ::munmap(page, static_cast<std::size_t>(pageSize));
}

// A pipe is written by the writer thread only, which keeps a reader's going away from
// ending the process.
TEST(AtomicFile, AStreamIsNotWrittenFromTheCallersMemory) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        AtomicFile file;
        ASSERT_TRUE(file.open("/proc/self/fd/" + std::to_string(fds[1])));
        ASSERT_TRUE(file.streams());
        const std::uint8_t b[3] = {1, 2, 3};
        EXPECT_FALSE(file.writeFrom(b, 3));
        EXPECT_EQ(file.error(), EINVAL);
        file.abandon();
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

// Records the room asked for, and what the file system said.
class AllocationRecorder final : public AtomicFileIo {
public:
    int allocate(int fd, off_t offset, off_t n) override {
        const int r = AtomicFileIo::allocate(fd, offset, n);
        calls.push_back({offset, n, r});
        return r;
    }
    struct Call {
        off_t offset, n;
        int result;
    };
    std::vector<Call> calls;
};

std::int64_t allocatedBytes(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? std::int64_t{st.st_blocks} * 512 : -1;
}
std::int64_t allocatedBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::int64_t{st.st_blocks} * 512 : -1;
}

constexpr std::int64_t kRoom = std::int64_t{16} << 20;
constexpr std::size_t kWritten = 300000;

// Room set aside for a save that then writes less (a cancel, a failure) is given back:
// the file keeps no blocks past its end, whether it is committed, abandoned, or written
// in place through a descriptor.
TEST(AtomicFile, RoomLeftOverIsGivenBack) {
    const auto bytes = counting(kWritten, 8);
    for (const bool inPlace : {false, true}) {
        for (const bool commit : {true, false}) {
            SCOPED_TRACE(std::string(inPlace ? "in place, " : "new file, ") +
                         (commit ? "committed" : "abandoned"));
            test::TempDir dir;
            const std::string path = dir.file("r.bin");
            int fd = -1;
            if (inPlace) {
                fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0);
            }
            AllocationRecorder io;
            AtomicFile file(&io);
            ASSERT_TRUE(file.open(inPlace ? "/proc/self/fd/" + std::to_string(fd) : path));
            ASSERT_TRUE(file.write(bytes.data(), 46));
            file.reserve(kRoom);
            ASSERT_EQ(io.calls.size(), 1u);
            EXPECT_EQ(io.calls[0].offset, 46);
            EXPECT_EQ(io.calls[0].n, kRoom);
            if (io.calls[0].result != 0)
                GTEST_SKIP() << "this file system sets no room aside";
            EXPECT_GE(allocatedBytes(file.descriptor()), kRoom); // the room is real
            ASSERT_TRUE(file.writeFrom(bytes.data() + 46, kWritten - 46));
            if (commit) {
                ASSERT_TRUE(file.commit());
            } else {
                file.abandon();
            }
            if (inPlace || commit) {
                const std::int64_t kept = inPlace ? allocatedBytes(fd) : allocatedBytes(path);
                EXPECT_LE(kept, std::int64_t{1} << 20) << "blocks past the end";
                EXPECT_EQ(std::filesystem::file_size(path), kWritten);
            } else {
                EXPECT_FALSE(std::filesystem::exists(path));
            }
            if (fd >= 0)
                ::close(fd);
        }
    }
}

// A descriptor that stands inside someone's file is written in place; room is never set
// aside there, since giving it back would cut what follows.
TEST(AtomicFile, NoRoomIsSetAsideInsideAFile) {
    test::TempDir dir;
    const std::string path = dir.file("theirs.bin");
    const auto theirs = counting(std::size_t{1} << 20, 9);
    test::writeFile(path, theirs);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 1000, SEEK_SET), 1000);
    AllocationRecorder io;
    AtomicFile file(&io);
    ASSERT_TRUE(file.open("/proc/self/fd/" + std::to_string(fd)));
    file.reserve(kRoom);
    EXPECT_TRUE(io.calls.empty());
    const auto ours = counting(5000, 10);
    ASSERT_TRUE(file.writeFrom(ours.data(), ours.size()));
    ASSERT_TRUE(file.commit());
    auto expected = theirs;
    std::copy(ours.begin(), ours.end(), expected.begin() + 1000);
    EXPECT_EQ(test::readFile(path), expected);
    ::close(fd);
}

} // namespace
} // namespace sonkara::platform
