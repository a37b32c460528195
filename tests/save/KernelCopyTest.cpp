// Saves of the source's own bytes are copied by the kernel in slices: the file holds exactly
// the frames asked for, bit for bit, whether the kernel copies all of it, refuses at once
// or part way, and a cancel between slices leaves the earlier destination alone until the
// save ends.
#include "Control/sound/DecWAV.h"
#include "Control/sound/EncWAV.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cSaveJob.h"
#include "Platform/base/LittleEndian.h"
#include "Platform/base/WaveFormat.h"
#include "Platform/file/AtomicFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

struct NoHook final : cCallback {
    void Samples(std::span<std::int16_t>, std::int32_t, std::int16_t) override {}
};

struct Events final : cSaveJob::Host {
    std::vector<std::string> seen;
    std::function<void(int)> onProgress; // with the count of Progress events so far
    int progress = 0;
    void raiseProgress(std::int32_t p) override {
        seen.push_back("Progress " + std::to_string(p));
        ++progress;
        if (onProgress)
            onProgress(progress);
    }
    void raiseDone() override { seen.push_back("Done"); }
    void raiseAborted() override { seen.push_back("Aborted"); }
    void raiseError(std::int32_t n, const std::string& t) override {
        seen.push_back("Error " + std::to_string(n) + " " + t);
    }
    void yieldToHost() override {}
};

// Counts the bytes each way takes, and refuses the kernel copy from its `refuseAt`-th call
// on (0: from the first), the call before it copying only half of what it is asked.
struct CountingIo final : platform::AtomicFileIo {
    explicit CountingIo(int refuseAt = -1, int error = EXDEV)
        : refuseAt_(refuseAt), error_(error) {}
    ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset) override {
        const ssize_t r = AtomicFileIo::pwrite(fd, data, n, offset);
        if (r > 0)
            written += static_cast<std::size_t>(r);
        return r;
    }
    ssize_t copyRange(int in, off_t* inOffset, int out, off_t* outOffset, std::size_t n) override {
        const int call = calls++;
        if (refuseAt_ >= 0 && call >= refuseAt_) {
            errno = error_;
            return -1;
        }
        if (refuseAt_ >= 0 && call + 1 == refuseAt_)
            n = std::max<std::size_t>(n / 2, 1);
        const ssize_t r = AtomicFileIo::copyRange(in, inOffset, out, outOffset, n);
        if (r > 0)
            copied += static_cast<std::size_t>(r);
        return r;
    }
    std::size_t written = 0, copied = 0;
    int calls = 0;

private:
    int refuseAt_, error_;
};

// Sound bytes that never repeat: a byte out of place, a slice twice or missing shows.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i / 4) >> (8 * (i % 4)));
    return v;
}

struct Format {
    const char* name;
    std::uint16_t tag, channels;
    std::uint32_t rate;
    std::uint16_t bits;
};
const Format kFormats[] = {
    {"PCM 16-bit stereo", WAVE_FORMAT_PCM, 2, 44100, 16},
    {"PCM 24-bit stereo", WAVE_FORMAT_PCM, 2, 48000, 24},
    {"PCM 8-bit mono", WAVE_FORMAT_PCM, 1, 22050, 8},
    {"float 32-bit stereo", WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32},
};

struct Stretch {
    const char* name;
    std::int32_t from, length; // ms
};
// The kernel copies only where the sound sits at the same place within a page in both
// files: from the first frame of a file whose sound starts where a save's does.
const Stretch kStretches[] = {{"all", 0, 0}, {"the first 7 s", 0, 7000}};

// A 10 s file, its "data" chunk ending in a part frame and followed by another chunk. Its
// sound starts where a save's does (after an 18-byte "fmt ", and for float a "fact"), so
// the kernel copies it; `ownHeader` false puts it 2 bytes earlier (a 16-byte "fmt ").
struct Source {
    Source(const TempDir& dir, const Format& f, bool ownHeader = true)
        : format(f), path(dir.file("src.wav")) {
        const std::size_t frameBytes = std::size_t{f.bits} / 8 * f.channels;
        frames = std::size_t{f.rate} * 10;
        sound = counting(frames * frameBytes + (frameBytes > 1 ? 1 : 0));
        WavBuilder b;
        b.fmt(f.tag, f.channels, f.rate, f.bits, ownHeader);
        if (f.tag != WAVE_FORMAT_PCM)
            b.chunk("fact", {0, 0, 0, 0});
        b.data(sound).chunk("LIST", {'I', 'N', 'F', 'O'}).write(path);
    }
    // The bytes of `frames` frames from `first` on.
    std::vector<std::uint8_t> frameBytes(std::size_t first, std::size_t count) const {
        const std::size_t fb = std::size_t{format.bits} / 8 * format.channels;
        return {sound.begin() + static_cast<std::ptrdiff_t>(first * fb),
                sound.begin() + static_cast<std::ptrdiff_t>((first + count) * fb)};
    }
    Format format;
    std::string path;
    std::size_t frames = 0;
    std::vector<std::uint8_t> sound;
};

