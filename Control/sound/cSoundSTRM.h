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

    // One buffer for ReadPieces.
    struct Piece {
        void* data;
        std::int32_t bytes;
    };
    // Read into each piece in turn, stopping after the first that comes back short:
    // `cBytesRead` counts the bytes of all of them, and `failed` says that a read reported
    // -1 (what came before it stays counted). A source that can reads them in one call.
    virtual eSoundResult ReadPieces(const Piece* pieces, std::size_t count,
                                    std::int32_t& cBytesRead, bool& failed) {
        cBytesRead = 0;
        failed = false;
        for (std::size_t i = 0; i < count; ++i) {
            std::int32_t n = 0;
            const eSoundResult r = Read(pieces[i].data, pieces[i].bytes, n);
            if (n < 0) {
                failed = true;
                return r;
            }
            n = n < pieces[i].bytes ? n : pieces[i].bytes;
            cBytesRead += n;
            if (r != SOUND_OK || n < pieces[i].bytes)
                return r;
        }
        return SOUND_OK;
    }
};

} // namespace sonkara
