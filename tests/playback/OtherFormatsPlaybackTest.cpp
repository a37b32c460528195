// Files that a decoder other than DecWAV reads play as WAV files do: the device gets
// exactly the selected frames, in every channel, through the real ALSA backend into
// ALSA's file plugin; a device that takes no more than two channels gets a stereo downmix.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Platform/waveout/WaveBackend.h"
#include "Platform/waveout/WaveOut.h"
#include "Platform/waveout/scripted/ScriptedWaveBackend.h"
#include "Platform/window/Window.h"
#include "tests/playback/AlsaFileDevice.h"
#include "tests/support/DecodeAll.h"
#include "tests/support/EventLog.h"
#include "tests/support/FormatFiles.h"
#include "tests/support/Mouse.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>

#if SONKARA_SNDFILE
#include "Control/sound/sndfile/DecSndfile.h"

using namespace sonkara;
using namespace sonkara::test;

namespace {

constexpr int kFrames = 2 * 44100 + 333;

// The decoder's frames as the device is sent them: 16 bits, every channel.
std::vector<std::uint8_t> played16(const std::string& path, int bits) {
    // A decoder separate from the control's, so the expected bytes do not pass through the
    // playback path.
    DecSndfile dec;
    const std::vector<std::uint8_t> all = decodeAll(dec, path);
    if (bits != 24)
        return all;
    std::vector<std::uint8_t> out;
    // Samples are three bytes, lowest first. Dropping the first byte truncates to 16 bits without
    // rounding: FF 12 00 becomes 12 00, that is 0x0012. The i + 2 bound ignores an incomplete
    // sample at the end.
    for (std::size_t i = 0; i + 2 < all.size(); i += 3) {
        out.push_back(all[i + 1]);
        out.push_back(all[i + 2]);
    }
    return out;
}

// Keeps the Qt event loop turning while it waits, since the control's events arrive on this
// thread. done() is tested before the clock, so a condition that already holds returns true
// without waiting; running out of time returns false.
template <class F> bool runUntil(F done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

// Exactly one: a second DonePlay makes this false again, so checks made after a wait also catch a
// doubled event.
bool donePlay(const EventLog& log) {
    return std::count(log.events.begin(), log.events.end(), "DonePlay") == 1;
}

bool anyErr(const EventLog& log) {
    return std::any_of(log.events.begin(), log.events.end(),
                       [](const auto& e) { return e.starts_with("Err"); });
}

class OtherFormatsOnAlsa : public AlsaFileDevice, public ::testing::WithParamInterface<FormatCase> {
protected:
    // Runs once before the first SetUp of the suite, which is needed because SetUp builds its
    // backend from the environment variables that useConfig sets.
    static void SetUpTestSuite() { useConfig(filePluginConfig); }
};

} // namespace

// The whole file, then a stretch marked with the mouse: its own frames, in every channel.
TEST_P(OtherFormatsOnAlsa, TheDeviceRecordsExactlyTheSelectedFramesOfEveryChannel) {
    const FormatCase& c = GetParam();
    TempDir files;
    const std::string path = makeFormatFile(files.path(), c, kFrames);
    ASSERT_FALSE(path.empty()) << "the encoder failed";
    const std::vector<std::uint8_t> all = played16(path, c.bits);
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(c.channels);
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "a marked stretch" : "the whole file");
        // SetUp clears the recording once per test, but this loop plays twice, so each pass
        // removes it again.
        std::remove(played().c_str());
        // Holds for the whole file; the marked pass replaces both with the selection's own frames.
        std::size_t first = 0, count = all.size() / frameBytes;
        {
            cAudioEditor control;
            EventLog log(&control);
            ASSERT_EQ(control.Init(), 0);
            // Fixes the pane's width, which decides the frames that the mouse positions below
            // stand for.
            control.setSizeTwips(10000, 2605);
            ASSERT_EQ(control.OpenGraph(QString::fromStdString(path)), 0);
            if (marked) {
                auto* pane = elementsOf(control).picLeft;
                Mouse::down(pane, Qt::LeftButton, 2345);
                Mouse::move(pane, Qt::LeftButton, 6789);
                Mouse::up(pane, Qt::LeftButton, 6789);
                // A marked selection plays its own frames, as highlighted.
                const EditorState& s = stateOf(control);
                // Checked before the selection's start and count are used as exact frame numbers.
                ASSERT_TRUE(s.FramesExact);
                first = static_cast<std::size_t>(s.SelStartSample);
                count = static_cast<std::size_t>(s.SelSampleCount);
                ASSERT_GT(count, 0u);
            }
            control.StartPlay();
            ASSERT_TRUE(control.IsPlaying());
            ASSERT_TRUE(runUntil([&] { return donePlay(log); }));
            EXPECT_FALSE(anyErr(log));
            control.DeInit();
        }
        // Read only after the control is gone, when it has finished with the device.
        const std::vector<std::uint8_t> got = readFile(played());
        // Has to stop the test on a mismatch: the comparisons below walk the expected bytes by the
        // length of got and would run past their end if it were longer.
        ASSERT_EQ(got.size(), count * frameBytes);
        const auto from = all.begin() + static_cast<long>(first * frameBytes);
        // The whole file has to match byte for byte even when lossy, as both decodes then start at
        // the first frame. Only a marked stretch of a lossy file gets the tolerance.
        if (c.lossless || !marked) {
            EXPECT_TRUE(std::equal(got.begin(), got.end(), from));
        } else {
            // A lossy decoder placed on a frame by a seek may differ by an LSB.
            int worst = 0;
            for (std::size_t i = 0; i + 1 < got.size(); i += 2)
                worst = std::max(worst, std::abs(readLE16s(&got[i]) -
                                                 readLE16s(&*(from + static_cast<long>(i)))));
            EXPECT_LE(worst, 1);
        }
    }
}

