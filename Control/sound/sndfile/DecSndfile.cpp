/*
 * Decodes audio files through libsndfile and hands them out as a byte stream with a matching
 * format record. Opening fixes the sample layout and resets the stream state; reads then go
 * through one decoding step, which takes frames either from a threaded read-ahead or directly from
 * the open file. Callers may ask for any number of bytes, so the rest of a split frame is kept for
 * the next read. A seek discards both that rest and the read-ahead, because they belong to the old
 * position.
 */
#include "Control/sound/sndfile/DecSndfile.h"

#include "Control/sound/sndfile/SndfileReadAhead.h"

#include "Platform/base/Cores.h"
#include "Platform/base/LittleEndian.h"
#include "Platform/base/Numeric.h"
#include "Platform/base/WaveFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <system_error>

namespace sonkara {

namespace {

// Milliseconds of `frames` frames, rounded half to even (the lengths OpenSource accepts
// fit 32 bits).
std::int32_t framesToMs(std::int64_t frames, int rate) {
    // The rate is 0 until a file has been opened, and the division below needs a positive one.
    if (rate <= 0)
        return 0;
    return platform::roundLong(static_cast<double>(frames) * 1000.0 / rate);
}

std::int64_t fileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

} // namespace

DecSndfile::DecSndfile() : FormatBytes(WAVEFORMATEX::kSize, 0) {}

DecSndfile::~DecSndfile() = default;

std::vector<std::string> DecSndfile::Extensions() const {
    return {"flac", "ogg", "oga",  "opus", "mp3", "mp2", "aif", "aiff", "aifc",
            "caf",  "w64", "rf64", "au",   "snd", "voc", "wv",  "wav"};
}

eSoundResult DecSndfile::OpenSource(const std::string& Source) {
    CloseSource(); // a failed open leaves nothing of the last file open
    sndfile::OpenedSource opened = sndfile::OpenSource(Source);
    if (!opened.file)
        return SOUND_BAD_FILE;
    File = std::move(opened.file);
    Info = opened.info;
    Path = Source;
    Layout = sndfile::LayoutOf(Info.format);

    // The record describes the decoded samples, not the file's own coding: 16-bit stereo at 44100
    // Hz gives a block of 4 bytes and 176400 bytes per second.
    WAVEFORMATEX format;
    format.wFormatTag = Layout.isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    format.nChannels = static_cast<std::uint16_t>(Info.channels);
    format.nSamplesPerSec = static_cast<std::uint32_t>(Info.samplerate);
    format.nBlockAlign = static_cast<std::uint16_t>(frameBytes());
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.wBitsPerSample = static_cast<std::uint16_t>(Layout.bits);
    format.toBytes(FormatBytes.data());

    // A coded file's rate is what its bytes take per second; PCM's is its samples'.
    const double seconds = static_cast<double>(Info.frames) / Info.samplerate;
    const double bits = sndfile::FormatCode(Info.format) == WAVE_FORMAT_PCM ||
                                sndfile::FormatCode(Info.format) == WAVE_FORMAT_IEEE_FLOAT
                            ? 8.0 * format.nAvgBytesPerSec
                            : 8.0 * static_cast<double>(fileBytes(Source)) / seconds;
    // An infinite or NaN value, as a length of zero would give, fails this comparison too and
    // yields 0, so lround gets only values that fit.
    BitRate = bits < 2147483647.0 ? static_cast<std::int32_t>(std::lround(bits)) : 0;
    Position = 0;
    Ended = false;
    Pending.clear();
    PendingAt = 0;
    return SOUND_OK;
}

// Clearing the tried flag lets the next decode start a new read-ahead from wherever the position
// then is.
void DecSndfile::dropAhead() {
    Ahead.reset();
    AheadTried = false;
    AheadFailed = false;
}

std::int32_t DecSndfile::CloseSource() {
    dropAhead(); // its threads stop with the source
    File.reset();
    Position = 0;
    Ended = false;
    Pending.clear();
    PendingAt = 0;
    return 0;
}

bool DecSndfile::EndOfStream() const {
    if (!File)
        return false;
    // The last frame may be decoded while part of its bytes still waits, so the stream has not
    // ended until those are taken too.
    return PendingAt >= Pending.size() && (Ended || Position >= Info.frames);
}

void DecSndfile::startAhead() {
    // Set before the tests, so the choice is made once per open or seek, even when it falls
    // against threads or they cannot be started.
    AheadTried = true;
    const unsigned cores = platform::UsableCores();
    if (!SndfileReadAhead::Suits(Info.format) || cores < 2 ||
        Info.frames - Position < 4 * SndfileReadAhead::kSegmentFrames)
        return;
    try {
        Ahead = std::make_unique<SndfileReadAhead>(Path, Info, Position, std::min(cores, 8u));
    } catch (const std::system_error&) {
        // No threads to be had: the stream is decoded in turn.
    }
}

std::int64_t DecSndfile::decode(std::uint8_t* out, std::int64_t frames) {
    // The read-ahead starts with the first decode rather than in the open, so a seek made before
    // reading does not start threads only to stop them.
    if (!AheadTried)
        startAhead();
    std::int64_t got = 0;
    if (Ahead) {
        got = Ahead->take(out, frames);
        // A failure counts as no frames, which leaves the position alone and sets the end flag
        // below. The separate failure flag lets the read report an error instead of an end.
        if (got < 0) {
            AheadFailed = true;
            got = 0;
        }
    } else {
        got = sndfile::DecodeRecord(File.get(), Layout, Info.channels, out, frames, Scratch);
    }
    Position += got;
    if (got < frames)
        Ended = true;
    return got;
}

eSoundResult DecSndfile::Read(void* pBuffer, std::int32_t cBytes, std::int32_t& cBytesRead) {
    if (!File)
        return SOUND_BAD_FILE;
    if (cBytes < 0 || (pBuffer == nullptr && cBytes > 0)) {
        cBytesRead = 0;
        return SOUND_BAD_FILE;
    }
    auto* out = static_cast<std::uint8_t*>(pBuffer);
    std::int32_t done = 0;
    // What a part frame left over first.
    if (PendingAt < Pending.size()) {
        const auto n = static_cast<std::int32_t>(
            std::min<std::size_t>(Pending.size() - PendingAt, static_cast<std::size_t>(cBytes)));
        std::memcpy(out, Pending.data() + PendingAt, static_cast<std::size_t>(n));
        PendingAt += static_cast<std::size_t>(n);
        done = n;
    }
    const std::int32_t fb = frameBytes();
    // With 4-byte frames, a request for 10 bytes decodes two whole frames straight into the
    // buffer. A third goes into the pending bytes, 2 of which complete the request, and the next
    // read begins with the other 2.
    const std::int64_t whole = (cBytes - done) / fb;
    if (whole > 0 && !Ended)
        done += static_cast<std::int32_t>(decode(out + done, whole) * fb);
    if (done < cBytes && !Ended && PendingAt >= Pending.size()) {
        // The start of one more frame; its rest waits for the next read.
        Pending.assign(static_cast<std::size_t>(fb), 0);
        PendingAt = 0;
        if (decode(Pending.data(), 1) == 1) {
            const auto n = static_cast<std::size_t>(cBytes - done);
            std::memcpy(out + done, Pending.data(), n);
            PendingAt = n;
            done = cBytes;
        } else {
            Pending.clear();
        }
    }
    cBytesRead = done;
    // The read-ahead's threads decode through handles of their own, so their errors do not show on
    // this one and need the flag.
    if (AheadFailed || sf_error(File.get()) != SF_ERR_NO_ERROR) {
        cBytesRead = -1; // a decoding failure, not the end of the data
        return SOUND_BAD_FILE;
    }
    if (Ended && Position < Info.frames) {
        // The decoder ran out before the length the file declares (an MP3 cut short): a
        // failure, not an end. What it decoded is delivered first; the next read fails.
        if (done > 0)
            return SOUND_OK;
        cBytesRead = -1;
        return SOUND_BAD_FILE;
    }
    // The end is reported together with the last bytes, so a caller must use the count it gets
    // even with this result.
    return done < cBytes || EndOfStream() ? SOUND_END_OF_DATA : SOUND_OK;
}

eSoundResult DecSndfile::SeekTo(std::int32_t Value, eSeekMode& Mode) {
    if (!File)
        return SOUND_OK;
    std::int64_t frame = 0;
    switch (Mode) {
    case SEEK_BY_PERCENT:
        if (Value < 0 || Value > 100)
            return SOUND_BAD_POSITION;
        frame = platform::roundOffset(Value / 100.0 * static_cast<double>(Info.frames));
        break;
    case SEEK_BY_MILLISECONDS:
        if (Value < 0 || Value > Duration())
            return SOUND_BAD_POSITION;
        // As DecWAV: the byte the time falls on, in whole frames.
        frame =
            platform::roundOffset(Value / 1000.0 * Info.samplerate * frameBytes()) / frameBytes();
        break;
    case SEEK_BY_BLOCKS:
        if (Value < 0 || Value > Info.frames)
            return SOUND_BAD_POSITION;
        frame = Value;
        break;
    default:
        return SOUND_BAD_POSITION;
    }
    // The duration is rounded, so its last millisecond can lie past the data: 30 frames at 8000 Hz
    // last 3.75 ms, shown as 4, and 4 ms means frame 32, which is brought back to 30.
    frame = std::clamp<std::int64_t>(frame, 0, Info.frames);
    Pending.clear();
    PendingAt = 0;
    dropAhead();
    if (!sndfile::SeekExactly(File.get(), Info.format, frame))
        return SOUND_BAD_POSITION;
    Position = frame;
    Ended = false;
    return SOUND_OK;
}

std::int32_t DecSndfile::position() const {
    return framesToMs(Position, Info.samplerate);
}

std::int32_t DecSndfile::Duration() const {
    return framesToMs(Info.frames, Info.samplerate);
}

} // namespace sonkara
