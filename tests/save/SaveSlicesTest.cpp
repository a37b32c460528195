// A long save runs in slices of whole blocks, about a hundred of them: the host's messages,
// Cancel and Progress come once a slice, the file still holds exactly the frames asked
// for, and a cancel takes effect after one more slice.
#include "Control/sound/DecWAV.h"
#include "Control/sound/EncWAV.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cSaveJob.h"
#include "Platform/base/LittleEndian.h"
#include "Platform/base/WaveFormat.h"
#include "Platform/file/AtomicFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include <fcntl.h>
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
    int progress = 0, yields = 0;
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
    void yieldToHost() override { ++yields; }
};

// Sound bytes that never repeat: a byte out of place, a block twice or missing shows.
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
    {"float 32-bit stereo", WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32},
};

struct Stretch {
    const char* name;
    std::int32_t from, length; // ms
};
const Stretch kStretches[] = {{"all", 0, 0}, {"from 1.5 s for 40 s", 1500, 40000}};

// A minute of sound, its "data" chunk ending in a part frame and followed by another chunk.
struct Source {
    Source(const TempDir& dir, const Format& f) : format(f), path(dir.file("src.wav")) {
        frameBytes = std::size_t{f.bits} / 8 * f.channels;
        frames = std::size_t{f.rate} * 60;
        sound = counting(frames * frameBytes + 1);
        WavBuilder()
            .fmt(f.tag, f.channels, f.rate, f.bits, f.tag != WAVE_FORMAT_PCM)
            .data(sound)
            .chunk("LIST", {'I', 'N', 'F', 'O'})
            .write(path);
    }
    std::vector<std::uint8_t> frameRange(std::size_t first, std::size_t count) const {
        return {sound.begin() + static_cast<std::ptrdiff_t>(first * frameBytes),
                sound.begin() + static_cast<std::ptrdiff_t>((first + count) * frameBytes)};
    }
    Format format;
    std::string path;
    std::size_t frameBytes = 0, frames = 0;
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

TEST(SaveSlices, ALongSaveWakesTheHostAboutAHundredTimesAndKeepsEveryFrame) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const Source src(dir, f);
        for (const Stretch& s : kStretches) {
            SCOPED_TRACE(s.name);
            DecWAV source;
            ASSERT_EQ(source.OpenSource(src.path), SOUND_OK);
            EncWAV encoder;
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
            EXPECT_TRUE(saved == src.frameRange(first, count))
                << saved.size() << " bytes saved, " << count << " frames asked for";
            // Thousands of blocks, a hundred slices or so (their blocks are whole).
            EXPECT_GT(saved.size() / 16384, 400u);
            EXPECT_GE(host.yields, 95);
            EXPECT_LE(host.yields, 110);
            EXPECT_GE(host.progress, 95);
            EXPECT_LE(host.progress, 111);
        }
    }
}

TEST(SaveSlices, ACancelTakesEffectAfterOneMoreSliceAndTheEarlierFileWaitsForTheEnd) {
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
    EXPECT_EQ(host.yields, 4);
    // Four slices of whole blocks: the sound from the start, to the byte.
    const auto saved = dataOf(readFile(out));
    ASSERT_EQ(saved.size() % (4 * 16384), 0u);
    EXPECT_GT(saved.size(), 4u * 16384);
    EXPECT_TRUE(saved == src.frameRange(0, saved.size() / 4));
}

namespace {

// Saves with `host` and `hook` into `out` through `io` (null: the real file calls).
std::int32_t saveInto(const Source& src, const cSaveJob::Request& request, cCallback& hook,
                      Events& host, std::unique_ptr<platform::AtomicFileIo> io = nullptr) {
    DecWAV source;
    EXPECT_EQ(source.OpenSource(src.path), SOUND_OK);
    EncWAV encoder(std::move(io));
    bool cancel = false, saving = false;
    return cSaveJob::Run(&source, &encoder, hook, request, cancel, saving, host);
}

// Everything a pipe's reader gets while `write` runs.
std::vector<std::uint8_t> throughAPipe(const std::function<void(const std::string&)>& write) {
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    std::vector<std::uint8_t> got;
    std::thread reader([&] {
        std::uint8_t buf[65536];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            got.insert(got.end(), buf, buf + n);
    });
    write("/proc/self/fd/" + std::to_string(fds[1]));
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    return got;
}

} // namespace

// A file and a pipe get the same bytes: the pipe's are pulled block by block through the
// converter and the encoder, the file's straight from the source in large pieces.
TEST(SaveSlices, AFileGetsTheBytesThatAPipeGets) {
    struct Case {
        const char* name;
        std::int32_t from, length;          // ms
        std::int64_t fromFrame, frameCount; // instead, when 0 or more
    } const cases[] = {
        {"all", 0, 0, -1, -1},
        {"from 1.5 s for 40 s", 1500, 40000, -1, -1},
        {"to the end, from 59.99 s", 59990, 0, -1, -1},
        {"a length past the end", 30000, 45000, -1, -1},
        {"frames 7 to 1000006", 0, 0, 7, 1000000},
        {"a single frame", 0, 0, 12345, 1},
        {"a first frame past the end", 0, 0, 100000000, 0},
    };
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const Source src(dir, f);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            cSaveJob::Request request = requestFor(f, {c.name, c.from, c.length}, "");
            request.fromFrame = c.fromFrame;
            request.frameCount = c.frameCount;
            NoHook hook;
            Events toFile, toPipe;
            request.Destination = dir.file("out.wav");
            ASSERT_EQ(saveInto(src, request, hook, toFile), 0);
            const auto piped = throughAPipe([&](const std::string& pipe) {
                request.Destination = pipe;
                EXPECT_EQ(saveInto(src, request, hook, toPipe), 0);
            });
            const auto file = readFile(dir.file("out.wav"));
            EXPECT_GT(file.size(), 44u);
            EXPECT_TRUE(file == piped)
                << file.size() << " bytes in the file, " << piped.size() << " through the pipe";
            EXPECT_EQ(toFile.seen, toPipe.seen);
        }
    }
}

