#include "Control/graph/cWaveformSummary.h"

#include "Platform/acm/AcmStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace sonkara {

namespace {

// Frames read by a worker per step; a cancel is seen between steps.
constexpr std::uint64_t kChunkFrames = 1 << 16;
// Frames of a slice a worker takes at a time, about.
constexpr std::uint64_t kSliceFrames = 1 << 20;
// The smallest block, so that a short file still gets coarse levels.
constexpr std::uint32_t kMinBlockFrames = 64;
// Bytes one block holds per channel: min, max and sum of squares.
constexpr double kBlockBytes = 2 * sizeof(std::int16_t) + sizeof(float);

// A run of slices [front, back) in one word.
constexpr std::uint64_t packRun(std::uint64_t front, std::uint64_t back) noexcept {
    return front << 32 | back;
}
constexpr std::uint64_t runFront(std::uint64_t run) noexcept {
    return run >> 32;
}
constexpr std::uint64_t runBack(std::uint64_t run) noexcept {
    return run & 0xFFFFFFFFu;
}

std::atomic<cWaveformSummary::Vectors> gVectors{cWaveformSummary::Vectors::Widest};

// The minimum, maximum and sum of squares of each channel of `frames` interleaved frames,
// one sample at a time; `from` samples already folded into lo, hi and sq (per channel).
void summariseTail(const std::int16_t* v, std::size_t from, std::size_t n, std::size_t channels,
                   std::int16_t* lo, std::int16_t* hi, std::uint64_t* sq) {
    for (std::size_t k = from; k < n; ++k) {
        const std::size_t c = k % channels;
        lo[c] = std::min(lo[c], v[k]);
        hi[c] = std::max(hi[c], v[k]);
        sq[c] += static_cast<std::uint64_t>(std::int32_t{v[k]} * v[k]);
    }
}

#if defined(__SSE2__)
// Eight samples at a time in SSE2 registers, for channel counts that divide eight, so that
// lane j always holds channel j mod channels. The squares come from pmaddwd on the even and
// the odd lanes apart (or together for mono, where both lanes of a pair are one channel);
// a pair's sum reaches 2^31 at most, so it is taken as unsigned and summed in 64 bits.
// Returns the samples folded.
// Channels is a constant, so that lane-to-channel sums cost no division.
template <std::size_t channels>
std::size_t summariseLanes(const std::int16_t* v, std::size_t n, std::int16_t* lo, std::int16_t* hi,
                           std::uint64_t* sq) {
    static_assert(8 % channels == 0);
    if (n < 8)
        return 0;
    __m128i mn = _mm_set1_epi16(std::numeric_limits<std::int16_t>::max());
    __m128i mx = _mm_set1_epi16(std::numeric_limits<std::int16_t>::min());
    const __m128i zero = _mm_setzero_si128();
    const __m128i even = _mm_set1_epi32(0x0000FFFF);
    const __m128i odd = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
    __m128i e0 = zero, e1 = zero, o0 = zero, o1 = zero;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i x;
        std::memcpy(&x, v + i, sizeof x);
        mn = _mm_min_epi16(mn, x);
        mx = _mm_max_epi16(mx, x);
        if (channels == 1) {
            const __m128i p = _mm_madd_epi16(x, x);
            e0 = _mm_add_epi64(e0, _mm_unpacklo_epi32(p, zero));
            e1 = _mm_add_epi64(e1, _mm_unpackhi_epi32(p, zero));
        } else {
            const __m128i pe = _mm_madd_epi16(x, _mm_and_si128(x, even));
            const __m128i po = _mm_madd_epi16(x, _mm_and_si128(x, odd));
            e0 = _mm_add_epi64(e0, _mm_unpacklo_epi32(pe, zero));
            e1 = _mm_add_epi64(e1, _mm_unpackhi_epi32(pe, zero));
            o0 = _mm_add_epi64(o0, _mm_unpacklo_epi32(po, zero));
            o1 = _mm_add_epi64(o1, _mm_unpackhi_epi32(po, zero));
        }
    }
    std::int16_t l[8], h[8];
    std::uint64_t a[8];
    std::memcpy(l, &mn, sizeof l);
    std::memcpy(h, &mx, sizeof h);
    // 64-bit accumulator k of e0, e1 holds int16 lanes 2k (mono: 2k and 2k + 1); of o0, o1
    // lanes 2k + 1.
    std::memcpy(a, &e0, 16);
    std::memcpy(a + 2, &e1, 16);
    std::memcpy(a + 4, &o0, 16);
    std::memcpy(a + 6, &o1, 16);
    for (std::size_t j = 0; j < 8; ++j) {
        const std::size_t c = j % channels;
        lo[c] = std::min(lo[c], l[j]);
        hi[c] = std::max(hi[c], h[j]);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        sq[(2 * k) % channels] += a[k];
        sq[(2 * k + 1) % channels] += a[4 + k];
    }
    return i;
}

