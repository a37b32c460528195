#pragma once

#include "Control/sound/cFrameReader.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace sonkara {

// Minimum, maximum and sum of squares of every frame of a file, per block of frames at a
// few block sizes (each 16 times the last), built once on worker threads, each through its
// own frame reader. The levels are allocated in full before the workers start; the file is
// cut into slices, each worker owns a run of them and fills them in order from the start, so
// the user-interface thread reads what is done while the rest is still being read, and never
// waits.
class cWaveformSummary final {
public:
    static constexpr int kLevels = 3;
    static constexpr std::uint32_t kLevelStep = 16;
    // At most this share of the data's size is held (min, max and sum of squares).
    static constexpr double kMaxShare = 0.02;

    // The vector code that summarises: the widest the processor runs (the default), or a
    // narrower one, so that tests reach each on any processor.
    enum class Vectors { Widest, Sse2, None };
    static void useVectors(Vectors v) noexcept;
    // Folds `frames` interleaved frames into min, max and sumSq (one per channel), with the
    // summary's vector code.
    static void foldFrames(const std::int16_t* v, std::size_t frames, std::size_t channels,
                           std::int16_t* min, std::int16_t* max, double* sumSq) noexcept;

    // Starts the workers (up to `threads`, each with a reader of its own); empty when the
    // reader is empty or holds no frames. With `firstFrames`, each finest block also keeps
    // its first frame, within the same share of the data.
    static std::unique_ptr<cWaveformSummary> start(std::unique_ptr<cFrameReader> reader,
                                                   std::uint64_t dataBytes, unsigned threads,
                                                   bool firstFrames = false);
    // The finest block that start gives a file of `frames` frames, `channels` channels and
    // `dataBytes` bytes.
    static std::uint32_t finestBlock(std::uint64_t frames, std::int32_t channels,
                                     std::uint64_t dataBytes, bool firstFrames);
    ~cWaveformSummary(); // cancels, then joins the workers (one chunk's read at most)
    cWaveformSummary(const cWaveformSummary&) = delete;
    cWaveformSummary& operator=(const cWaveformSummary&) = delete;

    // Asks the workers to stop after their current chunk; does not wait.
    void cancel() noexcept { cancel_.store(true, std::memory_order_relaxed); }
    // Every worker has stopped (finished, cancelled or failed).
    bool stopped() const noexcept { return running_.load(std::memory_order_acquire) == 0; }
    // Frames summarised so far, wherever they lie; it only grows.
    std::uint64_t built() const noexcept;
    std::uint64_t frames() const noexcept { return frames_; }
    bool complete() const noexcept { return built() == frames_; }
    std::int32_t channels() const noexcept { return channels_; }
    std::uint32_t blockFrames(int level) const noexcept { return levels_[level].blockFrames; }
    // Bytes the levels hold.
    std::size_t bytes() const noexcept;

    // Folds frames [first, end) into min, max and sumSq (one per channel, already set to
    // their starting values) from the blocks built, reading the frames at the ends that
    // no block covers through `edges`. False, with nothing folded, when part of the range
    // is not built yet.
    bool fold(std::uint64_t first, std::uint64_t end, cFrameReader& edges, std::int16_t* min,
              std::int16_t* max, double* sumSq) const;
    // The first frame of the finest block that holds `frame` (one sample per channel, into
    // `out`): false when the summary keeps no first frames, or that block is not built yet
    // or lies outside the file.
    bool firstFrameOfBlock(std::uint64_t frame, std::int16_t* out) const;

private:
    // A level's arrays are allocated untouched, and a block is first written with its
    // values: a long file's megabytes are neither cleared nor first touched by the
    // user-interface thread, and fold reads only blocks that are built.
    struct Level {
        std::uint32_t blockFrames = 0;
        std::size_t size = 0;                     // entries: blocks x channels
        std::unique_ptr<std::int16_t[]> min, max; // [block x channels + c]
        std::unique_ptr<float[]> sumSq;
        std::unique_ptr<std::int16_t[]> first; // the finest level's, when kept
    };
    cWaveformSummary() = default;
    void run(std::unique_ptr<cFrameReader> reader, std::size_t worker);
    // The next slice for `worker`: the first of its run, or, once that is empty, the first
    // of the back half it splits off the longest run left; false when no run holds any.
    bool takeSlice(std::size_t worker, std::size_t& slice) noexcept;
    // Level 0's blocks [from, to) are written; folds them into the levels above.
    void rollUp(std::uint64_t from, std::uint64_t to);
    bool ready(std::uint64_t first, std::uint64_t end) const noexcept;

    std::uint64_t frames_ = 0;
    std::int32_t channels_ = 0;
    Level levels_[kLevels];
    // Slices of whole top-level blocks, so that no block spans two workers; each slice's
    // frames done from its start.
    std::uint64_t sliceFrames_ = 0;
    std::size_t slices_ = 0;
    std::unique_ptr<std::atomic<std::uint64_t>[]> done_;
    // Each worker's run of slices not yet taken, [front, back) packed in one word, so that
    // taking its front and splitting off its back half are each one compare-and-swap. A
    // worker reads its run in order, so each reader's stream through the file is sequential
    // and the system's readahead stays ahead of it.
    std::unique_ptr<std::atomic<std::uint64_t>[]> runs_;
    std::size_t workerCount_ = 0;
    std::atomic<bool> cancel_{false};
    std::atomic<int> running_{0};
    std::vector<std::thread> workers_;
};

} // namespace sonkara
