// Saving a stretch of the current source as a new WAV file, as a host does it: OpenFile,
// Destination, SaveFrom, SaveLength, SaveSelection.
#include "Control/core/TypeLibrary.h"
#include "Control/core/cAudioEditor.h"
#include "Control/sound/DecWAV.h"
#include "Control/sound/EncWAV.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cSaveJob.h"
#include "Platform/base/RuntimeError.h"
#include "Platform/base/WaveFormat.h"
#include "Platform/file/AtomicFile.h"
#include "tests/acm/SoxTool.h"
#include "tests/support/EventLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

// The sound bytes of a written WAV file, after checking its header.
std::vector<std::uint8_t> soundOf(const std::string& path) {
    const auto f = readFile(path);
    EXPECT_GE(f.size(), 46u);
    // A function that returns a value cannot use ASSERT, so a short file is reported by the EXPECT
    // and left here, before the header is read past its end. An empty result on its own therefore
    // does not tell a short file from one without sound; the failed EXPECT does.
    if (f.size() < 46)
        return {};
    EXPECT_EQ(readLE32(f.data() + 4), f.size() - 8);
    EXPECT_EQ(readLE32(f.data() + 16), 18u);
    EXPECT_EQ(readLE32(f.data() + 42), f.size() - 46);
    return {f.begin() + 46, f.end()};
}

// Only the end is clamped to the vector; `from` must not lie beyond v.size().
std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& v, std::size_t from,
                                std::size_t n) {
    return {v.begin() + static_cast<std::ptrdiff_t>(from),
            v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), from + n))};
}

// `log` is built from the address of `c` and so is declared after it. Destruction runs backwards:
// the log, then the control, then the folder with its files.
class Save : public ::testing::Test {
protected:
    // A 44.1 kHz 16-bit stereo source of `seconds`, shown and opened.
    std::vector<std::uint8_t> load(double seconds) {
        // 176400 bytes are one second; the product is cut to whole bytes, so `seconds` should give
        // a multiple of the 4-byte frame, as 1.3 does with 229320.
        auto data = pattern(static_cast<std::size_t>(176400 * seconds));
        writeFile(src(), pcmWav(2, 44100, 16, data));
        EXPECT_EQ(c.Init(), 0);
        EXPECT_EQ(c.OpenGraph(QString::fromStdString(src())), 0);
        EXPECT_EQ(c.OpenFile(QString::fromStdString(src())), 0);
        // The events of opening are dropped, so a test can compare the whole log with what its
        // save raised.
        log.clear();
        return data;
    }
    // Sets the three properties anew each time but does not call OpenFile. A test that saves twice
    // has to reopen the source itself, or the second save finds no sound.
    std::int32_t save(std::int32_t from, std::int32_t length, const std::string& dst) {
        c.setDestination(QString::fromStdString(dst));
        c.setSaveFrom(from);
        c.setSaveLength(length);
        return c.SaveSelection();
    }
    std::string src() const { return dir.file("src.wav"); }
    std::string dst() const { return dir.file("out.wav"); }
    std::vector<std::string> tail(std::size_t n) const {
        // Clamped to the events there are, so a log that is too short fails the comparison and
        // does not step before its beginning.
        return {log.events.end() - static_cast<std::ptrdiff_t>(std::min(n, log.events.size())),
                log.events.end()};
    }

    TempDir dir;
    cAudioEditor c;
    EventLog log{&c};
};

} // namespace

TEST_F(Save, TheWholeSourceIsSavedToTheLastByte) {
    const auto data = load(1.3);
    // From 0 with length 0 means up to the end. 229320 bytes are 13 blocks of 16384 and 16328
    // bytes more, so the last block is a partial one.
    EXPECT_EQ(save(0, 0, dst()), 0);
    EXPECT_EQ(soundOf(dst()), data); // nothing the converter still held is lost
    EXPECT_EQ(tail(2), (std::vector<std::string>{"Progress 100", "Done"}));
    for (const auto& e : log.events)
        EXPECT_TRUE(e.starts_with("Progress") || e == "Done") << e;
}

