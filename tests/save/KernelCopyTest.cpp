// A save of the source's own samples into a file is copied from file to file by the
// kernel: the same file and the same events as a save through memory, and the same
// failures when the copy cannot be written or the source loses sound on the way.
#include "Control/sound/DecWAV.h"
#include "Control/sound/EncWAV.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cSaveJob.h"
#include "Platform/base/WaveFormat.h"
#include "Platform/file/AtomicFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

// Leaves the samples untouched, so both ways of saving can be compared byte for byte.
struct NoHook final : cCallback {
    void Samples(std::span<std::int16_t>, std::int32_t, std::int16_t) override {}
};

// Writes down each call from the save, in order and as text, so that two saves can be compared as
// plain vectors.
struct Events final : cSaveJob::Host {
    std::vector<std::string> seen;
    std::function<void(int)> onProgress; // with the count of Progress events so far
    int progress = 0;
    void raiseProgress(std::int32_t p) override {
        seen.push_back("Progress " + std::to_string(p));
        // The event is recorded before the callback runs, and the first call gets 1. The callback
        // runs inside the save, which lets a test change the source between two of its steps.
        if (onProgress)
            onProgress(++progress);
    }
    void raiseDone() override { seen.push_back("Done"); }
    void raiseAborted() override { seen.push_back("Aborted"); }
    void raiseError(std::int32_t n, const std::string& t) override {
        seen.push_back("Error " + std::to_string(n) + " " + t);
    }
    // Yields are recorded as well, so a kernel save must give way to the host at the same points
    // as one through memory.
    void yieldToHost() override { seen.push_back("yield"); }
};

// The file calls of a save, counting the kernel's copies and the reads that stand in
// for them; `copyError` makes every copy fail with that errno.
struct CopyCounter final : platform::AtomicFileIo {
    // The counters belong to the test, because the encoder owns this object and both are gone by
    // the time the counts are checked.
    int* copies;
    int* reads;
    int copyError;
    CopyCounter(int* c, int* r, int error) : copies(c), reads(r), copyError(error) {}
    ssize_t copyRange(int in, off_t* inOffset, int out, off_t* outOffset, std::size_t n) override {
        // Counted before the refusal, so a copy that fails is still seen as an attempt.
        ++*copies;
        if (copyError != 0) {
            errno = copyError;
            return -1;
        }
        return AtomicFileIo::copyRange(in, inOffset, out, outOffset, n);
    }
    ssize_t pread(int fd, void* data, std::size_t n, off_t offset) override {
        // Only reads made through the encoder's file calls arrive here. The decoder does not use
        // this object, so its own reads are not counted.
        ++*reads;
        return AtomicFileIo::pread(fd, data, n, offset);
    }
};

// The WAV decoder with its bytes hidden from the kernel: a save of it goes through memory.
class ThroughMemory final : public cSoundSTRM {
public:
    // Calls are passed on to the decoder, but anything else cSoundSTRM offers keeps the base
    // class's answer, so a new virtual that a save depends on must be forwarded here too. The
    // decoder is held by reference and must outlive the wrapper.
    explicit ThroughMemory(DecWAV& d) : d_(d) {}
    cSoundInf& info() override { return d_.info(); }
    std::vector<std::string> Extensions() const override { return d_.Extensions(); }
    bool EndOfStream() const override { return d_.EndOfStream(); }
    bool Seekable() const override { return true; }
    const std::uint8_t* WFXPointer() const override { return d_.WFXPointer(); }
    eSoundResult OpenSource(const std::string& s) override { return d_.OpenSource(s); }
    std::int32_t CloseSource() override { return d_.CloseSource(); }
    eSoundResult Read(void* p, std::int32_t n, std::int32_t& got) override {
        return d_.Read(p, n, got);
    }
    eSoundResult SeekTo(std::int32_t v, eSeekMode& m) override { return d_.SeekTo(v, m); }
    std::size_t WFXSize() const override { return d_.WFXSize(); }

private:
    DecWAV& d_;
};

// Bytes that never repeat within a frame's reach, so a frame out of place shows.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    // The bytes spell a little-endian 32-bit counter that goes up every four bytes: bytes 4 to 7
    // are 1, 0, 0, 0 and bytes 1024 to 1027 are 0, 1, 0, 0. A copy shifted by even one frame
    // therefore differs.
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
// The first entry is also used by index in the later tests, which count on its 4-byte frames at
// 44100 Hz.
const Format kFormats[] = {
    {"PCM 16-bit stereo", WAVE_FORMAT_PCM, 2, 44100, 16},
    {"PCM 8-bit mono", WAVE_FORMAT_PCM, 1, 8000, 8},
    {"PCM 24-bit stereo, extensible", WAVE_FORMAT_PCM, 2, 48000, 24},
    {"float 32-bit mono", WAVE_FORMAT_IEEE_FLOAT, 1, 22050, 32},
};

