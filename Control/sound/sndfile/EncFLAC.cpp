/*
 * Encodes PCM blocks to FLAC by letting libsndfile write through callbacks into an atomic file.
 * Init checks the format, opens the file and hands the callbacks to the library; Encode turns each
 * block into the samples the library takes; DeInit closes the encoder and then commits the file.
 * The callbacks keep their own offset, since the encoder goes back to its header at the end. A
 * failed write is remembered, and the file is then not committed.
 */
#include "Control/sound/sndfile/EncFLAC.h"

#include "Control/sound/sndfile/SndfileSource.h"
#include "Platform/base/LittleEndian.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sonkara {

namespace {

using Sink = EncFLAC::Sink;

sf_count_t sinkLength(void* user) {
    return static_cast<Sink*>(user)->file.size();
}

// Only the kept offset moves here; the next write acts on it. Offsets past the end are refused,
// because the write callback appends there and could not leave a gap.
sf_count_t sinkSeek(sf_count_t offset, int whence, void* user) {
    auto* s = static_cast<Sink*>(user);
    const sf_count_t base = whence == SEEK_CUR   ? s->position
                            : whence == SEEK_END ? s->file.size()
                                                 : 0;
    const sf_count_t to = base + offset;
    if (to < 0 || to > s->file.size())
        return -1;
    s->position = to;
    return to;
}

sf_count_t sinkRead(void*, sf_count_t, void*) {
    return 0; // a FLAC file is only written
}

// A write may straddle the end of the file: at offset 990 of 1000 bytes, 30 bytes overwrite 10 and
// append 20.
sf_count_t sinkWrite(const void* data, sf_count_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Over what is written (the header, at the end), then past its end.
    const sf_count_t inside = std::clamp<sf_count_t>(s->file.size() - s->position, 0, n);
    if (inside > 0 && !s->file.writeAt(s->position, bytes, static_cast<std::size_t>(inside))) {
        // A stream's bytes already sent cannot be changed. What comes back to them is the
        // header's totals, written at the end; they then stay "unknown", as a FLAC stream
        // may leave them, and every frame is still there. Anything else is a failure.
        if (!s->file.streams() || s->file.error() != 0)
            return 0;
    }
    if (n > inside && !s->file.write(bytes + inside, static_cast<std::size_t>(n - inside)))
        return inside;
    s->position += n;
    return n;
}

sf_count_t sinkTell(void* user) {
    return static_cast<Sink*>(user)->position;
}

} // namespace

EncFLAC::EncFLAC(platform::AtomicFileIo* io) : Io(io) {}

EncFLAC::~EncFLAC() {
    Abandon();
}

bool EncFLAC::IsFlacName(const std::string& path) {
    // Keeps the subtraction below from wrapping round on a shorter path.
    if (path.size() < 5)
        return false;
    std::string ext = path.substr(path.size() - 5);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".flac";
}

eSoundResult EncFLAC::Init(const std::string& dstFilename, std::int32_t sampleRate,
                           std::int16_t channels, std::int16_t bitsPerSample, bool isFloat,
                           std::int32_t& cbPCMData) {
    // An encoding still open from an earlier Init is given up, not finished.
    Abandon();
    const bool depthOk = isFloat ? bitsPerSample == 32
                                 : bitsPerSample == 8 || bitsPerSample == 16 ||
                                       bitsPerSample == 24 || bitsPerSample == 32;
    if (!depthOk || channels < 1 || channels > sndfile::kMaxChannels || sampleRate <= 0)
        return SOUND_NO_CODEC;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    // FLAC's 8-bit samples are signed, unlike WAV's. Both 32-bit integers and floats fall through
    // to 24 bits.
    const int subtype = bitsPerSample == 8    ? SF_FORMAT_PCM_S8
                        : bitsPerSample == 16 ? SF_FORMAT_PCM_16
                                              : SF_FORMAT_PCM_24;
    info.format = SF_FORMAT_FLAC | subtype;
    if (!sf_format_check(&info))
        return SOUND_NO_CODEC;

    // The library keeps the sink's address for its callbacks. On the heap that address stays the
    // same when ownership passes to the member below.
    auto out = std::make_unique<Sink>(Io);
    if (!out->file.open(dstFilename))
        return SOUND_BAD_FILE;
    static SF_VIRTUAL_IO io{sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell};
    File = sf_open_virtual(&io, SFM_WRITE, &info, out.get());
    if (!File) {
        out->file.abandon();
        return SOUND_BAD_FILE;
    }
    Out = std::move(out);
    Channels = channels;
    Bits = bitsPerSample;
    Float = isFloat;
    Failed = false;
    cbPCMData = 16384;
    return SOUND_OK;
}

eSoundResult EncFLAC::Encode(const void* ptr, std::int32_t bytes) {
    if (!File || Failed)
        return SOUND_BAD_FILE;
    const auto* in = static_cast<const std::uint8_t*>(ptr);
    const std::int32_t sampleBytes = Bits / 8;
    // Rounds down, so the bytes of a part frame at the end of a block are not encoded.
    const std::int64_t frames = bytes / (sampleBytes * Channels);
    const std::int64_t n = frames * Channels;
    sf_count_t written = 0;
    if (Float) {
        std::vector<float> f(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) {
            // Assembling the value from little-endian bytes and copying its bits gives the right
            // float on a host of either byte order.
            const std::uint32_t v = readLE32(in + 4 * i);
            std::memcpy(&f[static_cast<std::size_t>(i)], &v, 4);
        }
        written = sf_writef_float(File, f.data(), frames);
    } else {
        // Integers on the 32-bit scale, as libsndfile takes them: exact for 8, 16 and 24 bits.
        Samples.resize(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) {
            const std::uint8_t* p = in + i * sampleBytes;
            std::uint32_t v = 0;
            switch (Bits) {
            case 8:
                // Flipping the top bit turns unsigned into signed: silence, 0x80, becomes 0, and
                // 0xFF becomes 0x7F000000.
                v = static_cast<std::uint32_t>(p[0] ^ 0x80) << 24;
                break;
            case 16:
                v = static_cast<std::uint32_t>(readLE16(p)) << 16;
                break;
            case 24:
                // The low byte stays zero: the bytes 01 02 03 become 0x03020100.
                v = static_cast<std::uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24);
                break;
            default:
                v = readLE32(p);
                break;
            }
            Samples[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
        }
        written = sf_writef_int(File, Samples.data(), frames);
    }
    // The flag stays set until the next successful Init, so later blocks are refused and DeInit
    // does not commit.
    if (written != frames)
        Failed = true;
    return Failed ? SOUND_BAD_FILE : SOUND_OK;
}

std::int32_t EncFLAC::DeInit() {
    if (!File)
        return SOUND_OK;
    // Closing writes the last frames and the stream information.
    const bool closed = sf_close(File) == 0;
    File = nullptr;
    // The commit must follow the close, which still writes through the sink, and is reached only
    // if the close and every block succeeded.
    const bool ok = closed && !Failed && Out->file.commit();
    Out.reset();
    return ok ? SOUND_OK : SOUND_BAD_FILE;
}

void EncFLAC::Abandon() {
    // The encoder is closed while the sink still exists, because closing writes through it. With
    // nothing open this does nothing, so the destructor can call it after DeInit.
    if (File)
        sf_close(File);
    File = nullptr;
    if (Out)
        Out->file.abandon();
    Out.reset();
}

} // namespace sonkara
