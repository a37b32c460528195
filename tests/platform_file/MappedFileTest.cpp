/*
 * Drives MappedFile over temporary files filled with pattern bytes and compares what copy and run
 * read with the same bytes kept in memory. Several tests shorten the file with ftruncate while it
 * stays mapped: touching a page past the new end raises SIGBUS, and copy and run have to turn that
 * into a false return. sumBytes is the callback handed to run, with SumJob carrying its input and
 * its result. The death tests at the end run in a child process, because they raise bus errors
 * outside any guarded read.
 */
#include "Platform/file/MappedFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace sonkara;
using sonkara::platform::MappedFile;

namespace {

// An open fd, closed at the end of the test.
struct Fd {
    // Stays -1 when ::open fails, and the destructor then closes nothing.
    int fd = -1;
    explicit Fd(const std::string& path, int flags = O_RDONLY) : fd(::open(path.c_str(), flags)) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The i / 251 term keeps pages apart. 4096 is a multiple of 256, so i * 13 alone would give every
// page the same bytes and a read from the wrong page would go unnoticed. With it, byte 0 is 0
// while byte 4096 is 0 + 16 = 16.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
    return bytes;
}

// Context for sumBytes. The sum is added to, not reset, so each run needs a fresh job that starts
// at 0.
struct SumJob {
    const std::uint8_t* bytes;
    std::size_t n;
    std::uint64_t sum;
};

// Reads every byte where it lies in the mapping, so one missing page anywhere in the range is
// enough to make it fault.
void sumBytes(void* context) {
    auto* job = static_cast<SumJob*>(context);
    for (std::size_t i = 0; i < job->n; ++i)
        job->sum += job->bytes[i];
}

// The expected sum, taken from the vector in memory and so unaffected by any cut to the file. The
// caller keeps from + n within v.size().
std::uint64_t sumOf(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t n) {
    std::uint64_t s = 0;
    for (std::size_t i = from; i < from + n; ++i)
        s += v[i];
    return s;
}

// Five whole 4096-byte pages and a sixth holding 123 bytes, 20603 in all, so the file's end falls
// inside a page.
constexpr std::size_t kFileBytes = 5 * 4096 + 123;

} // namespace

TEST(MappedFile, MapsARangeAtAnyOffsetAndReadsItInPlace) {
    test::TempDir dir;
    const auto bytes = pattern(kFileBytes);
    test::writeFile(dir.file("f"), bytes);
    Fd f(dir.file("f"));
    // Offsets on and off page boundaries, up to the file's last byte.
    const struct {
        std::int64_t offset;
        std::size_t length;
    } cases[] = {{0, kFileBytes}, {1, 10},      {4095, 2},
                 {4096, 4096},    {8191, 9000}, {kFileBytes - 1, 1}};
    // {4095, 2} straddles one page boundary. {8191, 9000} starts on the last byte of the second
    // page and ends at 17191, inside the fifth.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        MappedFile m;
        ASSERT_TRUE(m.open(f.fd, c.offset, c.length));
        EXPECT_TRUE(m.isOpen());
        EXPECT_EQ(m.size(), c.length);
        std::vector<std::uint8_t> out(c.length);
        ASSERT_TRUE(m.copy(0, out.data(), out.size()));
        EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + c.offset));
        // mmap itself takes only page-aligned offsets, so data() has to point at the requested
        // offset and not at the start of its page. For offset 4095 a page-start pointer would sum
        // the wrong two bytes.
        SumJob job{m.data(), m.size(), 0};
        EXPECT_TRUE(m.run(sumBytes, &job));
        EXPECT_EQ(job.sum, sumOf(bytes, static_cast<std::size_t>(c.offset), c.length));
    }
}

