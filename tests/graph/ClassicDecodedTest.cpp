// StyleClassic of long files whose frames cost a seek each (FLAC, MP3): the first picture
// is a point-sampled stand-in, drawn at once; the summary's first frame of each finest
// block then replaces it, a real frame within one block of the frame each position
// samples. Uncompressed sources read through the same decoder keep their exact frames.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Control/graph/cGraph.h"
#include "Control/graph/cWaveformSummary.h"
#include "Framework/OleColor.h"
#include "Framework/Twips.h"
#include "tests/support/FormatFiles.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cmath>
#include <gtest/gtest.h>

#if SONKARA_SNDFILE
#include "Control/sound/sndfile/cSndfileFrameReader.h"

using namespace sonkara;
using namespace sonkara::test;

namespace {

constexpr int kStyleClassic = 0;
constexpr int kStylePeaks = 1;

// Sources long enough that Classic's positions lie a finest block or more apart.
const FormatCase kFlacStereo{"FlacStereo", "s.flac", 2, 16, true, 0xF1AC, "sox %IN% %OUT%", ""};
const FormatCase kMp3Mono{"Mp3Mono",
                          "m.mp3",
                          1,
                          16,
                          false,
                          0x0055,
                          "ffmpeg -v error -y -i %IN% -c:a libmp3lame -b:a 64k %OUT%",
                          ""};
const FormatCase kAiffMono{"AiffMono", "m.aiff", 1, 16, true, 0, "sox %IN% %OUT%", ""};

// The control's width, and frames enough that Classic's positions, which lie count / W
// frames apart, are a finest block or more apart there.
constexpr double kWidthTwips = 10035;
constexpr int kLongFrames = 11000 * 520;

struct Shown {
    TempDir dir;
    std::string path;
    std::vector<std::int16_t> ref; // the reference decoding
    int channels = 0;
    std::unique_ptr<cAudioEditor> control;

