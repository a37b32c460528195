#pragma once

#include "Platform/acm/AcmStream.h"
#include "Platform/base/WaveFormat.h"

#include <cstdint>
#include <vector>

namespace sonkara {

class cCallback;
class cSoundSTRM;

// Pulls the bytes of a sound source through a conversion stream as 8- or 16-bit PCM at
// the source's rate and channel count, half a second of output per refill. Each consumer
// owns its own instance: InitConversion once, GetSamples until EndOfStream, then
// CloseConverter.
//
// A consumer may also place the converter on a frame (SeekToFrame) and bound what it
// delivers (LimitFrames): then the output starts at exactly that frame and stops after
// exactly that many, whatever the codec's block, so what is played or saved is the
// stretch asked for to the frame.
class cPCM final {
public:
    cPCM();
    ~cPCM();
    cPCM(const cPCM&) = delete;
    cPCM& operator=(const cPCM&) = delete;

    // The source is exhausted, or the frames allowed by LimitFrames have been delivered.
    bool EndOfStream() const { return SourceEnded || BytesLeft == 0; }
    std::int32_t OutputSamplerate() const;
    std::int16_t OutputChannels() const;
    std::int16_t OutputBitsPerSample() const;
    // WAVE_FORMAT_PCM, or WAVE_FORMAT_IEEE_FLOAT for a float source passed through.
    std::uint16_t OutputFormatTag() const { return OutputFormat.wFormatTag; }
    std::int32_t OutputBlockAlign() const { return OutputFormat.nBlockAlign; }

    // Copies up to cBytes converted bytes to pBuffer. False only when no source is
    // attached (cBytesReturned then stays as it was). Fewer than cBytes only once the
    // source is exhausted and everything converted has been delivered.
    bool GetSamples(void* pBuffer, std::int32_t cBytes, std::int32_t& cBytesReturned);
    // GetSamples into each buffer in turn, stopping after the first that comes back short
    // (the rest get 0): `returned[i]` is buffer i's count. A source passed through that
    // holds nothing is read into all of them at once, in one read where it can.
    struct Buffer {
        void* data;
        std::int32_t bytes;
    };
    bool GetSamplesInto(const Buffer* buffers, std::size_t count, std::int32_t* returned);
    bool CloseConverter();
    bool InitConversion(cSoundSTRM& stream, cCallback& DSPCallback, bool Force16Bit);
    // For a source of PCM of any depth or of float (plain or extensible): delivers its
    // own samples as they are, at its own depth, in a plain PCM or float format, read
    // straight into the consumer's buffer wherever the converter holds nothing (the hook
    // then sees those bytes). False, with nothing open, for any other source.
    bool InitPassThrough(cSoundSTRM& stream, cCallback& DSPCallback);

    // Moves the source to the block that holds `frame` and drops the frames before it
    // from the first output, so the next byte delivered is that frame's. A frame past the
    // end of the data leaves nothing to deliver. False without a source.
    bool SeekToFrame(std::int64_t frame);
    // From now on delivers at most `frames` frames (fewer when the source ends first);
    // a negative count lifts the bound.
    void LimitFrames(std::int64_t frames);
    // The bound of LimitFrames has been reached (not the end of the source).
    bool LimitReached() const { return BytesLeft == 0; }
    // A read of the source failed (it reported -1 bytes): the stream ended there, short
    // of the end of the data.
    bool ReadFailed() const { return SourceFailed; }
    // The source frame of the first byte delivered since InitConversion or SeekToFrame.
    std::int64_t StartFrame() const { return FirstFrame; }

private:
    // Empties the conversion, as at the start of a stream.
    void restart();
    bool FillOutput();
    // The output and input blocks, of OutputSize and InputSize bytes, zeroed.
    void sizeBlocks();
    // Reads `bytes` (whole frames) of a source passed through straight into `out`, offering
    // them to the hook; the whole frames read, fewer once the source has ended.
    std::int32_t ReadStraight(std::uint8_t* out, std::int32_t bytes);
    // The same into several buffers of whole frames at once; false, having read nothing,
    // where that cannot be done.
    bool ReadStraightInto(const Buffer* buffers, std::size_t count, std::int32_t* returned);
    // Offers whole frames read straight into `out` to the hook.
    void hookStraight(std::uint8_t* out, std::int32_t whole);
    bool ConvertBlock(std::int32_t sourceLength, std::int32_t room, bool endFlag);
    void RunSampleHook();
    bool OpenStream(const cSoundSTRM& stream, std::int16_t bits);
    bool SizeBuffers();
    // Reads the source's format record into SourceFormat; false when it is unusable.
    bool takeSourceFormat(const cSoundSTRM& stream);
    // The buffers, the source and the hook, once the output format is settled.
    void attach(cSoundSTRM& stream, cCallback& DSPCallback);

    WAVEFORMATEX SourceFormat;
    WAVEFORMATEX OutputFormat;
    platform::HACMSTREAM AcmStream = nullptr;
    std::vector<std::uint8_t> InputBuffer;
    std::vector<std::int16_t> OutputBuffer;
    std::int32_t InputSize = 0;
    std::int32_t OutputSize = 0;
    std::int32_t OutputRead = 0;
    std::int32_t OutputFilled = 0;
    bool SourceEnded = false;
    bool SourceFailed = false;
    bool PassThrough = false; // whole frames are copied; no conversion stream
    bool FirstBlock = false;
    cSoundSTRM* SourceStream = nullptr;
    cCallback* SampleHook = nullptr;
    std::int32_t InputCarry = 0;
    // Source frames decoded from one source block (1 for sample formats).
    std::int64_t FramesPerBlock = 1;
    std::int64_t FirstFrame = 0;
    // Output bytes still to be dropped in front of the frame SeekToFrame asked for.
    std::int64_t DropBytes = 0;
    // Output bytes LimitFrames still allows; -1 without a bound.
    std::int64_t BytesLeft = -1;
};

} // namespace sonkara
