#pragma once

#include "Platform/base/WaveFormat.h"

#include <cstdint>
#include <string>

namespace sonkara {

class cCallback;
class cSoundSTRM;
class EncWAV;

// Saves a stretch of a source as a new WAV file in a given PCM format: the source's sound
// is pulled through a converter of the job's own, block by block, and pushed through the
// encoder. Between blocks the host's pending messages run, so it can repaint, follow the
// progress and cancel.
class cSaveJob final {
public:
    // What the job tells its host, and how it lets the host run.
    class Host {
    public:
        virtual void raiseProgress(std::int32_t lPercent) = 0;
        virtual void raiseDone() = 0;
        virtual void raiseAborted() = 0;
        virtual void raiseError(std::int32_t lErrNum, const std::string& text) = 0;
        // Runs the host's pending messages once; Cancel may arrive here.
        virtual void yieldToHost() = 0;

    protected:
        ~Host() = default;
    };

    // The target is a format of the file shown: PCM and float keep their depth, and a
    // compressed format is saved as the 16-bit PCM its sound decodes to. When it is the
    // source's own format, the source's samples are saved as they are.
    // The file written: chosen by the Destination's name (.flac: FLAC), or named outright
    // for a destination whose name says nothing.
    enum class Container { ByName = 0, Wav = 1, Flac = 2 };
    struct Request {
        std::int32_t sampleRate; // the target format
        std::int16_t channels;
        std::int16_t bitsPerSample;
        std::int32_t SaveFrom;   // ms; 0 or beyond the source: from where it stands
        std::int32_t SaveLength; // ms; 0 or less: to the end
        std::string Destination;
        // The format tag of the samples (an extensible format's sub-format); 0 counts as
        // PCM.
        std::uint16_t formatTag = WAVE_FORMAT_PCM;
        // Frames, when 0 or more, instead of SaveFrom and SaveLength: the first frame, and
        // how many (0: to the end). A first frame past the end saves no sound.
        std::int64_t fromFrame = -1;
        std::int64_t frameCount = -1;
        Container container = Container::ByName;
    };

    // Result codes beyond the converter's (5) and the encoder's (6): the destination
    // could not be written.
    static constexpr std::int32_t kWriteFailed = 7;
    // The source could not be read to the end of the stretch (it shrank, or a read failed).
    static constexpr std::int32_t kReadFailed = 8;

    // 0 when the job ran (Done or Aborted), 5, 6, 7 or 8 with an Error event. Fails as a call
    // (RuntimeError) without a source or an encoder, and while `Saving` says that a save
    // of the same encoder and source runs (the caller's own flag, one per control).
    static std::int32_t Run(cSoundSTRM* source, EncWAV* encoder, cCallback& hook,
                            const Request& request, bool& CancelRequested, bool& Saving,
                            Host& host);
};

} // namespace sonkara
