// The graph's drawing: reading frames, the column model, painting; and StylePeaks' redraws
// and summary.
#include "Control/graph/cGraph.h"
#include "Control/graph/cWavFrameReader.h"
#include "Control/graph/cWaveformPainter.h"
#include "Control/graph/cWaveformSummary.h"
#include "Control/model/EditorElements.h"
#include "Framework/Twips.h"
#include "Platform/base/Cores.h"
#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace sonkara {

namespace {

// StyleClassic's sampling runs to these twips whatever the pane's width: 9999 positions,
// 19998 for 16-bit stereo.
constexpr std::int32_t kClassicPositions = 9999;
constexpr std::int32_t kClassicPositionsWideStereo = 19998;
// Sampled positions this many bytes apart or more are read one by one, after a prefetch.
constexpr double kSparseBytes = 4096;
// StylePeaks reads a view of at most this many frames whole at each draw; longer views
// come from the summary.
constexpr std::int64_t kDirectFrames = 1 << 20;
// The summary's progress is shown at most this often.
constexpr int kRepaintsPerSecond = 30;
// How often the summary's progress is looked at: its last part is painted as soon as it is
// done, not a whole repaint interval later.
constexpr int kSummaryPollMs = 5;

constexpr std::int32_t kStyleClassic = 0;
// StylePeaks draws a lane for each channel up to this many.
constexpr std::int32_t kMaxLanes = 8;

// StylePeaks' lanes: one a channel. Stereo keeps its two panes; more channels share
// picLeft, so that its selection copy, cursor and clicks serve every lane.
std::int32_t laneCount(std::int32_t channels) {
    return std::clamp(channels, 1, kMaxLanes);
}

QString laneName(std::int32_t lanes, std::int32_t index) {
    if (lanes == 2)
        return QString::fromLatin1(index == 0 ? "Left" : "Right");
    return QStringLiteral("Channel %1").arg(index + 1);
}

// Workers that build a summary: the cores this process may run on, at most sixteen (a warm
// file is read as fast as the cores take it from the page cache). Not the machine's count:
// on two cores of fifteen, fifteen workers only wait on each other and take turns with the
// user-interface thread.
unsigned summaryThreads() {
    return std::clamp(platform::UsableCores(), 1u, 16u);
}

// Calls `painted` whenever a widget it filters paints, on screen or into a grab, in a window
// that is not shown off screen. One shown off screen (WA_DontShowOnScreen, as the command
// line shows the control) paints its backing store's image whenever the event loop runs, a
// save's yields among them, and nobody sees that; its hosts read DrawPending before a grab.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(std::function<void()> painted) : painted_(std::move(painted)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint &&
            !static_cast<QWidget*>(o)->window()->testAttribute(Qt::WA_DontShowOnScreen))
            painted_();
        return false;
    }

private:
    std::function<void()> painted_;
};

} // namespace

cGraph::cGraph(IEditor& editor, GraphState& graph, ViewState& view)
    : ed_(editor), graph_(graph), view_(view) {
    redraw_.setSingleShot(true);
    redraw_.setInterval(0);
    QObject::connect(&redraw_, &QTimer::timeout, [this] { attempt([&] { Redraw(); }); });
    summaryTimer_.setInterval(kSummaryPollMs);
    QObject::connect(&summaryTimer_, &QTimer::timeout, [this] { summaryTick(); });
}

cGraph::~cGraph() = default;

std::int32_t cGraph::lanes() const {
    return laneCount(graph_.GraphChannels);
}

bool cGraph::peaks() const {
    return ed_.state().DrawStyle != kStyleClassic;
}

namespace {

template <class Layout>
cWavFrameReader::Layout wavLayout(const GraphState& s, const Layout& layout) {
    cWavFrameReader::Layout l;
    l.path = s.GraphFile;
    l.decoder = layout.decoder;
    l.dataStart = layout.dataStart;
    l.dataBytes = layout.dataBytes();
    l.frames = layout.frames;
    l.channels = s.GraphChannels;
    l.sampleRate = s.GraphSampleRate;
    l.bitsPerSample = s.GraphBitsPerSample;
    return l;
}

} // namespace

