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
class cPCM final {
public:
    cPCM();
    ~cPCM();
    cPCM(const cPCM&) = delete;
    cPCM& operator=(const cPCM&) = delete;

    bool EndOfStream() const { return SourceEnded; }
    std::int32_t OutputSamplerate() const;
    std::int16_t OutputChannels() const;
    std::int16_t OutputBitsPerSample() const;

    // Copies up to cBytes converted bytes to pBuffer. False only when no source is
    // attached (cBytesReturned then stays as it was). Fewer than cBytes only once the
    // source is exhausted and everything converted has been delivered.
    bool GetSamples(void* pBuffer, std::int32_t cBytes, std::int32_t& cBytesReturned);
    bool CloseConverter();
    bool InitConversion(cSoundSTRM& stream, cCallback& DSPCallback, bool Force16Bit);

private:
    bool FillOutput();
    bool ConvertBlock(std::int32_t sourceLength, std::int32_t room, bool endFlag);
    void RunSampleHook();
    bool OpenStream(const cSoundSTRM& stream, std::int16_t bits);
    bool SizeBuffers();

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
    bool FirstBlock = false;
    cSoundSTRM* SourceStream = nullptr;
    cCallback* SampleHook = nullptr;
    std::int32_t InputCarry = 0;
};

} // namespace sonkara
