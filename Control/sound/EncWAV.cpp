#include "Control/sound/EncWAV.h"

#include "Control/sound/mdlMultimedia.h"
#include "Platform/base/RuntimeError.h"
#include "Platform/base/WaveFormat.h"
#include "Platform/file/AtomicFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sonkara {

using namespace platform;

namespace {
constexpr std::size_t kFormatCapacity = 131072;
constexpr std::int64_t kHeaderFixed = 28; // RIFF, size, WAVE, fmt , size ... data, size
constexpr std::int64_t kFactChunk = 12;   // fact, size 4, the frame count
} // namespace

EncWAV::EncWAV(std::unique_ptr<AtomicFileIo> io)
    : Io(std::move(io)), FormatBuffer(kFormatCapacity, 0) {
    SetFormatX(44100, 2, 16);
}

EncWAV::~EncWAV() {
    // A save abandoned without DeInit leaves no temporary file behind.
    Abandon();
}

void EncWAV::SetFormatX(std::int32_t lSampleRate, std::int16_t nChannels,
                        std::int16_t nBitsPerSample) {
    WAVEFORMATEX f;
    if (!attempt([&] { f = mdlMultimedia::MakePCMFormat(lSampleRate, nChannels, nBitsPerSample); }))
        return;
    std::uint8_t bytes[WAVEFORMATEX::kSize];
    f.toBytes(bytes);
    SetFormat(bytes, WAVEFORMATEX::kSize);
}

void EncWAV::SetFormat(const void* ptr, std::int32_t bytes) {
    // Nothing can be read from a null address or a negative count.
    if (bytes < 0 || (ptr == nullptr && bytes != 0))
        return;
    if (FormatBuffer.size() < static_cast<std::size_t>(bytes))
        FormatBuffer.assign(static_cast<std::size_t>(bytes), 0);
    if (bytes > 0)
        std::memcpy(FormatBuffer.data(), ptr, static_cast<std::size_t>(bytes));
    FormatSize = bytes;
}

void EncWAV::CloseStream() {
    if (Stream == nullptr)
        return;
    acmStreamUnprepareHeader(Stream, &StreamHeader, 0);
    acmStreamClose(Stream, 0);
    Stream = nullptr;
}

void EncWAV::Abandon() {
    OutFile.reset(); // removes the temporary file: nothing was committed
    CloseStream();
}

bool EncWAV::OpenDestination(const std::string& dstFilename) {
    auto file = std::make_unique<AtomicFile>(Io.get());
    bool created = file->open(dstFilename);
    if (created && WriteHeader) {
        // Room for the header, so the sound bytes start where it ends. Written at once: a
        // destination that cannot take even that fails here, before any sound is read.
        const std::vector<std::uint8_t> room(static_cast<std::size_t>(HeaderSize()), 0);
        created = file->write(room.data(), room.size()) && file->flush();
    }
    if (!created)
        return false;
    OutFile = std::move(file);
    return true;
}

