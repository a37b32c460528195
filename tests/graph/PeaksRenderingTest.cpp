// StylePeaks, checked on the pixels of the lanes against an envelope the test computes
// from the samples it wrote: each device-pixel column spans the minimum to the maximum of
// the frames whose time falls in it, full scale at the lane's edges.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Control/graph/cGraph.h"
#include "Control/graph/cWaveformSummary.h"
#include "Framework/OleColor.h"
#include "Framework/Twips.h"
#include "Platform/base/RuntimeError.h"
#include "tests/support/EventLog.h"
#include "tests/support/Mouse.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

// The rows a column's waveform covers: every pixel that is neither background nor a
// reference line. {-1, -1} for an empty column.
std::pair<int, int> drawnSpan(const QImage& img, int x, QRgb back, QRgb grid) {
    // top is set once, at the first drawn row, while bottom follows each later one, so a gap
    // inside the span goes unnoticed. A column that holds nothing but background and reference
    // lines keeps -1 in both.
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb p = img.pixel(x, y);
        if (p == back || p == grid)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
    }
    return {top, bottom};
}

// Where a value lies in a lane `rows` pixels high: +32768 at the top edge, -32768 at the
// bottom one.
int rowOf(double v, int rows) {
    // In a lane of 100 rows, 0 gives row 50, 32767 gives floor(100 / 65536) = 0, and -32768 gives
    // 100, which the clamp brings back to the last row, 99.
    return std::clamp(static_cast<int>(std::floor(rows * (32768 - v) / 65536)), 0, rows - 1);
}

// A lane's picture with the two colours drawnSpan must skip. It shows one moment: after anything
// that redraws the lane, a test has to take a new one.
struct Lane {
    QImage img;
    QRgb back, grid;
};

Lane lane(fw::PictureBox& p) {
    return {p.image(), fw::toQColor(p.BackColor()).rgb(), fw::toQColor(fw::kColorButtonFace).rgb()};
}

// Waits (running the event loop) until the summary of the file shown is complete.
void waitForSummary(cAudioEditor& c) {
    QElapsedTimer t;
    // The limit keeps a summary that does not finish from hanging the run. Reaching it reports
    // nothing here, so it shows up in the caller's checks.
    t.start();
    c.DrawPending(); // the exact picture is wanted: a summary waiting for that starts
    const cGraph& g = *cAudioEditorPrivate::of(c).graph;
    // The summary is fetched again on each pass because the events run in between may replace or
    // drop it. With none, as for a short file, the loop ends at once. One that stopped incomplete
    // can hold it for the full 60 s.
    while (g.summary() && !g.summary()->complete() && t.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The last progress tick paints what the summary finished.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns as soon as nothing is pending, so the sleep is what lets time pass
        // for a timer to fall due.
        QThread::msleep(10);
    }
    QApplication::processEvents();
}

// Every column of `pane` against the envelope of channel `ch` of `frames` (interleaved,
// `channels` a frame). Returns the number of columns that differ.
int envelopeMismatches(fw::PictureBox& pane, const std::vector<std::int16_t>& frames, int channels,
                       int ch) {
    const Lane l = lane(pane);
    const std::int64_t count = static_cast<std::int64_t>(frames.size()) / channels;
    // Twips to logical pixels (15 each), then to device pixels: 18000 twips at a ratio of 1 are
    // 1200 columns. It stays a double, since rounding it would shift the frames that lie near
    // column edges.
    const double span = pane.ScaleWidth() / 15.0 * pane.bitmapRatio();
    const int rows = l.img.height();
    // Both start values lie outside the 16-bit range and the wrong way round, so hi < lo still
    // holds afterwards for a column no frame fell in.
    std::vector<int> lo(l.img.width(), 1 << 20), hi(l.img.width(), -(1 << 20));
    for (std::int64_t i = 0; i < count; ++i) {
        // With 300000 frames over 1200 columns, a column takes 250: frame 249 gives 0.996 and so
        // column 0, frame 250 gives column 1.
        const auto col = static_cast<int>(std::floor(static_cast<double>(i) * span / count));
        // The image has a whole number of columns. When a fractional span is rounded down, the
        // last frames fall in a partial column past its edge and have nothing to be compared with.
        if (col >= l.img.width())
            continue;
        const int v = frames[static_cast<std::size_t>(i * channels + ch)];
        lo[col] = std::min(lo[col], v);
        hi[col] = std::max(hi[col], v);
    }
    // Stereo lanes print their caption over the first columns.
    const int caption =
        channels == 2
            ? static_cast<int>(std::ceil(
                  (QFontMetrics(pane.font()).horizontalAdvance("Right") + 2) * pane.bitmapRatio()))
            : 0;
    int bad = 0;
    // Caption pixels are neither background nor reference line, so drawnSpan would take them for
    // waveform.
    for (int x = caption; x < l.img.width(); ++x) {
        const auto [top, bottom] = drawnSpan(l.img, x, l.back, l.grid);
        // No frame fell in this column, so any drawn pixel counts as one mismatch. The extremes
        // must not reach rowOf here, as they are still the start values.
        if (hi[x] < lo[x]) {
            bad += top >= 0;
            continue;
        }
        // The span reaches exactly the rows of the column's extremes (a reference line under
        // an extreme hides that one row, so a row of tolerance there).
        const int wantTop = rowOf(hi[x], rows), wantBottom = rowOf(lo[x], rows);
        // Being one row off passes only if the wanted row shows the reference line's colour. If
        // row 40 is wanted and the span starts at 41, pixel 40 must be that colour; a span
        // starting at 42 fails either way.
        if (std::abs(top - wantTop) > 1 || std::abs(bottom - wantBottom) > 1 ||
            (top != wantTop && l.img.pixel(x, wantTop) != l.grid) ||
            (bottom != wantBottom && l.img.pixel(x, wantBottom) != l.grid)) {
            // Details are given only while fewer than three columns have failed, so a wholly wrong
            // lane doesn't flood the log. The count returned still covers them all.
            if (bad < 3)
                ADD_FAILURE() << "column " << x << ": rows " << top << ".." << bottom << ", want "
                              << wantTop << ".." << wantBottom;
            ++bad;
        }
    }
    return bad;
}