// The case's name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, OtherFormatsOnAlsa, ::testing::ValuesIn(formatAndWavCases()),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The downmix, worked out on its own: left and right take what stands on their side,
// centre and back centre at -3 dB to both, the LFE nothing; each side over its weights.
std::vector<std::int16_t> stereoOf(const std::vector<std::uint8_t>& frames16, int channels) {
    // The square root of one half, about 0.7071, is the -3 dB weight.
    const double h = std::sqrt(0.5);
    // One row for each channel count from 3 to 8, and in it one {left, right} weight pair per
    // channel in the order the samples are interleaved.
    const std::vector<std::vector<std::pair<double, double>>> layouts = {
        {{1, 0}, {0, 1}, {h, h}},
        {{1, 0}, {0, 1}, {h, 0}, {0, h}},
        {{1, 0}, {0, 1}, {h, h}, {h, 0}, {0, h}},
        {{1, 0}, {0, 1}, {h, h}, {0, 0}, {h, 0}, {0, h}},
        {{1, 0}, {0, 1}, {h, h}, {0, 0}, {h, h}, {h, 0}, {0, h}},
        {{1, 0}, {0, 1}, {h, h}, {0, 0}, {h, 0}, {0, h}, {h, 0}, {0, h}},
    };
    // Valid for 3 to 8 channels only; 3 picks row 0 and 8 picks row 5. The caller skips sources
    // with fewer than three.
    const auto& w = layouts[static_cast<std::size_t>(channels - 3)];
    // Dividing by the sum of a side's weights makes each output a weighted average, so it cannot
    // leave the 16-bit range. With three channels and only the centre at 1000, left is 707.1 /
    // 1.7071, which rounds to 414.
    double sl = 0, sr = 0;
    for (const auto& [l, r] : w) {
        sl += l;
        sr += r;
    }
    std::vector<std::int16_t> out;
    const std::size_t frames = frames16.size() / (2 * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        double l = 0, r = 0;
        for (int k = 0; k < channels; ++k) {
            const double v = readLE16s(&frames16[(f * channels + static_cast<std::size_t>(k)) * 2]);
            l += w[static_cast<std::size_t>(k)].first * v;
            r += w[static_cast<std::size_t>(k)].second * v;
        }
        out.push_back(static_cast<std::int16_t>(std::lround(l / sl)));
        out.push_back(static_cast<std::int16_t>(std::lround(r / sr)));
    }
    return out;
}

} // namespace

