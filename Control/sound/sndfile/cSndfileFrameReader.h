#pragma once

#include "Control/sound/cFrameReader.h"
#include "Control/sound/sndfile/SndfileSource.h"

#include <memory>
#include <string>
#include <vector>

namespace sonkara {

// Frames by number from any file libsndfile decodes, on the 16-bit scale. Reads that
// follow each other go on where the last one stopped; any other frame is sought, which
// libsndfile does exactly for every format it decodes (MP3 and Vorbis included).
class cSndfileFrameReader final : public cFrameReader {
public:
    // Empty when libsndfile cannot read the file, or its length, channels (1 to 8) or
    // rate are outside what the control handles.
    // `knownFrames`: as sndfile::OpenSource takes it.
    static std::unique_ptr<cSndfileFrameReader> open(const std::string& path,
                                                     std::int64_t knownFrames = 0);

    std::uint64_t frameCount() const override { return frames_; }
    std::int32_t channels() const override { return info_.channels; }
    std::int32_t sampleRate() const override { return info_.samplerate; }
    std::int32_t bitsPerSample() const override { return sndfile::LayoutOf(info_.format).bits; }
    std::uint64_t read(std::uint64_t first, std::uint64_t count, std::int16_t* out) override;
    bool failed() const override { return failed_; }
    // Frames far apart cost a seek each, and a seek decodes a codec block or more (an MPEG
    // frame with the one before it, a FLAC block): a prefetch of many decodes them on
    // several threads, each with a reader of its own, and readFrame serves them from there.
    void prefetch(const std::uint64_t* frames, std::size_t count) override;
    bool readFrame(std::uint64_t frame, std::int16_t* out, bool sparse) override;
    // FLAC, Ogg, MPEG and every other coding but plain PCM, float and G.711 (whose frames
    // lie at byte offsets).
    bool seeksDecode() const override;
    std::unique_ptr<cFrameReader> reopen() const override;

    // libsndfile's format word, and the format's own code (GraphFormatTag).
    int sfFormat() const { return info_.format; }
    std::uint16_t formatCode() const { return sndfile::FormatCode(info_.format); }

private:
    cSndfileFrameReader() = default;

    std::string path_;
    sndfile::SndfileHandle file_;
    SF_INFO info_{};
    std::uint64_t frames_ = 0;
    std::uint64_t next_ = 0; // the frame the decoder stands on
    bool failed_ = false;
    // Frames ahead that a read decodes through instead of seeking.
    static constexpr std::uint64_t kSkipFrames = 4096;
    std::vector<std::int16_t> skip_;
    // The last prefetch: its frames in order, and each one's samples where it was read.
    std::vector<std::uint64_t> fetched_;
    std::vector<std::int16_t> fetchedSamples_;
    std::vector<std::uint8_t> fetchedOk_;
};

} // namespace sonkara