// A signal whose envelope changes from column to column: noise under a slow swell, with
// a few clicks.
std::vector<std::int16_t> swell(std::size_t frames, int channels) {
    std::vector<std::int16_t> s(frames * channels);
    // A fixed seed gives the same samples on each run, so a failing column can be reproduced. The
    // unsigned arithmetic below wraps by definition.
    std::uint32_t r = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        // The swell runs between 0 and 1 with a period of 2 * pi * 7919, about 49757 frames.
        const double a = 0.5 + 0.5 * std::sin(static_cast<double>(i) / 7919.0);
        for (int c = 0; c < channels; ++c) {
            r = r * 1664525u + 1013904223u;
            // The upper 16 bits are used because the low bits of such a generator repeat after
            // short periods. The result runs from -1 to just under 1.
            const double noise = (static_cast<int>(r >> 16) - 32768) / 32768.0;
            s[i * channels + c] =
                static_cast<std::int16_t>(std::lround(noise * a * (c ? 20000 : 32000)));
        }
        // Frames 7, 50028, 100049 and so on are clicks, in the first channel alone. With the
        // second channel's lower scale of 20000, this makes lanes drawn from the wrong channel
        // fail the envelope check.
        if (i % 50021 == 7)
            s[i * channels] = 32767;
    }
    return s;
}

// Sizes are in twips, so 9000 wide is 600 logical pixels. The control comes back hidden and
// without a file; a test that depends on painting or on being visible shows it itself.
std::unique_ptr<cAudioEditor> peaksControl(double width, double height) {
    auto c = std::make_unique<cAudioEditor>();
    EXPECT_EQ(c->DrawStyle(), cAudioEditor::StylePeaks); // the default
    c->setSizeTwips(width, height);
    return c;
}

} // namespace

TEST(Peaks, ANewControlUsesPeaksAndAStoredFormKeepsItsStyle) {
    cAudioEditor c;
    EXPECT_EQ(c.DrawStyle(), 1);
    EXPECT_FALSE(c.WriteProperties().contains("DrawStyle")); // the default is not stored
    // 0 differs from the default, so it has to be applied on reading and, unlike the default,
    // written out again.
    c.ReadProperties({{"DrawStyle", 0}});
    EXPECT_EQ(c.DrawStyle(), 0);
    EXPECT_EQ(c.WriteProperties()["DrawStyle"].toInt(), 0);
    EXPECT_EQ(c.property("DrawStyle").toInt(), 0);
    c.setProperty("DrawStyle", QVariant::fromValue(cAudioEditor::StylePeaks));
    EXPECT_EQ(c.DrawStyle(), 1);
    // A refused value must leave the style as it was, which the next line checks.
    EXPECT_THROW(c.setDrawStyle(2), cAudioEditorError);
    EXPECT_EQ(c.DrawStyle(), 1);
    // The style is 1 at this point. The call with 4 puts in 0 and the call with 2 on the same id
    // has to read that 0 back, so a call that did nothing would be noticed.
    const auto r = c.Invoke(0x6803000E, 4, {0});
    EXPECT_EQ(r["error"].toInt(), 0);
    EXPECT_EQ(c.Invoke(0x6803000E, 2, {})["value"].toInt(), 0);
}

