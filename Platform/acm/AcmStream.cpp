/*
 * Converts audio through streams that are bound to one pair of formats. Opening parses both
 * records, looks up a routine and enters the new stream in a mutex-guarded set; the other calls
 * check their handle against that set before they touch the stream. A header must be prepared
 * before it is converted, and its reserved words carry the buffer addresses and lengths from
 * prepare to convert and unprepare. Convert handles whole blocks first, then perhaps a short last
 * one, and reports the bytes used on both sides.
 */
#include "Platform/acm/AcmStream.h"

#include "Platform/acm/AcmFormat.h"
#include "Platform/acm/Codecs.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

namespace sonkara::platform {

using platform::AcmFormat;
using platform::SampleKind;

// Filled in by acmStreamOpen before the stream is registered, and only read after that.
struct AcmStreamObject {
    AcmFormat src;
    std::uint32_t dstBlockBytes = 0; // output of one whole source block
    platform::BlockFn convert = nullptr;
    platform::ShortBlockFn convertShort = nullptr; // block codecs only
};

namespace {

// Live streams, so that a stale or made-up handle is refused instead of followed.
struct Registry {
    std::mutex lock;
    std::unordered_set<AcmStreamObject*> streams;
};

// The set is built on first use, so a call made during static initialization elsewhere still finds
// it ready.
Registry& registry() {
    static Registry r;
    return r;
}

bool isLive(HACMSTREAM has) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    return has != nullptr && r.streams.count(has) != 0;
}

struct Route {
    platform::BlockFn convert = nullptr;
    platform::ShortBlockFn convertShort = nullptr;
};

// The codec table: decoding to 8 or 16 bits from every known source, encoding from 8 or
// 16 bits to every PCM depth, and every PCM depth to itself. Block codecs decode to 16
// bits only.
Route findRoute(const AcmFormat& src, const AcmFormat& dst) {
    if (!dst.isIntegerPcm())
        return {};
    const bool narrowTarget = dst.kind == SampleKind::U8 || dst.kind == SampleKind::S16;
    const bool narrowSource = src.kind == SampleKind::U8 || src.kind == SampleKind::S16;
    switch (src.kind) {
    case SampleKind::U8:
    case SampleKind::S16:
    case SampleKind::S24:
    case SampleKind::S32:
    case SampleKind::F32:
    case SampleKind::F64:
        // One side must be 8 or 16 bits, or both the same: S24 to S16 and S16 to S32 pass, while
        // S24 to S32 and F32 to S32 get an empty route, which open refuses.
        if (narrowTarget || narrowSource || src.kind == dst.kind)
            return {platform::pcmConversion(src.kind, dst.kind), nullptr};
        return {};
    case SampleKind::MuLaw:
        if (dst.kind == SampleKind::S16)
            return {platform::muLawTo16, nullptr};
        if (dst.kind == SampleKind::U8)
            return {platform::muLawTo8, nullptr};
        return {};
    case SampleKind::ALaw:
        if (dst.kind == SampleKind::S16)
            return {platform::aLawTo16, nullptr};
        if (dst.kind == SampleKind::U8)
            return {platform::aLawTo8, nullptr};
        return {};
    case SampleKind::ImaAdpcm:
        // Only the two block codecs supply a short-block routine; acmStreamConvert takes a null
        // one to mean that there is no partial block to decode.
        if (dst.kind == SampleKind::S16)
            return {platform::imaAdpcmDecoder(src), platform::imaAdpcmShortBlockTo16};
        return {};
    case SampleKind::MsAdpcm:
        if (dst.kind == SampleKind::S16)
            return {platform::msAdpcmDecoder(src), platform::msAdpcmShortBlockTo16};
        return {};
    }
    return {};
}

// Words 0 and 2 hold the prepared addresses. The lengths in words 1 and 3 are left to
// acmStreamConvert, which accepts shorter ones but not longer.
bool sameBuffers(const ACMSTREAMHEADER& h) {
    return h.dwReservedDriver[0] == reinterpret_cast<std::uintptr_t>(h.pbSrc) &&
           h.dwReservedDriver[2] == reinterpret_cast<std::uintptr_t>(h.pbDst);
}

} // namespace

