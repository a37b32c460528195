#include "Control/sound/DecWAV.h"

#include "Platform/acm/AcmFormat.h"
#include "Platform/base/Numeric.h"
#include "Platform/file/FileCalls.h"

#include <algorithm>
#include <climits>

namespace sonkara {

namespace fa = mdlFileAccess;

namespace {

// Milliseconds for a byte count, rounded half to even. These are properties that never
// raise: a value outside 32 bits (only possible for a format OpenSource refused) is
// clamped rather than thrown.
std::int32_t bytesToMs(double bytes, double bytesPerSecond) {
    if (!(bytesPerSecond > 0))
        return 0;
    const double ms = bytes / bytesPerSecond * 1000.0;
    if (!(ms > INT32_MIN - 0.5))
        return INT32_MIN;
    if (!(ms < INT32_MAX + 0.5))
        return INT32_MAX;
    return platform::roundLong(ms);
}

// The file's length, leaving its position where it was; -1 when it cannot be told.
std::int64_t fileLength(fa::FileHandle& file) {
    const std::int32_t pos = fa::FilePosition(file);
    const std::int32_t end = fa::SeekFile(file, 0, fa::FILE_END);
    if (pos >= 0)
        fa::SeekFile(file, pos, fa::FILE_BEGIN);
    return end;
}

// Bytes a second of the data. A block codec's blocks say it exactly (block bytes x rate ÷
// frames a block): writers leave the header's field 0 (ffmpeg) or fill it with a bit rate
// that is not the stream's, and every time would follow it. Other formats take the
// header's field (0: the file is refused).
double byteRateOf(const WAVEFORMATEX& format, const std::vector<std::uint8_t>& record) {
    const auto parsed = platform::parseFormat(record.data(), record.size());
    if (parsed && parsed->isBlockCodec())
        return static_cast<double>(parsed->blockBytes) * parsed->rate / parsed->framesPerBlock;
    return format.nAvgBytesPerSec;
}

} // namespace

DecWAV::SourceFile& DecWAV::SourceFile::operator=(fa::FileHandle&& opened) {
    static_cast<fa::FileHandle&>(*this) = std::move(opened);
    LengthAtOpen = Handle == -1 ? -1 : fileLength(*this);
    return *this;
}

DecWAV::DecWAV() : FormatBytes(WAVEFORMATEX::kSize, 0) {}

DecWAV::~DecWAV() {
    CloseSource();
}

std::int64_t DecWAV::filePosition() const {
    return fa::FilePosition64(File);
}

eSoundResult DecWAV::OpenSource(const std::string& Source) {
    if (!fa::FileExists(Source))
        return SOUND_BAD_FILE;
    DataChunk = mdlMultimedia::LocateChunk(Source, "data");
    FmtChunk = mdlMultimedia::LocateChunk(Source, "fmt ");
    if (DataChunk.Start == 0 || FmtChunk.Start == 0 || FmtChunk.Size < 16 ||
        FmtChunk.Size > kMaxFormatSize)
        return SOUND_BAD_FILE;

    fa::FileHandle file =
        fa::OpenFileHandle(Source, fa::GENERIC_READ, fa::FILE_SHARE_READ, fa::OPEN_EXISTING);
    if (file.Handle == -1)
        return SOUND_BAD_FILE;

    // Bytes the file does not hold (a chunk cut short) stay zero.
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::max<std::int64_t>(FmtChunk.Size, WAVEFORMATEX::kSize)), 0);
    fa::SeekFile64(file, FmtChunk.Start, fa::FILE_BEGIN);
    fa::ReadBytes(file, bytes.data(), static_cast<std::int32_t>(FmtChunk.Size));
    const WAVEFORMATEX format = WAVEFORMATEX::fromBytes(bytes.data());
    const double byteRate = byteRateOf(format, bytes);

    // Every timing member divides by the byte rate and seeking by the block size; the
    // signed members must hold the rate, the channels, the bits, the bit rate and the
    // length in milliseconds, so that no negative value reaches a caller.
    const bool usable = byteRate > 0 && format.nBlockAlign != 0 && format.nSamplesPerSec != 0 &&
                        format.nSamplesPerSec <= INT32_MAX && format.nChannels != 0 &&
                        format.nChannels <= INT16_MAX && format.wBitsPerSample <= INT16_MAX &&
                        byteRate * 8 < INT32_MAX + 0.5 &&
                        static_cast<double>(DataChunk.Size) / byteRate * 1000.0 < INT32_MAX + 0.5;
    if (!usable || fa::SeekFile64(file, DataChunk.Start, fa::FILE_BEGIN) != DataChunk.Start) {
        fa::CloseFileHandle(file);
        return SOUND_BAD_FILE;
    }

    // Callers close first; closing here as well means a second open never leaks the
    // first file's handle.
    fa::CloseFileHandle(File);
    File = std::move(file);
    FormatBytes = std::move(bytes);
    Format = format;
    ByteRate = byteRate;
    FileEnded = false;
    return SOUND_OK;
}