struct EnvelopeCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    int channels;
    double width; // twips
    std::size_t frames;
};

class PeaksEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(PeaksEnvelope, EveryColumnSpansItsFramesMinimumToMaximum) {
    const auto& k = GetParam();
    TempDir dir;
    const auto s = swell(k.frames, k.channels);
    writeFile(dir.file("a.wav"), pcmWav(k.channels, 44100, 16, le16(s)));
    auto c = peaksControl(k.width, 3000);
    ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    waitForSummary(*c);
    auto& ui = elementsOf(*c);
    EXPECT_EQ(ui.picLeft->image().width(),
              std::lround(ui.picLeft->ScaleWidth() / 15 * ui.picLeft->bitmapRatio()));
    EXPECT_EQ(envelopeMismatches(*ui.picLeft, s, k.channels, 0), 0);
    // The picture used for the highlight must match the lane's own, or the waveform would change
    // where it is selected.
    EXPECT_EQ(envelopeMismatches(*ui.picLeftRangeMark, s, k.channels, 0), 0);
    if (k.channels == 2) {
        EXPECT_EQ(envelopeMismatches(*ui.picRight, s, k.channels, 1), 0);
    }
}

// Short views are read whole; long ones (over 2^20 frames) come from the summary.
INSTANTIATE_TEST_SUITE_P(Widths, PeaksEnvelope,
                         ::testing::Values(EnvelopeCase{"mono1200px", 1, 18000, 300000},
                                           EnvelopeCase{"mono300px", 1, 4500, 300000},
                                           EnvelopeCase{"stereo897px", 2, 13455, 200000},
                                           EnvelopeCase{"monoSummary1200px", 1, 18000, 1500000},
                                           EnvelopeCase{"stereoSummary641px", 2, 9615, 1200000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Peaks, OneFullScaleSampleInASilentThreeHourFileShowsAtTheWholeView) {
    // 3 h at 8 kHz, 16-bit mono, sparse: silence but for one sample.
    TempDir dir;
    const std::string path = dir.file("long.wav");
    // 86,400,000 frames, or 172.8 MB of samples. The builder is given the data chunk's size but no
    // bytes for it.
    const std::uint32_t frames = 3 * 3600 * 8000;
    writeFile(path,
              WavBuilder().fmt(1, 1, 8000, 16).chunk("data", {}, 2 * std::int64_t{frames}).bytes());
    // Extending a file with truncate fills it with zeros that need not take up disk space, which
    // makes the silence. The 44 bytes are the RIFF, fmt and data headers in front of the samples.
    ASSERT_EQ(::truncate(path.c_str(), 44 + 2 * static_cast<off_t>(frames)), 0);
    const std::uint32_t click = 61'234'567;
    const std::vector<std::uint8_t> full = le16({32767});
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Overwrites one 16-bit sample in place, at two bytes a frame after the header.
    ASSERT_EQ(::pwrite(fd, full.data(), 2, 44 + 2 * static_cast<off_t>(click)), 2);
    ::close(fd);

    auto c = peaksControl(18000, 2605);
    ASSERT_EQ(c->OpenGraph(QString::fromStdString(path)), 0);
    waitForSummary(*c);
    const auto* summary = cAudioEditorPrivate::of(*c).graph->summary();
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->complete());
    // Two percent of 172.8 MB, so about 3.46 MB at most.
    EXPECT_LE(summary->bytes(), 0.02 * 2 * frames); // bounded by the data's size
    const Lane l = lane(*elementsOf(*c).picLeft);
    const double span =
        elementsOf(*c).picLeft->ScaleWidth() / 15 * elementsOf(*c).picLeft->bitmapRatio();
    // In a lane of 1200 columns each takes 72000 frames, and 61,234,567 / 72000 = 850.5 puts the
    // click in column 850. Picking every n-th frame would almost surely miss it.
    const int col = static_cast<int>(std::floor(click * span / frames));
    EXPECT_EQ(drawnSpan(l.img, col, l.back, l.grid).first, 0); // the top edge
    // Silence is drawn as a single row at the centre, so the columns beside the click must start
    // and end there. This also shows that the click doesn't spread.
    const int centre = rowOf(0, l.img.height());
    for (int x : {col - 2, col + 2, 5, l.img.width() - 5})
        EXPECT_EQ(drawnSpan(l.img, x, l.back, l.grid), std::make_pair(centre, centre)) << x;
}

TEST(Peaks, ASteadyToneIsASolidBandAtEveryWidth) {
    TempDir dir;
    std::vector<std::int16_t> s(5 * 44100); // a column holds two periods or more
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] =
            static_cast<std::int16_t>(std::lround(20000 * std::sin(2 * M_PI * 1000 * i / 44100.0)));
    writeFile(dir.file("tone.wav"), pcmWav(1, 44100, 16, le16(s)));
    for (double width : {18000.0, 7005.0}) {
        SCOPED_TRACE(width);
        auto c = peaksControl(width, 2605);
        ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("tone.wav"))), 0);
        // 220,500 frames are below the 2^20 from which a summary is used, so the picture is exact
        // without waiting.
        const Lane l = lane(*elementsOf(*c).picLeft);
        const int rows = l.img.height();
        for (int x = 0; x < l.img.width(); ++x) {
            const auto [top, bottom] = drawnSpan(l.img, x, l.back, l.grid);
            // A frame advances the tone by 8.16 degrees, so some sample lies within 4.08 degrees
            // of each peak and reaches at least 20000 * cos(4.08 deg), about 19949. That leaves
            // 19900 as a bound every column can meet. An empty column gives -1 and fails the check
            // on bottom.
            ASSERT_LE(top, rowOf(19900, rows)) << x;
            ASSERT_GE(bottom, rowOf(-19900, rows)) << x;
        }
    }
}

