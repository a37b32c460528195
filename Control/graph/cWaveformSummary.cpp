#include "Control/graph/cWaveformSummary.h"

#include <algorithm>
#include <limits>

namespace sonkara {

namespace {

// Frames read by the worker per step; a cancel is seen between steps.
constexpr std::uint64_t kChunkFrames = 1 << 16;
// The smallest block, so that a short file still gets coarse levels.
constexpr std::uint32_t kMinBlockFrames = 64;
// Bytes one block holds per channel: min, max and sum of squares.
constexpr double kBlockBytes = 2 * sizeof(std::int16_t) + sizeof(float);

} // namespace

std::unique_ptr<cWaveformSummary> cWaveformSummary::start(std::unique_ptr<cFrameReader> reader,
                                                          std::uint64_t dataBytes) {
    if (!reader || reader->frameCount() == 0 || reader->channels() <= 0)
        return nullptr;
    std::unique_ptr<cWaveformSummary> s(new cWaveformSummary);
    s->frames_ = reader->frameCount();
    s->channels_ = reader->channels();
    // The smallest block whose levels stay within their share of the data.
    double levelsShare = 0, f = 1;
    for (int l = 0; l < kLevels; ++l, f /= kLevelStep)
        levelsShare += f;
    const double perFrameLimit =
        kMaxShare * static_cast<double>(dataBytes) / static_cast<double>(s->frames_);
    const double need = kBlockBytes * s->channels_ * levelsShare / std::max(perFrameLimit, 1e-9);
    std::uint32_t block = kMinBlockFrames;
    while (block < need && block < (1u << 24))
        block *= 2;
    for (int l = 0; l < kLevels; ++l) {
        Level& lv = s->levels_[l];
        lv.blockFrames = block;
        const std::size_t n =
            static_cast<std::size_t>((s->frames_ + block - 1) / block) * s->channels_;
        lv.min.assign(n, std::numeric_limits<std::int16_t>::max());
        lv.max.assign(n, std::numeric_limits<std::int16_t>::min());
        lv.sumSq.assign(n, 0.0f);
        block *= kLevelStep;
    }
    s->reader_ = std::move(reader);
    s->worker_ = std::thread([p = s.get()] { p->run(); });
    return s;
}

cWaveformSummary::~cWaveformSummary() {
    cancel();
    if (worker_.joinable())
        worker_.join();
}

std::size_t cWaveformSummary::bytes() const noexcept {
    std::size_t n = 0;
    for (const Level& l : levels_)
        n += l.min.size() * sizeof(std::int16_t) * 2 + l.sumSq.size() * sizeof(float);
    return n;
}

void cWaveformSummary::run() {
    const auto ch = static_cast<std::size_t>(channels_);
    Level& base = levels_[0];
    const std::uint64_t bf = base.blockFrames;
    // Whole blocks per read, so a block never spans two reads.
    const std::uint64_t step = std::max<std::uint64_t>(kChunkFrames / bf, 1) * bf;
    std::vector<std::int16_t> buf(static_cast<std::size_t>(step) * ch);
    std::uint64_t done = 0;
    while (done < frames_ && !cancel_.load(std::memory_order_relaxed)) {
        const std::uint64_t want = std::min(step, frames_ - done);
        const std::uint64_t got = reader_->read(done, want, buf.data());
        if (got != want)
            break; // a read failure: what is built stays, the rest is point-sampled
        const std::uint64_t firstBlock = done / bf;
        for (std::uint64_t i = 0; i < got; i += bf) {
            const std::uint64_t n = std::min(bf, got - i);
            const std::size_t at = static_cast<std::size_t>(firstBlock + i / bf) * ch;
            for (std::size_t c = 0; c < ch; ++c) {
                std::int16_t lo = std::numeric_limits<std::int16_t>::max();
                std::int16_t hi = std::numeric_limits<std::int16_t>::min();
                double sq = 0;
                const std::int16_t* v = buf.data() + static_cast<std::size_t>(i) * ch + c;
                for (std::uint64_t k = 0; k < n; ++k, v += ch) {
                    lo = std::min(lo, *v);
                    hi = std::max(hi, *v);
                    sq += double(*v) * double(*v);
                }
                base.min[at + c] = lo;
                base.max[at + c] = hi;
                base.sumSq[at + c] = static_cast<float>(sq);
            }
        }
        done += got;
        rollUp(firstBlock, (done + bf - 1) / bf);
        built_.store(done, std::memory_order_release);
    }
    reader_.reset(); // the file is closed as soon as the worker is done with it
    stopped_.store(true, std::memory_order_release);
}

void cWaveformSummary::rollUp(std::uint64_t from, std::uint64_t to) {
    const auto ch = static_cast<std::size_t>(channels_);
    for (int l = 1; l < kLevels; ++l) {
        Level& up = levels_[l];
        const Level& down = levels_[l - 1];
        for (std::uint64_t b = from; b < to; ++b) {
            const std::size_t u = static_cast<std::size_t>(b / kLevelStep) * ch;
            const std::size_t d = static_cast<std::size_t>(b) * ch;
            for (std::size_t c = 0; c < ch; ++c) {
                up.min[u + c] = std::min(up.min[u + c], down.min[d + c]);
                up.max[u + c] = std::max(up.max[u + c], down.max[d + c]);
                up.sumSq[u + c] += down.sumSq[d + c];
            }
        }
        from /= kLevelStep;
        to = (to + kLevelStep - 1) / kLevelStep;
    }
}

bool cWaveformSummary::fold(std::uint64_t first, std::uint64_t end, cFrameReader& edges,
                            std::int16_t* min, std::int16_t* max, double* sumSq) const {
    const std::uint64_t have = built();
    if (end > have || first > end)
        return false;
    const auto ch = static_cast<std::size_t>(channels_);
    std::vector<std::int16_t> frames;
    std::uint64_t pos = first;
    std::uint64_t blockEnd = 0;
    while (pos < end) {
        // The largest block that starts here and ends inside the range (the file's last
        // block may be short).
        int level = -1;
        for (int l = kLevels - 1; l >= 0; --l) {
            const std::uint64_t bf = levels_[l].blockFrames;
            blockEnd = std::min(pos + bf, frames_);
            if (pos % bf == 0 && blockEnd <= end) {
                level = l;
                break;
            }
        }
        if (level >= 0) {
            const Level& lv = levels_[level];
            const std::size_t at = static_cast<std::size_t>(pos / lv.blockFrames) * ch;
            for (std::size_t c = 0; c < ch; ++c) {
                min[c] = std::min(min[c], lv.min[at + c]);
                max[c] = std::max(max[c], lv.max[at + c]);
                sumSq[c] += lv.sumSq[at + c];
            }
            pos = blockEnd;
            continue;
        }
        // Up to the next block boundary, or the end, frame by frame.
        const std::uint64_t bf = levels_[0].blockFrames;
        const std::uint64_t to = std::min(end, (pos / bf + 1) * bf);
        frames.resize(static_cast<std::size_t>(to - pos) * ch);
        const std::uint64_t got = edges.read(pos, to - pos, frames.data());
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) * ch; ++i) {
            const std::size_t c = i % ch;
            min[c] = std::min(min[c], frames[i]);
            max[c] = std::max(max[c], frames[i]);
            sumSq[c] += double(frames[i]) * double(frames[i]);
        }
        if (got != to - pos)
            return true; // the file failed under us: what could be read is folded
        pos = to;
    }
    return true;
}

} // namespace sonkara
