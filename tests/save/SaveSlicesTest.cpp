// A long save runs in slices of whole blocks, about a hundred of them: the host's messages,
// Cancel and Progress come once a slice, the file still holds exactly the frames asked
// for, and a cancel takes effect after one more slice.
#include "Control/sound/DecWAV.h"
#include "Control/sound/EncWAV.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cSaveJob.h"
#include "Platform/base/LittleEndian.h"
#include "Platform/base/WaveFormat.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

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
