/*
 * Turns a raw wave format record into a checked AcmFormat, or into nothing when its fields
 * contradict each other. parseFormat reads the fixed fields, bounds channels and rate, then picks
 * a layout by format tag; an extensible record goes to the PCM or float layout its sub-format
 * names. The layout helpers take the partly filled AcmFormat by value and return that copy with
 * kind and block sizes set. The channel check must come before them, because they divide by the
 * channel count.
 */
#include "Platform/acm/AcmFormat.h"

#include "Platform/acm/AcmStream.h"
#include "Platform/base/WaveFormat.h"

#include <algorithm>

namespace sonkara::platform {

namespace {

// The sub-format GUIDs of WAVE_FORMAT_EXTENSIBLE share these twelve bytes after the tag.
constexpr std::uint8_t kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Valid bits (2), channel mask (4) and sub-format GUID (16) make 22 bytes, with the GUID at offset
// 6.
constexpr std::size_t kExtensibleExtra = 22;

std::optional<AcmFormat> pcmLayout(AcmFormat f, std::uint16_t bits, std::uint16_t blockAlign) {
    if (bits == 0 || bits > 32 || blockAlign % f.channels != 0)
        return std::nullopt;
    // Samples fill the bytes their bits need (20 bits in 3), or sit left-justified in a
    // 4-byte container (24 bits in 4); the container decides how they are read.
    const std::uint32_t container = blockAlign / f.channels;
    const std::uint32_t needed = (bits + 7u) / 8u;
    if (container != needed && !(container == 4 && bits > 16))
        return std::nullopt;
    constexpr SampleKind kinds[] = {SampleKind::U8, SampleKind::S16, SampleKind::S24,
                                    SampleKind::S32};
    // The check above leaves containers of 1 to 4 bytes, so the index stays in the table. Stereo
    // at 24 bits with a block align of 8 has container 4 and is read as S32.
    f.kind = kinds[container - 1];
    f.blockBytes = blockAlign;
    return f;
}

std::optional<AcmFormat> floatLayout(AcmFormat f, std::uint16_t bits, std::uint16_t blockAlign) {
    // Frames must be packed: 32-bit stereo needs a block align of exactly 8.
    if ((bits != 32 && bits != 64) || blockAlign != bits / 8u * f.channels)
        return std::nullopt;
    f.kind = bits == 32 ? SampleKind::F32 : SampleKind::F64;
    f.isFloat = true;
    f.blockBytes = blockAlign;
    return f;
}

std::optional<AcmFormat> imaLayout(AcmFormat f, std::uint16_t blockAlign) {
    // Per channel a 4-byte header, then groups of 4 bytes (8 samples) interleaved.
    const std::uint32_t unit = 4u * f.channels;
    if (f.channels > kMaxAdpcmChannels || blockAlign < unit || blockAlign % unit != 0)
        return std::nullopt;
    f.kind = SampleKind::ImaAdpcm;
    f.blockBytes = blockAlign;
    // The header gives one frame and each further unit eight: stereo with a block align of 2048
    // has 8-byte units, so 255 x 8 + 1 = 2041 frames.
    f.framesPerBlock = (blockAlign / unit - 1) * 8 + 1;
    return f;
}

std::optional<AcmFormat> msAdpcmLayout(AcmFormat f, std::uint16_t blockAlign,
                                       const std::uint8_t* extra, std::size_t extraSize) {
    const std::uint32_t header = 7u * f.channels;
    if (f.channels > kMaxAdpcmChannels || blockAlign < header || extraSize < 4)
        return std::nullopt;
    const std::uint16_t samplesPerBlock = readLE16(extra);
    const std::uint16_t coefCount = readLE16(extra + 2);
    // Seven pairs, for instance, need 4 + 28 = 32 extra bytes. The upper bound keeps the copy loop
    // inside coefs.
    if (coefCount == 0 || coefCount > kMaxMsAdpcmCoefficients || extraSize < 4u + 4u * coefCount)
        return std::nullopt;
    // Nibbles after the header; frames beyond the first two must fill them exactly or less.
    const std::uint32_t nibbles = (blockAlign - header) * 2u;
    // Stereo with a block align of 1024 leaves 1010 bytes, or 2020 nibbles, so 2 + 1010 = 1012
    // frames. This capacity stands when the record gives 0 samples per block; otherwise the
    // record's own count is used.
    std::uint32_t frames = 2 + nibbles / f.channels;
    if (samplesPerBlock != 0) {
        if (samplesPerBlock < 2 || (samplesPerBlock - 2u) * f.channels > nibbles)
            return std::nullopt;
        frames = samplesPerBlock;
    }
    f.kind = SampleKind::MsAdpcm;
    f.blockBytes = blockAlign;
    f.framesPerBlock = frames;
    f.coefCount = coefCount;
    for (std::uint16_t i = 0; i < coefCount; ++i) {
        f.coefs[i][0] = static_cast<std::int16_t>(readLE16(extra + 4 + 4 * i));
        f.coefs[i][1] = static_cast<std::int16_t>(readLE16(extra + 6 + 4 * i));
    }
    return f;
}

} // namespace

std::uint32_t bytesPerSample(SampleKind kind) {
    switch (kind) {
    case SampleKind::U8:
        return 1;
    case SampleKind::S16:
        return 2;
    case SampleKind::S24:
        return 3;
    default:
        return 4;
    }
}

std::optional<AcmFormat> parseFormat(const std::uint8_t* record, std::size_t size) {
    // A 16-byte record ends with wBitsPerSample and has no cbSize, so extraSize below stays 0 for
    // it.
    if (record == nullptr || size < 16)
        return std::nullopt;
    const WAVEFORMATEX wfx = WAVEFORMATEX::fromBytes(record, std::min(size, WAVEFORMATEX::kSize));
    // Extra bytes count only as far as the record really reaches.
    const std::size_t extraSize =
        size > WAVEFORMATEX::kSize ? std::min<std::size_t>(wfx.cbSize, size - WAVEFORMATEX::kSize)
                                   : 0;
    const std::uint8_t* extra = record + WAVEFORMATEX::kSize;

    if (wfx.nChannels == 0 || wfx.nChannels > kAcmMaxChannels || wfx.nSamplesPerSec == 0 ||
        wfx.nSamplesPerSec > kAcmMaxSampleRate)
        return std::nullopt;
    AcmFormat f;
    f.channels = wfx.nChannels;
    f.rate = wfx.nSamplesPerSec;

    switch (wfx.wFormatTag) {
    case WAVE_FORMAT_PCM:
        return pcmLayout(f, wfx.wBitsPerSample, wfx.nBlockAlign);
    case WAVE_FORMAT_IEEE_FLOAT:
        return floatLayout(f, wfx.wBitsPerSample, wfx.nBlockAlign);
    case WAVE_FORMAT_EXTENSIBLE: {
        // The GUID starts with a 4-byte tag at offset 6, so its shared tail is compared from
        // offset 10. The size test runs first to keep both reads inside the record.
        if (extraSize < kExtensibleExtra || !std::equal(kGuidTail, kGuidTail + 12, extra + 10))
            return std::nullopt;
        const std::uint32_t subFormat = readLE32(extra + 6);
        if (subFormat == WAVE_FORMAT_PCM)
            return pcmLayout(f, wfx.wBitsPerSample, wfx.nBlockAlign);
        if (subFormat == WAVE_FORMAT_IEEE_FLOAT)
            return floatLayout(f, wfx.wBitsPerSample, wfx.nBlockAlign);
        return std::nullopt;
    }
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_ALAW:
        // One byte per sample makes a frame as many bytes as there are channels, and
        // framesPerBlock keeps its default of 1.
        if (wfx.wBitsPerSample != 8 || wfx.nBlockAlign != wfx.nChannels)
            return std::nullopt;
        f.kind = wfx.wFormatTag == WAVE_FORMAT_MULAW ? SampleKind::MuLaw : SampleKind::ALaw;
        f.blockBytes = wfx.nBlockAlign;
        return f;
    case WAVE_FORMAT_IMA_ADPCM:
        if (wfx.wBitsPerSample != 4)
            return std::nullopt;
        return imaLayout(f, wfx.nBlockAlign);
    case WAVE_FORMAT_ADPCM:
        if (wfx.wBitsPerSample != 4)
            return std::nullopt;
        return msAdpcmLayout(f, wfx.nBlockAlign, extra, extraSize);
    default:
        return std::nullopt;
    }
}

} // namespace sonkara::platform