    const cGraph& graph() const { return *cAudioEditorPrivate::of(*control).graph; }
    const cColumnModel& model() const { return graph().columns(); }
    std::int64_t frames() const { return static_cast<std::int64_t>(ref.size()) / channels; }
};

std::unique_ptr<Shown> open(const FormatCase& c, int style) {
    auto s = std::make_unique<Shown>();
    s->channels = c.channels;
    s->path = makeFormatFile(s->dir.path(), c, kLongFrames);
    EXPECT_FALSE(s->path.empty()) << "the encoder failed";
    s->ref = referenceS16(s->path, c.decoder);
    s->control = std::make_unique<cAudioEditor>();
    s->control->setSizeTwips(kWidthTwips, 2605);
    s->control->setDrawStyle(style);
    EXPECT_EQ(s->control->OpenGraph(QString::fromStdString(s->path)), 0);
    const cColumnModel& m = s->model();
    const auto frames = static_cast<std::uint64_t>(s->frames());
    EXPECT_GE(m.count / m.width,
              cWaveformSummary::finestBlock(frames, c.channels, frames * c.channels * 2, true));
    return s;
}

// Runs the event loop until the picture is complete (DrawPending also starts a summary
// that waits for the picture to be needed).
bool waitUntilDrawn(cAudioEditor& c) {
    QElapsedTimer t;
    t.start();
    while (c.DrawPending()) {
        if (t.elapsed() > 120000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The frame Classic samples at each position of a whole-file view, as its drawing does.
std::int64_t sampledFrame(const cColumnModel& m, std::size_t position) {
    const double spx = m.count / m.width;
    return static_cast<std::int64_t>(std::floor(static_cast<double>(position) * spx));
}

// Every value drawn is the first frame of the finest block holding the frame its position
// samples; positions past the data repeat the value before them.
void expectBlockFirstFrames(const Shown& s, int tolerance) {
    const cColumnModel& m = s.model();
    ASSERT_EQ(m.kind, cColumnModel::Kind::ClassicSampled);
    ASSERT_EQ(m.value.size(), m.x.size() * static_cast<std::size_t>(m.channels));
    const auto* summary = s.graph().summary();
    ASSERT_NE(summary, nullptr);
    const std::int64_t block = summary->blockFrames(0);
    const auto ch = static_cast<std::size_t>(m.channels);
    int wrong = 0, drawnInside = 0;
    for (std::size_t i = 0; i < m.x.size(); ++i) {
        const std::int64_t e = sampledFrame(m, i);
        for (std::size_t c = 0; c < ch; ++c) {
            const std::int32_t drawn = m.value[i * ch + c];
            std::int32_t want = 0;
            if (e < s.frames()) {
                const std::int64_t b = e - e % block;
                EXPECT_LT(e - b, block);
                want = s.ref[static_cast<std::size_t>(b) * s.channels + c % s.channels];
                ++drawnInside;
            } else {
                want = i > 0 ? m.value[(i - 1) * ch + c] : 0;
            }
            if (std::abs(drawn - want) > tolerance && ++wrong <= 5)
                ADD_FAILURE() << "position " << i << " channel " << c << ": " << drawn
                              << ", the block's first frame " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(drawnInside, 9000);
}

std::int64_t drawnPixels(const QImage& img, QRgb colour) {
    std::int64_t n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

} // namespace

TEST(ClassicDecoded, OnlyCompressedCodingsCountAsSeeksThatDecode) {
    const struct {
        FormatCase format;
        bool seeksDecode;
    } cases[] = {{kFlacStereo, true}, {kMp3Mono, true}, {kAiffMono, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.name);
        TempDir dir;
        const std::string path = makeFormatFile(dir.path(), c.format, 4000);
        ASSERT_FALSE(path.empty());
        const auto reader = cSndfileFrameReader::open(path);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->seeksDecode(), c.seeksDecode);
    }
}

class ClassicDecodedLong : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ClassicDecodedLong, TheStandInComesFirstThenTheSummarysFrames) {
    const FormatCase& format = GetParam();
    const auto s = open(format, kStyleClassic);
    ASSERT_FALSE(HasFailure());
    const cColumnModel& m = s->model();
    auto& ui = cAudioEditorPrivate::of(*s->control).elements;
    const QRgb fore = fw::toQColor(s->control->AmplitudeColor()).rgb();

    // The first picture: drawn before any summary is complete, from stand-ins.
    ASSERT_EQ(m.kind, cColumnModel::Kind::ClassicSampled);
    const auto* early = s->graph().summary();
    EXPECT_TRUE(early == nullptr || !early->complete());
    ASSERT_EQ(m.exact.size(), m.x.size());
    EXPECT_GT(std::count(m.exact.begin(), m.exact.end(), 0), 0);
    const QImage first = ui.picLeft->image();
    EXPECT_GT(drawnPixels(first, fore), 500);
    // Each stand-in is a real frame sampled in the same device column (or, past the pane,
    // the last column's).
    const auto ch = static_cast<std::size_t>(m.channels);
    int badStandIns = 0;
    int lastColumn = -1;
    for (std::size_t i = 0; i < m.x.size(); ++i) {
        if (m.exact[i] || sampledFrame(m, i) >= s->frames())
            continue;
        if (m.x[i] <= m.width)
            lastColumn = static_cast<int>(std::floor(m.x[i] / fw::kTwipsPerPixel));
        // Positions lie one twip apart from x = 0, so a column's are consecutive.
        ASSERT_EQ(m.x[i], static_cast<double>(i));
        bool found = false;
        const auto from = static_cast<std::size_t>(std::max(lastColumn, 0) * fw::kTwipsPerPixel);
        for (std::size_t j = from; j <= i && !found; ++j) {
            if (std::floor(m.x[j] / fw::kTwipsPerPixel) != lastColumn || m.exact[j])
                continue;
            const std::int64_t f = sampledFrame(m, j);
            bool all = true;
            for (std::size_t c = 0; c < ch; ++c)
                all = all && std::abs(m.value[i * ch + c] -
                                      s->ref[static_cast<std::size_t>(f) * s->channels + c]) <=
                                 (format.lossless ? 0 : 1);
            found = all;
        }
        badStandIns += !found;
    }
    EXPECT_EQ(badStandIns, 0);
    EXPECT_TRUE(s->control->DrawPending()) << "the summary is still to replace the stand-ins";

    // Complete: every position from the summary, painted as a full draw paints it.
    ASSERT_TRUE(waitUntilDrawn(*s->control));
    ASSERT_NE(s->graph().summary(), nullptr);
    EXPECT_TRUE(s->graph().summary()->complete());
    EXPECT_EQ(std::count(m.exact.begin(), m.exact.end(), 0), 0);
    expectBlockFirstFrames(*s, format.lossless ? 0 : 1);
    const QImage filled = ui.picLeft->image();
    EXPECT_NE(filled, first);
    const QImage filledRight = ui.picRight->image();
    cAudioEditorPrivate::of(*s->control).graph->Redraw();
    EXPECT_EQ(ui.picLeft->image(), filled);
    EXPECT_EQ(ui.picRight->image(), filledRight);
    EXPECT_FALSE(s->control->DrawPending());
}

INSTANTIATE_TEST_SUITE_P(All, ClassicDecodedLong, ::testing::Values(kFlacStereo, kMp3Mono),
                         [](const auto& info) { return std::string(info.param.name); });

// The summary that StylePeaks built serves StyleClassic at once when the style changes.
TEST(ClassicDecoded, ASummaryBuiltForPeaksDrawsClassicWithoutStandIns) {
    const auto s = open(kFlacStereo, kStylePeaks);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitUntilDrawn(*s->control));
    s->control->setDrawStyle(kStyleClassic);
    EXPECT_EQ(std::count(s->model().exact.begin(), s->model().exact.end(), 0), 0);
    EXPECT_FALSE(s->control->DrawPending());
    expectBlockFirstFrames(*s, 0);
}

// An uncompressed source read through the same decoder is sampled at its exact frames, as
// at every draw before; no summary is started for it.
TEST(ClassicDecoded, AnUncompressedSourceKeepsItsExactFrames) {
    const auto s = open(kAiffMono, kStyleClassic);
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(s->control->DrawPending());
    EXPECT_EQ(s->graph().summary(), nullptr);
    const cColumnModel& m = s->model();
    ASSERT_EQ(m.kind, cColumnModel::Kind::ClassicSampled);
    int wrong = 0;
    for (std::size_t i = 0; i < m.x.size(); ++i) {
        const std::int64_t e = sampledFrame(m, i);
        if (e < s->frames())
            wrong += m.value[i] != s->ref[static_cast<std::size_t>(e)];
    }
    EXPECT_EQ(wrong, 0);
}

// StylePeaks of the same long FLAC: once the summary is complete, each column folds whole
// finest blocks, its edges moved to the nearest block boundary, so that painting decodes no
// frame on the user-interface thread; every frame still counts, in one column.
TEST(PeaksDecoded, ColumnsFoldWholeBlocksBetweenTheNearestBoundaries) {
    const auto s = open(kFlacStereo, kStylePeaks);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitUntilDrawn(*s->control));
    const cColumnModel& m = s->model();
    ASSERT_EQ(m.kind, cColumnModel::Kind::Peaks);
    const std::int64_t block = s->graph().summary()->blockFrames(0);
    const double span = m.width / m.columnTwips;
    ASSERT_GE(m.count / span, 2.0 * block);
    // Column k holds the frames whose x falls in it; its edges then move to the nearest
    // block boundary (the file's end stays).
    auto column = [&](std::int64_t i) {
        return static_cast<std::int64_t>(std::floor(static_cast<double>(i) * span / m.count));
    };
    auto edge = [&](int k) {
        auto i = static_cast<std::int64_t>(std::ceil(static_cast<double>(k) * m.count / span));
        while (i > 0 && column(i - 1) >= k)
            --i;
        while (i < m.count && column(i) < k)
            ++i;
        const std::int64_t f = m.firstFrame + std::min<std::int64_t>(i, m.count);
        return f >= s->frames() ? s->frames() : (f + block / 2) / block * block;
    };
    const auto ch = static_cast<std::size_t>(m.channels);
    int wrong = 0, columns = 0;
    std::int64_t a = edge(0);
    for (int k = 0; k < m.columns(); ++k) {
        const std::int64_t b = edge(k + 1);
        if (a >= b) {
            a = b;
            continue;
        }
        ++columns;
        for (std::size_t c = 0; c < ch; ++c) {
            std::int16_t lo = 32767, hi = -32768;
            for (std::int64_t f = a; f < b; ++f) {
                const std::int16_t v = s->ref[static_cast<std::size_t>(f) * ch + c];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            const std::size_t at = static_cast<std::size_t>(k) * ch + c;
            if ((m.min[at] != lo || m.max[at] != hi) && ++wrong <= 5)
                ADD_FAILURE() << "column " << k << " channel " << c << " [" << a << ", " << b
                              << "): drawn " << m.min[at] << ".." << m.max[at] << ", the blocks' "
                              << lo << ".." << hi;
        }
        a = b;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(columns, 600);
}

#endif
