#pragma once

#include "Control/sound/cFrameReader.h"
#include "Platform/acm/FrameDecoder.h"
#include "Platform/file/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sonkara {

// The frames of a WAV file's data chunk, as the graph found it: 8- and 16-bit PCM read
// as bytes, every other format through a frame decoder. Nothing outside the data chunk is
// ever read as a frame: the bytes of a following chunk are not samples.
class cWavFrameReader final : public cFrameReader {
public:
    struct Layout {
        std::string path;
        std::optional<platform::FrameDecoder> decoder; // empty: 8- or 16-bit PCM
        std::int64_t dataStart = 0;                    // 1-based, first data byte
        std::uint64_t dataBytes = 0;                   // of the data chunk the file holds
        std::uint64_t frames = 0;
        std::int32_t channels = 0;
        std::int32_t sampleRate = 0;
        std::int32_t bitsPerSample = 0; // the file's own
    };

    // Opens the file by path; open() tells whether that worked.
    explicit cWavFrameReader(Layout layout);
    cWavFrameReader(const cWavFrameReader&) = delete;
    cWavFrameReader& operator=(const cWavFrameReader&) = delete;

    bool open() const noexcept { return file_.isOpen(); }
    const Layout& layout() const noexcept { return l_; }

    std::uint64_t frameCount() const override { return l_.frames; }
    std::int32_t channels() const override { return l_.channels; }
    std::int32_t sampleRate() const override { return l_.sampleRate; }
    std::int32_t bitsPerSample() const override { return l_.bitsPerSample; }
    std::uint64_t read(std::uint64_t first, std::uint64_t count, std::int16_t* out) override;
    bool failed() const override { return failed_; }
    std::unique_ptr<cFrameReader> reopen() const override;

    // A sparse read takes just the frame's own bytes.
    bool readFrame(std::uint64_t frame, std::int16_t* out, bool sparse) noexcept override;
    // Through ByteReader::prefetch.
    void prefetch(const std::uint64_t* frames, std::size_t count) override;
    // Through ByteReader::willRead, for the bytes from the first frame's to the last one's.
    void willRead(std::uint64_t first, std::uint64_t count) override;

private:
    // Bytes of one frame where frames have a fixed size (PCM and sample formats).
    std::size_t frameBytes() const noexcept;
    bool blockCodec() const noexcept { return l_.decoder && l_.decoder->format().isBlockCodec(); }
    // The file span of a frame: where it starts (1-based) and how many bytes decode it.
    bool spanOf(std::uint64_t frame, std::int64_t& at, std::size_t& n) const noexcept;
    std::uint64_t readFixed(std::uint64_t first, std::uint64_t count, std::int16_t* out);
    std::uint64_t readBlocks(std::uint64_t first, std::uint64_t count, std::int16_t* out);

    Layout l_;
    platform::ByteReader file_;
    bool failed_ = false;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint8_t> decoded_;
};

} // namespace sonkara