std::int32_t DecWAV::CloseSource() {
    fa::CloseFileHandle(File);
    FileEnded = false;
    return 0;
}

bool DecWAV::soundSpan(SoundSpan& span) const {
    if (File.Handle == -1)
        return false;
    const std::int64_t pos = filePosition();
    const std::int64_t length = fileLength(File);
    if (pos < 0 || length < 0 || length < File.LengthAtOpen)
        return false;
    span.from = pos;
    span.end = std::max(pos, std::min(dataEnd(), length));
    return true;
}

bool DecWAV::EndOfStream() const {
    if (File.Handle == -1)
        return false;
    return FileEnded || filePosition() >= dataEnd();
}

eSoundResult DecWAV::Read(void* pBuffer, std::int32_t cBytes, std::int32_t& cBytesRead) {
    if (File.Handle == -1)
        return SOUND_BAD_FILE;
    if (cBytes < 0 || (pBuffer == nullptr && cBytes > 0)) {
        cBytesRead = 0;
        return SOUND_BAD_FILE;
    }
    const std::int64_t pos = filePosition();
    const std::int64_t end = dataEnd();
    if (pos < 0) { // the position query failed: nothing can be read
        cBytesRead = -1;
        return SOUND_BAD_FILE;
    }
    if (pos > end) {
        cBytesRead = 0;
        return SOUND_END_OF_DATA;
    }
    std::int32_t count = cBytes;
    eSoundResult result = SOUND_OK;
    if (pos + cBytes > end) {
        count = static_cast<std::int32_t>(end - pos);
        result = SOUND_END_OF_DATA;
    }
    cBytesRead = fa::ReadBytes(File, pBuffer, count);
    if (cBytesRead < 0)
        return SOUND_BAD_FILE; // a failed read ends the stream too
    if (cBytesRead < count) {
        // The file ends inside its "data" chunk. Cut short since it was opened, it has
        // lost the sound that was there: that is a failed read.
        const std::int64_t length = fileLength(File);
        if (length >= 0 && length < File.LengthAtOpen) {
            cBytesRead = -1;
            return SOUND_BAD_FILE;
        }
        FileEnded = true; // the file was already shorter than its "data" chunk claims
        return SOUND_END_OF_DATA;
    }
    return result;
}

