#pragma once

#include "Control/sound/eSoundResult.h"
#include "Platform/file/AtomicFile.h"

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sonkara {

// Writes a FLAC file through libsndfile from the PCM blocks a save pulls (WAV's layout:
// 8-bit unsigned, 16- or 24-bit signed little-endian, or 32-bit float). FLAC holds 8, 16
// and 24 bits: those are written as they come, losslessly; 32-bit samples are written
// with 24 bits. Like EncWAV it writes under a temporary name and moves the file over the
// destination only once it is complete.
class EncFLAC final {
public:
    // `io` replaces the file system calls (tests); null means the real ones.
    explicit EncFLAC(platform::AtomicFileIo* io = nullptr);
    ~EncFLAC();
    EncFLAC(const EncFLAC&) = delete;
    EncFLAC& operator=(const EncFLAC&) = delete;

    // Whether a destination is to be written as FLAC: its name ends in ".flac", in any case.
    static bool IsFlacName(const std::string& path);

    // SOUND_NO_CODEC for channels or a depth FLAC cannot take, SOUND_BAD_FILE when the
    // destination cannot be created; cbPCMData: the bytes Encode takes at most.
    eSoundResult Init(const std::string& dstFilename, std::int32_t sampleRate,
                      std::int16_t channels, std::int16_t bitsPerSample, bool isFloat,
                      std::int32_t& cbPCMData);
    // Whole frames; SOUND_BAD_FILE once a write failed.
    eSoundResult Encode(const void* ptr, std::int32_t bytes);
    // Finishes and moves the file into place: SOUND_OK, or SOUND_BAD_FILE with the
    // destination as it was.
    std::int32_t DeInit();
    // Gives up: nothing is left and the destination stays as it was.
    void Abandon();

    // The file as libsndfile sees it: appended to, and its header rewritten in place.
    struct Sink {
        platform::AtomicFile file;
        std::int64_t position = 0;
        explicit Sink(platform::AtomicFileIo* io) : file(io) {}
    };

private:
    platform::AtomicFileIo* Io;
    std::unique_ptr<Sink> Out;
    SNDFILE* File = nullptr;
    std::int32_t Channels = 0;
    std::int32_t Bits = 0;
    bool Float = false;
    bool Failed = false;
    std::vector<std::int32_t> Samples;
};

} // namespace sonkara
