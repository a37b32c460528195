#include "Control/sound/EncWAV.h"

#include "Control/sound/mdlMultimedia.h"
#include "Platform/base/RuntimeError.h"
#include "Platform/base/WaveFormat.h"
#include "Platform/file/AtomicFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace sonkara {

using namespace platform;

namespace {
constexpr std::size_t kFormatCapacity = 131072;
constexpr std::int64_t kHeaderFixed = 28; // RIFF, size, WAVE, fmt , size ... data, size
constexpr std::int64_t kFactChunk = 12;   // fact, size 4, the frame count
// "ds64" (or the "JUNK" that holds its place): id, size, RIFF size, data size, frames
// (8 bytes each) and an empty table.
constexpr std::int64_t kDs64Chunk = 36;
constexpr std::int64_t kDs64Body = 28;
// The largest file whose sizes fit the 32-bit fields of a RIFF header.
constexpr std::int64_t kRiffMaxLength = std::int64_t{0xFFFFFFFF} + 8;

void writeLE64(std::uint8_t* p, std::uint64_t v) {
    writeLE32(p, static_cast<std::uint32_t>(v));
    writeLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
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

bool EncWAV::OpenDestination(const std::string& dstFilename, std::int64_t expectedBytes,
                             std::int64_t exactSourceBytes) {
    // Room for a "ds64" chunk when the sound may not fit a RIFF file: the file becomes
    // RF64 if it does not, and the room a "JUNK" chunk if it does.
    Rf64Room = false;
    Rf64Room = WriteHeader && expectedBytes > kRiffMaxLength - HeaderSize() - 1;
    auto file = std::make_unique<AtomicFile>(Io.get());
    bool created = file->open(dstFilename);
    if (created && WriteHeader) {
        // Room for the header, so the sound bytes start where it ends; a stream gets the
        // header itself, as it cannot be rewritten. Written at once: a destination that
        // cannot take even that fails here, before any sound is read.
        std::vector<std::uint8_t> head;
        if (file->streams()) {
            const WAVEFORMATEX target = WAVEFORMATEX::fromBytes(FormatBuffer.data());
            const std::int32_t align = target.nBlockAlign;
            // A frame a block, as for PCM and float: the frames in are the frames out.
            const bool framed =
                align > 0 && align == std::int32_t{target.nChannels} * target.wBitsPerSample / 8;
            const bool known = exactSourceBytes >= 0 && (Identity || framed);
            const std::int64_t sound =
                known ? exactSourceBytes / FrameBytes * (Identity ? FrameBytes : align) : -1;
            // The sizes are known: RF64 exactly when they do not fit a RIFF file.
            Rf64Room = false;
            Rf64Room = known && HeaderSize() + sound + sound % 2 > kRiffMaxLength;
            head = RiffHeader(sound);
        } else {
            head.assign(static_cast<std::size_t>(HeaderSize()), 0);
        }
        // A stream's header goes out with the first sound, in one write: a reader that
        // looks at the first bytes to tell the format (sox -) sees more than the header.
        created = file->write(head.data(), head.size()) && (file->streams() || file->flush());
    }
    if (!created) {
        FileErrorNumber = file->error();
        return false;
    }
    OutFile = std::move(file);
    return true;
}

eSoundResult EncWAV::Init(const std::string& dstFilename, std::int32_t srcSampleRate,
                          std::int16_t srcChannels, std::int16_t srcBitsPerSample,
                          std::int32_t& cbPCMData) {
    // A second Init without DeInit gives up the save in progress.
    Abandon();
    const std::int64_t expected = std::exchange(ExpectedBytes, 0);
    const std::int64_t exact = std::exchange(ExpectedSourceBytes, -1);
    WriteFailed = false;
    FileErrorNumber = 0;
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

    if (!OpenDestination(dstFilename, expected, exact)) {
        CloseStream();
        return SOUND_BAD_FILE;
    }
    cbPCMData = SourceBlockSize;
    return SOUND_OK;
}

eSoundResult EncWAV::InitOwnFormat(const std::string& dstFilename, const void* format,
                                   std::int32_t bytes, std::int32_t& cbPCMData) {
    Abandon();
    const std::int64_t expected = std::exchange(ExpectedBytes, 0);
    const std::int64_t exact = std::exchange(ExpectedSourceBytes, -1);
    WriteFailed = false;
    FileErrorNumber = 0;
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
    if (!OpenDestination(dstFilename, expected, exact))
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
        FileErrorNumber = OutFile->error();
        return SOUND_BAD_FILE;
    }
    return SOUND_OK;
}

eSoundResult EncWAV::EncodeFrom(const void* ptr, std::int64_t bytes) {
    if (!WritesInPlace() || bytes < 0 || (ptr == nullptr && bytes > 0))
        return SOUND_CONVERT_FAILED;
    if (WriteFailed)
        return SOUND_BAD_FILE;
    if (!OutFile->writeFrom(ptr, static_cast<std::size_t>(bytes - bytes % FrameBytes))) {
        WriteFailed = true;
        FileErrorNumber = OutFile->error();
        return SOUND_BAD_FILE;
    }
    return SOUND_OK;
}

std::int64_t EncWAV::InPlaceRoom() const {
    constexpr auto batch = static_cast<std::int64_t>(AtomicFile::kBatchBytes);
    return batch - (OutFile ? OutFile->size() % batch : 0);
}

void EncWAV::Reserve(std::int64_t bytes) {
    if (OutFile && !WriteFailed)
        OutFile->reserve(bytes + bytes % 2);
}

std::int64_t EncWAV::HeaderSize() const {
    return kHeaderFixed + FormatSize + FormatPad + (WriteFact ? kFactChunk : 0) +
           (Rf64Room ? kDs64Chunk : 0);
}

void EncWAV::ExpectDataBytes(std::int64_t bytes) {
    ExpectedBytes = std::max<std::int64_t>(bytes, 0);
}

// The header of a file whose "data" chunk holds `sound` bytes, followed by its pad byte
// when odd; RF64 when that does not fit a RIFF file (the caller kept room for "ds64").
// A negative `sound`: not known, for a stream; the largest sizes a RIFF file can state.
std::vector<std::uint8_t> EncWAV::RiffHeader(std::int64_t sound) const {
    const std::int64_t headerSize = HeaderSize();
    if (sound < 0)
        sound = (std::int64_t{0xFFFFFFFF} - (headerSize - 8)) & ~std::int64_t{1};
    const std::int64_t length = headerSize + sound + sound % 2;
    const bool rf64 = length > kRiffMaxLength;
    const std::int64_t format = FormatSize;
    // Frames in the "data" chunk, by the target's frame size.
    std::int64_t frameBytes = FrameBytes;
    if (!Identity && format >= 14)
        frameBytes = std::max<std::int64_t>(readLE16(FormatBuffer.data() + 12), 1);
    const std::int64_t frames = sound / frameBytes;
    const auto field = [&](std::int64_t v) {
        return rf64 && v > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
    };

    std::vector<std::uint8_t> header(static_cast<std::size_t>(headerSize), 0);
    std::uint8_t* p = header.data();
    std::memcpy(p, rf64 ? "RF64" : "RIFF", 4);
    writeLE32(p + 4, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(length - 8));
    std::memcpy(p + 8, "WAVE", 4);
    p += 12;
    if (Rf64Room) {
        // The sizes that do not fit 32 bits; a file that fits keeps the room as "JUNK".
        std::memcpy(p, rf64 ? "ds64" : "JUNK", 4);
        writeLE32(p + 4, static_cast<std::uint32_t>(kDs64Body));
        if (rf64) {
            writeLE64(p + 8, static_cast<std::uint64_t>(length - 8));
            writeLE64(p + 16, static_cast<std::uint64_t>(sound));
            writeLE64(p + 24, static_cast<std::uint64_t>(frames));
        }
        p += kDs64Chunk;
    }
    std::memcpy(p, "fmt ", 4);
    writeLE32(p + 4, static_cast<std::uint32_t>(format + FormatPad));
    if (format > 0)
        std::memcpy(p + 8, FormatBuffer.data(), static_cast<std::size_t>(format));
    p += 8 + format + FormatPad;
    if (WriteFact) {
        // Frames in the "data" chunk, as readers of formats other than PCM expect.
        std::memcpy(p, "fact", 4);
        writeLE32(p + 4, 4);
        writeLE32(p + 8, field(frames));
        p += kFactChunk;
    }
    std::memcpy(p, "data", 4);
    writeLE32(p + 4, field(sound));
    return header;
}

bool EncWAV::WriteRiffHeader() {
    const std::int64_t headerSize = HeaderSize();
    if (OutFile->size() < headerSize)
        return false;
    const std::int64_t sound = OutFile->size() - headerSize;
    // An odd "data" chunk is followed by its pad byte, which the RIFF size counts.
    if (sound % 2 != 0) {
        const std::uint8_t zero = 0;
        if (!OutFile->write(&zero, 1))
            return false;
    }
    if (OutFile->streams())
        return true; // its header went first, with the sizes announced
    if (OutFile->size() > kRiffMaxLength && !Rf64Room)
        return false; // no room was kept for the sizes: the file cannot be finished
    const auto header = RiffHeader(sound);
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
    if (!ok)
        FileErrorNumber = OutFile->error();
    OutFile.reset(); // removes the temporary file when it was not committed
    CloseStream();
    return ok ? SOUND_OK : SOUND_BAD_FILE;
}

} // namespace sonkara