struct Stretch {
    const char* name;
    std::int32_t from, length;          // ms
    std::int64_t fromFrame, frameCount; // -1: by time
};
// Entries 0 and 1 are used by index below, so new stretches belong at the end. The source lasts
// ten seconds, at most 480000 frames, which puts both 60000 ms and frame 9999999 past its end.
const Stretch kStretches[] = {
    {"all", 0, 0, -1, -1},
    {"from 1.5 s for 4 s", 1500, 4000, -1, -1},
    {"from 9 s, a length past the end", 9000, 5000, -1, -1},
    {"from past the end: from the start", 60000, 0, -1, -1},
    {"frames 12345 to 12345 + 777", 0, 0, 12345, 777},
    {"from a frame past the end", 0, 0, 9999999, 10},
};

// Ten seconds of sound whose "data" chunk ends in a part frame, with a chunk after it.
std::string writeSource(const TempDir& dir, const Format& f) {
    const std::size_t frameBytes = std::size_t{f.bits} / 8 * f.channels;
    const std::string path = dir.file("src.wav");
    // At 16-bit stereo the data is 44100 x 10 x 4 + 1 = 1764001 bytes, so one byte is left over
    // after the last whole frame. At 8-bit mono a frame is one byte, and the extra byte is a frame
    // of its own. The chunk behind the data makes a copy that runs too far pick up foreign bytes.
    WavBuilder()
        .fmt(f.tag, f.channels, f.rate, f.bits, f.tag != WAVE_FORMAT_PCM || f.bits == 24)
        .data(counting(std::size_t{f.rate} * 10 * frameBytes + 1))
        .chunk("LIST", {'I', 'N', 'F', 'O'})
        .write(path);
    return path;
}

cSaveJob::Request requestFor(const Format& f, const Stretch& s, const std::string& out) {
    cSaveJob::Request r{static_cast<std::int32_t>(f.rate),
                        static_cast<std::int16_t>(f.channels),
                        static_cast<std::int16_t>(f.bits),
                        s.from,
                        s.length,
                        out,
                        f.tag};
    // Both stay at -1 for a stretch given in milliseconds. A stretch given in frames has zeros for
    // its times instead.
    r.fromFrame = s.fromFrame;
    r.frameCount = s.frameCount;
    return r;
}

struct Outcome {
    // Starts at a value that none of the tests expect, so a save that never ran cannot pass for a
    // good one.
    std::int32_t result = -1;
    std::vector<std::string> events;
    std::vector<std::uint8_t> file;
};

// One save into `out`; through the kernel unless `throughMemory`.
Outcome save(const std::string& in, const cSaveJob::Request& request, bool throughMemory,
             std::unique_ptr<platform::AtomicFileIo> io = nullptr,
             std::function<void(int)> onProgress = nullptr) {
    DecWAV decoder;
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_EQ(decoder.OpenSource(in), SOUND_OK);
    ThroughMemory hidden(decoder);
    // The cast gives both arms of the conditional a common type, as the two classes are related
    // only through cSoundSTRM.
    cSoundSTRM* source = throughMemory ? static_cast<cSoundSTRM*>(&hidden) : &decoder;
    EncWAV encoder(std::move(io));
    NoHook hook;
    Events host;
    host.onProgress = std::move(onProgress);
    bool cancel = false, saving = false;
    Outcome o;
    o.result = cSaveJob::Run(source, &encoder, hook, request, cancel, saving, host);
    o.events = host.seen;
    // A destination that does not exist leaves the file empty. The encoder is still alive here, so
    // what is read is the state at the return of Run, not after the encoder's destruction.
    if (::access(request.Destination.c_str(), F_OK) == 0)
        o.file = readFile(request.Destination);
    return o;
}

} // namespace

