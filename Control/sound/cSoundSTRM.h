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

    // For a copy the kernel makes in place of Reads: the open file that holds the bytes
    // Read would deliver next, as they are, its offset of the next one and how many of
    // them are there (up to the end of the data or of the file, whichever is first).
    // False where the bytes are not a file's as they are.
    virtual bool FileSpan(std::int32_t& fd, std::int64_t& offset, std::int64_t& bytes) {
        (void)fd, (void)offset, (void)bytes;
        return false;
    }
    // Moves on past `copied` bytes that such a copy took from the span, where a Read of
    // `wanted` bytes was due, with what that Read would have said: SOUND_END_OF_DATA
    // when the data ends there, SOUND_BAD_FILE when the file has lost sound since it
    // was opened.
    virtual eSoundResult SkipCopied(std::int64_t wanted, std::int64_t copied) {
        (void)wanted, (void)copied;
        return SOUND_BAD_FILE;
    }
};

} // namespace sonkara