TEST(MappedFile, RefusesWhatItCannotMapAndChangesNothing) {
    test::TempDir dir;
    test::writeFile(dir.file("f"), pattern(kFileBytes));
    Fd f(dir.file("f"));
    // A valid descriptor that is not a regular file, as is the pipe below: open has to refuse
    // these for what they are, not for a bad fd.
    Fd folder(dir.path(), O_RDONLY | O_DIRECTORY);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const struct {
        const char* what;
        int fd;
        std::int64_t offset;
        std::size_t length;
    } cases[] = {
        {"no fd", -1, 0, 10},
        {"empty range", f.fd, 0, 0},
        {"negative offset", f.fd, -1, 10},
        {"past the end", f.fd, 0, kFileBytes + 1},
        {"starts past the end", f.fd, kFileBytes + 1, 1},
        {"a folder", folder.fd, 0, 1},
        {"a pipe", pipeFds[0], 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, so the closed state checked below cannot come from an
        // earlier case.
        MappedFile m;
        EXPECT_FALSE(m.open(c.fd, c.offset, c.length));
        EXPECT_FALSE(m.isOpen());
        EXPECT_EQ(m.data(), nullptr);
        EXPECT_EQ(m.size(), 0u);
        std::uint8_t b = 0;
        EXPECT_FALSE(m.copy(0, &b, 1));
        EXPECT_FALSE(m.advise(MappedFile::Advice::WillNeed, 0, 1));
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    // A failed open leaves nothing of an earlier mapping behind either.
    MappedFile m;
    // This open has to succeed first, otherwise the failed one after it would have no mapping to
    // clear.
    ASSERT_TRUE(m.open(f.fd, 0, 100));
    EXPECT_FALSE(m.open(f.fd, 0, kFileBytes + 1));
    EXPECT_FALSE(m.isOpen());
}

TEST(MappedFile, CopiesOnlyInsideTheRange) {
    test::TempDir dir;
    const auto bytes = pattern(kFileBytes);
    test::writeFile(dir.file("f"), bytes);
    Fd f(dir.file("f"));
    MappedFile m;
    // The mapping covers file bytes 100 to 1099, and offsets given to copy count from its start,
    // not the file's.
    ASSERT_TRUE(m.open(f.fd, 100, 1000));
    std::uint8_t out[16] = {};
    // 990 + 10 = 1000 ends exactly at the end of the range, so out[9] is mapped byte 999, which is
    // file byte 1099.
    EXPECT_TRUE(m.copy(990, out, 10));
    EXPECT_EQ(out[9], bytes[100 + 999]);
    // One byte further, 991 + 10 = 1001, is refused. With a length of 0 the offset still counts:
    // 1000, the end itself, is accepted and 1001 is not.
    EXPECT_FALSE(m.copy(991, out, 10));
    EXPECT_FALSE(m.copy(1001, out, 0));
    EXPECT_TRUE(m.copy(1000, out, 0));
}

// The file cut short by someone else while mapped: the pages past its new end are gone.
TEST(MappedFile, AReadOfPagesCutFromTheFileFailsInsteadOfCrashing) {
    test::TempDir dir;
    const auto bytes = pattern(kFileBytes);
    test::writeFile(dir.file("f"), bytes);
    Fd f(dir.file("f"));
    MappedFile m;
    ASSERT_TRUE(m.open(f.fd, 0, kFileBytes));
    {
        // The cut goes through a second descriptor, as f is read-only. Only the first page
        // survives it.
        Fd writer(dir.file("f"), O_WRONLY);
        ASSERT_EQ(::ftruncate(writer.fd, 4096), 0);
    }
    std::vector<std::uint8_t> out(kFileBytes);
    // The copy starts on the page that is left and runs into the lost ones; a partly done copy
    // still has to report false.
    EXPECT_FALSE(m.copy(0, out.data(), out.size()));
    SumJob whole{m.data(), m.size(), 0};
    EXPECT_FALSE(m.run(sumBytes, &whole));
    // What is still in the file reads as before, again and again: a failed guard leaves
    // nothing set that trips the next one.
    for (int i = 0; i < 3; ++i) {
        // Exactly the surviving page. Each round pairs a good read with a failing one, so every
        // later good read follows a fault.
        SumJob head{m.data(), 4096, 0};
        EXPECT_TRUE(m.run(sumBytes, &head));
        EXPECT_EQ(head.sum, sumOf(bytes, 0, 4096));
        EXPECT_FALSE(m.copy(4096, out.data(), 1));
    }
    // Hints on the lost pages are refused or taken, but never fault.
    m.advise(MappedFile::Advice::PopulateRead, 0, kFileBytes);
    m.advise(MappedFile::Advice::Sequential, 0, kFileBytes);
    m.advise(MappedFile::Advice::DontNeed, 0, kFileBytes);
    // Bytes 8192 to 12287 lie wholly past the cut, so there is nothing to populate and the result
    // is certain. The calls above span kept and lost pages, and their results are left unchecked.
    EXPECT_FALSE(m.advise(MappedFile::Advice::PopulateRead, 8192, 4096));
}

// Each thread's guard is its own: threads that fault at once each get their own failure,
// and those reading pages still there are not disturbed.
TEST(MappedFile, ThreadsFaultingAtOnceEachFailOnlyTheirOwnRead) {
    test::TempDir dir;
    const auto bytes = pattern(kFileBytes);
    test::writeFile(dir.file("f"), bytes);
    Fd f(dir.file("f"));
    MappedFile shared;
    ASSERT_TRUE(shared.open(f.fd, 0, kFileBytes));
    {
        Fd writer(dir.file("f"), O_WRONLY);
        ASSERT_EQ(::ftruncate(writer.fd, 2 * 4096), 0);
    }
    const std::uint64_t head = sumOf(bytes, 0, 2 * 4096);
    // The threads only count bad results here; the single check comes after all of them are
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The parity of t + i flips every round, so each thread alternates between a read that
            // faults and one that does not, starting with the one its number gives.
            for (int i = 0; i < 200; ++i) {
                // Odd threads read only what is left; even ones run into the cut.
                const bool cut = (t + i) % 2 == 0;
                SumJob job{shared.data(), cut ? kFileBytes : 2 * 4096, 0};
                const bool ok = shared.run(sumBytes, &job);
                // Wrong in three ways: a read into the cut that succeeds, an intact read that
                // fails, or an intact read with the wrong sum.
                if (ok == cut || (ok && job.sum != head))
                    wrong.fetch_add(1);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

namespace {

// afterInner marks how far innerThenOuter got: 0 before the inner run returned, 1 once it had, 2
// if the outer read did not stop it.
struct Nested {
    const MappedFile* inner;
    SumJob job;
    bool innerResult;
    std::uint64_t afterInner;
    const std::uint8_t* outerBytes;
};

void innerThenOuter(void* context) {
    auto* n = static_cast<Nested*>(context);
    n->innerResult = n->inner->run(sumBytes, &n->job);
    // Still inside the outer guard: this read faults and must reach the outer one.
    n->afterInner = 1;
    // The fourth page of the outer file, lost when that file is cut to one page.
    n->afterInner += n->outerBytes[3 * 4096];
    n->afterInner = 2;
}

} // namespace

TEST(MappedFile, NestedGuardsEachCatchTheirOwnFault) {
    test::TempDir dir;
    test::writeFile(dir.file("a"), pattern(kFileBytes));
    test::writeFile(dir.file("b"), pattern(kFileBytes));
    Fd a(dir.file("a")), b(dir.file("b"));
    MappedFile outer, inner;
    ASSERT_TRUE(outer.open(a.fd, 0, kFileBytes));
    ASSERT_TRUE(inner.open(b.fd, 0, kFileBytes));
    {
        Fd wa(dir.file("a"), O_WRONLY), wb(dir.file("b"), O_WRONLY);
        ASSERT_EQ(::ftruncate(wa.fd, 4096), 0);
        ASSERT_EQ(::ftruncate(wb.fd, 4096), 0);
    }
    // innerResult starts as true, so the false expected below can only come from the inner run.
    Nested n{&inner, {inner.data(), inner.size(), 0}, true, 0, outer.data()};
    EXPECT_FALSE(outer.run(innerThenOuter, &n));
    EXPECT_FALSE(n.innerResult);
    // 1 shows that control came back from the inner failure into the callback, and that the outer
    // fault then ended it before the 2.
    EXPECT_EQ(n.afterInner, 1u);
}

TEST(MappedFile, MovesHandOverTheMapping) {
    test::TempDir dir;
    const auto bytes = pattern(kFileBytes);
    test::writeFile(dir.file("f"), bytes);
    MappedFile a;
    {
        Fd f(dir.file("f"));
        ASSERT_TRUE(a.open(f.fd, 10, 100));
    } // the fd is closed; the mapping stays
    MappedFile b(std::move(a));
    // Looking at a after the move is intended: the moved-from object has to report itself closed.
    EXPECT_FALSE(a.isOpen());
    ASSERT_TRUE(b.isOpen());
    MappedFile c;
    c = std::move(b);
    EXPECT_FALSE(b.isOpen());
    std::uint8_t out = 0;
    // Reads through the second move. The mapping starts at file byte 10, so its byte 5 is file
    // byte 15.
    ASSERT_TRUE(c.copy(5, &out, 1));
    EXPECT_EQ(out, bytes[15]);
    EXPECT_TRUE(c.advise(MappedFile::Advice::PopulateRead, 0, 100));
    EXPECT_TRUE(c.advise(MappedFile::Advice::Sequential, 0, 100));
}

namespace {

// volatile sig_atomic_t is the type a signal handler may write and the interrupted code may then
// read.
volatile std::sig_atomic_t gOtherBusErrors = 0;
void countBusError(int) {
    gOtherBusErrors = gOtherBusErrors + 1;
}

} // namespace

// A bus error that is not a guarded read goes to the handler that was there before.
TEST(MappedFileDeathTest, OtherBusErrorsReachTheEarlierHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the result out of the child: 7 when the earlier handler ran exactly
    // once, 4 for any other count, 3 when the mapping could not be made. The earlier handler has
    // to be in place before m.open, which puts the guard's own over it.
    EXPECT_EXIT(
        {
            struct sigaction sa {};
            sa.sa_handler = countBusError;
            sigemptyset(&sa.sa_mask);
            ::sigaction(SIGBUS, &sa, nullptr);
            test::TempDir dir;
            test::writeFile(dir.file("f"), pattern(kFileBytes));
            Fd f(dir.file("f"));
            MappedFile m; // installs the guard's handler over the one above
            if (!m.open(f.fd, 0, kFileBytes))
                ::_exit(3);
            ::raise(SIGBUS); // sent, not a fault
            std::_Exit(gOtherBusErrors == 1 ? 7 : 4);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(MappedFileDeathTest, AnUnguardedReadOfCutPagesStillKills) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Cutting the file to 0 bytes takes away every page, and p[4096] is a plain read outside copy
    // and run, so no guard is there to catch its fault.
    EXPECT_DEATH(
        {
            test::TempDir dir;
            test::writeFile(dir.file("f"), pattern(kFileBytes));
            Fd f(dir.file("f"));
            MappedFile m;
            if (!m.open(f.fd, 0, kFileBytes))
                ::_exit(3);
            Fd w(dir.file("f"), O_WRONLY);
            if (::ftruncate(w.fd, 0) != 0)
                ::_exit(3);
            const volatile std::uint8_t* p = m.data();
            std::_Exit(p[4096]);
        },
        "");
}