TEST(KernelCopy, SavesTheSameFileWithTheSameEventsAsASaveThroughMemory) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const std::string in = writeSource(dir, f);
        for (const Stretch& s : kStretches) {
            SCOPED_TRACE(s.name);
            int copies = 0, reads = 0;
            // The save through memory is the yardstick, and each save has its own destination so
            // that neither can pass on the other's file.
            const Outcome memory = save(in, requestFor(f, s, dir.file("memory.wav")), true);
            const Outcome kernel = save(in, requestFor(f, s, dir.file("kernel.wav")), false,
                                        std::make_unique<CopyCounter>(&copies, &reads, 0));
            EXPECT_EQ(memory.result, 0);
            EXPECT_EQ(kernel.result, 0);
            EXPECT_EQ(kernel.events, memory.events);
            EXPECT_EQ(kernel.events.back(), "Done");
            // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of the
            // contents of files well over a megabyte long.
            EXPECT_TRUE(kernel.file == memory.file)
                << kernel.file.size() << " bytes against " << memory.file.size();
            // Two missing files would also compare equal, so the file must be longer than a bare
            // header.
            EXPECT_GT(memory.file.size(), 44u);
            // No read stood in for a copy, so the equal files are really the kernel's work.
            EXPECT_EQ(reads, 0);
            // Every stretch with sound in it went through the kernel.
            if (memory.file.size() > 46 + 32) {
                // A smaller file may be headers with no sound, for which no copy need be made.
                EXPECT_GT(copies, 0);
            }
        }
    }
}

TEST(KernelCopy, WhereTheKernelCannotCopyReadsAndWritesMakeTheSameFile) {
    TempDir dir;
    const Format& f = kFormats[0];
    const std::string in = writeSource(dir, f);
    // This stretch starts at 1.5 s, frame 66150, which is 264600 bytes into the data. The reads
    // that take over must therefore start at the right offset and not at the head of the sound.
    const Outcome memory = save(in, requestFor(f, kStretches[1], dir.file("memory.wav")), true);
    // These errors say that the copy call is not available for these files, not that the disk or
    // the data failed, so the save must go on by other means.
    for (const int refusal : {EXDEV, ENOSYS, EOPNOTSUPP, EINVAL}) {
        SCOPED_TRACE(refusal);
        int copies = 0, reads = 0;
        const Outcome o = save(in, requestFor(f, kStretches[1], dir.file("kernel.wav")), false,
                               std::make_unique<CopyCounter>(&copies, &reads, refusal));
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.events, memory.events);
        EXPECT_TRUE(o.file == memory.file);
        EXPECT_EQ(copies, 1); // refused once, then never asked again
        EXPECT_GT(reads, 0);
    }
}

TEST(KernelCopy, ACopyThatCannotBeWrittenIsAFailedSaveThatLeavesTheEarlierFile) {
    // Unlike the refusals above, these errors mean the write itself failed, so the save has to end
    // with the matching error number and text.
    const struct {
        int error;
        std::int32_t result;
        const char* text;
    } cases[] = {{ENOSPC, 61, "Disk full"}, {EIO, 75, "Path/File access error"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        const std::string in = writeSource(dir, kFormats[0]);
        const std::string out = dir.file("out.wav");
        writeFile(out, {'o', 'l', 'd'});
        int copies = 0, reads = 0;
        const Outcome o = save(in, requestFor(kFormats[0], kStretches[0], out), false,
                               std::make_unique<CopyCounter>(&copies, &reads, c.error));
        EXPECT_EQ(o.result, c.result);
        ASSERT_FALSE(o.events.empty());
        EXPECT_EQ(o.events.back(), "Error " + std::to_string(c.result) + " " + c.text);
        EXPECT_EQ(std::count(o.events.begin(), o.events.end(), "Done"), 0);
        // The outcome holds what is at the destination after the save, so this shows the old
        // content neither replaced nor cut.
        EXPECT_EQ(o.file, (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        // A real failure is final: the copy is not tried a second time.
        EXPECT_EQ(copies, 1);
    }
}

TEST(KernelCopy, ASourceCutShortDuringTheCopyIsAFailedReadThatLeavesTheEarlierFile) {
    TempDir dir;
    const std::string in = writeSource(dir, kFormats[0]);
    const std::string out = dir.file("out.wav");
    writeFile(out, {'o', 'l', 'd'});
    const Outcome o =
        save(in, requestFor(kFormats[0], kStretches[0], out), false, nullptr, [&](int n) {
            // By the second progress event the decoder has long opened the source at its full
            // length. The cut leaves the 44-byte header and 176400 bytes, one second of the ten at
            // 44100 frames of 4 bytes, so the copy runs out of source partway.
            if (n == 2) {
                EXPECT_EQ(::truncate(in.c_str(), 44 + 176400), 0);
            }
        });
    // The fault is reported as one of reading, apart from the disk errors above, although the same
    // copy call both reads and writes.
    EXPECT_EQ(o.result, cSaveJob::kReadFailed);
    ASSERT_FALSE(o.events.empty());
    EXPECT_EQ(o.events.back(), "Error 8 Could not read file");
    EXPECT_EQ(std::count(o.events.begin(), o.events.end(), "Done"), 0);
    EXPECT_EQ(o.file, (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}
