#include "Control/sound/cPCM.h"

#include "Control/sound/FrameTime.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cSoundInf.h"
#include "Control/sound/cSoundSTRM.h"
#include "Control/sound/mdlMultimedia.h"
#include "Platform/acm/AcmFormat.h"
#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sonkara {

using namespace platform;

cPCM::cPCM() = default;

cPCM::~cPCM() {
    if (AcmStream != nullptr)
        acmStreamClose(AcmStream, 0);
}

std::int32_t cPCM::OutputSamplerate() const {
    return static_cast<std::int32_t>(OutputFormat.nSamplesPerSec);
}

std::int16_t cPCM::OutputChannels() const {
    return static_cast<std::int16_t>(OutputFormat.nChannels);
}

std::int16_t cPCM::OutputBitsPerSample() const {
    return static_cast<std::int16_t>(OutputFormat.wBitsPerSample);
}

bool cPCM::OpenStream(const cSoundSTRM& stream, std::int16_t bits) {
    OutputFormat =
        mdlMultimedia::MakePCMFormat(static_cast<std::int32_t>(SourceFormat.nSamplesPerSec),
                                     static_cast<std::int16_t>(SourceFormat.nChannels), bits);
    // The record handed to the stream is the 18 bytes followed by 2 zero bytes.
    std::uint8_t out[WAVEFORMATEX::kSize + 2] = {};
    OutputFormat.toBytes(out);
    return acmStreamOpen(&AcmStream, stream.WFXPointer(), stream.WFXSize(), out, sizeof out, 0) ==
           MMSYSERR_NOERROR;
}