TEST(Peaks, HalfScaleFillsHalfTheLaneAndFullScaleTouchesBothEdges) {
    TempDir dir;
    for (const auto& [amplitude, channels] : {std::pair{16384.0, 1}, std::pair{32767.0, 2}}) {
        SCOPED_TRACE(amplitude);
        std::vector<std::int16_t> s(44100 * channels);
        // i / channels is an integer division that gives the frame, so both channels of a frame
        // get the same value.
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<std::int16_t>(
                std::lround(amplitude * std::sin(2 * M_PI * 440 * (i / channels) / 44100.0)));
        writeFile(dir.file("s.wav"), pcmWav(channels, 44100, 16, le16(s)));
        auto c = peaksControl(9000, 4005);
        ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("s.wav"))), 0);
        auto& ui = elementsOf(*c);
        std::vector<fw::PictureBox*> lanes{ui.picLeft};
        if (channels == 2) {
            lanes.push_back(ui.picRight);
            // Two equal lanes that meet without overlapping and fill picMain under the
            // ruler.
            EXPECT_EQ(ui.picRight->Top(), ui.picLeft->Top() + ui.picLeft->Height());
            EXPECT_EQ(ui.picLeft->Height() + ui.picRight->Height(),
                      ui.picMain->ScaleHeight() - ui.picLeft->Top());
            // 15 twips are one pixel: an odd number of rows can't be halved evenly.
            EXPECT_LE(std::abs(ui.picLeft->Height() - ui.picRight->Height()), 15);
        } else {
            EXPECT_EQ(ui.picLeft->Height(), ui.picMain->ScaleHeight() - ui.picLeft->Top());
        }
        // The lanes start directly below the ruler, whose height is given in pixels.
        EXPECT_EQ(ui.picLeft->Top(), fw::pixelsToTwips(ui.rulerRows()));
        for (fw::PictureBox* p : lanes) {
            const Lane l = lane(*p);
            const int rows = l.img.height();
            // The extremes over the columns past the caption.
            int top = rows, bottom = -1;
            // A 440 Hz period is about 100 frames, but a column of a 600-column lane holds only
            // 73, so one column may miss an extreme and the whole range is searched. An empty
            // column would pull top down to -1 and fail below.
            for (int x = l.img.width() / 4; x < l.img.width(); ++x) {
                const auto [t, b] = drawnSpan(l.img, x, l.back, l.grid);
                top = std::min(top, t);
                bottom = std::max(bottom, b);
            }
            if (amplitude < 32000) {
                // 16384 lies at rows * 16384 / 65536, a quarter of the way down, and -16384 at
                // three quarters. The row of tolerance takes up the rounding.
                EXPECT_NEAR(top, rows / 4, 1);
                EXPECT_NEAR(bottom, 3 * rows / 4, 1);
            } else {
                // 32767 falls in row 0, and -32767 in floor(rows * 65535 / 65536), which is the
                // last row.
                EXPECT_EQ(top, 0);
                EXPECT_EQ(bottom, rows - 1);
            }
        }
    }
}

