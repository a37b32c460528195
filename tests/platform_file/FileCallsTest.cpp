/*
 * Exercises the handle-based file calls against real files in a temporary folder: open, read,
 * write, seek, scatter read and close. Each test gets its own fixture object, hence its own folder
 * and path, so no state passes between tests. A typical test prepares a file with the support
 * helpers or system calls, opens it with CreateFileA, checks results and the byte count in done,
 * then closes the handle and may look at the file again from outside. Tables of cases drive the
 * creation modes, the seeks and the paths that are not regular files.
 */
#include "Platform/file/FileCalls.h"

#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

namespace sonkara::platform {
namespace {

using test::TempDir;

// Takes ints so that tests can list plain numbers without narrowing errors; each is cut to its low
// 8 bits, so values should stay within 0 to 255.
std::vector<std::uint8_t> bytes(std::initializer_list<int> v) {
    std::vector<std::uint8_t> out;
    for (int b : v)
        out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

class FileCallsTest : public ::testing::Test {
protected:
    TempDir dir;
    // Initialised from dir, so it must stay declared after it. Only the name is made here; each
    // test decides whether the file exists.
    std::string path = dir.file("f.bin");
};

TEST_F(FileCallsTest, OpenMissingFileFails) {
    EXPECT_EQ(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA("", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
}

TEST_F(FileCallsTest, ReadsWholeFileThenZeroAtEnd) {
    test::writeFile(path, bytes({1, 2, 3, 4, 5}));
    const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::uint8_t buf[8] = {};
    // Starts at a value no read can report, so a call that forgets to set it is noticed.
    std::int32_t done = -7;
    ASSERT_TRUE(ReadFile(h, buf, 3, done));
    EXPECT_EQ(done, 3);
    EXPECT_EQ(buf[2], 3);
    ASSERT_TRUE(ReadFile(h, buf, 8, done));
    EXPECT_EQ(done, 2); // short only because the file ends
    EXPECT_EQ(buf[0], 4);
    // Reading at the end is a success with a count of zero, not a failure; callers tell the two
    // apart by the return value.
    ASSERT_TRUE(ReadFile(h, buf, 8, done));
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(FileCallsTest, ReadOnlyHandleRefusesWrites) {
    test::writeFile(path, bytes({1}));
    const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::int32_t done = 0;
    const std::uint8_t b = 9;
    EXPECT_FALSE(WriteFile(h, &b, 1, done));
    CloseHandle(h);
    EXPECT_EQ(test::readFile(path), bytes({1}));
}

// One row of the creation table: a disposition, whether a three-byte file is there beforehand, and
// the expected outcome. When the open fails and nothing was there, after is not looked at.
struct DispositionCase {
    const char* name;
    std::uint32_t disposition;
    bool existing;
    bool opens;
    std::vector<std::uint8_t> after; // file contents after open (and no write)
};

class DispositionTest : public FileCallsTest,
                        public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(DispositionTest, CreatesKeepsOrEmpties) {
    const auto& c = GetParam();
    if (c.existing)
        test::writeFile(path, bytes({7, 8, 9}));
    // Nothing is written through this handle, so any change in the contents comes from the open
    // alone.
    const HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    CloseHandle(h);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // A failed open must not leave a new file behind. In every other case the file either was
    // there before or has just been created, so it must exist and its contents can be compared.
    if (!c.opens && !c.existing) {
        EXPECT_FALSE(exists);
        return;
    }
    ASSERT_TRUE(exists);
    EXPECT_EQ(test::readFile(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    All, DispositionTest,
    ::testing::Values(DispositionCase{"CreateAlwaysNew", CREATE_ALWAYS, false, true, {}},
                      DispositionCase{"CreateAlwaysEmpties", CREATE_ALWAYS, true, true, {}},
                      DispositionCase{"CreateNewNew", CREATE_NEW, false, true, {}},
                      DispositionCase{"CreateNewExisting", CREATE_NEW, true, false, {7, 8, 9}},
                      DispositionCase{"OpenExistingMissing", OPEN_EXISTING, false, false, {}},
                      DispositionCase{"OpenExistingKeeps", OPEN_EXISTING, true, true, {7, 8, 9}},
                      DispositionCase{"OpenAlwaysNew", OPEN_ALWAYS, false, true, {}},
                      DispositionCase{"OpenAlwaysKeeps", OPEN_ALWAYS, true, true, {7, 8, 9}},
                      DispositionCase{"TruncateMissing", TRUNCATE_EXISTING, false, false, {}},
                      DispositionCase{"TruncateEmpties", TRUNCATE_EXISTING, true, true, {}},
                      DispositionCase{"UnknownDisposition", 99, true, false, {7, 8, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileCallsTest, WriteThenReadBack) {
    const HANDLE h =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const auto payload = bytes({10, 20, 30, 40});
    std::int32_t done = 0;
    ASSERT_TRUE(WriteFile(h, payload.data(), 4, done));
    EXPECT_EQ(done, 4);
    // Reads and writes share one position, which stands at 4 after the write. Moving it to 1
    // leaves 20, 30 and 40, so the read of 4 below gets 3 bytes.
    EXPECT_EQ(SetFilePointer(h, 1, FILE_BEGIN), 1);
    std::uint8_t buf[4] = {};
    ASSERT_TRUE(ReadFile(h, buf, 4, done));
    EXPECT_EQ(done, 3);
    EXPECT_EQ(buf[0], 20);
    CloseHandle(h);
    EXPECT_EQ(test::readFile(path), payload);
}

// Paths that are not regular files: each open fails at once, for reading and for
// writing, and a CREATE_ALWAYS leaves the thing as it was.
class NotARegularFileTest : public FileCallsTest,
                            public ::testing::WithParamInterface<const char*> {
protected:
    // Creates the object for one kind and returns its path. Results of the system calls are not
    // checked here; the stat in the test catches an object that was not made.
    std::string make(const std::string& kind) {
        const std::string p = dir.file(kind);
        if (kind == "directory") {
            ::mkdir(p.c_str(), 0755);
        } else if (kind == "fifo") {
            ::mkfifo(p.c_str(), 0644);
        } else if (kind == "socket") {
            sock_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // copy adds no terminator; the zeroed struct and the one byte held back keep sun_path
            // terminated.
            p.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
            ::bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        } else if (kind == "device") {
            // Uses the system's own device, so nothing is created in the folder.
            return "/dev/null";
        } else if (kind == "link-to-fifo") {
            const std::string target = dir.file("target-fifo");
            ::mkfifo(target.c_str(), 0644);
            ::symlink(target.c_str(), p.c_str());
        }
        return p;
    }
    ~NotARegularFileTest() override {
        if (sock_ >= 0)
            ::close(sock_);
    }
    // Stays -1 for kinds without a socket, which tells the destructor there is nothing to close.
    int sock_ = -1;
};

TEST_P(NotARegularFileTest, OpenFailsWithoutBlocking) {
    const std::string p = make(GetParam());
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    // A plain blocking open of a FIFO for reading waits for a writer. None ever comes here, so a
    // call that blocked would hang the test rather than fail it.
    EXPECT_EQ(CreateFileA(p, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(p, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(p, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    struct stat after {};
    ASSERT_EQ(::stat(p.c_str(), &after), 0);
    // st_mode holds the file type as well as the permissions, so this also catches an object
    // replaced by a regular file.
    EXPECT_EQ(before.st_mode, after.st_mode);
}

INSTANTIATE_TEST_SUITE_P(All, NotARegularFileTest,
                         ::testing::Values("directory", "fifo", "socket", "device", "link-to-fifo"),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "link-to-fifo" becomes "link_to_fifo".
                             std::string n = info.param;
                             for (auto& ch : n)
                                 if (ch == '-')
                                     ch = '_';
                             return n;
                         });

TEST_F(FileCallsTest, LinkToRegularFileOpens) {
    test::writeFile(path, bytes({1, 2}));
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    const HANDLE h = CreateFileA(link, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

struct SeekCase {
    const char* name;
    std::int32_t start; // position before the seek
    std::int32_t distance;
    std::int32_t method;
    std::int32_t expected; // -1: fails and the position stays at `start`
};

class SeekTest : public FileCallsTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(SeekTest, MovesOrFailsLeavingPosition) {
    const auto& c = GetParam();
    // The length of 100 is what the FILE_END rows count from: -1 gives 99 and 50 gives 150, past
    // the end. INT32_MAX from the end gives a position too large for the 32-bit result, so that
    // row expects -1.
    test::writeFile(path, std::vector<std::uint8_t>(100, 0));
    const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(SetFilePointer(h, c.start, FILE_BEGIN), c.start);
    EXPECT_EQ(SetFilePointer(h, c.distance, c.method), c.expected);
    // A move of zero from the current position reports where the handle stands without changing
    // it.
    const std::int32_t now = SetFilePointer(h, 0, FILE_CURRENT);
    EXPECT_EQ(now, c.expected == -1 ? c.start : c.expected);
    CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(All, SeekTest,
                         ::testing::Values(SeekCase{"Begin", 0, 40, FILE_BEGIN, 40},
                                           SeekCase{"CurrentForward", 10, 5, FILE_CURRENT, 15},
                                           SeekCase{"CurrentBack", 10, -10, FILE_CURRENT, 0},
                                           SeekCase{"EndBack", 0, -1, FILE_END, 99},
                                           SeekCase{"PastEndAllowed", 0, 50, FILE_END, 150},
                                           SeekCase{"BeforeStart", 10, -11, FILE_CURRENT, -1},
                                           SeekCase{"NegativeBegin", 10, -1, FILE_BEGIN, -1},
                                           SeekCase{"Above32Bits", 0, INT32_MAX, FILE_END, -1},
                                           SeekCase{"LargestOffset", 0, INT32_MAX, FILE_BEGIN,
                                                    INT32_MAX},
                                           SeekCase{"UnknownMethod", 10, 0, 3, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileCallsTest, FileOf2GiBAndMoreHasNo32BitEnd) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The size is 2147483648, one more than INT32_MAX, so the end itself cannot be returned while
    // the byte before it, 2147483647, just can. The off_t operand keeps the shift out of int,
    // where it would not fit.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 31), 0); // sparse: no disk used
    ::close(fd);
    const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SetFilePointer(h, 0, FILE_END), -1);
    EXPECT_EQ(SetFilePointer(h, -1, FILE_END), INT32_MAX);
    CloseHandle(h);
}

TEST_F(FileCallsTest, BadArgumentsFailWithoutTouchingAnything) {
    test::writeFile(path, bytes({1, 2, 3}));
    const HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::uint8_t buf[4] = {};
    // Starts non-zero to show that a refused read still resets the count to 0.
    std::int32_t done = 5;
    EXPECT_FALSE(ReadFile(h, buf, -1, done));
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(ReadFile(h, nullptr, 2, done));
    EXPECT_FALSE(WriteFile(h, nullptr, 2, done));
    EXPECT_FALSE(WriteFile(h, buf, -4, done));
    // A zero count is valid and succeeds, unlike the negative counts and null buffers above.
    EXPECT_TRUE(ReadFile(h, buf, 0, done));
    EXPECT_EQ(done, 0);
    // Neither the refused calls nor the empty read may move the position.
    EXPECT_EQ(SetFilePointer(h, 0, FILE_CURRENT), 0);
    CloseHandle(h);
    EXPECT_EQ(test::readFile(path), bytes({1, 2, 3}));
}

TEST_F(FileCallsTest, HandlesNotOpenedHereAreRefused) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::uint8_t b = 1;
    std::int32_t done = 0;
    // The pipe ends are genuine open descriptors, so being open is not enough: the calls must
    // accept only handles that came from CreateFileA.
    for (HANDLE foreign : {HANDLE{-1}, HANDLE{fds[0]}, HANDLE{fds[1]}}) {
        EXPECT_FALSE(ReadFile(foreign, &b, 1, done));
        EXPECT_FALSE(WriteFile(foreign, &b, 1, done));
        EXPECT_EQ(SetFilePointer(foreign, 0, FILE_CURRENT), -1);
        EXPECT_FALSE(CloseHandle(foreign));
    }
    // The pipe is still open: CloseHandle left it alone.
    EXPECT_EQ(::write(fds[1], &b, 1), 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(FileCallsTest, ClosedHandleIsDead) {
    test::writeFile(path, bytes({1}));
    const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    // A second close has to report failure, since the system may reuse a closed descriptor's
    // number for something else.
    EXPECT_FALSE(CloseHandle(h));
    std::uint8_t b = 0;
    std::int32_t done = 0;
    EXPECT_FALSE(ReadFile(h, &b, 1, done));
}

// Several buffers filled as one: every byte lands where one read into a buffer made of
// them in turn would have put it, across spans, empty spans and more spans than one
// system call takes, and only the end of the file stops it short.
TEST_F(FileCallsTest, ReadFileScatterFillsTheSpansInTurnAsOneRead) {
    // Multiplying by 7, an odd number, makes the byte values repeat only after 256 positions, so
    // data landing a few bytes off shows up as a mismatch.
    std::vector<std::uint8_t> content(300);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 7 + 1);
    test::writeFile(path, content);
    struct Case {
        const char* name;
        std::vector<std::int32_t> sizes;
        std::int32_t skip; // bytes read before, with ReadFile
    };
    // In the third row the first two spans take 250 bytes, the third gets 50 of its 80 and the
    // last stays untouched. In the fifth, 299 bytes remain for 100 spans of 3, so the last span
    // gets only 2.
    const Case cases[] = {
        {"within the file", {100, 50, 7}, 0},
        {"empty spans among them", {0, 10, 0, 0, 20, 0}, 0},
        {"the file ends inside a span", {100, 150, 80, 40}, 0},
        {"from the middle, past the end", {64, 64}, 250},
        {"more spans than one call takes", std::vector<std::int32_t>(100, 3), 1},
        {"at the end", {10}, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // The extra byte keeps data() usable when skip is 0, as an empty vector may return null.
        std::vector<std::uint8_t> before(static_cast<std::size_t>(c.skip) + 1);
        std::int32_t done = -1;
        ASSERT_TRUE(ReadFile(h, before.data(), c.skip, done));
        std::vector<std::vector<std::uint8_t>> buffers;
        std::vector<FileSpan> spans;
        std::int64_t asked = 0;
        for (const std::int32_t n : c.sizes) {
            // Each buffer is one byte longer than its span and filled with 0xEE, so both an
            // overrun and a byte that was never filled can be recognised.
            buffers.emplace_back(static_cast<std::size_t>(n) + 1, 0xEE);
            asked += n;
        }
        for (std::size_t i = 0; i < buffers.size(); ++i)
            spans.push_back({buffers[i].data(), c.sizes[i]});
        done = -1;
        ASSERT_TRUE(ReadFileScatter(h, spans.data(), spans.size(), done));
        // With 250 bytes skipped and two spans of 64, 128 are asked for but 50 remain, so 50 is
        // expected.
        const auto expected =
            static_cast<std::int32_t>(std::min<std::int64_t>(asked, 300 - c.skip));
        EXPECT_EQ(done, expected);
        std::size_t at = static_cast<std::size_t>(c.skip);
        for (std::size_t i = 0; i < buffers.size(); ++i)
            for (std::size_t k = 0; k < static_cast<std::size_t>(c.sizes[i]); ++k, ++at)
                ASSERT_EQ(buffers[i][k], at < content.size() ? content[at] : 0xEE)
                    << "span " << i << " byte " << k;
        for (const auto& b : buffers)
            EXPECT_EQ(b.back(), 0xEE); // nothing past a span
        // The position follows what was read.
        std::uint8_t next = 0;
        ASSERT_TRUE(ReadFile(h, &next, 1, done));
        // One more byte is there unless the scatter read reached byte 300: after 157 bytes from
        // the start the count is 1, after 1 + 299 it is 0.
        EXPECT_EQ(done, c.skip + expected < 300 ? 1 : 0);
        EXPECT_TRUE(CloseHandle(h));
    }
}

TEST_F(FileCallsTest, ReadFileScatterRefusesBadSpansAndHandles) {
    test::writeFile(path, bytes({1, 2, 3}));
    const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::uint8_t a[4] = {}, b[4] = {};
    // In the first three lists the first span is good and the trouble comes second, so a call that
    // checked spans while filling them would already have written to a.
    const FileSpan negative[] = {{a, 2}, {b, -1}};
    const FileSpan null[] = {{a, 2}, {nullptr, 1}};
    // The sizes add up to 2147483648, one more than the 32-bit count in done can hold.
    const FileSpan huge[] = {{a, INT32_MAX}, {b, 1}};
    std::int32_t done = -1;
    EXPECT_FALSE(ReadFileScatter(h, negative, 2, done));
    EXPECT_FALSE(ReadFileScatter(h, null, 2, done));
    EXPECT_FALSE(ReadFileScatter(h, huge, 2, done));
    EXPECT_FALSE(ReadFileScatter(h, nullptr, 1, done));
    EXPECT_EQ(a[0], 0); // refused before reading
    const FileSpan fine[] = {{a, 2}, {b, 2}};
    EXPECT_FALSE(ReadFileScatter(h + 1000, fine, 2, done));
    // The refusals left the position at 0, so all three bytes arrive: 1 and 2 in a, 3 in b.
    ASSERT_TRUE(ReadFileScatter(h, fine, 2, done));
    EXPECT_EQ(done, 3);
    EXPECT_EQ(b[0], 3);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(ReadFileScatter(h, fine, 2, done));
}

} // namespace
} // namespace sonkara::platform
