/*
 * Checks that FindNormalFile, given a plain path or a wildcard pattern, reports only visible
 * regular files, with links followed to their target. The parameterised fixture builds a fresh
 * folder for each name and compares one answer. The plain tests cover the empty and root names and
 * names relative to the working folder.
 */
#include "Platform/file/DirectoryQuery.h"

#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace sonkara::platform {
namespace {

// One folder holding a normal file, a hidden file, a folder, a FIFO and a link.
class DirectoryQueryTest : public ::testing::TestWithParam<std::pair<const char*, bool>> {
protected:
    void SetUp() override {
        test::writeFile(dir.file("song.wav"), {1});
        test::writeFile(dir.file(".hidden.wav"), {1});
        test::writeFile(dir.file("a\\b.wav"), {1});
        // Read as a pattern, this name would match only "take 2.aac", so finding it needs the
        // brackets taken literally. "take [12].aac" matches nothing either way: neither that name
        // nor "take 1.aac" or "take 2.aac" exists.
        test::writeFile(dir.file("take [2].aac"), {1});
        ::mkdir(dir.file("folder.wav").c_str(), 0755);
        ::mkdir(dir.file("sub").c_str(), 0755);
        ::mkfifo(dir.file("pipe.mp3").c_str(), 0644);
        ::symlink(dir.file("song.wav").c_str(), dir.file("link.aif").c_str());
        ::symlink(dir.file("nowhere").c_str(), dir.file("dangling.ogg").c_str());
    }
    test::TempDir dir;
};

TEST_P(DirectoryQueryTest, FindsNormalFilesOnly) {
    const auto [name, found] = GetParam();
    EXPECT_EQ(FindNormalFile(dir.path() + "/" + name), found) << name;
}

INSTANTIATE_TEST_SUITE_P(
    All, DirectoryQueryTest,
    ::testing::Values(std::pair{"song.wav", true}, std::pair{"missing.wav", false},
                      std::pair{".hidden.wav", false}, std::pair{"folder.wav", false},
                      std::pair{"sub", false}, std::pair{"sub/", false},
                      std::pair{"pipe.mp3", false}, std::pair{"link.aif", true},
                      std::pair{"dangling.ogg", false}, std::pair{"a\\b.wav", true},
                      std::pair{"take [2].aac", true}, std::pair{"take [12].aac", false},
                      // patterns
                      std::pair{"*.wav", true}, std::pair{"s?ng.*", true},
                      std::pair{"[rs]ong.wav", true}, std::pair{"*.mp3", false}, // only the FIFO
                      std::pair{"*.ogg", false}, // only a dangling link
                      std::pair{"*hidden*", false}, std::pair{"folder*", false},
                      std::pair{"*.aif", true}, std::pair{"*/song.wav", false}));

TEST(DirectoryQuery, EmptyAndRootPatterns) {
    EXPECT_FALSE(FindNormalFile(""));
    EXPECT_FALSE(FindNormalFile("/"));
}

TEST(DirectoryQuery, RelativeNamesUseTheWorkingFolder) {
    test::TempDir dir;
    test::writeFile(dir.file("x.wav"), {1});
    // With a null buffer getcwd allocates the string itself, which is why it is freed at the end.
    char* old = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    EXPECT_TRUE(FindNormalFile("x.wav"));
    EXPECT_TRUE(FindNormalFile("*.wav"));
    EXPECT_FALSE(FindNormalFile("*.mp3"));
    // The working folder belongs to the whole process, so it is put back for the tests that run
    // after this one.
    ASSERT_EQ(::chdir(old), 0);
    ::free(old);
}

} // namespace
} // namespace sonkara::platform
