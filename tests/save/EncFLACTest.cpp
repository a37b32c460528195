// The FLAC writer: the samples it is given come back from the file, and a file that
// cannot be written in full leaves the destination as it was.
#include "Platform/file/AtomicFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#if SONKARA_SNDFILE
#include "Control/sound/sndfile/DecSndfile.h"
#include "Control/sound/sndfile/EncFLAC.h"

using namespace sonkara;
using namespace sonkara::test;

namespace {

// A disk that fills up after `budget` bytes.
class FullDisk final : public platform::AtomicFileIo {
public:
    explicit FullDisk(std::int64_t budget) : budget_(budget) {}
    ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset) override {
        if (budget_ <= 0) {
            errno = ENOSPC;
            return -1;
        }
        n = std::min<std::size_t>(n, static_cast<std::size_t>(budget_));
        const ssize_t r = AtomicFileIo::pwrite(fd, data, n, offset);
        if (r > 0)
            budget_ -= r;
        return r;
    }

private:
    std::int64_t budget_;
};

std::vector<std::uint8_t> decoded(const std::string& path) {
    DecSndfile dec;
    EXPECT_EQ(dec.OpenSource(path), SOUND_OK);
    std::vector<std::uint8_t> all(1 << 20);
    std::int32_t got = 0;
    dec.Read(all.data(), static_cast<std::int32_t>(all.size()), got);
    all.resize(static_cast<std::size_t>(std::max(got, 0)));
    return all;
}

} // namespace

TEST(EncFLAC, WritesTheSamplesItIsGivenAtTheirDepth) {
    struct Case {
        std::int16_t bits;
        std::int16_t channels;
    } const cases[] = {{8, 1}, {16, 2}, {24, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        TempDir dir;
        // 8-bit WAV samples are unsigned; any byte pattern is a valid sample.
        const std::vector<std::uint8_t> samples =
            pattern(static_cast<std::size_t>(3000 * c.channels * c.bits / 8));
        EncFLAC enc;
        std::int32_t block = 0;
        ASSERT_EQ(enc.Init(dir.file("x.flac"), 22050, c.channels, c.bits, false, block), SOUND_OK);
        ASSERT_GT(block, 0);
        const std::int32_t frame = c.channels * c.bits / 8;
        const std::int32_t step = block - block % frame;
        for (std::size_t at = 0; at < samples.size(); at += static_cast<std::size_t>(step)) {
            const auto n =
                std::min<std::size_t>(static_cast<std::size_t>(step), samples.size() - at);
            ASSERT_EQ(enc.Encode(samples.data() + at, static_cast<std::int32_t>(n)), SOUND_OK);
        }
        ASSERT_EQ(enc.DeInit(), SOUND_OK);
        EXPECT_EQ(decoded(dir.file("x.flac")), samples);
    }
}

TEST(EncFLAC, RefusesWhatFlacCannotHold) {
    TempDir dir;
    EncFLAC enc;
    std::int32_t block = 0;
    EXPECT_EQ(enc.Init(dir.file("x.flac"), 44100, 9, 16, false, block), SOUND_NO_CODEC);
    EXPECT_EQ(enc.Init(dir.file("x.flac"), 44100, 2, 12, false, block), SOUND_NO_CODEC);
    EXPECT_EQ(enc.Init(dir.file("x.flac"), 0, 2, 16, false, block), SOUND_NO_CODEC);
    EXPECT_EQ(enc.Init(dir.file("no/such/x.flac"), 44100, 2, 16, false, block), SOUND_BAD_FILE);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.flac")));
}

TEST(EncFLAC, AFullDiskFailsTheFileAndLeavesTheEarlierDestination) {
    TempDir dir;
    const std::vector<std::uint8_t> earlier{'o', 'l', 'd'};
    writeFile(dir.file("x.flac"), earlier);
    FullDisk disk(20000);
    EncFLAC enc(&disk);
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(dir.file("x.flac"), 44100, 2, 16, false, block), SOUND_OK);
    const std::vector<std::uint8_t> samples = pattern(static_cast<std::size_t>(block));
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i)
        failed = enc.Encode(samples.data(), block) != SOUND_OK;
    EXPECT_NE(enc.DeInit(), SOUND_OK);
    EXPECT_EQ(readFile(dir.file("x.flac")), earlier);
}

#endif