TEST_F(Save, AStretchIsSavedToTheFrame) {
    const auto data = load(3);
    EXPECT_EQ(save(1000, 200, dst()), 0);
    // 1000 ms are byte 176400, and 200 ms are 8820 frames or 35280 bytes: two blocks of 16384 and
    // 2512 bytes of a third, where the save must stop.
    EXPECT_EQ(soundOf(dst()), slice(data, 176400, 8820 * 4)); // 200 ms, not a block
    // The percentages are of the whole source, up to what has been read: its own samples
    // are read block by block (1000 ms and one block, then two), not half a second ahead.
    // The length reached reports 100 twice.
    EXPECT_EQ(log.events, (std::vector<std::string>{"Progress 36", "Progress 40", "Progress 100",
                                                    "Progress 100", "Done"}));
}

TEST_F(Save, AStartBeyondTheSourceSavesFromTheFirstByte) {
    const auto data = load(0.5);
    // 5000 ms lie past the 500 ms there are, and the start falls back to 0. A start given by
    // SaveFromSample behaves differently: past the end it saves no sound.
    EXPECT_EQ(save(5000, 0, dst()), 0);
    EXPECT_EQ(soundOf(dst()), data);
}

TEST_F(Save, CancelFromAProgressHandlerEndsAfterOneMoreBlock) {
    load(3);
    // Cancel is called from inside SaveSelection, on the first Progress. The block after it is
    // still written, which makes the two blocks expected below.
    QObject::connect(&c, &cAudioEditor::Progress, [&](int) { c.Cancel(); });
    // A cancelled save is no error: the call returns 0 and only the last event tells. The file
    // stays, and soundOf checks that its header states the shortened size.
    EXPECT_EQ(save(0, 0, dst()), 0);
    EXPECT_EQ(log.events.back(), "Aborted");
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "Done"), 0);
    EXPECT_EQ(soundOf(dst()).size(), 2u * 16384);
}

TEST_F(Save, ACancelWhileNoSaveRunsDoesNotAbortTheNextSave) {
    const auto data = load(1);
    // The request must not outlast the moment it is made: were it kept, the save below would end
    // with Aborted after a few blocks.
    c.Cancel();
    EXPECT_EQ(save(0, 0, dst()), 0);
    EXPECT_EQ(tail(2), (std::vector<std::string>{"Progress 100", "Done"}));
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "Aborted"), 0);
    EXPECT_EQ(soundOf(dst()), data);
}

TEST_F(Save, ADestinationThatCannotBeCreatedIsReportedAndLeavesNoFile) {
    load(1);
    const std::string bad = dir.file("no/such/folder/out.wav");
    EXPECT_EQ(save(0, 0, bad), 76);
    // The whole log is compared, so no Progress may come before the Error.
    EXPECT_EQ(log.events, std::vector<std::string>{"Error 76 \"Path not found\""});
    EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST_F(Save, ASecondSaveWithoutOpenFileWritesNoSound) {
    load(1);
    ASSERT_EQ(save(0, 0, dst()), 0);
    log.clear();
    // The source has been read to its end and was not opened again. That still counts as a
    // success: a file of just the 46-byte header, one Progress and Done.
    EXPECT_EQ(save(0, 0, dir.file("again.wav")), 0);
    EXPECT_TRUE(soundOf(dir.file("again.wav")).empty());
    EXPECT_EQ(log.events, (std::vector<std::string>{"Progress 100", "Done"}));
}

TEST_F(Save, TheGraphsFormatIsTheTarget) {
    load(1);
    // The graph now shows an 8 kHz mono file: the source cannot be converted to it.
    writeFile(dir.file("other.wav"), pcmWav(1, 8000, 8, std::vector<std::uint8_t>(800, 128)));
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("other.wav"))), 0);
    log.clear();
    // 44.1 kHz stereo does not become 8 kHz mono: the call returns an error number although the
    // source itself is readable.
    EXPECT_EQ(save(0, 0, dst()), 6);
    // The same rate and channels at another depth convert.
    writeFile(dir.file("eight.wav"), pcmWav(2, 44100, 8, std::vector<std::uint8_t>(800, 128)));
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("eight.wav"))), 0);
    // Opened again, so that the second attempt starts from a fresh source.
    ASSERT_EQ(c.OpenFile(QString::fromStdString(src())), 0);
    EXPECT_EQ(save(0, 0, dst()), 0);
    const auto f = readFile(dst());
    EXPECT_EQ(readLE16(f.data() + 34), 8); // bits per sample
    // 176400 bytes at 16 bits become 88200 at 8. The graph's file has only 800 bytes of sound, so
    // it lends its format and not its length.
    EXPECT_EQ(f.size() - 46, 88200u);      // one byte a sample
}