std::shared_ptr<cFrameReader> cGraph::openFrames() const {
    if (layout_.reader)
        return layout_.reader;
    return std::make_shared<cWavFrameReader>(wavLayout(graph_, layout_));
}

std::unique_ptr<cFrameReader> cGraph::summaryFrames() const {
    if (layout_.reader)
        return layout_.reader->reopen();
    auto wav = std::make_unique<cWavFrameReader>(wavLayout(graph_, layout_));
    if (!wav->open())
        return nullptr;
    return wav;
}

void cGraph::DrawWaveform(std::int64_t start, std::int32_t count) {
    auto frames = openFrames();
    if (!peaks()) {
        drawClassic(*frames, start, count);
        return;
    }
    // The view's first frame, from its position.
    const std::int64_t stride = std::max<std::int64_t>(layout_.stride, 1);
    const std::int64_t first = (start - layout_.dataStart) / stride;
    drawPeaks(*frames,
              static_cast<std::int32_t>(
                  std::clamp<std::int64_t>(first, 0, std::numeric_limits<std::int32_t>::max())),
              count);
}

// ---- StyleClassic --------------------------------------------------------------

cWaveformPainter::Classic cGraph::classicGeometry() const {
    const auto& s = graph_;
    // More than two channels show their first two, as Left and Right.
    const bool stereo = s.GraphChannels >= 2;
    // Decoded formats are drawn on the 16-bit scale; 8- and 16-bit PCM on their own.
    const bool wide = layout_.decoder || layout_.reader || s.GraphBitsPerSample == 16;
    return cWaveformPainter::classicGeometry(*ed_.ui().picLeft, wide, stereo);
}

