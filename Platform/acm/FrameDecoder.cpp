/*
 * Decodes single frames of wave data to 16-bit samples, one per channel. open accepts a record
 * only if a stream to 16-bit PCM can be opened from it. A caller then asks frameOffset where to
 * read and frameBytes how much, and hands those bytes to decode. ADPCM frames depend on the ones
 * before them, so the state and samples of the last block are cached; decode is const yet updates
 * that cache, so concurrent calls on one decoder need outside locking.
 */
#include "Platform/acm/FrameDecoder.h"

#include "Platform/acm/AcmStream.h"
#include "Platform/base/WaveFormat.h"

#include <algorithm>

namespace sonkara::platform {

std::optional<FrameDecoder> FrameDecoder::open(const std::uint8_t* record, std::size_t size) {
    const auto f = parseFormat(record, size);
    if (!f)
        return std::nullopt;
    // The stream itself decides what it decodes, so a frame is never shown from a format
    // that cannot be played.
    WAVEFORMATEX pcm;
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = f->channels;
    pcm.nSamplesPerSec = f->rate;
    pcm.nBlockAlign = static_cast<std::uint16_t>(2 * f->channels);
    pcm.nAvgBytesPerSec = pcm.nBlockAlign * f->rate;
    pcm.wBitsPerSample = 16;
    std::uint8_t dst[WAVEFORMATEX::kSize];
    pcm.toBytes(dst);
    HACMSTREAM stream = nullptr;
    if (acmStreamOpen(&stream, record, size, dst, sizeof dst, 0) != MMSYSERR_NOERROR)
        return std::nullopt;
    // Only the answer of the trial open matters.
    acmStreamClose(stream, 0);
    // Stays null for the ADPCM kinds, which decode sends to decodeAdpcm without using it.
    BlockFn linear = nullptr;
    switch (f->kind) {
    case SampleKind::MuLaw:
        linear = muLawTo16;
        break;
    case SampleKind::ALaw:
        linear = aLawTo16;
        break;
    case SampleKind::ImaAdpcm:
    case SampleKind::MsAdpcm:
        break;
    default:
        linear = pcmConversion(f->kind, SampleKind::S16);
        if (linear == nullptr)
            return std::nullopt;
    }
    return FrameDecoder(*f, linear);
}

std::uint64_t FrameDecoder::framesIn(std::uint64_t bytes) const {
    const std::uint64_t blocks = bytes / f_.blockBytes;
    const auto rest = static_cast<std::size_t>(bytes % f_.blockBytes);
    // Trailing bytes that do not fill a block add frames only for ADPCM; in sample formats a
    // partial frame is dropped.
    std::uint64_t frames = blocks * f_.framesPerBlock;
    if (f_.kind == SampleKind::ImaAdpcm)
        frames += imaAdpcmShortBlockFrames(f_, rest);
    else if (f_.kind == SampleKind::MsAdpcm)
        frames += msAdpcmShortBlockFrames(f_, rest);
    return frames;
}

std::uint64_t FrameDecoder::frameOffset(std::uint64_t frame) const {
    // The division must come first to land on a block start: with 1012 frames in 1024 bytes, frame
    // 3000 is in block 2, at offset 2048.
    return frame / f_.framesPerBlock * f_.blockBytes;
}

std::size_t FrameDecoder::frameBytes(std::uint64_t frame) const {
    // For ADPCM the count runs from the block's start, because decoding has to begin at its
    // header.
    const auto inBlock = static_cast<std::size_t>(frame % f_.framesPerBlock);
    switch (f_.kind) {
    case SampleKind::ImaAdpcm:
        return imaAdpcmFrameBytes(f_, inBlock);
    case SampleKind::MsAdpcm:
        return msAdpcmFrameBytes(f_, inBlock);
    default:
        return f_.blockBytes;
    }
}

void FrameDecoder::decode(std::uint64_t frame, const std::uint8_t* bytes, std::int16_t* out) const {
    switch (f_.kind) {
    case SampleKind::ImaAdpcm:
    case SampleKind::MsAdpcm:
        decodeAdpcm(frame, bytes, out);
        return;
    default: {
        // Room for one 16-bit frame at the largest channel count parseFormat accepts.
        std::uint8_t pcm[2 * kAcmMaxChannels];
        linear_(f_, bytes, 1, pcm);
        for (unsigned c = 0; c < f_.channels; ++c)
            out[c] = readLE16s(pcm + 2 * c);
    }
    }
}

void FrameDecoder::decodeAdpcm(std::uint64_t frame, const std::uint8_t* bytes,
                               std::int16_t* out) const {
    const bool ms = f_.kind == SampleKind::MsAdpcm;
    const std::uint64_t block = frame / f_.framesPerBlock;
    const auto inBlock = static_cast<std::size_t>(frame % f_.framesPerBlock);
    const std::size_t channels = f_.channels;
    const std::size_t headerBytes = (ms ? 7 : 4) * channels;
    BlockCache& c = cache_;
    // The header is compared as well as the number, so other data under the same block number
    // starts afresh. The size test also catches an empty cache before the bytes are compared.
    if (c.block != block || c.header.size() != headerBytes ||
        !std::equal(c.header.begin(), c.header.end(), bytes)) {
        c.block = block;
        c.header.assign(bytes, bytes + headerBytes);
        c.samples.clear();
        if (ms) {
            msAdpcmStart(f_, bytes, c.ms);
            // sample2 is the older of the two header frames, so it goes in first.
            for (const auto& sample : {c.ms.sample2, c.ms.sample1})
                for (std::size_t ch = 0; ch < channels; ++ch)
                    c.samples.push_back(static_cast<std::int16_t>(sample[ch]));
            c.frames = c.ms.frames;
        } else {
            imaAdpcmStart(f_, bytes, c.ima);
            for (std::size_t ch = 0; ch < channels; ++ch)
                c.samples.push_back(static_cast<std::int16_t>(c.ima.predictor[ch]));
            c.frames = c.ima.frames;
        }
    }
    // Frames already decoded are copied from the cache, so stepping back costs no decoding. With 2
    // frames cached, a request for frame 9 grows the cache to 10 and decodes 2 to 9.
    if (inBlock >= c.frames) {
        const std::size_t from = c.frames;
        c.samples.resize((inBlock + 1) * channels);
        // Taken after the resize, which may move the storage.
        std::int16_t* at = c.samples.data() + from * channels;
        if (ms)
            msAdpcmAdvance(f_, bytes, inBlock, c.ms, at);
        else
            imaAdpcmAdvance(f_, bytes, inBlock, c.ima, at);
        c.frames = inBlock + 1;
    }
    std::copy_n(c.samples.data() + inBlock * channels, channels, out);
}

} // namespace sonkara::platform