TEST(Downmix, ADeviceThatTakesTwoChannelsGetsTheStereoMixOfMore) {
    for (const FormatCase& c : formatAndWavCases()) {
        if (c.channels <= 2)
            continue;
        SCOPED_TRACE(c.name);
        auto backend = std::make_unique<platform::ScriptedWaveBackend>();
        // Taken before the move hands the backend over, and used only until
        // InstallWaveBackend(nullptr) at the end of the loop.
        platform::ScriptedWaveBackend* dev = backend.get();
        ASSERT_TRUE(platform::InstallWaveBackend(std::move(backend)));
        // The device refuses the source's channels.
        dev->script(platform::ScriptedWaveBackend::Call::Open, platform::WAVERR_BADFORMAT);
        TempDir files;
        const std::string path = makeFormatFile(files.path(), c, 20011);
        {
            cAudioEditor control;
            EventLog log(&control);
            ASSERT_EQ(control.Init(), 0);
            ASSERT_EQ(control.OpenGraph(QString::fromStdString(path)), 0);
            control.StartPlay();
            // Each step delivers pending messages and then lets the device finish one more. The
            // cap turns a DonePlay that never comes into a failed check instead of an endless
            // loop.
            for (int step = 0; step < 5000 && !donePlay(log); ++step) {
                platform::PumpMessages();
                dev->complete(1);
            }
            EXPECT_TRUE(donePlay(log));
            EXPECT_FALSE(anyErr(log));
            control.DeInit();
        }
        std::vector<WAVEFORMATEX> opens;
        for (const auto& call : dev->calls())
            if (call.call == platform::ScriptedWaveBackend::Call::Open)
                opens.push_back(call.format);
        // One refused open with the source's channels, then one with two. Two 16-bit channels make
        // the block align of 4.
        ASSERT_EQ(opens.size(), 2u);
        EXPECT_EQ(opens[0].nChannels, c.channels);
        EXPECT_EQ(opens[1].nChannels, 2);
        EXPECT_EQ(opens[1].nBlockAlign, 4);
        const std::vector<std::int16_t> expected = stereoOf(played16(path, c.bits), c.channels);
        const std::vector<std::uint8_t> written = dev->written();
        ASSERT_EQ(written.size(), expected.size() * 2);
        // Counts the differing samples, so a bad mix gives one failure with a total and not one
        // for each sample.
        std::size_t off = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            off += readLE16s(&written[2 * i]) != expected[i];
        EXPECT_EQ(off, 0u) << "samples not the stereo mix";
        platform::InstallWaveBackend(nullptr);
    }
}