TEST_F(Save, AFloatExtensibleFileShownAndOpenedKeepsItsOwnFormat) {
    // 2 s of a 1 kHz tone, 48 kHz stereo 32-bit float under a 40-byte extensible record.
    std::vector<std::uint8_t> data(96000 * 8);
    for (std::size_t i = 0; i < 96000 * 2; ++i) {
        // `i` counts samples over both channels; i / 2 is the frame, so left and right get the
        // same value. 0.1309 is 2 * pi * 1000 / 48000.
        const auto v = static_cast<float>(0.7 * std::sin(static_cast<double>(i / 2) * 0.1309));
        std::memcpy(data.data() + 4 * i, &v, 4);
    }
    WavBuilder()
        .fmtRaw(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 384000, 8, 32,
                extensibleExtra(32, WAVE_FORMAT_IEEE_FLOAT))
        .data(data)
        .write(src());
    // The steps of load() are spelled out because load() would overwrite the source with 16-bit
    // PCM.
    ASSERT_EQ(c.Init(), 0);
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(src())), 0);
    ASSERT_EQ(c.OpenFile(QString::fromStdString(src())), 0);
    log.clear();
    EXPECT_EQ(save(1000, 500, dst()), 0);
    EXPECT_EQ(log.events.back(), "Done");

    const auto f = readFile(dst());
    // The format record is 40 bytes here and a "fact" chunk follows it, so soundOf with its fixed
    // 46-byte header does not fit.
    const auto chunks = chunksOf(f);
    ASSERT_EQ(chunks.size(), 3u);
    // The record is compared byte by byte, so the extensible part must survive and not only the
    // basic fields.
    EXPECT_EQ(chunks[0].body, splitWav(readFile(src())).fmt);
    EXPECT_EQ(chunks[1].id, "fact");
    // "fact" counts frames: 500 ms at 48 kHz are 24000. The sound starts at frame 48000, with 8
    // bytes a frame.
    EXPECT_EQ(readLE32(chunks[1].body.data()), 24000u);
    EXPECT_EQ(chunks[2].body, slice(data, 48000 * 8, 24000 * 8));
}

TEST_F(Save, WithoutASourceSaveSelectionFailsAsACall) {
    ASSERT_EQ(c.Init(), 0);
    const auto r = c.Invoke(typelib::dispid::SaveSelection, typelib::DISPATCH_METHOD, {});
    // The failure comes back in the result of Invoke, and no Error event is raised for it.
    EXPECT_NE(r["error"].toInt(), 0);
    EXPECT_TRUE(log.events.empty());
}

namespace {

struct NoHook final : cCallback {
    void Samples(std::span<std::int16_t>, std::int32_t, std::int16_t) override {}
};

// Takes the place of the control as the job's host. It writes the error text without the quotes
// that EventLog puts around it.
struct Recorder final : cSaveJob::Host {
    std::vector<std::string> events;
    void raiseProgress(std::int32_t p) override {
        events.push_back("Progress " + std::to_string(p));
    }
    void raiseDone() override { events.push_back("Done"); }
    void raiseAborted() override { events.push_back("Aborted"); }
    void raiseError(std::int32_t n, const std::string& t) override {
        events.push_back("Error " + std::to_string(n) + " " + t);
    }
    void yieldToHost() override {}
};

// The disk fills up after `room` bytes.
struct FullDisk final : platform::AtomicFileIo {
    explicit FullDisk(std::size_t room) : room_(room) {}
    ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset) override {
        // A write that would pass the limit is refused whole, with no part of it stored. The test
        // is on the end position, so rewriting earlier bytes, such as the header, still succeeds.
        if (static_cast<std::size_t>(offset) + n > room_) {
            errno = ENOSPC;
            return -1;
        }
        // Within the limit the real write is done, so the file truly grows until it is full.
        return AtomicFileIo::pwrite(fd, data, n, offset);
    }
    std::size_t room_;
};

} // namespace