// The same, sixteen samples at a time, on processors with AVX2 (lane j is still channel
// j mod channels, as channels divide sixteen too). Within each 128-bit half, unpacklo takes
// 32-bit lanes 0, 1 and unpackhi 2, 3.
template <std::size_t channels>
[[gnu::target("avx2")]] std::size_t summariseLanesAvx2(const std::int16_t* v, std::size_t n,
                                                       std::int16_t* lo, std::int16_t* hi,
                                                       std::uint64_t* sq) {
    static_assert(8 % channels == 0);
    if (n < 16)
        return 0;
    __m256i mn = _mm256_set1_epi16(std::numeric_limits<std::int16_t>::max());
    __m256i mx = _mm256_set1_epi16(std::numeric_limits<std::int16_t>::min());
    const __m256i zero = _mm256_setzero_si256();
    const __m256i even = _mm256_set1_epi32(0x0000FFFF);
    const __m256i odd = _mm256_set1_epi32(static_cast<int>(0xFFFF0000u));
    __m256i e0 = zero, e1 = zero, o0 = zero, o1 = zero;
    std::size_t i = 0;
    if (channels > 1) {
        // Two steps' squares are summed in 32 bits before they are widened: with the other
        // sample of each pair masked off, a lane holds one square, at most 2^30.
        for (; i + 32 <= n; i += 32) {
            __m256i x, y;
            std::memcpy(&x, v + i, sizeof x);
            std::memcpy(&y, v + i + 16, sizeof y);
            mn = _mm256_min_epi16(mn, _mm256_min_epi16(x, y));
            mx = _mm256_max_epi16(mx, _mm256_max_epi16(x, y));
            const __m256i pe = _mm256_add_epi32(_mm256_madd_epi16(x, _mm256_and_si256(x, even)),
                                                _mm256_madd_epi16(y, _mm256_and_si256(y, even)));
            const __m256i po = _mm256_add_epi32(_mm256_madd_epi16(x, _mm256_and_si256(x, odd)),
                                                _mm256_madd_epi16(y, _mm256_and_si256(y, odd)));
            e0 = _mm256_add_epi64(e0, _mm256_unpacklo_epi32(pe, zero));
            e1 = _mm256_add_epi64(e1, _mm256_unpackhi_epi32(pe, zero));
            o0 = _mm256_add_epi64(o0, _mm256_unpacklo_epi32(po, zero));
            o1 = _mm256_add_epi64(o1, _mm256_unpackhi_epi32(po, zero));
        }
    }
    for (; i + 16 <= n; i += 16) {
        __m256i x;
        std::memcpy(&x, v + i, sizeof x);
        mn = _mm256_min_epi16(mn, x);
        mx = _mm256_max_epi16(mx, x);
        if (channels == 1) {
            const __m256i p = _mm256_madd_epi16(x, x);
            e0 = _mm256_add_epi64(e0, _mm256_unpacklo_epi32(p, zero));
            e1 = _mm256_add_epi64(e1, _mm256_unpackhi_epi32(p, zero));
        } else {
            const __m256i pe = _mm256_madd_epi16(x, _mm256_and_si256(x, even));
            const __m256i po = _mm256_madd_epi16(x, _mm256_and_si256(x, odd));
            e0 = _mm256_add_epi64(e0, _mm256_unpacklo_epi32(pe, zero));
            e1 = _mm256_add_epi64(e1, _mm256_unpackhi_epi32(pe, zero));
            o0 = _mm256_add_epi64(o0, _mm256_unpacklo_epi32(po, zero));
            o1 = _mm256_add_epi64(o1, _mm256_unpackhi_epi32(po, zero));
        }
    }
    // The lanes are folded in registers by whole frames, so each keeps its channel: the two
    // halves, then 8, 4 and 2 bytes apart while a frame fits. A block's few hundred frames
    // make this end as dear as the loop when done through memory.
    __m128i n16 = _mm_min_epi16(_mm256_castsi256_si128(mn), _mm256_extracti128_si256(mn, 1));
    __m128i m16 = _mm_max_epi16(_mm256_castsi256_si128(mx), _mm256_extracti128_si256(mx, 1));
    if constexpr (channels <= 4) {
        n16 = _mm_min_epi16(n16, _mm_srli_si128(n16, 8));
        m16 = _mm_max_epi16(m16, _mm_srli_si128(m16, 8));
    }
    if constexpr (channels <= 2) {
        n16 = _mm_min_epi16(n16, _mm_srli_si128(n16, 4));
        m16 = _mm_max_epi16(m16, _mm_srli_si128(m16, 4));
    }
    if constexpr (channels == 1) {
        n16 = _mm_min_epi16(n16, _mm_srli_si128(n16, 2));
        m16 = _mm_max_epi16(m16, _mm_srli_si128(m16, 2));
    }
    std::int16_t l[8], h[8];
    std::memcpy(l, &n16, sizeof l);
    std::memcpy(h, &m16, sizeof h);
    for (std::size_t c = 0; c < channels; ++c) {
        lo[c] = std::min(lo[c], l[c]);
        hi[c] = std::max(hi[c], h[c]);
    }
    if constexpr (channels <= 2) {
        // e0 and e1 hold the even lanes' squares (mono: every square), o0 and o1 the odd's.
        const __m256i e = _mm256_add_epi64(e0, e1), o = _mm256_add_epi64(o0, o1);
        __m128i e2 = _mm_add_epi64(_mm256_castsi256_si128(e), _mm256_extracti128_si256(e, 1));
        __m128i o2 = _mm_add_epi64(_mm256_castsi256_si128(o), _mm256_extracti128_si256(o, 1));
        e2 = _mm_add_epi64(e2, _mm_unpackhi_epi64(e2, e2));
        o2 = _mm_add_epi64(o2, _mm_unpackhi_epi64(o2, o2));
        const auto es = static_cast<std::uint64_t>(_mm_cvtsi128_si64(e2));
        const auto os = static_cast<std::uint64_t>(_mm_cvtsi128_si64(o2));
        if constexpr (channels == 1) {
            sq[0] += es + os;
        } else {
            sq[0] += es;
            sq[1] += os;
        }
    } else {
        std::uint64_t a[4][4];
        std::memcpy(a[0], &e0, 32);
        std::memcpy(a[1], &e1, 32);
        std::memcpy(a[2], &o0, 32);
        std::memcpy(a[3], &o1, 32);
        // The 32-bit lane each 64-bit accumulator took: {0, 1, 4, 5} from unpacklo, {2, 3, 6,
        // 7} from unpackhi; 32-bit lane k covers 16-bit lanes 2k (even) and 2k + 1 (odd).
        constexpr std::size_t kLow[4] = {0, 1, 4, 5}, kHigh[4] = {2, 3, 6, 7};
        for (std::size_t q = 0; q < 4; ++q) {
            sq[(2 * kLow[q]) % channels] += a[0][q];
            sq[(2 * kHigh[q]) % channels] += a[1][q];
            sq[(2 * kLow[q] + 1) % channels] += a[2][q];
            sq[(2 * kHigh[q] + 1) % channels] += a[3][q];
        }
    }
    return i;
}

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

