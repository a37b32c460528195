#pragma once

#include "Control/sound/eSoundResult.h"

#include <cstdint>
#include <string>

namespace sonkara {

// A sound encoder: Init creates the destination, Encode converts and writes one block of
// PCM, DeInit finishes the file. Members in slot order; each tag is a setter followed by
// its getter.
class IEncoder {
public:
    virtual ~IEncoder() = default;

    virtual void SetTitle(const std::string& value) = 0;      // 1
    virtual std::string Title() const = 0;                    // 2
    virtual void SetAlbum(const std::string& value) = 0;      // 3
    virtual std::string Album() const = 0;                    // 4
    virtual void SetArtist(const std::string& value) = 0;     // 5
    virtual std::string Artist() const = 0;                   // 6
    virtual void SetSongYear(const std::string& value) = 0;   // 7
    virtual std::string SongYear() const = 0;                 // 8
    virtual void SetGenre(const std::string& value) = 0;      // 9
    virtual std::string Genre() const = 0;                    // 10
    virtual void SetComment(const std::string& value) = 0;    // 11
    virtual std::string Comment() const = 0;                  // 12
    virtual void SetTrackNr(const std::string& value) = 0;    // 13
    virtual std::string TrackNr() const = 0;                  // 14
    virtual void SetEncodedBy(const std::string& value) = 0;  // 15
    virtual std::string EncodedBy() const = 0;                // 16
    virtual void SetLinkTo(const std::string& value) = 0;     // 17
    virtual std::string LinkTo() const = 0;                   // 18
    virtual void SetCopyright(const std::string& value) = 0;  // 19
    virtual std::string Copyright() const = 0;                // 20
    virtual void SetComposer(const std::string& value) = 0;   // 21
    virtual std::string Composer() const = 0;                 // 22
    virtual void SetOrigArtist(const std::string& value) = 0; // 23
    virtual std::string OrigArtist() const = 0;               // 24
    virtual std::string Extension() const = 0;                // 25
    // Finishes and closes the destination: 0, or non-zero when the file could not be
    // completed (the destination is then left as it was).
    virtual std::int32_t DeInit() = 0; // 26
    virtual eSoundResult Init(const std::string& dstFilename, std::int32_t srcSampleRate,
                              std::int16_t srcChannels, std::int16_t srcBitsPerSample,
                              std::int32_t& cbPCMData) = 0;               // 27
    virtual eSoundResult Encode(const void* ptr, std::int32_t bytes) = 0; // 28
};

} // namespace sonkara