// The converter's hook sees, and may change, the 16-bit samples of a save in the
// source's own format too.
TEST(SaveSlices, AHookChangesTheSamplesOfASaveInTheSourcesOwnFormat) {
    struct Negate final : cCallback {
        std::size_t seen = 0;
        void Samples(std::span<std::int16_t> samples, std::int32_t bytes, std::int16_t) override {
            for (std::size_t i = 0; i < static_cast<std::size_t>(bytes) / 2; ++i)
                samples[i] = static_cast<std::int16_t>(~samples[i]);
            seen += static_cast<std::size_t>(bytes);
        }
    } hook;
    TempDir dir;
    const Source src(dir, kFormats[0]);
    Events host;
    const std::string out = dir.file("out.wav");
    ASSERT_EQ(saveInto(src, requestFor(kFormats[0], kStretches[1], out), hook, host), 0);
    auto expected = src.frameRange(1500 * 44100 / 1000, 40000 * 44100 / 1000);
    for (auto& b : expected)
        b = static_cast<std::uint8_t>(~b);
    EXPECT_EQ(hook.seen, expected.size());
    EXPECT_TRUE(dataOf(readFile(out)) == expected);
}

namespace {

// Records the writes of the sound: where each one ends.
struct WriteRecorder final : platform::AtomicFileIo {
    std::vector<std::pair<off_t, std::size_t>>* writes;
    explicit WriteRecorder(std::vector<std::pair<off_t, std::size_t>>& w) : writes(&w) {}
    ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset) override {
        writes->emplace_back(offset, n);
        return AtomicFileIo::pwrite(fd, data, n, offset);
    }
};

} // namespace

// A save in the source's own format reads and writes in pieces that end where the file
// reaches a whole batch, not block by block: a slice's end is the only other place one
// ends.
TEST(SaveSlices, ASaveInTheSourcesOwnFormatIsWrittenInWholeBatches) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const Source src(dir, f);
        std::vector<std::pair<off_t, std::size_t>> writes;
        NoHook hook;
        Events host;
        const std::string out = dir.file("out.wav");
        ASSERT_EQ(saveInto(src, requestFor(f, kStretches[0], out), hook, host,
                           std::make_unique<WriteRecorder>(writes)),
                  0);
        const auto file = readFile(out);
        const auto size = static_cast<std::int64_t>(file.size());
        const auto batch = static_cast<std::int64_t>(platform::AtomicFile::kBatchBytes);
        std::size_t inside = 0; // writes that end away from a batch's end
        std::int64_t sound = 0;
        for (const auto& [offset, n] : writes) {
            const std::int64_t end = offset + static_cast<std::int64_t>(n);
            if (end % batch >= static_cast<std::int64_t>(src.frameBytes) &&
                batch - end % batch >= static_cast<std::int64_t>(src.frameBytes))
                ++inside;
            if (offset > 0)
                sound += static_cast<std::int64_t>(n);
        }
        EXPECT_EQ(sound, static_cast<std::int64_t>(dataOf(file).size())) << "written once";
        EXPECT_LE(writes.size(), static_cast<std::size_t>(size / batch + 2 * host.yields + 3));
        EXPECT_LE(inside, static_cast<std::size_t>(host.yields + 3));
    }
}

// Disk room is set aside for the whole stretch up front; a cancelled save, which keeps
// what it wrote, keeps no room past its end.
TEST(SaveSlices, ACancelledSaveKeepsNoRoomPastItsEnd) {
    TempDir dir;
    const Source src(dir, kFormats[0]);
    const std::string out = dir.file("out.wav");
    DecWAV source;
    ASSERT_EQ(source.OpenSource(src.path), SOUND_OK);
    EncWAV encoder;
    NoHook hook;
    Events host;
    bool cancel = false, saving = false;
    host.onProgress = [&](int n) {
        if (n == 3)
            cancel = true;
    };
    ASSERT_EQ(cSaveJob::Run(&source, &encoder, hook, requestFor(src.format, kStretches[0], out),
                            cancel, saving, host),
              0);
    ASSERT_EQ(host.seen.back(), "Aborted");
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_LT(st.st_size, static_cast<off_t>(src.sound.size() / 10));
    EXPECT_LE(std::int64_t{st.st_blocks} * 512, std::int64_t{st.st_size} + (1 << 20));
}

// A source cut short while its own samples are copied fails the save with the read error,
// whatever its format: the earlier destination stays as it was and nothing is left beside it.
TEST(SaveSlices, ASourceCutShortDuringTheCopyFailsAndKeepsTheEarlierFile) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const Source src(dir, f);
        const std::string out = dir.file("out.wav");
        writeFile(out, {'o', 'l', 'd'});
        Events host;
        host.onProgress = [&](int n) {
            if (n == 2) // a tenth of the sound is left
                ::truncate(src.path.c_str(), static_cast<off_t>(src.sound.size() / 10));
        };
        NoHook hook;
        EXPECT_EQ(saveInto(src, requestFor(f, kStretches[0], out), hook, host),
                  cSaveJob::kReadFailed);
        EXPECT_EQ(host.seen.back(), "Error 8 Could not read file");
        EXPECT_EQ(std::count(host.seen.begin(), host.seen.end(), "Done"), 0);
        EXPECT_EQ(readFile(out), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"out.wav", "src.wav"}));
    }
}