template <std::size_t channels>
std::size_t summariseVectors(bool avx2, const std::int16_t* v, std::size_t n, std::int16_t* lo,
                             std::int16_t* hi, std::uint64_t* sq) {
    return avx2 ? summariseLanesAvx2<channels>(v, n, lo, hi, sq)
                : summariseLanes<channels>(v, n, lo, hi, sq);
}

// The samples folded by vector code: none for channel counts that do not divide eight.
std::size_t summariseVectors(bool avx2, const std::int16_t* v, std::size_t n, std::size_t channels,
                             std::int16_t* lo, std::int16_t* hi, std::uint64_t* sq) {
    switch (channels) {
    case 1:
        return summariseVectors<1>(avx2, v, n, lo, hi, sq);
    case 2:
        return summariseVectors<2>(avx2, v, n, lo, hi, sq);
    case 4:
        return summariseVectors<4>(avx2, v, n, lo, hi, sq);
    case 8:
        return summariseVectors<8>(avx2, v, n, lo, hi, sq);
    default:
        return 0;
    }
}
#endif

// The minimum, maximum and sum of squares of each channel of `frames` interleaved frames.
void extremes(const std::int16_t* v, std::size_t frames, std::size_t channels, std::int16_t* lo,
              std::int16_t* hi, std::uint64_t* sq) {
    std::fill(lo, lo + channels, std::numeric_limits<std::int16_t>::max());
    std::fill(hi, hi + channels, std::numeric_limits<std::int16_t>::min());
    std::fill(sq, sq + channels, 0);
    const std::size_t n = frames * channels;
    std::size_t folded = 0;
#if defined(__SSE2__)
    const auto use = gVectors.load(std::memory_order_relaxed);
    if (use != cWaveformSummary::Vectors::None)
        folded = summariseVectors(use == cWaveformSummary::Vectors::Widest && hasAvx2(), v, n,
                                  channels, lo, hi, sq);
#endif
    summariseTail(v, folded, n, channels, lo, hi, sq);
}