void cGraph::drawClassic(cFrameReader& frames, std::int64_t start, std::int32_t count) {
    const auto& s = graph_;
    auto& ui = ed_.ui();
    // More than two channels show their first two, as Left and Right.
    const bool stereo = s.GraphChannels >= 2;
    // Decoded formats are drawn on the 16-bit scale; 8- and 16-bit PCM on their own.
    const auto& decoder = layout_.decoder;
    const bool wide = decoder || layout_.reader || s.GraphBitsPerSample == 16;

    // 1. Layout and geometry.
    attempt([&] {
        ui.picLeft->setHeight(stereo ? 1240 : 2480);
        ui.picRight->setVisible(stereo);
    });
    const cWaveformPainter::Classic geo = classicGeometry();
    const double W = geo.W;
    double spx = 0, tps = 0;
    attempt([&] { spx = platform::divide(count, W); });

    // 2. Reading the frames into the model: the positions drawn and the values there. A
    // frame that cannot be read (outside the data chunk among them) leaves the values
    // read last, so the previous value is drawn again.
    std::int32_t bytesPerFrame = wide && stereo ? 4 : (wide || stereo ? 2 : 1);
    const std::int32_t loops = wide && stereo ? kClassicPositionsWideStereo : kClassicPositions;
    if (decoder || layout_.reader)
        bytesPerFrame = layout_.stride;
    const std::int64_t stride = std::max<std::int64_t>(layout_.stride, 1);
    const std::int64_t firstFrame = (start - layout_.dataStart) / stride;

    cColumnModel m;
    m.channels = stereo ? 2 : 1;
    m.firstFrame = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(firstFrame, 0, std::numeric_limits<std::int32_t>::max()));
    m.count = count;
    m.width = W;
    std::int32_t values[2] = {0, 0};
    bool sparse = false;
    auto readAt = [&](std::int64_t frame) {
        std::int16_t v[platform::kAcmMaxChannels];
        if (frame < 0 || !frames.readFrame(static_cast<std::uint64_t>(frame), v, sparse))
            return;
        // 8-bit PCM is drawn from its byte.
        for (int c = 0; c < m.channels; ++c)
            values[c] = wide ? v[c % frames.channels()] : v[c] / 256 + 128;
    };
    auto keep = [&](double x) {
        m.x.push_back(x);
        for (int c = 0; c < m.channels; ++c)
            m.value.push_back(values[c]);
    };
    // A long view of a source whose every frame apart costs a seek: its points come from
    // the summary's first frames, each within one finest block of the frame it samples.
    classicAt_.clear();
    if (W < count && frames.seeksDecode() &&
        spx >= cWaveformSummary::finestBlock(layout_.frames, frames.channels(), summaryBytes(),
                                             true)) {
        m.kind = cColumnModel::Kind::ClassicSampled;
        std::int32_t index = 0;
        for (std::int32_t x = 0; x <= loops; ++x) {
            if (x > 0)
                attempt([&] { index = platform::floorLong(x * spx); });
            const std::int64_t frame = firstFrame + (x > 0 ? index : 0);
            classicAt_.push_back(
                frame >= 0 && frame < static_cast<std::int64_t>(layout_.frames) ? frame : -1);
            m.x.push_back(x);
        }
        m.value.assign(m.x.size() * static_cast<std::size_t>(m.channels), 0);
        m.exact.assign(m.x.size(), 0);
        model_ = std::move(m);
        readClassicPoints(frames, false);
        if (!followSummary())
            wantSummary();
        paintClassic(geo);
        return;
    }
    readAt(firstFrame);
    keep(0);
    if (W >= count) {
        m.kind = cColumnModel::Kind::ClassicSpread;
        attempt([&] { tps = platform::divide(W, count); });
        std::int16_t x = 0;
        for (std::int32_t i = 1; i <= count - 1; ++i) {
            attempt([&] { x = platform::floorInteger(i * tps); });
            readAt(firstFrame + i);
            keep(x);
        }
    } else {
        m.kind = cColumnModel::Kind::ClassicSampled;
        // The frames first, so that a cold cache fetches them together.
        std::vector<std::uint64_t> at(static_cast<std::size_t>(loops));
        std::vector<std::int64_t> frameOf(static_cast<std::size_t>(loops));
        std::int32_t index = 0;
        for (std::int32_t x = 1; x <= loops; ++x) {
            attempt([&] { index = platform::floorLong(x * spx); });
            frameOf[static_cast<std::size_t>(x - 1)] = firstFrame + index;
            at[static_cast<std::size_t>(x - 1)] =
                static_cast<std::uint64_t>(std::max<std::int64_t>(firstFrame + index, 0));
        }
        if (spx * bytesPerFrame >= kSparseBytes) {
            sparse = true;
            frames.prefetch(at.data(), at.size());
        }
        for (std::int32_t x = 1; x <= loops; ++x) {
            readAt(frameOf[static_cast<std::size_t>(x - 1)]);
            keep(x);
        }
    }
    model_ = std::move(m);
    paintClassic(geo);
}

void cGraph::readClassicPoints(cFrameReader& frames, bool refresh) {
    cColumnModel& m = model_;
    const auto ch = static_cast<std::size_t>(m.channels);
    const auto fch = static_cast<std::size_t>(std::max(frames.channels(), 1));
    const std::size_t n = classicAt_.size();
    std::int16_t v[platform::kAcmMaxChannels];
    auto put = [&](std::size_t i, const std::int16_t* from) {
        for (std::size_t c = 0; c < ch; ++c)
            m.value[i * ch + c] = from[c % fch];
    };
    // Each position whose block is built takes its first frame; a stand-in holds the rest.
    std::vector<std::size_t> standIn; // per position: the position read for it
    std::vector<std::size_t> read;    // positions read as stand-ins, one a device column
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    if (!refresh)
        standIn.assign(n, kNone);
    int column = -1;
    for (std::size_t i = 0; i < n; ++i) {
        if (m.exact[i])
            continue;
        if (classicAt_[i] < 0) {
            m.exact[i] = 1; // outside the data: the previous value, below
            continue;
        }
        if (summary_ && summary_->firstFrameOfBlock(static_cast<std::uint64_t>(classicAt_[i]), v)) {
            put(i, v);
            m.exact[i] = 1;
        } else if (!refresh) {
            // Positions past the pane are not seen: they keep the last column's stand-in.
            const int at = m.x[i] <= m.width
                               ? static_cast<int>(std::floor(m.x[i] / fw::kTwipsPerPixel))
                               : column;
            if (at != column || read.empty()) {
                column = at;
                read.push_back(i);
            }
            standIn[i] = read.back();
        }
    }
    if (!read.empty()) {
        std::vector<std::uint64_t> at;
        for (std::size_t i : read)
            at.push_back(static_cast<std::uint64_t>(classicAt_[i]));
        frames.prefetch(at.data(), at.size());
        for (std::size_t i : read)
            if (frames.readFrame(static_cast<std::uint64_t>(classicAt_[i]), v, true))
                put(i, v);
        for (std::size_t i = 0; i < n; ++i)
            if (standIn[i] != kNone && standIn[i] != i)
                std::copy_n(&m.value[standIn[i] * ch], ch, &m.value[i * ch]);
    }
    // A frame outside the data draws the value before it again.
    for (std::size_t i = 0; i < n; ++i)
        if (classicAt_[i] < 0)
            for (std::size_t c = 0; c < ch; ++c)
                m.value[i * ch + c] = i > 0 ? m.value[(i - 1) * ch + c] : 0;
}