TEST(SaveJob, AFailedWriteIsReportedInsteadOfDoneAndKeepsTheOldFile) {
    TempDir dir;
    writeFile(dir.file("src.wav"), pcmWav(2, 44100, 16, pattern(176400)));
    writeFile(dir.file("out.wav"), {'o', 'l', 'd'});
    // 100 bytes hold the 46-byte header but no block of 16384. 40000 hold the header and two
    // blocks (32814) but not a third (49198).
    for (std::size_t room :
         {std::size_t{100}, std::size_t{40000}}) { // full in the first block, or later
        // Source, encoder and host are new in each round, so the second round reads from the start
        // and sees no events of the first.
        DecWAV source;
        ASSERT_EQ(source.OpenSource(dir.file("src.wav")), SOUND_OK);
        EncWAV encoder(std::make_unique<FullDisk>(room));
        NoHook hook;
        Recorder host;
        bool cancel = false, saving = false;
        // Rate, channels and bits of the target, then two zeros for the whole source, then the
        // destination.
        const cSaveJob::Request request{44100, 2, 16, 0, 0, dir.file("out.wav")};
        EXPECT_EQ(cSaveJob::Run(&source, &encoder, hook, request, cancel, saving, host),
                  RuntimeError::DiskFull);
        EXPECT_EQ(host.events.back(), "Error 61 Disk full") << room;
        EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "Done"), 0);
        // The old three bytes must still be there in both rounds, also when blocks had been
        // written before the disk filled up.
        EXPECT_EQ(readFile(dir.file("out.wav")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    }
}

TEST(SaveJob, ASaveStartedFromInsideASaveIsRefused) {
    TempDir dir;
    writeFile(dir.file("src.wav"), pcmWav(2, 44100, 16, pattern(176400)));
    DecWAV source;
    ASSERT_EQ(source.OpenSource(dir.file("src.wav")), SOUND_OK);
    EncWAV encoder;
    NoHook hook;
    bool cancel = false, saving = false;
    const cSaveJob::Request request{44100, 2, 16, 0, 0, dir.file("out.wav")};
    struct Nested final : cSaveJob::Host {
        std::function<void()> onYield;
        bool refused = false;
        void raiseProgress(std::int32_t) override {}
        void raiseDone() override {}
        void raiseAborted() override {}
        void raiseError(std::int32_t, const std::string&) override {}
        void yieldToHost() override {
            if (onYield)
                std::exchange(onYield, nullptr)();
        }
    } host;
    host.onYield = [&] {
        try {
            // The inner call gets the very same `saving` flag, source and encoder as the save that
            // is running.
            cSaveJob::Run(&source, &encoder, hook, request, cancel, saving, host);
        } catch (const RuntimeError&) {
            host.refused = true;
        }
    };
    EXPECT_EQ(cSaveJob::Run(&source, &encoder, hook, request, cancel, saving, host), 0);
    EXPECT_TRUE(host.refused);
    // The refused call must leave the shared source, encoder and flags alone: the outer save still
    // writes its full second.
    EXPECT_EQ(soundOf(dir.file("out.wav")).size(), 176400u);
}

TEST_F(Save, ASourceDeletedDuringTheSaveIsSavedWhole) {
    const auto data = load(5);
    bool once = false;
    QObject::connect(&c, &cAudioEditor::Progress, [&](int) {
        if (!std::exchange(once, true))
            std::filesystem::remove(src());
    });
    EXPECT_EQ(save(0, 0, dst()), 0);
    EXPECT_EQ(soundOf(dst()), data);
}

