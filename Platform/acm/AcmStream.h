#pragma once

#include "Platform/base/MmResult.h"

#include <cstddef>
#include <cstdint>

// Conversion streams in the manner of the audio compression manager: open a stream for a
// pair of format records, ask how large buffers must be, prepare a header, convert, close.
// Streams are synchronous; every conversion routine is chosen once, at open.
//
// What open checks, so that convert never has to: both records are read only within the
// size given (never cbSize bytes past it); rate and channel count are the same on both
// sides and within bounds; the pair is one the codec table holds. A pair it cannot convert
// is refused with ACMERR_NOTPOSSIBLE and no stream exists afterwards.
namespace sonkara::platform {

using platform::MMRESULT;
using platform::MMSYSERR_INVALFLAG;
using platform::MMSYSERR_INVALHANDLE;
using platform::MMSYSERR_INVALPARAM;
using platform::MMSYSERR_NOERROR;
using platform::MMSYSERR_NOMEM;

inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
inline constexpr MMRESULT ACMERR_BUSY = 513;
inline constexpr MMRESULT ACMERR_UNPREPARED = 514;

// acmStreamSize
inline constexpr std::uint32_t ACM_STREAMSIZEF_SOURCE = 0x0;
inline constexpr std::uint32_t ACM_STREAMSIZEF_DESTINATION = 0x1;

// acmStreamConvert
inline constexpr std::uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x4;
inline constexpr std::uint32_t ACM_STREAMCONVERTF_START = 0x10;
inline constexpr std::uint32_t ACM_STREAMCONVERTF_END = 0x20;

// ACMSTREAMHEADER::fdwStatus
inline constexpr std::uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr std::uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

// Bounds of the formats a stream accepts; they also bound every buffer a caller sizes
// from a stream's answers.
inline constexpr std::uint32_t kAcmMaxSampleRate = 768000;
inline constexpr std::uint16_t kAcmMaxChannels = 32;

struct AcmStreamObject;
using HACMSTREAM = AcmStreamObject*;

// One conversion request. Pointers are real pointers; the driver's words record what
// was prepared, so that convert can refuse a header whose buffers changed since.
struct ACMSTREAMHEADER {
    std::uint32_t cbStruct = sizeof(ACMSTREAMHEADER);
    std::uint32_t fdwStatus = 0;
    std::uintptr_t dwUser = 0;
    std::uint8_t* pbSrc = nullptr;
    std::uint32_t cbSrcLength = 0;
    std::uint32_t cbSrcLengthUsed = 0;
    std::uintptr_t dwSrcUser = 0;
    std::uint8_t* pbDst = nullptr;
    std::uint32_t cbDstLength = 0;
    std::uint32_t cbDstLengthUsed = 0;
    std::uintptr_t dwDstUser = 0;
    std::uintptr_t dwReservedDriver[10] = {};
};

// Opens a stream from the source record to the destination record, each given as
// address and size in bytes. On success *phas is the stream; on failure it is null.
MMRESULT acmStreamOpen(HACMSTREAM* phas, const void* pwfxSrc, std::size_t cbwfxSrc,
                       const void* pwfxDst, std::size_t cbwfxDst, std::uint32_t fdwOpen);

// ACM_STREAMSIZEF_SOURCE: cbInput source bytes, *pdwOutputBytes the destination room they
// need at most. ACM_STREAMSIZEF_DESTINATION: cbInput destination bytes, *pdwOutputBytes
// the whole source blocks that fit in it (0 when not even one block fits).
MMRESULT acmStreamSize(HACMSTREAM has, std::uint32_t cbInput, std::uint32_t* pdwOutputBytes,
                       std::uint32_t fdwSize);

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, std::uint32_t fdwPrepare);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash,
                                  std::uint32_t fdwUnprepare);

// Converts whole source blocks from pbSrc while their output fits in pbDst, and fills
// cbSrcLengthUsed and cbDstLengthUsed. With ACM_STREAMCONVERTF_END, a block codec also
// decodes a final short block (the end of a stream that stops mid-block).
MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, std::uint32_t fdwConvert);

MMRESULT acmStreamClose(HACMSTREAM has, std::uint32_t fdwClose);

} // namespace sonkara::platform
