#pragma once

#include "Control/sound/sndfile/SndfileSource.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sonkara {

// Decodes a stretch of a file ahead of a reader that takes it in order, segment by
// segment on several threads, each with a handle of its own that seeks to its segment.
// Only for codings whose seek is exact and cheap (FLAC, MPEG): a save or a long play of
// them then decodes at the speed of the processors, not of one.
class SndfileReadAhead final {
public:
    // Frames [first, info.frames) of `path` (opened as `info` tells), on `threads`
    // threads (2 or more), in segments of `segmentFrames`.
    SndfileReadAhead(const std::string& path, const SF_INFO& info, std::int64_t first,
                     unsigned threads, std::int64_t segmentFrames = kSegmentFrames);
    ~SndfileReadAhead();
    SndfileReadAhead(const SndfileReadAhead&) = delete;
    SndfileReadAhead& operator=(const SndfileReadAhead&) = delete;

    // Up to `frames` of the next frames as the record's bytes: the frames copied, fewer
    // than asked only where the stream ends (at its length, or where its decoding stopped
    // short, as a plain read would), and -1 once decoding failed.
    std::int64_t take(std::uint8_t* out, std::int64_t frames);

    // Whether a coding is decoded ahead.
    static bool Suits(int sfFormat);

    static constexpr std::int64_t kSegmentFrames = 1 << 16;

private:
    struct Segment {
        std::vector<std::uint8_t> bytes;
        std::int64_t index = -1; // the segment it holds, once ready
        std::int64_t frames = 0;
        bool ready = false;
        bool cutShort = false; // fewer frames than its stretch: the stream ends here
        bool failed = false;
    };

    void work();
    void stopWorkers() noexcept;
    void decodeSegment(sndfile::SndfileHandle& file, sndfile::DecodeScratch& scratch,
                       std::int64_t index, Segment& into) const;

    const std::string path_;
    const SF_INFO info_;
    const sndfile::SampleLayout layout_;
    const std::int64_t first_;
    const std::int64_t segmentFrames_;
    const std::int64_t segments_;
    const std::size_t frameBytes_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Segment> ring_; // segment i in ring_[i % size]
    std::int64_t claimed_ = 0;  // the next segment a worker takes
    std::int64_t current_ = 0;  // the segment the reader takes from
    std::int64_t offset_ = 0;   // frames of it already taken
    bool stop_ = false;
    bool ended_ = false;
    bool failed_ = false;
    std::vector<std::thread> workers_;
};

} // namespace sonkara