MMRESULT acmStreamOpen(HACMSTREAM* phas, const void* pwfxSrc, std::size_t cbwfxSrc,
                       const void* pwfxDst, std::size_t cbwfxDst, std::uint32_t fdwOpen) {
    // The handle is cleared before the remaining checks, so the failures below leave it null.
    if (phas == nullptr)
        return MMSYSERR_INVALPARAM;
    *phas = nullptr;
    if (fdwOpen != 0)
        return MMSYSERR_INVALFLAG;
    const auto src = platform::parseFormat(static_cast<const std::uint8_t*>(pwfxSrc), cbwfxSrc);
    const auto dst = platform::parseFormat(static_cast<const std::uint8_t*>(pwfxDst), cbwfxDst);
    // Streams neither resample nor mix channels; only the sample layout may differ.
    if (!src || !dst || src->rate != dst->rate || src->channels != dst->channels)
        return ACMERR_NOTPOSSIBLE;
    const Route route = findRoute(*src, *dst);
    if (route.convert == nullptr)
        return ACMERR_NOTPOSSIBLE;

    auto stream = std::unique_ptr<AcmStreamObject>(new (std::nothrow) AcmStreamObject);
    if (!stream)
        return MMSYSERR_NOMEM;
    stream->src = *src;
    // Stereo IMA ADPCM with 2041 frames per block gives 2041 x 2 x 2 = 8164 bytes at 16 bits.
    stream->dstBlockBytes =
        src->framesPerBlock * src->channels * platform::bytesPerSample(dst->kind);
    stream->convert = route.convert;
    stream->convertShort = route.convertShort;

    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    // The unique_ptr keeps ownership until the insert has succeeded; if the insert throws, the
    // object is freed and the caller's handle is still null.
    r.streams.insert(stream.get());
    *phas = stream.release();
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM has, std::uint32_t fdwClose) {
    if (fdwClose != 0)
        return MMSYSERR_INVALFLAG;
    Registry& r = registry();
    // Declared outside the locked scope, so the stream is deleted after the lock is released.
    std::unique_ptr<AcmStreamObject> owned;
    {
        std::lock_guard<std::mutex> g(r.lock);
        // Erasing is also the validity test: of two closes of one handle, the second finds nothing
        // and gets an error instead of a second delete.
        if (has == nullptr || r.streams.erase(has) == 0)
            return MMSYSERR_INVALHANDLE;
        owned.reset(has);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM has, std::uint32_t cbInput, std::uint32_t* pdwOutputBytes,
                       std::uint32_t fdwSize) {
    if (!isLive(has))
        return MMSYSERR_INVALHANDLE;
    if (pdwOutputBytes == nullptr)
        return MMSYSERR_INVALPARAM;
    // With 2048-byte source blocks that decode to 8164 bytes, 5000 source bytes round up to 3
    // blocks and need 24492 bytes, while 20000 destination bytes round down to 2 blocks, or 4096
    // source bytes.
    const std::uint64_t srcBlock = has->src.blockBytes;
    const std::uint64_t dstBlock = has->dstBlockBytes;
    std::uint64_t answer = 0;
    if (fdwSize == ACM_STREAMSIZEF_SOURCE) {
        // A short final block decodes to at most a whole block's output.
        answer = (cbInput + srcBlock - 1) / srcBlock * dstBlock;
    } else if (fdwSize == ACM_STREAMSIZEF_DESTINATION) {
        answer = cbInput / dstBlock * srcBlock;
    } else {
        return MMSYSERR_INVALFLAG;
    }
    // The 64-bit result is refused rather than cut: 2^31 bytes of mono mu-law would need 2^32
    // bytes at 16 bits.
    if (answer > UINT32_MAX)
        return ACMERR_NOTPOSSIBLE;
    *pdwOutputBytes = static_cast<std::uint32_t>(answer);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, std::uint32_t fdwPrepare) {
    if (!isLive(has))
        return MMSYSERR_INVALHANDLE;
    if (pash == nullptr || pash->cbStruct != sizeof(ACMSTREAMHEADER))
        return MMSYSERR_INVALPARAM;
    if (fdwPrepare != 0)
        return MMSYSERR_INVALFLAG;
    // A null buffer is accepted only with a length of 0.
    if ((pash->pbSrc == nullptr && pash->cbSrcLength != 0) ||
        (pash->pbDst == nullptr && pash->cbDstLength != 0))
        return MMSYSERR_INVALPARAM;
    pash->dwReservedDriver[0] = reinterpret_cast<std::uintptr_t>(pash->pbSrc);
    pash->dwReservedDriver[1] = pash->cbSrcLength;
    pash->dwReservedDriver[2] = reinterpret_cast<std::uintptr_t>(pash->pbDst);
    pash->dwReservedDriver[3] = pash->cbDstLength;
    // Plain assignment also drops a DONE flag left from earlier use.
    pash->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash,
                                  std::uint32_t fdwUnprepare) {
    if (!isLive(has))
        return MMSYSERR_INVALHANDLE;
    if (pash == nullptr || pash->cbStruct != sizeof(ACMSTREAMHEADER))
        return MMSYSERR_INVALPARAM;
    if (fdwUnprepare != 0)
        return MMSYSERR_INVALFLAG;
    if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    // The addresses must be back to the prepared ones before the header can be released.
    if (!sameBuffers(*pash))
        return MMSYSERR_INVALPARAM;
    pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    std::fill(std::begin(pash->dwReservedDriver), std::end(pash->dwReservedDriver), 0);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, std::uint32_t fdwConvert) {
    if (!isLive(has))
        return MMSYSERR_INVALHANDLE;
    if (pash == nullptr || pash->cbStruct != sizeof(ACMSTREAMHEADER))
        return MMSYSERR_INVALPARAM;
    // BLOCKALIGN and START are accepted but change nothing: whole blocks are converted either way,
    // and the stream object keeps no state between calls.
    constexpr std::uint32_t known =
        ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;
    if (fdwConvert & ~known)
        return MMSYSERR_INVALFLAG;
    if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    // The buffers must be the prepared ones, no longer than prepared.
    if (!sameBuffers(*pash) || pash->cbSrcLength > pash->dwReservedDriver[1] ||
        pash->cbDstLength > pash->dwReservedDriver[3])
        return MMSYSERR_INVALPARAM;

    const AcmStreamObject& s = *has;
    pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
    // The side that runs out first sets the count: 5000 source bytes in 2048-byte blocks allow 2,
    // but a destination with room for one block's output limits it to 1.
    const std::size_t blocks = std::min<std::size_t>(pash->cbSrcLength / s.src.blockBytes,
                                                     pash->cbDstLength / s.dstBlockBytes);
    std::size_t srcUsed = blocks * s.src.blockBytes;
    std::size_t dstUsed = blocks * s.dstBlockBytes;
    // With no blocks the pointers may be null, so the routine is not called.
    if (blocks > 0)
        s.convert(s.src, pash->pbSrc, blocks, pash->pbDst);

    // The end of a stream may stop inside a block: decode what it holds.
    const std::size_t rest = pash->cbSrcLength - srcUsed;
    // A rest of a whole block or more means the destination ran out, not the stream, so it waits
    // for the next call. Room for a full block's output is required even though a short block may
    // yield less.
    if ((fdwConvert & ACM_STREAMCONVERTF_END) && s.convertShort != nullptr && rest > 0 &&
        rest < s.src.blockBytes && pash->cbDstLength - dstUsed >= s.dstBlockBytes) {
        const std::size_t frames =
            s.convertShort(s.src, pash->pbSrc + srcUsed, rest, pash->pbDst + dstUsed);
        // Zero frames means not even a block header was there; those bytes are then reported as
        // unused.
        if (frames > 0) {
            srcUsed += rest;
            // Two bytes per sample, since findRoute lets block codecs decode to 16 bits only.
            dstUsed += frames * s.src.channels * 2;
        }
    }
    pash->cbSrcLengthUsed = static_cast<std::uint32_t>(srcUsed);
    pash->cbDstLengthUsed = static_cast<std::uint32_t>(dstUsed);
    pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

} // namespace sonkara::platform