void summariseBlock(const std::int16_t* v, std::size_t frames, std::size_t channels,
                    std::int16_t* min, std::int16_t* max, float* sumSq) {
    std::int16_t lo[platform::kAcmMaxChannels], hi[platform::kAcmMaxChannels];
    std::uint64_t sq[platform::kAcmMaxChannels];
    extremes(v, frames, channels, lo, hi, sq);
    for (std::size_t c = 0; c < channels; ++c) {
        min[c] = lo[c];
        max[c] = hi[c];
        sumSq[c] = static_cast<float>(sq[c]);
    }
}

} // namespace

void cWaveformSummary::foldFrames(const std::int16_t* v, std::size_t frames, std::size_t channels,
                                  std::int16_t* min, std::int16_t* max, double* sumSq) noexcept {
    if (channels == 0 || channels > platform::kAcmMaxChannels)
        return;
    std::int16_t lo[platform::kAcmMaxChannels], hi[platform::kAcmMaxChannels];
    std::uint64_t sq[platform::kAcmMaxChannels];
    extremes(v, frames, channels, lo, hi, sq);
    for (std::size_t c = 0; c < channels; ++c) {
        min[c] = std::min(min[c], lo[c]);
        max[c] = std::max(max[c], hi[c]);
        sumSq[c] += static_cast<double>(sq[c]); // exact: below 2^53 for 2^23 frames
    }
}

void cWaveformSummary::useVectors(Vectors v) noexcept {
    gVectors.store(v, std::memory_order_relaxed);
}

std::uint32_t cWaveformSummary::finestBlock(std::uint64_t frames, std::int32_t channels,
                                            std::uint64_t dataBytes, bool firstFrames) {
    // The smallest block whose levels stay within their share of the data.
    double levelsShare = 0, f = 1;
    for (int l = 0; l < kLevels; ++l, f /= kLevelStep)
        levelsShare += f;
    const double perFrameLimit = kMaxShare * static_cast<double>(dataBytes) /
                                 static_cast<double>(std::max<std::uint64_t>(frames, 1));
    const double perBlock =
        (kBlockBytes * levelsShare + (firstFrames ? sizeof(std::int16_t) : 0)) * channels;
    const double need = perBlock / std::max(perFrameLimit, 1e-9);
    std::uint32_t block = kMinBlockFrames;
    while (block < need && block < (1u << 24))
        block *= 2;
    return block;
}