TEST_F(Save, ASourceCutShortDuringTheSaveIsAFailureAndKeepsTheOldFile) {
    load(5);
    writeFile(dst(), {'o', 'l', 'd'});
    bool once = false;
    QObject::connect(&c, &cAudioEditor::Progress, [&](int) {
        // The header's 44 bytes and the first of five seconds remain, while the header goes on
        // stating all five.
        if (!std::exchange(once, true))
            std::filesystem::resize_file(src(), 44 + 176400); // one second is left
    });
    // Running out of bytes that were there when the save began is a read failure, not an early end
    // of the sound.
    EXPECT_EQ(save(0, 0, dst()), cSaveJob::kReadFailed);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "Done"), 0);
    EXPECT_EQ(log.events.back(), "Error 8 \"Could not read file\"");
    EXPECT_EQ(readFile(dst()), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    // No temporary file is left beside it, and the next save works.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    // The two are src.wav and out.wav.
    EXPECT_EQ(files, 2u);
    ASSERT_EQ(c.OpenFile(QString::fromStdString(src())), 0);
    // The same shortened file, opened after the cut, is no failure: the one second it still holds
    // is saved.
    EXPECT_EQ(save(0, 0, dst()), 0);
    EXPECT_EQ(soundOf(dst()).size(), 176400u);
}

TEST_F(Save, EachControlHasItsOwnSave) {
    // A save of another control, started from this one's yield, runs to its end.
    const auto data = load(2);
    cAudioEditor other;
    EventLog otherLog(&other);
    ASSERT_EQ(other.Init(), 0);
    ASSERT_EQ(other.OpenGraph(QString::fromStdString(src())), 0);
    ASSERT_EQ(other.OpenFile(QString::fromStdString(src())), 0);
    other.setDestination(QString::fromStdString(dir.file("other.wav")));
    std::int32_t otherResult = -1;
    QObject::connect(&c, &cAudioEditor::Progress, [&](int) {
        // -1 marks that the other save has not begun, so it starts on the first Progress only. It
        // runs to its end inside this handler while the first save waits in the middle of its own.
        if (otherResult == -1)
            otherResult = other.SaveSelection();
    });
    EXPECT_EQ(save(0, 0, dst()), 0);
    EXPECT_EQ(otherResult, 0);
    EXPECT_EQ(otherLog.events.back(), "Done");
    // `other` never had SaveFrom or SaveLength set, and its defaults save the whole source.
    EXPECT_EQ(soundOf(dir.file("other.wav")), data);
    EXPECT_EQ(soundOf(dst()), data);
}

// Frames given by number take the place of the milliseconds, for the next save only.
TEST_F(Save, FramesByNumberReplaceTheMillisecondsForTheNextSave) {
    const auto data = load(2);
    struct Case {
        const char* name;
        std::int32_t fromSample, sampleCount; // -1: not set
        std::size_t first, frames;
    };
    // SaveFrom 1000 and SaveLength 500 each time: frames 44100, 22050 of them.
    const Case cases[] = {
        {"both", 187, 9001, 187, 9001},
        {"the first frame only", 12345, -1, 12345, 22050},
        {"the count only", -1, 3, 44100, 3},
        {"a count of 0 runs to the end", 88000, 0, 88000, 200},
        {"a first frame past the end saves no sound", 90000, 10, 90000, 0},
        {"neither", -1, -1, 44100, 22050},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each save reads the source onward, so every case begins with it opened again.
        ASSERT_EQ(c.OpenFile(QString::fromStdString(src())), 0);
        // Through the type library, as a late-bound host sets them.
        if (k.fromSample >= 0)
            c.Invoke(typelib::dispid::SaveFromSample, typelib::DISPATCH_PROPERTYPUT,
                     {k.fromSample});
        if (k.sampleCount >= 0)
            c.Invoke(typelib::dispid::SaveSampleCount, typelib::DISPATCH_PROPERTYPUT,
                     {k.sampleCount});
        // save() sets the milliseconds after the frame numbers, and that must not displace them.
        ASSERT_EQ(save(1000, 500, dst()), 0);
        const auto expected =
            k.frames == 0 ? std::vector<std::uint8_t>{} : slice(data, k.first * 4, k.frames * 4);
        EXPECT_EQ(soundOf(dst()), expected);
        // Used once: the next save goes by the milliseconds again.
        EXPECT_EQ(c.SaveFromSample(), -1);
        EXPECT_EQ(c.Invoke(typelib::dispid::SaveSampleCount, typelib::DISPATCH_PROPERTYGET, {})
                      .value("value")
                      .toInt(),
                  -1);
    }
}
