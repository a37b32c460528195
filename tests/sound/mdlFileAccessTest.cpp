/*
 * Exercises the file functions on real files in a temporary folder, from the existence check
 * through open, read, write and seek to close. They share a FileHandle record that holds the
 * descriptor, the path and the position; a Handle of -1 marks it closed. Failures come back as
 * values and not as exceptions, so the tests check exact return values and the state the record is
 * left in.
 */
#include "Control/sound/mdlFileAccess.h"

#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace sonkara::mdlFileAccess {
namespace {

class FileAccessTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

// Hidden files count and a pattern finds nothing even with a.wav in the folder; the registry's
// OpenFile answers the other way on both.
TEST_F(FileAccessTest, FileExistsOnlyForReadableRegularFiles) {
    test::writeFile(dir.file("a.wav"), {1});
    test::writeFile(dir.file(".hidden.wav"), {1});
    ::mkdir(dir.file("d.wav").c_str(), 0755);
    ::mkfifo(dir.file("p.wav").c_str(), 0644);
    EXPECT_TRUE(FileExists(dir.file("a.wav")));
    EXPECT_TRUE(FileExists(dir.file(".hidden.wav"))); // the decoder opens hidden files
    EXPECT_FALSE(FileExists(dir.file("missing.wav")));
    EXPECT_FALSE(FileExists(dir.file("d.wav")));
    EXPECT_FALSE(FileExists(dir.file("p.wav")));
    EXPECT_FALSE(FileExists(dir.file("*.wav"))); // no pattern matching here
}

TEST_F(FileAccessTest, ClosedRecordAnswersWithoutCalls) {
    FileHandle record;
    EXPECT_EQ(record.Handle, -1);
    std::uint8_t b = 0;
    // Reading or writing a closed record gives 0, whereas a failed call on an open one gives -1.
    // Seeking and asking for the position give -1.
    EXPECT_EQ(ReadBytes(record, &b, 1), 0);
    EXPECT_EQ(WriteBytes(record, &b, 1), 0);
    EXPECT_EQ(SeekFile(record, 0, FILE_BEGIN), -1);
    EXPECT_EQ(FilePosition(record), -1);
    CloseFileHandle(record); // harmless on -1
    EXPECT_EQ(record.Handle, -1);
}

TEST_F(FileAccessTest, FailedOpenKeepsPathAndGivesMinusOne) {
    const FileHandle record =
        OpenFileHandle(dir.file("missing"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_EQ(record.Handle, -1);
    EXPECT_EQ(record.Path, dir.file("missing"));
}

TEST_F(FileAccessTest, WriteSeekReadAndClose) {
    const std::string path = dir.file("out.bin");
    test::writeFile(path, std::vector<std::uint8_t>(50, 0xEE));
    FileHandle out =
        OpenFileHandle(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
    ASSERT_NE(out.Handle, -1);
    // The file held 50 bytes, so an end at 0 proves that the open truncated it.
    EXPECT_EQ(SeekFile(out, 0, FILE_END), 0); // CREATE_ALWAYS emptied it
    const std::uint8_t payload[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(WriteBytes(out, payload, 6), 6);
    EXPECT_EQ(FilePosition(out), 6);
    EXPECT_EQ(SeekFile(out, 2, FILE_BEGIN), 2);
    std::uint8_t back[6] = {};
    EXPECT_EQ(ReadBytes(out, back, 2), -1); // a write-only handle: the read fails
    // Closing resets the record as well: the handle goes back to -1 and the path is emptied.
    CloseFileHandle(out);
    EXPECT_EQ(out.Handle, -1);
    EXPECT_TRUE(out.Path.empty());

    FileHandle in = OpenFileHandle(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(in.Handle, -1);
    EXPECT_EQ(SeekFile(in, 4, FILE_BEGIN), 4);
    // From offset 4 of 6 bytes only 2 are left, so the count is short; the next read gives 0,
    // which means the end and not an error.
    EXPECT_EQ(ReadBytes(in, back, 6), 2); // the file ends
    EXPECT_EQ(back[0], 5);
    EXPECT_EQ(ReadBytes(in, back, 6), 0);
    EXPECT_EQ(WriteBytes(in, payload, 1), -1);
    // Ten bytes before the end of a 6-byte file would be offset -4. The seek is refused and the
    // position stays at 6.
    EXPECT_EQ(SeekFile(in, -10, FILE_END), -1);
    EXPECT_EQ(FilePosition(in), 6);
    CloseFileHandle(in);
}

// The record keeps the position through reads, writes and seeks of every origin, so that
// asking for it needs no system call; it agrees with the file's own position throughout.
TEST_F(FileAccessTest, ThePositionKeptInTheRecordFollowsEveryCall) {
    const std::string path = dir.file("p.bin");
    test::writeFile(path, std::vector<std::uint8_t>(100, 0x33));
    FileHandle f = OpenFileHandle(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(f.Handle, -1);
    // Seeking by 0 from the current place moves nothing and returns the descriptor's own offset,
    // to compare with the record's.
    auto kernel = [&] { return static_cast<std::int64_t>(::lseek(f.Handle, 0, SEEK_CUR)); };
    std::uint8_t buf[64];
    EXPECT_EQ(FilePosition(f), 0);
    EXPECT_EQ(ReadBytes(f, buf, 30), 30);
    EXPECT_EQ(FilePosition(f), 30);
    EXPECT_EQ(SeekFile(f, 5, FILE_CURRENT), 35);
    EXPECT_EQ(FilePosition(f), kernel());
    EXPECT_EQ(SeekFile(f, -200, FILE_CURRENT), -1); // refused: the position stays
    EXPECT_EQ(FilePosition(f), 35);
    // From 35 this reaches 99, which leaves a single byte of the 100 for the next read.
    EXPECT_EQ(ReadBytes(f, buf, 64), 64);
    EXPECT_EQ(ReadBytes(f, buf, 64), 1); // the file ends
    EXPECT_EQ(FilePosition(f), 100);
    EXPECT_EQ(FilePosition(f), kernel());
    EXPECT_EQ(SeekFile(f, -10, FILE_END), 90);
    EXPECT_EQ(FilePosition(f), kernel());
    EXPECT_EQ(ReadBytes(f, nullptr, 4), -1); // a failed read: the system is asked again
    EXPECT_EQ(FilePosition(f), 90);
    CloseFileHandle(f);
    EXPECT_EQ(FilePosition(f), -1);
}

} // namespace
} // namespace sonkara::mdlFileAccess