bool cPCM::SizeBuffers() {
    std::int32_t outputSize = 0;
    if (!attempt([&] {
            outputSize = platform::roundLong(500.0 / 1000.0 * OutputFormat.nAvgBytesPerSec);
        }))
        return false;
    std::uint32_t inputSize = 0;
    if (acmStreamSize(AcmStream, static_cast<std::uint32_t>(outputSize), &inputSize,
                      ACM_STREAMSIZEF_DESTINATION) != MMSYSERR_NOERROR)
        return false;
    if (inputSize == 0) {
        // Half a second holds less than one source block (large codec blocks at a low
        // rate): a refill must still take at least a block, or it would never progress.
        std::uint32_t blockOutput = 0;
        if (acmStreamSize(AcmStream, SourceFormat.nBlockAlign, &blockOutput,
                          ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR ||
            blockOutput > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
            acmStreamSize(AcmStream, blockOutput, &inputSize, ACM_STREAMSIZEF_DESTINATION) !=
                MMSYSERR_NOERROR ||
            inputSize == 0)
            return false;
        outputSize = static_cast<std::int32_t>(blockOutput);
    }
    if (inputSize > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    OutputSize = outputSize;
    InputSize = static_cast<std::int32_t>(inputSize);
    return true;
}

bool cPCM::takeSourceFormat(const cSoundSTRM& stream) {
    if (AcmStream != nullptr || PassThrough)
        CloseConverter();
    SourceStream = nullptr;
    SampleHook = nullptr;

    const std::uint8_t* wfx = stream.WFXPointer();
    const std::size_t wfxSize = stream.WFXSize();
    if (wfx == nullptr || wfxSize < 16)
        return false;
    SourceFormat = WAVEFORMATEX::fromBytes(wfx, std::min(wfxSize, WAVEFORMATEX::kSize));
    // Fields outside what any stream accepts would only overflow the format arithmetic.
    return SourceFormat.nChannels != 0 && SourceFormat.nChannels <= kAcmMaxChannels &&
           SourceFormat.nSamplesPerSec != 0 && SourceFormat.nSamplesPerSec <= kAcmMaxSampleRate;
}

bool cPCM::InitConversion(cSoundSTRM& stream, cCallback& DSPCallback, bool Force16Bit) {
    if (!takeSourceFormat(stream))
        return false;
    const std::uint16_t bits = SourceFormat.wBitsPerSample;
    std::int16_t depth = bits <= 8 ? 8 : 16;
    if (Force16Bit || stream.info().Force16Bit())
        depth = 16;

    if (!OpenStream(stream, depth)) {
        // Some codecs decode to 16 bits only.
        if (Force16Bit || !OpenStream(stream, 16))
            return false;
    }
    if (!SizeBuffers()) {
        acmStreamClose(AcmStream, 0);
        AcmStream = nullptr;
        return false;
    }

    // One source block decodes to this many frames; seeking goes by whole blocks.
    std::uint32_t blockOutput = 0;
    FramesPerBlock = 1;
    if (acmStreamSize(AcmStream, SourceFormat.nBlockAlign, &blockOutput, ACM_STREAMSIZEF_SOURCE) ==
            MMSYSERR_NOERROR &&
        OutputFormat.nBlockAlign != 0 && blockOutput >= OutputFormat.nBlockAlign)
        FramesPerBlock = blockOutput / OutputFormat.nBlockAlign;
    attach(stream, DSPCallback);
    return true;
}

bool cPCM::InitPassThrough(cSoundSTRM& stream, cCallback& DSPCallback) {
    if (!takeSourceFormat(stream))
        return false;
    // Integer or float samples, plain or extensible, in whole-byte containers.
    const auto layout = platform::parseFormat(stream.WFXPointer(), stream.WFXSize());
    if (!layout || !(layout->isIntegerPcm() || layout->isFloat))
        return false;
    const auto bits = static_cast<std::int16_t>(layout->blockBytes / layout->channels * 8);
    const std::uint16_t tag = layout->isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    OutputFormat =
        mdlMultimedia::MakePCMFormat(static_cast<std::int32_t>(SourceFormat.nSamplesPerSec),
                                     static_cast<std::int16_t>(SourceFormat.nChannels), bits);
    OutputFormat.wFormatTag = tag;
    // Half a second a refill, as with a stream, in whole frames.
    const std::int64_t half = (std::int64_t{OutputFormat.nAvgBytesPerSec} + 1) / 2;
    OutputSize = static_cast<std::int32_t>(
        std::max<std::int64_t>(half - half % OutputFormat.nBlockAlign, OutputFormat.nBlockAlign));
    InputSize = OutputSize;
    FramesPerBlock = 1;
    PassThrough = true;
    attach(stream, DSPCallback);
    return true;
}

void cPCM::attach(cSoundSTRM& stream, cCallback& DSPCallback) {
    // A source passed through is mostly read straight into the consumer's buffers: its
    // blocks wait for the first refill that needs them, so that a playback's start
    // does not wait for a second of memory to be set up.
    if (PassThrough) {
        OutputBuffer.clear();
        InputBuffer.clear();
    } else {
        sizeBlocks();
    }
    SourceStream = &stream;
    SampleHook = &DSPCallback;
    restart();
    BytesLeft = -1;
    SourceFailed = false;
    // Where the source stands, as near as its position in milliseconds tells.
    FirstFrame = std::max<std::int64_t>(
        0, frametime::framesIn(stream.info().position(), SourceFormat.nSamplesPerSec));
}

void cPCM::restart() {
    OutputRead = 0;
    OutputFilled = 0;
    SourceEnded = false;
    FirstBlock = true;
    InputCarry = 0;
    DropBytes = 0;
}

bool cPCM::SeekToFrame(std::int64_t frame) {
    if (SourceStream == nullptr)
        return false;
    frame = std::max<std::int64_t>(frame, 0);
    restart();
    FirstFrame = frame;
    const std::int64_t block = frame / FramesPerBlock;
    eSeekMode mode = SEEK_BY_BLOCKS;
    if (block > std::numeric_limits<std::int32_t>::max() ||
        SourceStream->SeekTo(static_cast<std::int32_t>(block), mode) != SOUND_OK) {
        SourceEnded = true; // past the end of the data
        return true;
    }
    DropBytes = frame % FramesPerBlock * OutputFormat.nBlockAlign;
    return true;
}

void cPCM::LimitFrames(std::int64_t frames) {
    BytesLeft = frames < 0 ? -1 : frames * OutputFormat.nBlockAlign;
}

bool cPCM::GetSamples(void* pBuffer, std::int32_t cBytes, std::int32_t& cBytesReturned) {
    if (SourceStream == nullptr)
        return false;
    auto* out = static_cast<std::uint8_t*>(pBuffer);
    // A null buffer cannot be written: the bytes are counted but not copied. The output
    // block may be set up by the first refill, so it is looked up at each copy.
    auto copy = [&](std::int32_t n) {
        if (out != nullptr)
            std::memcpy(out + cBytesReturned,
                        reinterpret_cast<const std::uint8_t*>(OutputBuffer.data()) + OutputRead,
                        static_cast<std::size_t>(n));
    };

    // Never past the bound of LimitFrames.
    const std::int32_t wanted =
        BytesLeft >= 0 && BytesLeft < cBytes ? static_cast<std::int32_t>(BytesLeft) : cBytes;
    cBytesReturned = 0;
    while (cBytesReturned < wanted) {
        // With nothing held, whole frames of a source passed through go straight from the
        // source into the caller's buffer, without a copy through the converter's own.
        if (PassThrough && OutputRead == OutputFilled && InputCarry == 0 && DropBytes == 0 &&
            !SourceEnded && out != nullptr &&
            reinterpret_cast<std::uintptr_t>(out + cBytesReturned) % alignof(std::int16_t) == 0) {
            const std::int32_t room = wanted - cBytesReturned;
            if (room >= OutputFormat.nBlockAlign) {
                cBytesReturned +=
                    ReadStraight(out + cBytesReturned, room - room % OutputFormat.nBlockAlign);
                continue;
            }
        }
        if (OutputFilled == 0) {
            if (!FillOutput())
                break;
            continue;
        }
        const std::int32_t need = wanted - cBytesReturned;
        const std::int32_t avail = OutputFilled - OutputRead;
        if (avail >= need) {
            copy(need);
            OutputRead += need;
            cBytesReturned = wanted;
        } else {
            if (avail > 0) {
                copy(avail);
                OutputRead += avail;
                cBytesReturned += avail;
            }
            if (!FillOutput())
                break;
        }
    }
    if (BytesLeft >= 0)
        BytesLeft -= cBytesReturned;
    return true;
}

std::int32_t cPCM::ReadStraight(std::uint8_t* out, std::int32_t bytes) {
    std::int32_t got = 0;
    while (got < bytes) {
        std::int32_t n = 0;
        const eSoundResult result = SourceStream->Read(out + got, bytes - got, n);
        // As in FillOutput: a failed read delivers nothing and ends the stream, and so does
        // a source that stops delivering; a read that ends inside a frame is completed.
        if (n < 0)
            SourceFailed = true;
        n = std::clamp(n, 0, bytes - got);
        got += n;
        if (result != SOUND_OK || n == 0) {
            SourceEnded = true;
            break;
        }
    }
    OutputRead = OutputFilled = 0;
    const std::int32_t whole = got - got % OutputFormat.nBlockAlign; // a part frame at the end
    hookStraight(out, whole);
    return whole;
}

void cPCM::hookStraight(std::uint8_t* out, std::int32_t whole) {
    if (whole > 0 && OutputBitsPerSample() == 16 && OutputFormat.wFormatTag == WAVE_FORMAT_PCM &&
        SampleHook != nullptr)
        SampleHook->Samples(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(out),
                                                    static_cast<std::size_t>(whole) / 2),
                            whole, OutputChannels());
}

bool cPCM::GetSamplesInto(const Buffer* buffers, std::size_t count, std::int32_t* returned) {
    if (SourceStream == nullptr)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        returned[i] = 0;
    if (ReadStraightInto(buffers, count, returned))
        return true;
    for (std::size_t i = 0; i < count; ++i) {
        GetSamples(buffers[i].data, buffers[i].bytes, returned[i]);
        if (returned[i] < buffers[i].bytes)
            break;
    }
    return true;
}

bool cPCM::ReadStraightInto(const Buffer* buffers, std::size_t count, std::int32_t* returned) {
    constexpr std::size_t kMost = 16;
    const std::int32_t align = OutputFormat.nBlockAlign;
    // The conditions of GetSamples' straight read, for every buffer.
    if (count < 2 || count > kMost || !PassThrough || OutputRead != OutputFilled ||
        InputCarry != 0 || DropBytes != 0 || SourceEnded || align <= 0)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (buffers[i].data == nullptr || buffers[i].bytes < align ||
            buffers[i].bytes % align != 0 ||
            reinterpret_cast<std::uintptr_t>(buffers[i].data) % alignof(std::int16_t) != 0)
            return false;
    // What each may take under the bound of LimitFrames.
    std::int32_t wanted[kMost];
    std::int64_t left = BytesLeft;
    std::int32_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        wanted[i] = left >= 0 && left < buffers[i].bytes ? static_cast<std::int32_t>(left)
                                                         : buffers[i].bytes;
        wanted[i] -= wanted[i] % align;
        if (left >= 0)
            left -= wanted[i];
        total += wanted[i];
    }
    // Read until all are full or the source ends, as ReadStraight does for one.
    std::int32_t got = 0;
    while (got < total) {
        cSoundSTRM::Piece pieces[kMost];
        std::size_t n = 0;
        std::int32_t before = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t skip = std::clamp(got - before, 0, wanted[i]);
            if (skip < wanted[i])
                pieces[n++] = {static_cast<std::uint8_t*>(buffers[i].data) + skip,
                               wanted[i] - skip};
            before += wanted[i];
        }
        std::int32_t read = 0;
        bool failed = false;
        const eSoundResult result = SourceStream->ReadPieces(pieces, n, read, failed);
        if (failed)
            SourceFailed = true;
        read = std::clamp(read, 0, total - got);
        got += read;
        if (failed || result != SOUND_OK || read == 0) {
            SourceEnded = true;
            break;
        }
    }
    OutputRead = OutputFilled = 0;
    // Each buffer's whole frames, in turn; a part frame at the end is dropped, as one
    // read straight drops it.
    std::int32_t before = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t in = std::clamp(got - before, 0, wanted[i]);
        returned[i] = in - in % align;
        hookStraight(static_cast<std::uint8_t*>(buffers[i].data), returned[i]);
        before += wanted[i];
        if (BytesLeft >= 0)
            BytesLeft -= returned[i];
        if (returned[i] < buffers[i].bytes)
            break;
    }
    return true;
}

