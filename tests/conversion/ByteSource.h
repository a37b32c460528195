#pragma once

#include "Control/sound/cSoundInf.h"
#include "Control/sound/cSoundSTRM.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sonkara::test {

// A sound source over bytes in memory, reading as the WAV decoder does (the read that
// reaches the end returns SOUND_END_OF_DATA). It can also deliver at most `chunk` bytes a
// read, and fail (-1 bytes) from a given read on.
class ByteSource final : public cSoundSTRM, public cSoundInf {
public:
    ByteSource(std::vector<std::uint8_t> format, std::vector<std::uint8_t> data)
        : format_(std::move(format)), data_(std::move(data)) {}

    std::int32_t chunk = 0;          // > 0: at most this many bytes per read
    int failFromRead = -1;           // >= 0: reads from this index on fail with -1 bytes
    bool force16 = false;            // info().Force16Bit
    std::vector<std::int32_t> asked; // cBytes of every read

    cSoundInf& info() override { return *this; }
    std::vector<std::string> Extensions() const override { return {"raw"}; }
    bool EndOfStream() const override { return pos_ >= data_.size(); }
    bool Seekable() const override { return false; }
    const std::uint8_t* WFXPointer() const override { return format_.data(); }
    eSoundResult OpenSource(const std::string&) override { return SOUND_OK; }
    std::int32_t CloseSource() override { return 0; }
    eSoundResult Read(void* pBuffer, std::int32_t cBytes, std::int32_t& cBytesRead) override {
        const int index = static_cast<int>(asked.size());
        asked.push_back(cBytes);
        if (failFromRead >= 0 && index >= failFromRead) {
            cBytesRead = -1;
            return SOUND_OK;
        }
        const std::size_t left = data_.size() - pos_;
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(cBytes, 0)), left);
        eSoundResult r =
            static_cast<std::size_t>(std::max(cBytes, 0)) > left ? SOUND_END_OF_DATA : SOUND_OK;
        if (chunk > 0 && n > static_cast<std::size_t>(chunk)) {
            n = static_cast<std::size_t>(chunk);
            r = SOUND_OK;
        }
        if (n > 0)
            std::memcpy(pBuffer, data_.data() + pos_, n);
        pos_ += n;
        cBytesRead = static_cast<std::int32_t>(n);
        return r;
    }
    // Counted, then read in turn as any source does.
    int pieceReads = 0;
    eSoundResult ReadPieces(const Piece* pieces, std::size_t count, std::int32_t& cBytesRead,
                            bool& failed) override {
        ++pieceReads;
        return cSoundSTRM::ReadPieces(pieces, count, cBytesRead, failed);
    }
    // Block seeks go to a whole block of the format's block align; the others do nothing.
    eSoundResult SeekTo(std::int32_t Value, eSeekMode& Mode) override {
        if (Mode != SEEK_BY_BLOCKS)
            return SOUND_OK;
        const std::size_t align = format_.size() >= 14 ? (format_[12] | format_[13] << 8) : 1;
        const std::size_t offset = static_cast<std::size_t>(std::max(Value, 0)) * align;
        if (Value < 0 || offset > data_.size())
            return SOUND_BAD_POSITION;
        pos_ = offset;
        return SOUND_OK;
    }
    std::size_t WFXSize() const override { return format_.size(); }

    bool Force16Bit() const override { return force16; }
    std::int32_t samplerate() const override { return 0; }
    std::int16_t channels() const override { return 0; }
    std::int16_t bitspersample() const override { return 0; }
    std::int32_t Bitrate() const override { return 0; }
    std::int32_t position() const override { return 0; }
    std::int32_t Duration() const override { return 0; }

private:
    std::vector<std::uint8_t> format_;
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
};

} // namespace sonkara::test