TEST(Peaks, AChunkAfterTheDataIsNotDrawnInEitherStyle) {
    // 501.5 frames of silence with no pad byte, then a cue chunk: the half frame's missing
    // byte would be the "c" of "cue ".
    TempDir dir;
    // 501 whole 16-bit frames and one byte more. Joined to a "c" (0x63) as its high byte, that
    // last zero would read as 0x6300 = 25344, a tall spike at the end of the lane.
    const std::vector<std::uint8_t> silence(1003, 0);
    writeFile(dir.file("c.wav"), WavBuilder()
                                     .fmt(1, 1, 8000, 16)
                                     .chunk("data", silence, -1, false)
                                     .chunk("cue ", std::vector<std::uint8_t>(28, 0xFF))
                                     .bytes());
    for (int style : {0, 1}) {
        SCOPED_TRACE(style);
        cAudioEditor c;
        c.setDrawStyle(style);
        c.setSizeTwips(9000, 2605);
        ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("c.wav"))), 0);
        // The half frame counts as a frame, so the drawing does reach the place where the next
        // chunk's byte could be picked up.
        ASSERT_EQ(stateOf(c).GraphSampleCount, 502);
        const Lane l = lane(*elementsOf(c).picLeft);
        const QRgb fore = fw::toQColor(c.AmplitudeColor()).rgb();
        // Counts waveform pixels more than one row from the centre. Silence has none, in either
        // style.
        int off = 0;
        for (int x = 0; x < l.img.width(); ++x)
            for (int y = 0; y < l.img.height(); ++y)
                off += l.img.pixel(x, y) == fore && std::abs(y - l.img.height() / 2) > 1;
        EXPECT_EQ(off, 0);
    }
}

TEST(Peaks, AResizeRedrawsOnceTheEventLoopRuns) {
    TempDir dir;
    const auto s = swell(100000, 1);
    writeFile(dir.file("a.wav"), pcmWav(1, 44100, 16, le16(s)));
    auto c = peaksControl(9000, 2605);
    c->setAttribute(Qt::WA_DontShowOnScreen);
    // Qt holds back the resize event of a hidden widget until it is shown, so the control has to
    // be visible for the resize below to reach it.
    c->show();
    ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    c->resize(900, 250);
    QApplication::processEvents();
    auto& ui = elementsOf(*c);
    EXPECT_EQ(c->height(), 250);
    EXPECT_EQ(ui.picLeft->image().width(), std::lround(900 * ui.picLeft->bitmapRatio()));
    // The ruler keeps its rows, and the lane takes what is left of the 250.
    EXPECT_EQ(ui.picLeft->image().height(),
              std::lround((250 - ui.rulerRows()) * ui.picLeft->bitmapRatio()));
    EXPECT_EQ(envelopeMismatches(*ui.picLeft, s, 1, 0), 0);
    // The graph's columns must have been laid out for the new width too, here in twips: 900 * 15 =
    // 13500. A picture merely stretched to the new size would leave the old 9000.
    EXPECT_EQ(cAudioEditorPrivate::of(*c).graph->columns().width, 900 * 15);
}

TEST(Peaks, OpenGraphBeforeShowGivesTheRightPictureOnceShown) {
    TempDir dir;
    const auto s = swell(100000, 2);
    writeFile(dir.file("a.wav"), pcmWav(2, 44100, 16, le16(s)));
    QWidget form;
    form.setAttribute(Qt::WA_DontShowOnScreen);
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    // addWidget makes the form its parent, and the form then deletes it; an owning pointer here
    // would delete it twice.
    auto* c = new cAudioEditor;
    ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    layout->addWidget(c);
    form.resize(1100, 400);
    form.show();
    QApplication::processEvents();
    // A second pass runs whatever the first one queued while laying out and painting.
    QApplication::processEvents();
    auto& ui = elementsOf(*c);
    EXPECT_EQ(c->width(), 1100);
    EXPECT_EQ(c->height(), 400); // the layout grows it
    EXPECT_EQ(envelopeMismatches(*ui.picLeft, s, 2, 0), 0);
    EXPECT_EQ(envelopeMismatches(*ui.picRight, s, 2, 1), 0);
}