void cPCM::sizeBlocks() {
    OutputBuffer.assign((static_cast<std::size_t>(OutputSize) + 1) / 2, 0);
    InputBuffer.assign(static_cast<std::size_t>(InputSize), 0);
}

bool cPCM::FillOutput() {
    if (SourceEnded || (AcmStream == nullptr && !PassThrough)) {
        OutputFilled = 0;
        OutputRead = 0;
        std::fill(OutputBuffer.begin(), OutputBuffer.end(), 0);
        std::fill(InputBuffer.begin(), InputBuffer.end(), 0);
        return false;
    }
    if (OutputBuffer.empty())
        sizeBlocks();
    // Passed through, the source is read straight into the output block, behind the part
    // frame (kept aside) that the last read ended in.
    std::uint8_t* const into =
        PassThrough ? reinterpret_cast<std::uint8_t*>(OutputBuffer.data()) : InputBuffer.data();
    if (PassThrough && InputCarry > 0)
        std::memcpy(into, InputBuffer.data(), static_cast<std::size_t>(InputCarry));
    const std::int32_t want = InputSize - InputCarry;
    std::int32_t got = 0;
    const eSoundResult result = SourceStream->Read(into + InputCarry, want, got);
    // A failed read (-1) delivers nothing and ends the stream, as does a source that stops
    // delivering bytes without saying so; the count never exceeds what was asked.
    if (result != SOUND_OK || got <= 0)
        SourceEnded = true;
    if (got < 0)
        SourceFailed = true;
    got = std::clamp(got, 0, want);

    OutputFilled = 0;
    ConvertBlock(InputCarry + got, OutputSize, SourceEnded);
    OutputRead = 0;
    RunSampleHook();
    if (DropBytes > 0) { // the frames of the block in front of the one asked for
        const std::int64_t dropped = std::min<std::int64_t>(DropBytes, OutputFilled);
        OutputRead = static_cast<std::int32_t>(dropped);
        DropBytes -= dropped;
    }
    return true;
}

