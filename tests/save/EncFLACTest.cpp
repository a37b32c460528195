// The FLAC writer: the samples it is given come back from the file, and a file that
// cannot be written in full leaves the destination as it was.
#include "Platform/file/AtomicFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#if SONKARA_SNDFILE
#include "Control/sound/sndfile/DecSndfile.h"
#include "Control/sound/sndfile/EncFLAC.h"

using namespace sonkara;
using namespace sonkara::test;

namespace {

// A disk that fills up after `budget` bytes.
class FullDisk final : public platform::AtomicFileIo {
public:
    // The budget counts the bytes the whole file may still take, across every pwrite made through
    // this object.
    explicit FullDisk(std::int64_t budget) : budget_(budget) {}
    ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset) override {
        // Errors begin only once the budget is used up. With 20000 bytes left, a write of 65536
        // puts down 20000 and returns that short count, and the next call gets ENOSPC, so the
        // writer meets both a partial write and a refusal.
        if (budget_ <= 0) {
            errno = ENOSPC;
            return -1;
        }
        n = std::min<std::size_t>(n, static_cast<std::size_t>(budget_));
        const ssize_t r = AtomicFileIo::pwrite(fd, data, n, offset);
        // Only bytes really written are charged. A failed call returns -1, and subtracting that
        // would enlarge the disk.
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
    // One Read has to bring the whole sound, so it must decode to no more than this 1 MiB. The
    // largest case here is 3000 frames of 6 channels at 24 bits, 54000 bytes.
    std::vector<std::uint8_t> all(1 << 20);
    std::int32_t got = 0;
    dec.Read(all.data(), static_cast<std::int32_t>(all.size()), got);
    // A count of zero or below gives an empty vector. Without the max, a negative count would turn
    // into a huge size.
    all.resize(static_cast<std::size_t>(std::max(got, 0)));
    return all;
}

// Every sample of a FLAC stream, read to its end (a stream's header may leave its length
// unknown, which the control's own reader does not take).
std::vector<std::int32_t> flacSamples(const std::vector<std::uint8_t>& bytes, int& channels) {
    TempDir dir;
    writeFile(dir.file("s.flac"), bytes);
    SF_INFO info{};
    SNDFILE* f = sf_open(dir.file("s.flac").c_str(), SFM_READ, &info);
    // On a stream that cannot be opened the caller's channel count stays as it was and no samples
    // come back, so the caller's own checks fail.
    if (!f)
        return {};
    channels = info.channels;
    std::vector<std::int32_t> all, chunk(4096 * static_cast<std::size_t>(info.channels));
    sf_count_t got = 0;
    // libsndfile counts frames here, while the vectors hold single samples, hence the factor of
    // info.channels when a chunk is appended. The last chunk may be short, and only its filled
    // part is taken.
    while ((got = sf_readf_int(f, chunk.data(), 4096)) > 0)
        all.insert(all.end(), chunk.begin(), chunk.begin() + got * info.channels);
    sf_close(f);
    return all;
}

} // namespace