// The "data" chunk of a saved file, after checking the RIFF size.
std::vector<std::uint8_t> dataOf(const std::vector<std::uint8_t>& file) {
    EXPECT_GE(file.size(), 12u);
    if (file.size() < 12)
        return {};
    EXPECT_EQ(readLE32(file.data() + 4), file.size() - 8);
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = readLE32(file.data() + at + 4);
        if (std::memcmp(file.data() + at, "data", 4) == 0) {
            EXPECT_EQ(at + 8 + size, file.size());
            return {file.begin() + static_cast<std::ptrdiff_t>(at + 8), file.end()};
        }
        at += 8 + size + size % 2;
    }
    ADD_FAILURE() << "no data chunk";
    return {};
}

cSaveJob::Request requestFor(const Format& f, const Stretch& s, const std::string& out) {
    return {static_cast<std::int32_t>(f.rate),
            static_cast<std::int16_t>(f.channels),
            static_cast<std::int16_t>(f.bits),
            s.from,
            s.length,
            out,
            f.tag};
}

} // namespace

TEST(KernelCopy, TheFramesAskedForAreCopiedBitForBitWithoutPassingThroughTheProcess) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const Source src(dir, f);
        for (const Stretch& s : kStretches) {
            SCOPED_TRACE(s.name);
            DecWAV source;
            ASSERT_EQ(source.OpenSource(src.path), SOUND_OK);
            auto io = std::make_unique<CountingIo>();
            CountingIo& counts = *io;
            EncWAV encoder(std::move(io));
            NoHook hook;
            Events host;
            bool cancel = false, saving = false;
            const std::string out = dir.file("out.wav");
            ASSERT_EQ(
                cSaveJob::Run(&source, &encoder, hook, requestFor(f, s, out), cancel, saving, host),
                0);
            EXPECT_EQ(host.seen.back(), "Done");
            const std::size_t first = std::size_t(s.from) * f.rate / 1000;
            const std::size_t count =
                s.length > 0 ? std::size_t(s.length) * f.rate / 1000 : src.frames - first;
            const auto saved = dataOf(readFile(out));
            EXPECT_TRUE(saved == src.frameBytes(first, count))
                << saved.size() << " bytes saved, " << count << " frames asked for";
            // Every sound byte was copied by the kernel; only the header was written.
            EXPECT_EQ(counts.copied, saved.size());
            EXPECT_LE(counts.written, 2 * (readFile(out).size() - saved.size()));
            // A hundred slices or fewer, each but the last followed by Progress: not one
            // a block, unless the save is shorter than a hundred blocks.
            const int blocks = static_cast<int>(saved.size() / 16384);
            EXPECT_LE(host.progress, 101);
            EXPECT_GE(host.progress, std::min(blocks, 95));
        }
    }
}