bool cPCM::ConvertBlock(std::int32_t sourceLength, std::int32_t room, bool endFlag) {
    if (PassThrough) {
        // The bytes are in the output block already: its whole frames go through
        // unchanged, and a part frame waits aside for the next read.
        const std::int32_t used = std::min(sourceLength - sourceLength % OutputFormat.nBlockAlign,
                                           room - room % OutputFormat.nBlockAlign);
        FirstBlock = false;
        InputCarry = sourceLength - used;
        if (InputCarry > 0)
            std::memcpy(InputBuffer.data(),
                        reinterpret_cast<std::uint8_t*>(OutputBuffer.data()) + used,
                        static_cast<std::size_t>(InputCarry));
        OutputFilled = used;
        return true;
    }
    ACMSTREAMHEADER header;
    header.pbSrc = InputBuffer.data();
    header.cbSrcLength = static_cast<std::uint32_t>(sourceLength);
    header.pbDst = reinterpret_cast<std::uint8_t*>(OutputBuffer.data());
    header.cbDstLength = static_cast<std::uint32_t>(room);

    std::uint32_t flags = ACM_STREAMCONVERTF_BLOCKALIGN;
    if (FirstBlock)
        flags |= ACM_STREAMCONVERTF_START;
    if (endFlag)
        flags |= ACM_STREAMCONVERTF_END;

    acmStreamPrepareHeader(AcmStream, &header, 0);
    FirstBlock = false;
    const bool ok = acmStreamConvert(AcmStream, &header, flags) == MMSYSERR_NOERROR;
    if (ok) {
        InputCarry = sourceLength - static_cast<std::int32_t>(header.cbSrcLengthUsed);
        if (InputCarry > 0)
            std::memmove(InputBuffer.data(), InputBuffer.data() + header.cbSrcLengthUsed,
                         static_cast<std::size_t>(InputCarry));
        OutputFilled = static_cast<std::int32_t>(header.cbDstLengthUsed);
    }
    acmStreamUnprepareHeader(AcmStream, &header, 0);
    return ok;
}

void cPCM::RunSampleHook() {
    // The hook takes 16-bit samples: other depths passed through are not offered.
    if (OutputFilled != 0 && OutputBitsPerSample() == 16 &&
        OutputFormat.wFormatTag == WAVE_FORMAT_PCM && SampleHook != nullptr)
        SampleHook->Samples(std::span<std::int16_t>(OutputBuffer), OutputFilled, OutputChannels());
}

bool cPCM::CloseConverter() {
    if (AcmStream != nullptr)
        acmStreamClose(AcmStream, 0);
    AcmStream = nullptr;
    PassThrough = false;
    std::fill(InputBuffer.begin(), InputBuffer.end(), 0);
    std::fill(OutputBuffer.begin(), OutputBuffer.end(), 0);
    SourceEnded = false;
    OutputFilled = 0;
    OutputRead = 0;
    InputSize = 0;
    OutputSize = 0;
    InputCarry = 0;
    DropBytes = 0;
    BytesLeft = -1;
    SourceFailed = false;
    return true;
}

} // namespace sonkara
