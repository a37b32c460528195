#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sonkara {

// Frames by number, for every format a decoder reads: the one seam through which drawing,
// the waveform summary, playback and saves reach decoded audio. Samples come interleaved
// in the source's own channel order, on the 16-bit scale (full scale is +-32768), so the
// graph draws every depth and codec alike.
class cFrameReader {
public:
    virtual ~cFrameReader() = default;

    virtual std::uint64_t frameCount() const = 0;
    virtual std::int32_t channels() const = 0;
    virtual std::int32_t sampleRate() const = 0;
    // The source's own precision in bits (16 for lossy formats), as FileInfo reports it.
    virtual std::int32_t bitsPerSample() const = 0;

    // Decodes up to `count` frames starting at `first` into `out`, which holds
    // count * channels() samples. Returns the frames decoded: fewer than asked only at the
    // end of the source or when a read fails, which failed() then tells.
    virtual std::uint64_t read(std::uint64_t first, std::uint64_t count, std::int16_t* out) = 0;
    virtual bool failed() const = 0;

    // One frame, for a reader that shows single frames far apart: a `sparse` read may take
    // just that frame's bytes instead of a block around it. False when the frame lies
    // outside the source or cannot be read.
    virtual bool readFrame(std::uint64_t frame, std::int16_t* out, bool sparse) {
        (void)sparse;
        return read(frame, 1, out) == 1;
    }
    // These frames are wanted soon: a reader that can ask the system for them ahead does.
    virtual void prefetch(const std::uint64_t* frames, std::size_t count) {
        (void)frames;
        (void)count;
    }

    // A frame away from the last one read costs a seek that decodes (a compressed format):
    // a picture of frames spread over a long file is then better taken from a summary
    // built by reading in order.
    virtual bool seeksDecode() const { return false; }

    // These `count` frames from `first` will be read in order soon: a reader over a file
    // readies its stretch for the system's readahead (see ByteReader::willRead).
    virtual void willRead(std::uint64_t first, std::uint64_t count) {
        (void)first;
        (void)count;
    }

    // A reader of the same source with its own position and file handle, for a worker
    // thread; empty when the source cannot be opened again.
    virtual std::unique_ptr<cFrameReader> reopen() const = 0;
};

} // namespace sonkara
