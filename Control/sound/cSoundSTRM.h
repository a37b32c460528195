#pragma once

#include "Control/sound/eSoundResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sonkara {

class cSoundInf;

// A seekable stream of raw sound bytes. Members in slot order; WFXSize, after the
// original slots, bounds WFXPointer so that no reader walks past the format bytes.
class cSoundSTRM {
public:
    virtual ~cSoundSTRM() = default;

    virtual cSoundInf& info() = 0;                                  // 1
    virtual std::vector<std::string> Extensions() const = 0;        // 2
    virtual bool EndOfStream() const = 0;                           // 3
    virtual bool Seekable() const = 0;                              // 4
    virtual const std::uint8_t* WFXPointer() const = 0;             // 5
    virtual eSoundResult OpenSource(const std::string& Source) = 0; // 6
    virtual std::int32_t CloseSource() = 0;                         // 7
    virtual eSoundResult Read(void* pBuffer, std::int32_t cBytes,
                              std::int32_t& cBytesRead) = 0;              // 8
    virtual eSoundResult SeekTo(std::int32_t Value, eSeekMode& Mode) = 0; // 9
    virtual std::size_t WFXSize() const = 0; // bytes valid at WFXPointer (>= 18)

    // A stream that hands out a file's bytes as they are stored can let a consumer copy
    // them without reading them through Read: the open file, the offset at which the next
    // Read starts and the offset where the stream's bytes end. False for any other
    // stream, and when no file is open.
    struct RawFileSpan {
        int fd = -1;
        std::int64_t position = 0;
        std::int64_t end = 0;
    };
    virtual bool RawFile(RawFileSpan&) const { return false; }
    // After such a copy: the next Read starts at `position`, a file offset within the span.
    // False, with nothing changed, outside it.
    virtual bool RawSeek(std::int64_t) { return false; }
};

} // namespace sonkara