TEST(Peaks, ClicksSelectionAndCursorAgreeWithTheColumnsDrawn) {
    TempDir dir;
    std::vector<std::int16_t> s(44100, 0);
    const int spike = 30000;
    // At a ratio of 1 the lane has 600 columns, and 30000 * 600 / 44100 = 408.2 puts the spike in
    // column 408.
    s[spike] = 32767;
    writeFile(dir.file("a.wav"), pcmWav(1, 44100, 16, le16(s)));
    auto c = peaksControl(9000, 2605);
    ASSERT_EQ(c->Init(), 0);
    ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    auto& ui = elementsOf(*c);
    const Lane l = lane(*ui.picLeft);
    int col = -1;
    for (int x = 0; x < l.img.width(); ++x)
        if (drawnSpan(l.img, x, l.back, l.grid).first == 0)
            col = x;
    ASSERT_GE(col, 0);
    // A click in the spike's column selects a frame of that column.
    const double x = (col + 0.5) * 15 / ui.picLeft->bitmapRatio();
    Mouse::down(ui.picLeft, Qt::LeftButton, x);
    Mouse::up(ui.picLeft, Qt::LeftButton, x);
    const std::int32_t frame = stateOf(*c).SelStartSample;
    const double span = 9000 / 15.0 * ui.picLeft->bitmapRatio();
    EXPECT_EQ(static_cast<int>(std::floor(frame * span / 44100)), col);
    EXPECT_EQ(static_cast<int>(std::floor(spike * span / 44100)), col);
    EXPECT_EQ(stateOf(*c).SelStartSample, static_cast<int>(std::floor(x * 44100 / 9000)));
    // A drag over the spike, then a wider control: the highlight still covers the same
    // frames.
    Mouse::down(ui.picLeft, Qt::LeftButton, 6000);
    Mouse::move(ui.picLeft, Qt::LeftButton, 6300);
    Mouse::up(ui.picLeft, Qt::LeftButton, 6300);
    // Taken before the resize: the selection is held in frames, and only its place on screen may
    // change.
    const auto a = stateOf(*c).SelStartSample, b = stateOf(*c).SelEndSample;
    c->setSizeTwips(18000, 2605);
    QApplication::processEvents();
    // The drag ran from 6000 to 6300 at a width of 9000, so doubling the width doubles both ends.
    EXPECT_NEAR(ui.picLeftRange->Left(), 12000, 1);
    EXPECT_NEAR(ui.picLeftRange->Left() + ui.picLeftRange->Width(), 12600, 1);
    EXPECT_EQ(stateOf(*c).SelStartSample, a);
    EXPECT_EQ(stateOf(*c).SelEndSample, b);
    // The cursor's scale is the width drawn over the view's time, also after a resize.
    c->StartPlay();
    // 44100 frames at 44.1 kHz last 1000 ms, which makes 18 twips a millisecond here and 12 after
    // the next resize.
    EXPECT_DOUBLE_EQ(stateOf(*c).CursorScale, 18000 / 1000.0);
    c->setSizeTwips(12000, 2605);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(stateOf(*c).CursorScale, 12000 / 1000.0);
    c->StopPlay();
    c->setSizeTwips(18000, 2605);
    QApplication::processEvents();
    // The style can change under a selection: it stays.
    c->setDrawStyle(cAudioEditor::StyleClassic);
    EXPECT_EQ(stateOf(*c).SelStartSample, a);
    EXPECT_TRUE(ui.picLeftRange->Visible());
    // 2605 twips are 173.7 pixels, which round to the 174 rows the classic style fixes, so the
    // switch leaves the height alone.
    EXPECT_EQ(c->heightTwips(), 2605);
    c->setDrawStyle(cAudioEditor::StylePeaks);
    EXPECT_EQ(stateOf(*c).SelEndSample, b);
    c->DeInit();
}

TEST(Peaks, ABorderInsetsTheLanesAndTheirPicture) {
    TempDir dir;
    const auto s = swell(50000, 1);
    writeFile(dir.file("a.wav"), pcmWav(1, 44100, 16, le16(s)));
    auto c = peaksControl(9000, 3000);
    ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    c->setBorderStyle(1);
    QApplication::processEvents();
    auto& ui = elementsOf(*c);
    EXPECT_EQ(ui.picLeft->Width(), ui.picMain->ScaleWidth());
    EXPECT_EQ(ui.picLeft->Height(), ui.picMain->ScaleHeight() - ui.picLeft->Top());
    // The border takes one pixel, 15 twips, on each side.
    EXPECT_EQ(ui.picLeft->Width(), 9000 - 30);
    EXPECT_EQ(envelopeMismatches(*ui.picLeft, s, 1, 0), 0);
}