std::unique_ptr<cWaveformSummary> cWaveformSummary::start(std::unique_ptr<cFrameReader> reader,
                                                          std::uint64_t dataBytes, unsigned threads,
                                                          bool firstFrames) {
    if (!reader || reader->frameCount() == 0 || reader->channels() <= 0 ||
        reader->channels() > platform::kAcmMaxChannels)
        return nullptr;
    std::unique_ptr<cWaveformSummary> s(new cWaveformSummary);
    s->frames_ = reader->frameCount();
    s->channels_ = reader->channels();
    std::uint32_t block = finestBlock(s->frames_, s->channels_, dataBytes, firstFrames);
    for (int l = 0; l < kLevels; ++l) {
        Level& lv = s->levels_[l];
        lv.blockFrames = block;
        const std::size_t n =
            static_cast<std::size_t>((s->frames_ + block - 1) / block) * s->channels_;
        lv.size = n;
        // Default-initialised: no page is touched until a worker writes its blocks.
        lv.min.reset(new std::int16_t[n]);
        lv.max.reset(new std::int16_t[n]);
        lv.sumSq.reset(new float[n]);
        if (l == 0 && firstFrames)
            lv.first.reset(new std::int16_t[n]);
        block *= kLevelStep;
    }
    const std::uint64_t top = s->levels_[kLevels - 1].blockFrames;
    s->sliceFrames_ = std::max<std::uint64_t>(kSliceFrames / top, 1) * top;
    // A run's ends are 32-bit slice numbers.
    while ((s->frames_ + s->sliceFrames_ - 1) / s->sliceFrames_ > 0xFFFFFFFFu)
        s->sliceFrames_ *= 2;
    s->slices_ = static_cast<std::size_t>((s->frames_ + s->sliceFrames_ - 1) / s->sliceFrames_);
    s->done_ = std::make_unique<std::atomic<std::uint64_t>[]>(s->slices_);
    // Every worker reads through a reader of its own; the first takes this one.
    std::vector<std::unique_ptr<cFrameReader>> readers;
    const unsigned n = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, s->slices_));
    for (unsigned i = 1; i < n; ++i)
        if (auto r = reader->reopen())
            readers.push_back(std::move(r));
    readers.push_back(std::move(reader));
    // Equal runs, one a worker, in the file's order.
    const std::size_t workers = readers.size();
    s->workerCount_ = workers;
    s->runs_ = std::make_unique<std::atomic<std::uint64_t>[]>(workers);
    for (std::size_t w = 0; w < workers; ++w)
        s->runs_[w].store(packRun(s->slices_ * w / workers, s->slices_ * (w + 1) / workers));
    s->running_.store(static_cast<int>(workers));
    for (std::size_t w = 0; w < workers; ++w)
        s->workers_.emplace_back(
            [p = s.get(), r = std::move(readers[w]), w]() mutable { p->run(std::move(r), w); });
    return s;
}

cWaveformSummary::~cWaveformSummary() {
    cancel();
    for (auto& w : workers_)
        if (w.joinable())
            w.join();
}

std::size_t cWaveformSummary::bytes() const noexcept {
    std::size_t n = 0;
    for (const Level& l : levels_)
        n += l.size * (sizeof(std::int16_t) * (l.first ? 3 : 2) + sizeof(float));
    return n;
}

std::uint64_t cWaveformSummary::built() const noexcept {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < slices_; ++i)
        n += done_[i].load(std::memory_order_acquire);
    return n;
}

bool cWaveformSummary::ready(std::uint64_t first, std::uint64_t end) const noexcept {
    if (first >= end)
        return true;
    for (std::uint64_t i = first / sliceFrames_; i <= (end - 1) / sliceFrames_; ++i) {
        const std::uint64_t from = i * sliceFrames_;
        const std::uint64_t need = std::min(end, from + sliceFrames_) - from;
        if (done_[static_cast<std::size_t>(i)].load(std::memory_order_acquire) < need)
            return false;
    }
    return true;
}

bool cWaveformSummary::takeSlice(std::size_t worker, std::size_t& slice) noexcept {
    std::atomic<std::uint64_t>& own = runs_[worker];
    for (;;) {
        std::uint64_t run = own.load(std::memory_order_relaxed);
        while (runFront(run) < runBack(run))
            if (own.compare_exchange_weak(run, packRun(runFront(run) + 1, runBack(run)),
                                          std::memory_order_relaxed)) {
                slice = static_cast<std::size_t>(runFront(run));
                return true;
            }
        // Only this worker adds to its own run, and only once it is empty.
        std::size_t victim = worker;
        std::uint64_t longest = 0;
        for (std::size_t w = 0; w < workerCount_; ++w) {
            const std::uint64_t r = runs_[w].load(std::memory_order_relaxed);
            if (w != worker && runBack(r) - runFront(r) > longest) {
                longest = runBack(r) - runFront(r);
                victim = w;
            }
        }
        if (longest == 0)
            return false;
        // The owner keeps the front half, which its stream is reading towards; the back
        // half becomes this worker's run (a run of one goes whole).
        run = runs_[victim].load(std::memory_order_relaxed);
        const std::uint64_t front = runFront(run), back = runBack(run);
        if (front >= back)
            continue;
        const std::uint64_t mid = front + (back - front) / 2;
        if (runs_[victim].compare_exchange_strong(run, packRun(front, mid),
                                                  std::memory_order_relaxed))
            own.store(packRun(mid, back), std::memory_order_relaxed);
    }
}