TEST(EncFLAC, AStreamGetsEveryFrameThoughItsHeaderCannotBeRewritten) {
    // Far more than the writer gathers before it sends, so the header is long gone when
    // the encoder comes back to it.
    const std::vector<std::uint8_t> samples =
        pattern(platform::AtomicFile::kBatchBytes * 3 / 2 / 4 * 4);
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a named FIFO" : "a pipe by its /proc descriptor");
        TempDir dir;
        int ends[2] = {-1, -1};
        std::string target;
        if (fifo) {
            target = dir.file("out.flac");
            ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            target = "/proc/self/fd/" + std::to_string(ends[1]);
        }
        std::vector<std::uint8_t> received;
        // The reader has to run before Init. Opening a FIFO for writing waits for a reader, and a
        // pipe holds only a limited amount before its writer blocks.
        std::thread reader([&] {
            const int fd = fifo ? ::open(target.c_str(), O_RDONLY | O_CLOEXEC) : ends[0];
            std::uint8_t buf[65536];
            ssize_t n = 0;
            // The read returns 0 only when no descriptor for the write end is left open, which is
            // what ends this thread.
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                received.insert(received.end(), buf, buf + n);
            ::close(fd);
        });
        EncFLAC enc;
        std::int32_t block = 0;
        eSoundResult opened = enc.Init(target, 44100, 2, 16, false, block);
        // This comes after Init, because the target path names this very descriptor, and before
        // the join, because the reader would never see the end of the stream while it stayed open.
        if (!fifo)
            ::close(ends[1]); // the writer holds its own descriptor now
        ASSERT_EQ(opened, SOUND_OK);
        // Each call gets whole frames of 4 bytes, two channels of 16 bits. A block of 4098 would
        // give steps of 4096.
        const std::int32_t step = block - block % 4;
        bool ok = true;
        for (std::size_t at = 0; at < samples.size() && ok; at += static_cast<std::size_t>(step))
            ok = enc.Encode(samples.data() + at,
                            static_cast<std::int32_t>(std::min<std::size_t>(
                                static_cast<std::size_t>(step), samples.size() - at))) == SOUND_OK;
        EXPECT_TRUE(ok);
        EXPECT_EQ(enc.DeInit(), SOUND_OK);
        // The received bytes belong to the reader thread until this join, and the join can return
        // only after DeInit has let go of the write end.
        reader.join();
        // A stream that fitted in one batch could still have had its header changed in memory, and
        // the test would prove nothing.
        ASSERT_GT(received.size(), platform::AtomicFile::kBatchBytes);

        int channels = 0;
        const std::vector<std::int32_t> got = flacSamples(received, channels);
        EXPECT_EQ(channels, 2);
        ASSERT_EQ(got.size(), samples.size() / 2);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The input is little-endian, and libsndfile returns 16-bit samples in the high half
            // of an int. Bytes 00 80 make -32768, which must equal 0x80000000 shifted down by 16.
            const auto want = static_cast<std::int16_t>(samples[2 * i] | samples[2 * i + 1] << 8);
            wrong += (got[i] >> 16) != want;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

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
        // Six channels of 24 bits make an 18-byte frame, so a block of 4096 would give steps of
        // 4086. The block must hold at least one frame, or the step is zero and the loop below
        // never advances.
        const std::int32_t step = block - block % frame;
        for (std::size_t at = 0; at < samples.size(); at += static_cast<std::size_t>(step)) {
            const auto n =
                std::min<std::size_t>(static_cast<std::size_t>(step), samples.size() - at);
            ASSERT_EQ(enc.Encode(samples.data() + at, static_cast<std::int32_t>(n)), SOUND_OK);
        }
        ASSERT_EQ(enc.DeInit(), SOUND_OK);
        // Comparing whole vectors checks the length as well as the bytes, so a lost last block or
        // added padding shows too.
        EXPECT_EQ(decoded(dir.file("x.flac")), samples);
    }
}

TEST(EncFLAC, RefusesWhatFlacCannotHold) {
    TempDir dir;
    EncFLAC enc;
    std::int32_t block = 0;
    // FLAC carries at most eight channels. The same encoder takes all four calls, so a refused
    // Init must leave it ready for another.
    EXPECT_EQ(enc.Init(dir.file("x.flac"), 44100, 9, 16, false, block), SOUND_NO_CODEC);
    EXPECT_EQ(enc.Init(dir.file("x.flac"), 44100, 2, 12, false, block), SOUND_NO_CODEC);
    EXPECT_EQ(enc.Init(dir.file("x.flac"), 0, 2, 16, false, block), SOUND_NO_CODEC);
    // The format is acceptable here and only the directory is absent, so the answer is about the
    // file and not the codec.
    EXPECT_EQ(enc.Init(dir.file("no/such/x.flac"), 44100, 2, 16, false, block), SOUND_BAD_FILE);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.flac")));
}

TEST(EncFLAC, AFullDiskFailsTheFileAndLeavesTheEarlierDestination) {
    TempDir dir;
    const std::vector<std::uint8_t> earlier{'o', 'l', 'd'};
    writeFile(dir.file("x.flac"), earlier);
    // The encoder is given a pointer to this disk, so the disk is declared first and outlives it.
    FullDisk disk(20000);
    EncFLAC enc(&disk);
    std::int32_t block = 0;
    ASSERT_EQ(enc.Init(dir.file("x.flac"), 44100, 2, 16, false, block), SOUND_OK);
    const std::vector<std::uint8_t> samples = pattern(static_cast<std::size_t>(block));
    bool failed = false;
    // An Encode may succeed while its bytes are still being gathered, so the loop stops at the
    // first failure but does not require one. The verdict that counts is DeInit's.
    for (int i = 0; i < 200 && !failed; ++i)
        failed = enc.Encode(samples.data(), block) != SOUND_OK;
    EXPECT_NE(enc.DeInit(), SOUND_OK);
    EXPECT_EQ(readFile(dir.file("x.flac")), earlier);
}

#endif