void cGraph::paintClassic(const cWaveformPainter::Classic& geo) {
    auto& ui = ed_.ui();
    const bool stereo = geo.stereo;
    // 3. Painting: the reference lines, the captions, then the waveform, on each pane
    // and its selection copy.
    cWaveformPainter::classicReferenceLines(*ui.picLeft, geo);
    cWaveformPainter::classicReferenceLines(*ui.picLeftRangeMark, geo);
    if (stereo) {
        cWaveformPainter::caption(*ui.picLeft, "Left");
        cWaveformPainter::caption(*ui.picLeftRangeMark, "Left");
        cWaveformPainter::classicReferenceLines(*ui.picRight, geo);
        cWaveformPainter::caption(*ui.picRight, "Right");
        cWaveformPainter::classicReferenceLines(*ui.picRightRangeMark, geo);
        cWaveformPainter::caption(*ui.picRightRangeMark, "Right");
    }
    cWaveformPainter::classicWave(*ui.picLeft, geo, model_, 0);
    cWaveformPainter::classicWave(*ui.picLeftRangeMark, geo, model_, 0);
    if (stereo) {
        cWaveformPainter::classicWave(*ui.picRight, geo, model_, 1);
        cWaveformPainter::classicWave(*ui.picRightRangeMark, geo, model_, 1);
    }
}

// ---- StylePeaks ----------------------------------------------------------------

void cGraph::layoutLanes() {
    const std::int32_t n = lanes();
    if (n != lanesLaid_) {
        lanesLaid_ = n;
        ed_.lanesChanged();
    }
    ed_.ui().placeLanes(n == 2);
}

void cGraph::layoutChanged() {
    if (!peaks())
        return;
    layoutLanes();
    if (model_.kind != cColumnModel::Kind::None)
        redraw_.start();
}

void cGraph::Redraw() {
    redraw_.stop();
    if (model_.kind == cColumnModel::Kind::None)
        return;
    const std::int32_t first = model_.firstFrame, count = model_.count;
    erasePanes();
    if (peaks()) {
        auto frames = openFrames();
        drawPeaks(*frames, first, count);
    } else {
        const std::int64_t start = layout_.dataStart + std::int64_t{first} * layout_.stride;
        auto frames = openFrames();
        drawClassic(*frames, start, count);
    }
    ed_.placeSelection();
}