void cWaveformSummary::run(std::unique_ptr<cFrameReader> reader, std::size_t worker) {
    const auto ch = static_cast<std::size_t>(channels_);
    Level& base = levels_[0];
    const std::uint64_t bf = base.blockFrames;
    // Whole blocks per read, so a block never spans two reads.
    const std::uint64_t step = std::max<std::uint64_t>(kChunkFrames / bf, 1) * bf;
    std::vector<std::int16_t> buf(static_cast<std::size_t>(step) * ch);
    // This worker's run is one stream; the runs it may split off later are not announced,
    // as another worker's stream may already be reading ahead into them.
    const std::uint64_t run = runs_[worker].load(std::memory_order_relaxed);
    if (runFront(run) < runBack(run)) {
        const std::uint64_t from = runFront(run) * sliceFrames_;
        reader->willRead(from, std::min(frames_, runBack(run) * sliceFrames_) - from);
    }
    bool failed = false;
    std::size_t slice = 0;
    while (!failed && takeSlice(worker, slice)) {
        const std::uint64_t from = slice * sliceFrames_;
        const std::uint64_t to = std::min(frames_, from + sliceFrames_);
        std::uint64_t done = from;
        while (done < to && !cancel_.load(std::memory_order_relaxed)) {
            const std::uint64_t want = std::min(step, to - done);
            const std::uint64_t got = reader->read(done, want, buf.data());
            if (got != want) {
                failed = true; // what is built stays; the rest is point-sampled
                break;
            }
            const std::uint64_t firstBlock = done / bf;
            for (std::uint64_t i = 0; i < got; i += bf) {
                const std::uint64_t n = std::min(bf, got - i);
                const std::size_t at = static_cast<std::size_t>(firstBlock + i / bf) * ch;
                const std::int16_t* v = buf.data() + static_cast<std::size_t>(i) * ch;
                summariseBlock(v, static_cast<std::size_t>(n), ch, &base.min[at], &base.max[at],
                               &base.sumSq[at]);
                if (base.first)
                    std::copy_n(v, ch, &base.first[at]);
            }
            done += got;
            rollUp(firstBlock, (done + bf - 1) / bf);
            done_[slice].store(done - from, std::memory_order_release);
        }
        if (cancel_.load(std::memory_order_relaxed))
            break;
    }
    reader.reset(); // the file is closed as soon as the worker is done with it
    running_.fetch_sub(1, std::memory_order_acq_rel);
}

void cWaveformSummary::rollUp(std::uint64_t from, std::uint64_t to) {
    // Each block above that holds a new one is made again from the parts written so far
    // (a slice is whole top-level blocks, so they are this worker's own), so a block whose
    // parts arrive over several reads is never counted twice, and parts not read yet,
    // never written, are never looked at.
    const auto ch = static_cast<std::size_t>(channels_);
    for (int l = 1; l < kLevels; ++l) {
        Level& up = levels_[l];
        const Level& down = levels_[l - 1];
        const std::uint64_t written = std::min<std::uint64_t>(down.size / ch, to);
        from /= kLevelStep;
        to = (to + kLevelStep - 1) / kLevelStep;
        for (std::uint64_t u = from; u < to; ++u) {
            const std::size_t at = static_cast<std::size_t>(u) * ch;
            for (std::size_t c = 0; c < ch; ++c) {
                std::int16_t lo = std::numeric_limits<std::int16_t>::max();
                std::int16_t hi = std::numeric_limits<std::int16_t>::min();
                float sq = 0;
                for (std::uint64_t d = u * kLevelStep; d < std::min(written, (u + 1) * kLevelStep);
                     ++d) {
                    const std::size_t k = static_cast<std::size_t>(d) * ch + c;
                    lo = std::min(lo, down.min[k]);
                    hi = std::max(hi, down.max[k]);
                    sq += down.sumSq[k];
                }
                up.min[at + c] = lo;
                up.max[at + c] = hi;
                up.sumSq[at + c] = sq;
            }
        }
    }
}

bool cWaveformSummary::firstFrameOfBlock(std::uint64_t frame, std::int16_t* out) const {
    const Level& base = levels_[0];
    if (!base.first || frame >= frames_)
        return false;
    const std::uint64_t block = frame / base.blockFrames;
    const std::uint64_t from = block * base.blockFrames;
    if (!ready(from, from + 1))
        return false;
    const auto ch = static_cast<std::size_t>(channels_);
    std::copy_n(&base.first[static_cast<std::size_t>(block) * ch], ch, out);
    return true;
}

bool cWaveformSummary::fold(std::uint64_t first, std::uint64_t end, cFrameReader& edges,
                            std::int16_t* min, std::int16_t* max, double* sumSq) const {
    if (first > end || end > frames_ || !ready(first, end))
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