TEST(KernelCopy, WhereTheKernelRefusesTheCopyTheBytesAreWrittenAsTheyCome) {
    struct Case {
        const char* name;
        int refuseAt; // the kernel copy's call that fails
        int error;
    };
    for (const Case c :
         {Case{"cross-device, at once", 0, EXDEV}, Case{"not supported, at once", 0, ENOSYS},
          Case{"a pipe, at once", 0, EINVAL}, Case{"part way, inside a slice", 7, EXDEV},
          Case{"an I/O error part way", 30, EIO}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Source src(dir, kFormats[0]);
        for (const Stretch& s : kStretches) {
            SCOPED_TRACE(s.name);
            DecWAV source;
            ASSERT_EQ(source.OpenSource(src.path), SOUND_OK);
            auto io = std::make_unique<CountingIo>(c.refuseAt, c.error);
            CountingIo& counts = *io;
            EncWAV encoder(std::move(io));
            NoHook hook;
            Events host;
            bool cancel = false, saving = false;
            const std::string out = dir.file("out.wav");
            ASSERT_EQ(cSaveJob::Run(&source, &encoder, hook, requestFor(src.format, s, out), cancel,
                                    saving, host),
                      0);
            EXPECT_EQ(host.seen.back(), "Done");
            const std::size_t first = std::size_t(s.from) * 44100 / 1000;
            const std::size_t count =
                s.length > 0 ? std::size_t(s.length) * 44100 / 1000 : src.frames - first;
            const auto saved = dataOf(readFile(out));
            EXPECT_TRUE(saved == src.frameBytes(first, count)) << saved.size() << " bytes";
            EXPECT_LT(counts.copied, saved.size());
            EXPECT_EQ(counts.copied > 0, c.refuseAt > 0);
            // The kernel is not asked again once it refused.
            EXPECT_EQ(counts.calls, c.refuseAt + 1);
        }
    }
}

// Where the sound sits elsewhere within a page than in the saved file, the kernel would
// write every page in two pieces, which costs more than the process's own reads and writes:
// those are used.
TEST(KernelCopy, ASourceWhoseSoundSitsElsewhereInAPageGoesThroughTheProcess) {
    TempDir dir;
    const Source src(dir, kFormats[0], false);
    DecWAV source;
    ASSERT_EQ(source.OpenSource(src.path), SOUND_OK);
    auto io = std::make_unique<CountingIo>();
    CountingIo& counts = *io;
    EncWAV encoder(std::move(io));
    NoHook hook;
    Events host;
    bool cancel = false, saving = false;
    const std::string out = dir.file("out.wav");
    ASSERT_EQ(cSaveJob::Run(&source, &encoder, hook, requestFor(src.format, kStretches[0], out),
                            cancel, saving, host),
              0);
    EXPECT_EQ(host.seen.back(), "Done");
    EXPECT_TRUE(dataOf(readFile(out)) == src.frameBytes(0, src.frames));
    EXPECT_EQ(counts.calls, 0);
    EXPECT_GE(counts.written, src.frames * 4);
}

TEST(KernelCopy, ASourceOnAnotherFileSystemIsSavedWhole) {
    // Linux copies between two different file systems only where both are of one type.
    struct stat shm {
    }, tmp{};
    TempDir dir;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string folder = "/dev/shm/sonkara-copy-" + std::to_string(::getpid());
    std::filesystem::create_directory(folder);
    const Format& f = kFormats[1];
    Source src(dir, f);
    const std::string moved = folder + "/src.wav";
    std::filesystem::copy_file(src.path, moved);
    DecWAV source;
    ASSERT_EQ(source.OpenSource(moved), SOUND_OK);
    EncWAV encoder;
    NoHook hook;
    Events host;
    bool cancel = false, saving = false;
    const std::string out = dir.file("out.wav");
    EXPECT_EQ(cSaveJob::Run(&source, &encoder, hook, requestFor(f, kStretches[0], out), cancel,
                            saving, host),
              0);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(host.seen.back(), "Done");
    EXPECT_TRUE(dataOf(readFile(out)) == src.frameBytes(0, src.frames));
}

TEST(KernelCopy, ACancelBetweenSlicesLeavesTheEarlierFileUntilTheSaveEnds) {
    TempDir dir;
    const Source src(dir, kFormats[0]);
    const std::string out = dir.file("out.wav");
    writeFile(out, {'o', 'l', 'd'});
    DecWAV source;
    ASSERT_EQ(source.OpenSource(src.path), SOUND_OK);
    EncWAV encoder;
    NoHook hook;
    Events host;
    bool cancel = false, saving = false;
    bool oldKept = true;
    host.onProgress = [&](int n) {
        oldKept = oldKept && readFile(out) == std::vector<std::uint8_t>{'o', 'l', 'd'};
        if (n == 3)
            cancel = true;
    };
    ASSERT_EQ(cSaveJob::Run(&source, &encoder, hook, requestFor(src.format, kStretches[0], out),
                            cancel, saving, host),
              0);
    EXPECT_TRUE(oldKept);
    EXPECT_EQ(host.seen.back(), "Aborted");
    EXPECT_EQ(std::count(host.seen.begin(), host.seen.end(), "Done"), 0);
    EXPECT_FALSE(cancel);
    // One more slice after the cancel: four of them, the sound from the start, to the frame.
    const auto saved = dataOf(readFile(out));
    ASSERT_EQ(saved.size() % 4, 0u);
    EXPECT_GT(saved.size(), 0u);
    EXPECT_LT(saved.size(), src.frames * 4 / 10);
    EXPECT_TRUE(saved == src.frameBytes(0, saved.size() / 4));
}

TEST(KernelCopy, ASourceCutShortDuringTheCopyFailsAndKeepsTheEarlierFile) {
    TempDir dir;
    const Source src(dir, kFormats[0]);
    const std::string out = dir.file("out.wav");
    writeFile(out, {'o', 'l', 'd'});
    DecWAV source;
    ASSERT_EQ(source.OpenSource(src.path), SOUND_OK);
    EncWAV encoder;
    NoHook hook;
    Events host;
    bool cancel = false, saving = false;
    host.onProgress = [&](int n) {
        if (n == 2)
            std::filesystem::resize_file(src.path, 44 + 176400 * 5); // half of it is left
    };
    EXPECT_EQ(cSaveJob::Run(&source, &encoder, hook, requestFor(src.format, kStretches[0], out),
                            cancel, saving, host),
              cSaveJob::kReadFailed);
    EXPECT_EQ(host.seen.back(), "Error 8 Could not read file");
    EXPECT_EQ(readFile(out), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}