eSoundResult DecWAV::ReadPieces(const Piece* pieces, std::size_t count, std::int32_t& cBytesRead,
                                bool& failed) {
    cBytesRead = 0;
    failed = false;
    if (File.Handle == -1)
        return SOUND_BAD_FILE;
    constexpr std::size_t kMost = 16;
    std::int64_t asked = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (pieces[i].bytes < 0 || (pieces[i].data == nullptr && pieces[i].bytes > 0))
            return SOUND_BAD_FILE;
        asked += pieces[i].bytes;
    }
    if (count > kMost || asked > INT32_MAX) // more than one read is worth: in turn
        return cSoundSTRM::ReadPieces(pieces, count, cBytesRead, failed);
    const std::int64_t pos = filePosition();
    const std::int64_t end = dataEnd();
    if (pos < 0) {
        failed = true;
        return SOUND_BAD_FILE;
    }
    if (pos > end)
        return SOUND_END_OF_DATA;
    // As Read, never past the end of the "data" chunk.
    const std::int64_t want = std::min(asked, end - pos);
    const eSoundResult result = want < asked ? SOUND_END_OF_DATA : SOUND_OK;
    std::int64_t room = want;
    platform::FileSpan spans[kMost];
    std::size_t n = 0;
    for (std::size_t i = 0; i < count && room > 0; ++i) {
        const auto take = static_cast<std::int32_t>(std::min<std::int64_t>(pieces[i].bytes, room));
        spans[n++] = {pieces[i].data, take};
        room -= take;
    }
    const std::int32_t got = fa::ReadBytesScatter(File, spans, n);
    if (got < 0) {
        failed = true;
        return SOUND_BAD_FILE;
    }
    if (got < want) {
        const std::int64_t length = fileLength(File);
        if (length >= 0 && length < File.LengthAtOpen) {
            // Cut short since it was opened: the piece the file ended in failed, as Read
            // into it would have; the whole pieces before it were read.
            std::int32_t whole = 0;
            for (std::size_t i = 0; i < n && whole + spans[i].count <= got; ++i)
                whole += spans[i].count;
            cBytesRead = whole;
            failed = true;
            return SOUND_BAD_FILE;
        }
        cBytesRead = got;
        FileEnded = true;
        return SOUND_END_OF_DATA;
    }
    cBytesRead = got;
    return result;
}

eSoundResult DecWAV::SeekTo(std::int32_t Value, eSeekMode& Mode) {
    if (File.Handle == -1)
        return SOUND_OK;
    double target = 0;
    switch (Mode) {
    case SEEK_BY_PERCENT:
        if (Value < 0 || Value > 100)
            return SOUND_BAD_POSITION;
        target = Value / 100.0 * DataChunk.Size;
        break;
    case SEEK_BY_MILLISECONDS:
        if (Value < 0 || Value > Duration())
            return SOUND_BAD_POSITION;
        target = Value / 1000.0 * ByteRate;
        break;
    case SEEK_BY_BLOCKS:
        if (Value < 0 || std::int64_t{Value} * Format.nBlockAlign > DataChunk.Size)
            return SOUND_BAD_POSITION;
        target = static_cast<double>(std::int64_t{Value} * Format.nBlockAlign);
        break;
    default:
        return SOUND_BAD_POSITION;
    }
    std::int64_t offset = 0;
    if (Value != 0) {
        const std::int64_t bytes = platform::roundOffset(target);
        offset = bytes - bytes % Format.nBlockAlign; // whole sample frames
    }
    fa::SeekFile64(File, DataChunk.Start + offset, fa::FILE_BEGIN);
    FileEnded = false;
    return SOUND_OK;
}

std::int32_t DecWAV::samplerate() const {
    return static_cast<std::int32_t>(Format.nSamplesPerSec);
}

std::int16_t DecWAV::channels() const {
    return static_cast<std::int16_t>(Format.nChannels);
}

std::int16_t DecWAV::bitspersample() const {
    return Format.wBitsPerSample == 0 ? std::int16_t{16}
                                      : static_cast<std::int16_t>(Format.wBitsPerSample);
}

std::int32_t DecWAV::Bitrate() const {
    return platform::roundLong(ByteRate * 8);
}

std::int32_t DecWAV::position() const {
    return bytesToMs(static_cast<double>(filePosition()) - DataChunk.Start, ByteRate);
}

std::int32_t DecWAV::Duration() const {
    return bytesToMs(static_cast<double>(DataChunk.Size), ByteRate);
}

} // namespace sonkara