TEST(Peaks, ThePeaksControlHasASizeHintAndGrowsWithALayout) {
    cAudioEditor c;
    EXPECT_EQ(c.sizeHint(), QSize(897, 174));
    EXPECT_EQ(c.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_GT(c.minimumSizeHint().height(),
              2 * QFontMetrics(elementsOf(c).picLeft->font()).height());
    c.setSizeTwips(9000, 6000);
    EXPECT_EQ(c.heightTwips(), 6000);
    EXPECT_EQ(c.height(), 400);
    c.setDrawStyle(cAudioEditor::StyleClassic);
    EXPECT_EQ(c.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // The classic style brings the control back to its fixed height, though 400 rows were set
    // before.
    EXPECT_EQ(c.height(), 174);
}

TEST(Peaks, ANewFileOrClearGraphCancelsABuildingSummary) {
    TempDir dir;
    const auto s = swell(3'000'000, 1);
    writeFile(dir.file("a.wav"), pcmWav(1, 44100, 16, le16(s)));
    // Too short to need a summary of its own, so after it is opened a summary still present could
    // only be the previous file's.
    writeFile(dir.file("b.wav"), pcmWav(1, 44100, 16, le16(swell(1000, 1))));
    auto c = peaksControl(9000, 2605);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
        // DrawPending is more than a query: asking whether the exact picture is still due is what
        // starts the summary here.
        EXPECT_TRUE(c->DrawPending()); // wanted: the summary starts
        ASSERT_NE(cAudioEditorPrivate::of(*c).graph->summary(), nullptr);
        ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("b.wav"))), 0);
        EXPECT_EQ(cAudioEditorPrivate::of(*c).graph->summary(), nullptr);
    }
    ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    EXPECT_TRUE(c->DrawPending()); // point samples stand in while the summary builds
    waitForSummary(*c);
    EXPECT_FALSE(c->DrawPending());
    ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    c->DeInit();
    EXPECT_EQ(cAudioEditorPrivate::of(*c).graph->summary(), nullptr);
    ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    c.reset(); // destroyed while the worker reads
}

TEST(Peaks, ChangingTheStyleKeepsTheSelectionAndItsHighlight) {
    TempDir dir;
    // 30 s of stereo, over 2^20 frames, so in the Peaks style this file is drawn from a summary.
    writeFile(dir.file("a.wav"), pcmWav(2, 44100, 16, le16(swell(1'323'000, 2))));
    cAudioEditor c;
    c.setDrawStyle(cAudioEditor::StyleClassic);
    c.setAttribute(Qt::WA_DontShowOnScreen);
    c.show();
    c.resize(600, 160);
    ASSERT_EQ(c.Init(), 0);
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    auto& ui = elementsOf(c);
    Mouse::down(ui.picLeft, Qt::LeftButton, 3000);
    Mouse::move(ui.picLeft, Qt::LeftButton, 4500);
    Mouse::up(ui.picLeft, Qt::LeftButton, 4500);
    const auto a = stateOf(c).SelStartSample, b = stateOf(c).SelEndSample;
    // Goes into Peaks, back, and into Peaks again, so both directions are covered, as well as a
    // return to a style used before.
    for (int style : {1, 0, 1}) {
        SCOPED_TRACE(style);
        c.setDrawStyle(style);
        waitForSummary(c);
        EXPECT_EQ(stateOf(c).SelStartSample, a);
        EXPECT_EQ(stateOf(c).SelEndSample, b);
        EXPECT_TRUE(ui.picLeftRange->Visible());
        EXPECT_NEAR(ui.picLeftRange->Left(), 3000, 1);
        EXPECT_NEAR(ui.picLeftRange->Left() + ui.picLeftRange->Width(), 4500, 1);
        EXPECT_EQ(ui.picRightRange->Left(), ui.picLeftRange->Left());
        // The mark is shifted left by as much as the highlight is shifted right: -3000 inside a
        // highlight at 3000. Its full-width picture thus lines up with the lane beneath.
        EXPECT_EQ(ui.picLeftRangeMark->Left(), -ui.picLeftRange->Left());
    }
    c.DeInit();
}