void cGraph::drawPeaks(cFrameReader& frames, std::int32_t first, std::int32_t count) {
    auto& ui = ed_.ui();
    layoutLanes();
    cColumnModel m;
    m.channels = laneCount(graph_.GraphChannels);
    m.firstFrame = first;
    m.count = std::max(count, 0);
    m.width = static_cast<float>(ui.picLeft->ScaleWidth());
    const double ratio = ui.picLeft->bitmapRatio();
    m.columnTwips = fw::kTwipsPerPixel / ratio;
    // Device pixels the view spans, and those of the bitmap.
    const double span = m.width / m.columnTwips;
    const int columns = std::min(ui.picLeft->image().width(), static_cast<int>(std::ceil(span)));
    if (m.count < span) {
        // Fewer frames than columns: each at its exact x, joined.
        m.kind = cColumnModel::Kind::PeaksLines;
        // Every channel of the file is read, one a lane.
        const int ch = frames.channels() > 0 ? frames.channels() : 1;
        std::vector<std::int16_t> v(static_cast<std::size_t>(m.count) * ch, 0);
        const std::uint64_t got = frames.read(static_cast<std::uint64_t>(first),
                                              static_cast<std::uint64_t>(m.count), v.data());
        v.resize(static_cast<std::size_t>(got) * ch);
        for (std::uint64_t i = 0; i < got; ++i) {
            m.x.push_back(static_cast<double>(i) * m.width / m.count);
            for (int c = 0; c < m.channels; ++c)
                m.value.push_back(v[static_cast<std::size_t>(i) * ch + c % ch]);
        }
    } else {
        m.kind = cColumnModel::Kind::Peaks;
        const auto n = static_cast<std::size_t>(std::max(columns, 0)) * m.channels;
        m.min.assign(n, std::numeric_limits<std::int16_t>::max());
        m.max.assign(n, std::numeric_limits<std::int16_t>::min());
        m.rms.assign(n, 0);
        m.exact.assign(static_cast<std::size_t>(std::max(columns, 0)), 0);
    }
    model_ = std::move(m);
    followSummary();
    if (model_.kind == cColumnModel::Kind::Peaks)
        readPeakColumns(frames, false);
    paintPeaks();
    if (!summary_ && static_cast<std::int64_t>(layout_.frames) > kDirectFrames)
        wantSummary();
}

