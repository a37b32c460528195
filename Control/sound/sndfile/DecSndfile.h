#pragma once

#include "Control/sound/cSoundInf.h"
#include "Control/sound/cSoundSTRM.h"
#include "Control/sound/sndfile/SndfileSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sonkara {

class SndfileReadAhead;

// The decoder for what DecWAV does not read, through libsndfile: FLAC, Ogg Vorbis, Opus,
// MP3, AIFF/AIFC, CAF, W64, RF64 and the other containers it knows. It hands out the decoded
// frames as PCM at the source's own precision (float for float sources, 16 bits for lossy
// codecs), with a plain PCM or float format record, so the converter, playback and saves
// take them as they take a WAV file's samples. One object serves every file in turn.
class DecSndfile final : public cSoundSTRM, public cSoundInf {
public:
    DecSndfile();
    ~DecSndfile() override;
    DecSndfile(const DecSndfile&) = delete;
    DecSndfile& operator=(const DecSndfile&) = delete;

    // cSoundSTRM
    cSoundInf& info() override { return *this; }
    // "wav" too, so a WAV file that DecWAV refuses (and that the registry then offers
    // here) can still be read.
    std::vector<std::string> Extensions() const override;
    bool EndOfStream() const override;
    bool Seekable() const override { return true; }
    const std::uint8_t* WFXPointer() const override { return FormatBytes.data(); }
    eSoundResult OpenSource(const std::string& Source) override;
    std::int32_t CloseSource() override;
    eSoundResult Read(void* pBuffer, std::int32_t cBytes, std::int32_t& cBytesRead) override;
    eSoundResult SeekTo(std::int32_t Value, eSeekMode& Mode) override;
    std::size_t WFXSize() const override { return FormatBytes.size(); }

    // cSoundInf
    bool Force16Bit() const override { return false; }
    std::int32_t samplerate() const override { return Info.samplerate; }
    std::int16_t channels() const override { return static_cast<std::int16_t>(Info.channels); }
    std::int16_t bitspersample() const override { return static_cast<std::int16_t>(Layout.bits); }
    std::int32_t Bitrate() const override { return BitRate; }
    std::int32_t position() const override;
    std::int32_t Duration() const override;

    // libsndfile's format word of the open (or last opened) file.
    int sfFormat() const { return Info.format; }

private:
    std::int32_t frameBytes() const { return Info.channels * Layout.bytes(); }
    // Decodes up to `frames` frames at the position into `out` as the record's bytes.
    std::int64_t decode(std::uint8_t* out, std::int64_t frames);
    // A long stretch of a coding that seeks well is decoded ahead on several threads.
    void startAhead();
    void dropAhead();

    sndfile::SndfileHandle File;
    SF_INFO Info{};
    sndfile::SampleLayout Layout;
    std::vector<std::uint8_t> FormatBytes;
    std::int32_t BitRate = 0;
    std::int64_t Position = 0; // the next frame decoded
    bool Ended = false;        // the decoder delivered its last frame
    // The rest of a frame whose first bytes a read with a part frame took.
    std::vector<std::uint8_t> Pending;
    std::size_t PendingAt = 0;
    // The decoder's samples before they become the record's bytes.
    sndfile::DecodeScratch Scratch;
    std::string Path;
    std::unique_ptr<SndfileReadAhead> Ahead;
    bool AheadTried = false;  // since the last open or seek
    bool AheadFailed = false; // its decoding failed
};

} // namespace sonkara
