#pragma once

#include "Control/sound/cSoundInf.h"
#include "Control/sound/cSoundSTRM.h"
#include "Control/sound/mdlFileAccess.h"
#include "Control/sound/mdlMultimedia.h"
#include "Platform/base/WaveFormat.h"

#include <cstdint>
#include <vector>

namespace sonkara {

// The WAV decoder: hands out the bytes of a RIFF WAVE file's "data" chunk as they are,
// whatever the format tag, with the "fmt " chunk's bytes as its format. One object serves
// every file in turn; its format survives CloseSource so WFXPointer stays valid.
class DecWAV final : public cSoundSTRM, public cSoundInf {
public:
    // The largest "fmt " chunk accepted: a WAVEFORMATEX and the most extra bytes its
    // 16-bit cbSize can announce. A larger declared size is a bad file.
    static constexpr std::int32_t kMaxFormatSize = 18 + 65535;

    DecWAV();
    ~DecWAV() override;
    DecWAV(const DecWAV&) = delete;
    DecWAV& operator=(const DecWAV&) = delete;

    // cSoundSTRM
    cSoundInf& info() override { return *this; }
    std::vector<std::string> Extensions() const override { return {"wav"}; }
    bool EndOfStream() const override;
    bool Seekable() const override { return true; }
    const std::uint8_t* WFXPointer() const override { return FormatBytes.data(); }
    eSoundResult OpenSource(const std::string& Source) override;
    std::int32_t CloseSource() override;
    eSoundResult Read(void* pBuffer, std::int32_t cBytes, std::int32_t& cBytesRead) override;
    // One readv for all the pieces.
    eSoundResult ReadPieces(const Piece* pieces, std::size_t count, std::int32_t& cBytesRead,
                            bool& failed) override;
    eSoundResult SeekTo(std::int32_t Value, eSeekMode& Mode) override;
    std::size_t WFXSize() const override { return FormatBytes.size(); }

    // cSoundInf
    bool Force16Bit() const override { return false; }
    std::int32_t samplerate() const override;
    std::int16_t channels() const override;
    std::int16_t bitspersample() const override;
    std::int32_t Bitrate() const override;
    std::int32_t position() const override;
    std::int32_t Duration() const override;

    // Where the last OpenSource found the chunks (kept when a later step failed).
    const mdlMultimedia::ChunkLocation& dataChunk() const { return DataChunk; }
    const mdlMultimedia::ChunkLocation& fmtChunk() const { return FmtChunk; }
    const WAVEFORMATEX& format() const { return Format; }

    // The bytes that reads would deliver from here on, as offsets in the open file: from
    // its present position to the "data" chunk's end, or to the file's end where that
    // comes first. False when no file is open, its position or length cannot be told, or
    // it is shorter than when it was opened (reads then fail as they should).
    struct SoundSpan {
        std::int64_t from = 0;
        std::int64_t end = 0;
    };
    bool soundSpan(SoundSpan& span) const;

private:
    std::int64_t dataEnd() const { return DataChunk.Start + DataChunk.Size; }
    std::int64_t filePosition() const;

    // The open file, and its length when it was put here. A read that finds the file
    // shorter than that has lost sound to a truncation: a failure, not the end.
    struct SourceFile : mdlFileAccess::FileHandle {
        std::int64_t LengthAtOpen = -1;
        SourceFile& operator=(mdlFileAccess::FileHandle&& opened);
    };

    // Position queries do not change the record; the file wrappers just take it by
    // reference.
    mutable SourceFile File;
    mdlMultimedia::ChunkLocation DataChunk;
    mdlMultimedia::ChunkLocation FmtChunk;
    std::vector<std::uint8_t> FormatBytes;
    WAVEFORMATEX Format;
    // Bytes a second that the times go by: the header's, or for a block codec its
    // blocks' own (see byteRateOf).
    double ByteRate = 0;
    // Set when a read found the file itself ending inside the "data" chunk: the stream
    // is over although the position never reaches the chunk's declared end.
    bool FileEnded = false;
};

} // namespace sonkara