void cGraph::readPeakColumns(cFrameReader& frames, bool refresh) {
    cColumnModel& m = model_;
    const int columns = m.columns();
    const auto ch = static_cast<std::size_t>(m.channels);
    const int fch = std::max(frames.channels(), 1);
    const double span = m.width / m.columnTwips;
    const std::int64_t total = static_cast<std::int64_t>(layout_.frames);
    // The view's frames in column k: those whose x falls in it, [edge(k), edge(k + 1)).
    auto edge = [&](std::int64_t k) {
        auto col = [&](std::int64_t i) {
            return static_cast<std::int64_t>(std::floor(static_cast<double>(i) * span / m.count));
        };
        std::int64_t i =
            static_cast<std::int64_t>(std::ceil(static_cast<double>(k) * m.count / span));
        while (i > 0 && col(i - 1) >= k)
            --i;
        while (i < m.count && col(i) < k)
            ++i;
        return std::min<std::int64_t>(i, m.count);
    };
    // Only the frames the data holds are folded.
    auto fileEnd = [&](std::int64_t viewFrame) {
        return std::min<std::int64_t>(m.firstFrame + viewFrame, total);
    };
    auto store = [&](int k, const std::int16_t* lo, const std::int16_t* hi, const double* sq,
                     std::int64_t n) {
        for (std::size_t c = 0; c < ch; ++c) {
            const std::size_t at = static_cast<std::size_t>(k) * ch + c;
            const std::size_t from = c % static_cast<std::size_t>(fch);
            m.min[at] = lo[from];
            m.max[at] = hi[from];
            m.rms[at] = n > 0 ? static_cast<std::int16_t>(
                                    std::min(32767.0, std::sqrt(sq[from] / static_cast<double>(n))))
                              : 0;
        }
        m.exact[static_cast<std::size_t>(k)] = 1;
    };
    std::int16_t lo[platform::kAcmMaxChannels], hi[platform::kAcmMaxChannels];
    double sq[platform::kAcmMaxChannels];
    auto reset = [&] {
        std::fill(lo, lo + fch, std::numeric_limits<std::int16_t>::max());
        std::fill(hi, hi + fch, std::numeric_limits<std::int16_t>::min());
        std::fill(sq, sq + fch, 0.0);
    };

    if (!refresh && m.count <= kDirectFrames) {
        // A short view: every frame, read at once.
        std::vector<std::int16_t> v(static_cast<std::size_t>(m.count) * fch);
        const std::uint64_t got = frames.read(static_cast<std::uint64_t>(m.firstFrame),
                                              static_cast<std::uint64_t>(m.count), v.data());
        for (int k = 0; k < columns; ++k) {
            const std::int64_t a = edge(k), b = std::min<std::int64_t>(edge(k + 1), got);
            if (a >= b) {
                m.exact[static_cast<std::size_t>(k)] = 1; // no frame: nothing to draw
                continue;
            }
            reset();
            cWaveformSummary::foldFrames(v.data() + static_cast<std::size_t>(a) * fch,
                                         static_cast<std::size_t>(b - a),
                                         static_cast<std::size_t>(fch), lo, hi, sq);
            store(k, lo, hi, sq, b - a);
        }
        return;
    }
    // A long view: from the summary as far as it is built; a point sample stands in for
    // the rest until it gets there.
    // Where a frame costs a seek to read (compressed sources), the columns' edges move to
    // the nearest finest block boundary once a column spans two blocks or more: each column
    // then folds whole blocks, and no frame is decoded on this thread (two seeks a column
    // stalled it for about 0.2 s with an hour of FLAC). Every frame still counts, in one
    // column, at most half a block from its own.
    const std::int64_t snap =
        summary_ && frames.seeksDecode() && m.count / span >= 2.0 * summary_->blockFrames(0)
            ? summary_->blockFrames(0)
            : 0;
    auto snapped = [&](std::int64_t f) {
        return snap == 0 || f >= total ? f : (f + snap / 2) / snap * snap;
    };
    std::vector<int> sampled;
    for (int k = 0; k < columns; ++k) {
        if (m.exact[static_cast<std::size_t>(k)])
            continue;
        const std::int64_t a = snapped(fileEnd(edge(k))), b = snapped(fileEnd(edge(k + 1)));
        if (a >= b) {
            m.exact[static_cast<std::size_t>(k)] = 1; // no frame: nothing to draw
            continue;
        }
        reset();
        if (summary_ && summary_->fold(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b),
                                       frames, lo, hi, sq)) {
            store(k, lo, hi, sq, b - a);
        } else if (!refresh) {
            sampled.push_back(k);
        }
    }
    if (sampled.empty())
        return;
    std::vector<std::uint64_t> at;
    for (int k : sampled)
        at.push_back(static_cast<std::uint64_t>(fileEnd(edge(k))));
    const bool sparse = static_cast<double>(m.count) / span * frames.channels() * 2 >= kSparseBytes;
    if (sparse)
        frames.prefetch(at.data(), at.size());
    std::int16_t v[platform::kAcmMaxChannels];
    for (std::size_t j = 0; j < sampled.size(); ++j) {
        if (!frames.readFrame(at[j], v, sparse))
            continue;
        for (std::size_t c = 0; c < ch; ++c) {
            const std::size_t i = static_cast<std::size_t>(sampled[j]) * ch + c;
            m.min[i] = m.max[i] = v[c % static_cast<std::size_t>(fch)];
        }
    }
}

void cGraph::paintPeaks() {
    auto& ui = ed_.ui();
    const std::int32_t lanes = model_.channels;
    attempt([&] { ui.picMain->Cls(); });
    attempt([&] {
        cWaveformPainter::peaksRuler(*ui.picMain, model_, graph_.GraphSampleRate,
                                     fw::twipsToPixelLength(ui.picLeft->Top()));
    });
    // Each channel's pane and the lane in it: stereo's two panes hold a lane each.
    const bool stereo = lanes == 2;
    auto paint = [&](fw::PictureBox& p, std::int32_t channel) {
        const int rows = p.image().height();
        const auto lane = stereo ? cWaveformPainter::lane(0, 1, rows)
                                 : cWaveformPainter::lane(channel, lanes, rows);
        attempt([&] { cWaveformPainter::peaksReferenceLines(p, lane); });
        attempt([&] { cWaveformPainter::peaksWave(p, model_, channel, lane); });
        // Captions go on last, over the waveform; mono has none.
        if (lanes > 1)
            attempt([&] { cWaveformPainter::laneCaption(p, laneName(lanes, channel), lane); });
    };
    for (std::int32_t c = 0; c < lanes; ++c) {
        const bool right = stereo && c == 1;
        paint(right ? *ui.picRight : *ui.picLeft, c);
        paint(right ? *ui.picRightRangeMark : *ui.picLeftRangeMark, c);
    }
}