eSoundResult EncWAV::Init(const std::string& dstFilename, std::int32_t srcSampleRate,
                          std::int16_t srcChannels, std::int16_t srcBitsPerSample,
                          std::int32_t& cbPCMData) {
    // A second Init without DeInit gives up the save in progress.
    Abandon();
    WriteFailed = false;
    FormatPad = 0;
    WriteFact = false;

    WAVEFORMATEX src;
    if (!attempt([&] {
            src = mdlMultimedia::MakePCMFormat(srcSampleRate, srcChannels, srcBitsPerSample);
        }))
        return SOUND_NO_CODEC;
    std::uint8_t srcBytes[WAVEFORMATEX::kSize];
    src.toBytes(srcBytes);
    if (acmStreamOpen(&Stream, srcBytes, sizeof srcBytes, FormatBuffer.data(),
                      static_cast<std::size_t>(FormatSize), 0) != MMSYSERR_NOERROR)
        return SOUND_NO_CODEC;
    std::uint32_t destSize = 0;
    if (acmStreamSize(Stream, static_cast<std::uint32_t>(SourceBlockSize), &destSize,
                      ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR ||
        destSize > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        acmStreamClose(Stream, 0);
        Stream = nullptr;
        return SOUND_NO_CODEC;
    }
    DestBlockSize = static_cast<std::int32_t>(destSize);
    // PCM saved in its own format: whole frames are written as they come, without the
    // copy a conversion would make.
    Identity = static_cast<std::size_t>(FormatSize) == sizeof srcBytes &&
               std::memcmp(FormatBuffer.data(), srcBytes, sizeof srcBytes) == 0;
    FrameBytes = std::max<std::int32_t>(src.nBlockAlign, 1);
    SourceBuffer.assign(static_cast<std::size_t>(SourceBlockSize), 0);
    DestBuffer.assign(static_cast<std::size_t>(DestBlockSize), 0);

    StreamHeader = ACMSTREAMHEADER{};
    StreamHeader.pbSrc = SourceBuffer.data();
    StreamHeader.cbSrcLength = static_cast<std::uint32_t>(SourceBlockSize);
    StreamHeader.pbDst = DestBuffer.data();
    StreamHeader.cbDstLength = static_cast<std::uint32_t>(DestBlockSize);
    if (acmStreamPrepareHeader(Stream, &StreamHeader, 0) != MMSYSERR_NOERROR) {
        acmStreamClose(Stream, 0);
        Stream = nullptr;
        return SOUND_NO_CODEC;
    }

    if (!OpenDestination(dstFilename)) {
        CloseStream();
        return SOUND_BAD_FILE;
    }
    cbPCMData = SourceBlockSize;
    return SOUND_OK;
}

eSoundResult EncWAV::InitOwnFormat(const std::string& dstFilename, const void* format,
                                   std::int32_t bytes, std::int32_t& cbPCMData) {
    Abandon();
    WriteFailed = false;
    const auto* record = static_cast<const std::uint8_t*>(format);
    if (record == nullptr || bytes < static_cast<std::int32_t>(WAVEFORMATEX::kSize))
        return SOUND_NO_CODEC;
    const WAVEFORMATEX f = WAVEFORMATEX::fromBytes(record);
    // The record is what its cbSize says; a chunk cut shorter than that is no record to
    // write, and without a block size no frame can be told.
    const std::int32_t size = static_cast<std::int32_t>(WAVEFORMATEX::kSize) + f.cbSize;
    if (size > bytes || f.nBlockAlign == 0)
        return SOUND_NO_CODEC;

    SetFormat(record, size);
    // An odd record gets a zero byte inside its chunk: readers differ on whether a pad
    // byte follows an odd chunk, none on a chunk longer than its record. Plain PCM alone
    // needs no frame count.
    FormatPad = size % 2;
    WriteFact = f.wFormatTag != WAVE_FORMAT_PCM;
    Identity = true;
    FrameBytes = f.nBlockAlign;
    SourceBuffer.assign(static_cast<std::size_t>(SourceBlockSize), 0);
    DestBuffer.clear();
    DestBlockSize = 0;
    if (!OpenDestination(dstFilename))
        return SOUND_BAD_FILE;
    cbPCMData = SourceBlockSize;
    return SOUND_OK;
}

eSoundResult EncWAV::Encode(const void* ptr, std::int32_t bytes) {
    if (bytes > SourceBlockSize)
        return SOUND_BLOCK_TOO_BIG;
    if (!OutFile || bytes < 0)
        return SOUND_CONVERT_FAILED;
    if (WriteFailed)
        return SOUND_BAD_FILE;
    // An unreadable (null) source leaves the previous block in place, and it is converted.
    if (ptr != nullptr && bytes > 0)
        std::memcpy(SourceBuffer.data(), ptr, static_cast<std::size_t>(bytes));
    StreamHeader.cbSrcLength = static_cast<std::uint32_t>(bytes);
    // Cleared so that a refused conversion never reports a previous block's counts.
    StreamHeader.cbSrcLengthUsed = 0;
    StreamHeader.cbDstLengthUsed = 0;
    const std::uint8_t* converted = DestBuffer.data();
    if (Identity) {
        StreamHeader.cbDstLengthUsed = static_cast<std::uint32_t>(bytes - bytes % FrameBytes);
        converted = SourceBuffer.data();
    } else if (acmStreamConvert(Stream, &StreamHeader, ACM_STREAMCONVERTF_BLOCKALIGN) !=
               MMSYSERR_NOERROR) {
        return StreamHeader.cbSrcLengthUsed == 0 ? SOUND_CONVERT_FAILED : SOUND_OK;
    }
    if (!OutFile->write(converted, StreamHeader.cbDstLengthUsed)) {
        WriteFailed = true;
        return SOUND_BAD_FILE;
    }
    return SOUND_OK;
}

std::int64_t EncWAV::HeaderSize() const {
    return kHeaderFixed + FormatSize + FormatPad + (WriteFact ? kFactChunk : 0);
}

bool EncWAV::WriteRiffHeader() {
    const std::int64_t length = OutFile->size();
    const std::int64_t format = FormatSize;
    const std::int64_t headerSize = HeaderSize();
    if (length < headerSize ||
        length - 8 > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        return false;
    const std::int64_t sound = length - headerSize;
    std::vector<std::uint8_t> header(static_cast<std::size_t>(headerSize), 0);
    std::uint8_t* p = header.data();
    std::memcpy(p, "RIFF", 4);
    writeLE32(p + 4, static_cast<std::uint32_t>(length - 8));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    writeLE32(p + 16, static_cast<std::uint32_t>(format + FormatPad));
    if (format > 0)
        std::memcpy(p + 20, FormatBuffer.data(), static_cast<std::size_t>(format));
    p += 20 + format + FormatPad;
    if (WriteFact) {
        // Frames in the "data" chunk, as readers of formats other than PCM expect.
        std::memcpy(p, "fact", 4);
        writeLE32(p + 4, 4);
        writeLE32(p + 8, static_cast<std::uint32_t>(sound / FrameBytes));
        p += kFactChunk;
    }
    std::memcpy(p, "data", 4);
    writeLE32(p + 4, static_cast<std::uint32_t>(sound));
    return OutFile->writeAt(0, header.data(), header.size());
}

std::int32_t EncWAV::DeInit() {
    if (!OutFile) {
        CloseStream();
        return SOUND_OK;
    }
    bool ok = !WriteFailed;
    if (ok && WriteHeader)
        ok = WriteRiffHeader();
    if (ok)
        ok = OutFile->commit();
    OutFile.reset(); // removes the temporary file when it was not committed
    CloseStream();
    return ok ? SOUND_OK : SOUND_BAD_FILE;
}

} // namespace sonkara
