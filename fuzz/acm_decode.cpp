// Random format records and random bytes through open, size and convert: the decoders
// must neither read nor write outside their buffers, whatever the record claims.
//
// Input: [record length][mode][record bytes][payload]. Mode bit 7 steers the format tag to
// one the table knows; bit 6 asks for 8-bit output; the low bits pick the chunk size.
#include "Platform/acm/AcmStream.h"
#include "Platform/base/WaveFormat.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace sonkara;
using namespace sonkara::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t recordLength = std::min<std::size_t>(data[0], size - 2);
    const std::uint8_t mode = data[1];
    // Exactly sized copies, so any read past them is caught.
    std::vector<std::uint8_t> record(data + 2, data + 2 + recordLength);
    const std::vector<std::uint8_t> payload(data + 2 + recordLength, data + size);
    if ((mode & 0x80) && record.size() >= 2) {
        static const std::uint16_t tags[] = {
            WAVE_FORMAT_PCM,   WAVE_FORMAT_ADPCM,     WAVE_FORMAT_IEEE_FLOAT, WAVE_FORMAT_ALAW,
            WAVE_FORMAT_MULAW, WAVE_FORMAT_IMA_ADPCM, WAVE_FORMAT_EXTENSIBLE};
        writeLE16(record.data(), tags[mode % 7]);
    }

    const WAVEFORMATEX src =
        WAVEFORMATEX::fromBytes(record.data(), std::min<std::size_t>(record.size(), 18));
    WAVEFORMATEX dst;
    dst.wFormatTag = WAVE_FORMAT_PCM;
    dst.nChannels = src.nChannels;
    dst.nSamplesPerSec = src.nSamplesPerSec;
    dst.wBitsPerSample = (mode & 0x40) ? 8 : 16;
    dst.nBlockAlign = static_cast<std::uint16_t>(dst.wBitsPerSample / 8 * dst.nChannels);
    dst.nAvgBytesPerSec = dst.nBlockAlign * dst.nSamplesPerSec;
    std::uint8_t dstBytes[18];
    dst.toBytes(dstBytes);

    HACMSTREAM has = nullptr;
    if (acmStreamOpen(&has, record.data(), record.size(), dstBytes, sizeof dstBytes, 0) != 0)
        return 0;

    std::uint32_t answer = 0;
    acmStreamSize(has, 0xFFFFFFFFu, &answer, ACM_STREAMSIZEF_DESTINATION);
    acmStreamSize(has, 0xFFFFFFFFu, &answer, ACM_STREAMSIZEF_SOURCE);
    acmStreamSize(has, static_cast<std::uint32_t>(payload.size()), &answer,
                  ACM_STREAMSIZEF_DESTINATION);

    const std::size_t chunk = 1 + (mode & 0x3F) * 97;
    bool first = true;
    for (std::size_t at = 0; at < payload.size(); at += chunk) {
        const std::size_t n = std::min(chunk, payload.size() - at);
        std::vector<std::uint8_t> in(payload.begin() + static_cast<std::ptrdiff_t>(at),
                                     payload.begin() + static_cast<std::ptrdiff_t>(at + n));
        std::uint32_t room = 0;
        if (acmStreamSize(has, static_cast<std::uint32_t>(n), &room, ACM_STREAMSIZEF_SOURCE) != 0)
            break;
        // Every other chunk gets a little less room than asked for.
        if ((at / chunk) % 2 == 1 && room > 0)
            room -= 1;
        std::vector<std::uint8_t> out(room);
        ACMSTREAMHEADER h;
        h.pbSrc = in.data();
        h.cbSrcLength = static_cast<std::uint32_t>(n);
        h.pbDst = out.data();
        h.cbDstLength = room;
        if (acmStreamPrepareHeader(has, &h, 0) != 0)
            break;
        std::uint32_t flags = ACM_STREAMCONVERTF_BLOCKALIGN;
        if (first)
            flags |= ACM_STREAMCONVERTF_START;
        if (at + n >= payload.size())
            flags |= ACM_STREAMCONVERTF_END;
        first = false;
        if (acmStreamConvert(has, &h, flags) == 0) {
            if (h.cbSrcLengthUsed > n || h.cbDstLengthUsed > room)
                __builtin_trap();
        }
        acmStreamUnprepareHeader(has, &h, 0);
    }
    acmStreamClose(has, 0);
    return 0;
}