// ---- The summary ---------------------------------------------------------------

std::uint64_t cGraph::summaryBytes() const {
    // A decoded file's size is that of its 16-bit frames.
    return layout_.reader ? layout_.reader->frameCount() *
                                static_cast<std::uint64_t>(layout_.reader->channels()) * 2
                          : layout_.dataBytes();
}

bool cGraph::summaryDrawn() const {
    return peaks() || (layout_.reader && layout_.reader->seeksDecode());
}

bool cGraph::standsIn() const {
    const bool fromSummary =
        (peaks() && model_.kind == cColumnModel::Kind::Peaks) || (!peaks() && !classicAt_.empty());
    return fromSummary && std::count(model_.exact.begin(), model_.exact.end(), 0) > 0;
}

bool cGraph::drawPending() {
    if (!summaryDrawn())
        return false;
    if (summaryWanted_)
        startSummary();
    if (peaks() && redraw_.isActive())
        return true;
    return summary_ && !(summary_->stopped() && summaryShown_ == summary_->built()) && standsIn();
}

bool cGraph::followSummary() {
    if (!summary_)
        return false;
    // What this draw takes from the summary; more of it comes with the next ticks.
    summaryShown_ = summary_->built();
    if (!summary_->stopped())
        summaryTimer_.start();
    return true;
}

void cGraph::wantSummary() {
    // Shown on screen, the panes paint on the next pass of the event loop; shown off screen
    // (WA_DontShowOnScreen, as the command line does) they paint only when grabbed.
    auto& ui = ed_.ui();
    summaryWanted_ = true;
    if (!paintWatch_) {
        paintWatch_ = std::make_unique<PaintWatch>([this] {
            if (summaryWanted_ && summaryDrawn())
                startSummary();
        });
        ui.picLeft->installEventFilter(paintWatch_.get());
        ui.picRight->installEventFilter(paintWatch_.get());
    }
}

void cGraph::startSummary() {
    summaryWanted_ = false;
    if (summary_)
        return;
    auto frames = summaryFrames();
    if (!frames)
        return;
    // StyleClassic draws a source whose seeks decode from the blocks' first frames.
    const bool firstFrames = frames->seeksDecode();
    summary_ =
        cWaveformSummary::start(std::move(frames), summaryBytes(), summaryThreads(), firstFrames);
    summaryShown_ = 0;
    sincePaint_.start();
    if (summary_)
        summaryTimer_.start();
}

void cGraph::cancelSummary() {
    summaryWanted_ = false;
    if (summary_) {
        summary_->cancel();
        retired_.push_back(std::move(summary_));
    }
    // Workers that have stopped are let go; the others are joined when they stop or
    // when the graph goes.
    std::erase_if(retired_, [](const auto& s) { return s->stopped(); });
    if (retired_.empty())
        summaryTimer_.stop();
}

void cGraph::summaryTick() {
    std::erase_if(retired_, [](const auto& s) { return s->stopped(); });
    if (!summary_) {
        if (retired_.empty())
            summaryTimer_.stop();
        return;
    }
    const bool stopped = summary_->stopped();
    const std::uint64_t built = summary_->built();
    // Shown off screen, nobody sees the picture fill: it is drawn once, when it is whole,
    // and the workers keep the cores meanwhile.
    const bool seen = !ed_.ui().picLeft->window()->testAttribute(Qt::WA_DontShowOnScreen);
    const bool due = stopped || built == summary_->frames() ||
                     (seen && sincePaint_.elapsed() >= 1000 / kRepaintsPerSecond);
    if (due && built != summaryShown_ && standsIn()) {
        summaryShown_ = built;
        sincePaint_.start();
        auto frames = openFrames();
        if (peaks()) {
            readPeakColumns(*frames, true);
            erasePanes();
            paintPeaks();
        } else {
            readClassicPoints(*frames, true);
            erasePanes();
            paintClassic(classicGeometry());
        }
    }
    if (stopped && retired_.empty())
        summaryTimer_.stop();
}

} // namespace sonkara