TEST(LongFlac, PlaysEveryFrameFromAMarkedStartWhileItIsDecodedAhead) {
    // Long enough for the decoder to read ahead on threads.
    constexpr int kLong = 6 * (1 << 16) + 777;
    TempDir files;
    // The case is picked by position, and the name check below stops the test if the list is
    // reordered.
    const FormatCase& flac = formatCases()[0];
    ASSERT_STREQ(flac.name, "Flac16");
    const std::string path = makeFormatFile(files.path(), flac, kLong);
    ASSERT_FALSE(path.empty());
    // Interleaved 16-bit samples, two for every frame, hence the size of 2 * kLong.
    const std::vector<std::int16_t> reference = referenceS16(path, flac.decoder);
    ASSERT_EQ(reference.size(), 2u * kLong);

    auto backend = std::make_unique<platform::ScriptedWaveBackend>();
    platform::ScriptedWaveBackend* dev = backend.get();
    ASSERT_TRUE(platform::InstallWaveBackend(std::move(backend)));
    std::size_t first = 0, count = 0;
    {
        cAudioEditor control;
        EventLog log(&control);
        ASSERT_EQ(control.Init(), 0);
        control.setSizeTwips(10000, 2605);
        ASSERT_EQ(control.OpenGraph(QString::fromStdString(path)), 0);
        auto* pane = elementsOf(control).picLeft;
        // 2345 of 10000 twips is roughly frame 92400 of 393993, which leaves about 301600 frames
        // after it, more than the 262144 required below.
        Mouse::down(pane, Qt::LeftButton, 2345);
        Mouse::move(pane, Qt::LeftButton, 9000);
        Mouse::up(pane, Qt::LeftButton, 9000);
        const EditorState& s = stateOf(control);
        ASSERT_TRUE(s.FramesExact);
        first = static_cast<std::size_t>(s.SelStartSample);
        count = static_cast<std::size_t>(s.SelSampleCount);
        ASSERT_GT(first, 0u);
        ASSERT_GT(kLong - first, 4u * (1 << 16)) << "far enough from the end to be decoded ahead";
        ASSERT_LT(first + count, static_cast<std::size_t>(kLong)) << "a stretch inside";
        control.StartPlay();
        // The file is longer than in the other tests, so the cap on steps is higher too.
        for (int step = 0; step < 20000 && !donePlay(log); ++step) {
            platform::PumpMessages();
            dev->complete(1);
        }
        EXPECT_TRUE(donePlay(log));
        EXPECT_FALSE(anyErr(log));
        control.DeInit();
    }
    const std::vector<std::uint8_t> written = dev->written();
    // Frame numbers are doubled because the reference holds two samples per frame.
    const std::vector<std::int16_t> tail(reference.begin() + static_cast<long>(2 * first),
                                         reference.begin() +
                                             static_cast<long>(2 * (first + count)));
    ASSERT_EQ(written.size(), tail.size() * 2);
    // Compared inside EXPECT_TRUE, so a mismatch prints the message and not the contents of two
    // large vectors.
    EXPECT_TRUE(written == le16(tail)) << "played frames differ from the file's";
    platform::InstallWaveBackend(nullptr);
}

TEST(CutShort, AnMp3CutShortPlaysWhatDecodesAndThenRaisesTheReadFailure) {
    TempDir files;
    const FormatCase& mp3 = formatCases()[4];
    ASSERT_STREQ(mp3.name, "Mp3");
    const std::string whole = makeFormatFile(files.path(), mp3, kFrames);
    ASSERT_FALSE(whole.empty());
    std::vector<std::uint8_t> bytes = readFile(whole);
    // Keeps the first half of the encoded bytes, so the stream breaks off wherever that happens to
    // fall.
    bytes.resize(bytes.size() / 2);
    const std::string path = files.file("cut.mp3");
    writeFile(path, bytes);
    DecSndfile dec;
    // What the decoder delivers from the cut file on its own is the measure for what the device
    // should receive.
    const std::vector<std::uint8_t> decodable = decodeAll(dec, path);
    ASSERT_GT(decodable.size(), 0u);

    auto backend = std::make_unique<platform::ScriptedWaveBackend>();
    platform::ScriptedWaveBackend* dev = backend.get();
    ASSERT_TRUE(platform::InstallWaveBackend(std::move(backend)));
    {
        cAudioEditor control;
        EventLog log(&control);
        ASSERT_EQ(control.Init(), 0);
        ASSERT_EQ(control.OpenGraph(QString::fromStdString(path)), 0);
        control.StartPlay();
        for (int step = 0; step < 5000 && !donePlay(log); ++step) {
            platform::PumpMessages();
            dev->complete(1);
        }
        // The read failure still has to end in a DonePlay, and in just one.
        EXPECT_TRUE(donePlay(log));
        // Matches on both the place and the message, so an unrelated Err event is not taken for
        // the expected one.
        const auto errs = std::count_if(log.events.begin(), log.events.end(), [](const auto& e) {
            return e.starts_with("Err") && e.find("WindowProcOut:Read") != std::string::npos &&
                   e.find("Could not read file") != std::string::npos;
        });
        EXPECT_EQ(errs, 1) << "the missing half is reported once";
        control.DeInit();
    }
    // Every frame that decodes is heard before the failure ends the sound.
    EXPECT_EQ(dev->written(), decodable);
    platform::InstallWaveBackend(nullptr);
}

#endif