TEST(Peaks, AFileCutShortWhileItsSummaryBuildsEndsWithAPictureThatIsNoLongerPending) {
    TempDir dir;
    const std::string path = dir.file("a.wav");
    // Long enough that the workers are still reading when the file is cut to its first 100,000
    // frames.
    writeFile(path, pcmWav(1, 44100, 16, le16(swell(6'000'000, 1))));
    auto c = peaksControl(9000, 2605);
    ASSERT_EQ(c->OpenGraph(QString::fromStdString(path)), 0);
    ASSERT_TRUE(c->DrawPending()); // starts the summary
    // The workers' reads fail while another style is shown; Peaks comes back after.
    ASSERT_EQ(::truncate(path.c_str(), 44 + 2 * 100'000), 0);
    c->setDrawStyle(cAudioEditor::StyleClassic);
    const auto* summary = cAudioEditorPrivate::of(*c).graph->summary();
    ASSERT_NE(summary, nullptr);
    QElapsedTimer t;
    t.start();
    // Waits for stopped, not complete: after a failed read the workers end without completing the
    // summary.
    while (!summary->stopped() && t.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
    ASSERT_FALSE(summary->complete());
    c->setDrawStyle(cAudioEditor::StylePeaks);
    t.start();
    while (c->DrawPending() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // A host that waits for DrawPending to turn false would otherwise wait for ever on a summary
    // that can't be finished.
    EXPECT_FALSE(c->DrawPending());
}

// What makes a long file's exact picture wanted, in a control that is hidden or shown off
// screen (as the command line shows it).
enum class Need { Nothing, DrawPending, ShowOnScreen, Grab };

struct NeedCase {
    const char* name;
    bool offScreen; // shown with WA_DontShowOnScreen before the file is opened
    Need need;
};

// googletest finds this by argument lookup and prints the case's name in its messages instead of
// the bytes of the struct.
void PrintTo(const NeedCase& c, std::ostream* os) {
    *os << c.name;
}

class PeaksSummaryStart : public ::testing::TestWithParam<NeedCase> {};

TEST_P(PeaksSummaryStart, TheWholeFileIsReadOnlyOnceItsPictureIsNeeded) {
    const auto& k = GetParam();
    TempDir dir;
    const auto s = swell(1'500'000, 2);
    writeFile(dir.file("a.wav"), pcmWav(2, 44100, 16, le16(s)));
    auto c = peaksControl(9615, 3000);
    if (k.offScreen) {
        c->setAttribute(Qt::WA_DontShowOnScreen);
        c->show();
    }
    ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    const cGraph& g = *cAudioEditorPrivate::of(*c).graph;
    // Opening alone starts no worker, however long the event loop runs (a save's yields
    // run it): a hidden control paints nothing, one shown off screen paints only an image
    // nobody sees. Its host reads DrawPending before it grabs.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(g.summary(), nullptr);
    switch (k.need) {
    case Need::Nothing:
        // For these cases the check above, that there is no summary after the event loop has run,
        // is the whole test.
        return;
    case Need::DrawPending:
        EXPECT_TRUE(c->DrawPending()); // point samples stand in
        break;
    case Need::ShowOnScreen: {
        c->show();
        QElapsedTimer t;
        t.start();
        // The summary starts from painting, which comes through the event loop some time after
        // show, so it is polled for up to 5 s.
        while (!g.summary() && t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        break;
    }
    case Need::Grab:
        // grab renders the widget within the call, so the summary must exist on return without the
        // event loop having run.
        c->grab();
        break;
    }
    ASSERT_NE(g.summary(), nullptr);
    QElapsedTimer t;
    t.start();
    // Waits as a host would, on DrawPending alone. The lanes are compared right afterwards with no
    // more events run, so it may not turn false before the exact picture is drawn.
    while (c->DrawPending() && t.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(g.summary()->complete());
    auto& ui = elementsOf(*c);
    EXPECT_EQ(envelopeMismatches(*ui.picLeft, s, 2, 0), 0);
    EXPECT_EQ(envelopeMismatches(*ui.picRight, s, 2, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Needs, PeaksSummaryStart,
                         ::testing::Values(NeedCase{"hiddenOpenOnly", false, Need::Nothing},
                                           NeedCase{"offScreenOpenOnly", true, Need::Nothing},
                                           NeedCase{"hiddenDrawPending", false, Need::DrawPending},
                                           NeedCase{"offScreenDrawPending", true,
                                                    Need::DrawPending},
                                           NeedCase{"hiddenThenShown", false, Need::ShowOnScreen},
                                           NeedCase{"hiddenGrab", false, Need::Grab}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Peaks, TheClassicStyleNeverStartsASummaryEvenWhenPainted) {
    TempDir dir;
    writeFile(dir.file("a.wav"), pcmWav(1, 44100, 16, le16(swell(1'500'000, 1))));
    auto c = peaksControl(9000, 2605);
    c->setDrawStyle(cAudioEditor::StyleClassic);
    c->setAttribute(Qt::WA_DontShowOnScreen);
    ASSERT_EQ(c->OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    c->show();
    // Forces a paint, which in the Peaks style would start the summary for a file this long.
    c->grab();
    // Asked before the summary is looked at, so the last check also covers a start caused by
    // DrawPending itself.
    EXPECT_FALSE(c->DrawPending());
    EXPECT_EQ(cAudioEditorPrivate::of(*c).graph->summary(), nullptr);
}
