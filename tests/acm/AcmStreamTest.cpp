/*
 * Drives the acmStream calls from open through size, prepare, convert and unprepare to close, and
 * checks the result codes and byte counts they give back. A table of source and destination format
 * records feeds one parameterised open test, while the other tests write their calls out. Records
 * are plain byte vectors from formatRecord and pcmRecord, and msExtra and extensible build the
 * bytes that follow the fixed part, so that a case can bend a single field. Stream owns the handle
 * for the size and convert tests. Order matters: a header converts only between prepare and
 * unprepare, and a closed handle is refused by the calls tried on it.
 */
#include "Platform/acm/AcmStream.h"
#include "tests/acm/SoxTool.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonkara::platform {
namespace {

using test::formatRecord;
using test::pcmRecord;

// The standard MS ADPCM extra bytes: samples per block, then the seven predictor pairs.
std::vector<std::uint8_t> msExtra(std::uint16_t samplesPerBlock, std::uint16_t declaredCoefs = 7,
                                  std::size_t pairsPresent = 7) {
    static const std::int16_t pairs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                             {240, 0}, {460, -208}, {392, -232}};
    // The count written at offset 2 and the pairs really stored are separate parameters, so a
    // record can claim more than it holds: msExtra(500, 32, 7) announces 32 pairs, which need 4 +
    // 128 bytes, in a vector of 32.
    std::vector<std::uint8_t> e(4 + 4 * pairsPresent);
    writeLE16(e.data(), samplesPerBlock);
    writeLE16(e.data() + 2, declaredCoefs);
    for (std::size_t i = 0; i < pairsPresent; ++i) {
        // The pairs start at offset 4, four bytes each and little endian, so pair 1 sits at 8 and
        // 10. The cast keeps the bit pattern of negative values such as -256.
        writeLE16(e.data() + 4 + 4 * i, static_cast<std::uint16_t>(pairs[i % 7][0]));
        writeLE16(e.data() + 6 + 4 * i, static_cast<std::uint16_t>(pairs[i % 7][1]));
    }
    return e;
}

// Builds the 22 bytes that follow the fixed part of an extensible record. The subformat GUID
// starts at offset 6: its first four bytes carry the format number, 1 for PCM and 3 for float, and
// the fixed twelve-byte tail fills offsets 10 to 21. The six bytes before it stay zero.
std::vector<std::uint8_t> extensible(std::uint32_t subFormat) {
    std::vector<std::uint8_t> e(22, 0);
    writeLE32(e.data() + 6, subFormat);
    const std::uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                   0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::copy(tail, tail + 12, e.begin() + 10);
    return e;
}

struct OpenCase {
    // Becomes the suffix of the test's name through the lambda at the end of the suite, so it must
    // be unique and hold only letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::vector<std::uint8_t> src;
    std::vector<std::uint8_t> dst;
    MMRESULT expected;
};

class AcmOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(AcmOpen, AcceptsExactlyThePairsTheCodecTableHolds) {
    const OpenCase& c = GetParam();
    // Starts as a non-null value so that the null check after a refusal proves that open itself
    // cleared the handle.
    HACMSTREAM has = reinterpret_cast<HACMSTREAM>(0x1);
    EXPECT_EQ(acmStreamOpen(&has, c.src.data(), c.src.size(), c.dst.data(), c.dst.size(), 0),
              c.expected);
    if (c.expected == MMSYSERR_NOERROR) {
        // ASSERT leaves the test here, so a null handle does not go on to the close below.
        ASSERT_NE(has, nullptr);
        EXPECT_EQ(acmStreamClose(has, 0), MMSYSERR_NOERROR);
    } else {
        EXPECT_EQ(has, nullptr); // never half open
    }
}

// The extra bytes are the samples per block, 0x01F9 = 505, whatever align is passed. That is right
// for a 256-byte mono block: a 4-byte header holding one sample, then 252 bytes of two samples
// each, 1 + 504 = 505.
const auto ima = [](std::uint16_t ch, std::uint16_t align) {
    return formatRecord(WAVE_FORMAT_IMA_ADPCM, ch, 8000, 4, align, {0xF9, 0x01});
};
const auto ms = [](std::uint16_t ch, std::uint16_t align, std::vector<std::uint8_t> extra) {
    return formatRecord(WAVE_FORMAT_ADPCM, ch, 8000, 4, align, std::move(extra));
};

// An expected 0 is MMSYSERR_NOERROR. The refusals sit close to the limits. A 256-byte mono MS
// block has a 7-byte header with two samples and 249 bytes of two each, so 500 fits and 501 does
// not. A stereo IMA block of 250 bytes leaves 242 after its 8-byte header, not a multiple of the 8
// bytes that one group for both channels takes. Two 16-bit channels need a block align of 4, not
// 3. Fifteen bytes end in the middle of the bits-per-sample field.
INSTANTIATE_TEST_SUITE_P(
    Pairs, AcmOpen,
    ::testing::Values(
        OpenCase{"pcm8_to_8", pcmRecord(1, 8000, 8), pcmRecord(1, 8000, 8), 0},
        OpenCase{"pcm16_to_16", pcmRecord(2, 44100, 16), pcmRecord(2, 44100, 16), 0},
        OpenCase{"pcm24_to_16", pcmRecord(2, 44100, 24), pcmRecord(2, 44100, 16), 0},
        OpenCase{"pcm32_to_8", pcmRecord(1, 44100, 32), pcmRecord(1, 44100, 8), 0},
        OpenCase{"pcm12_in_16_to_16", pcmRecord(1, 8000, 12), pcmRecord(1, 8000, 16), 0},
        OpenCase{"float32_to_16", formatRecord(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, 8),
                 pcmRecord(2, 48000, 16), 0},
        OpenCase{"float64_to_8", formatRecord(WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 64, 8),
                 pcmRecord(1, 48000, 8), 0},
        OpenCase{"extensible_pcm24_to_16",
                 formatRecord(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 24, 6, extensible(1)),
                 pcmRecord(2, 48000, 16), 0},
        OpenCase{"extensible_float_to_16",
                 formatRecord(WAVE_FORMAT_EXTENSIBLE, 1, 48000, 32, 4, extensible(3)),
                 pcmRecord(1, 48000, 16), 0},
        OpenCase{"mulaw_to_8", formatRecord(WAVE_FORMAT_MULAW, 1, 8000, 8, 1),
                 pcmRecord(1, 8000, 8), 0},
        OpenCase{"alaw_to_16", formatRecord(WAVE_FORMAT_ALAW, 2, 8000, 8, 2),
                 pcmRecord(2, 8000, 16), 0},
        OpenCase{"ima_to_16", ima(1, 256), pcmRecord(1, 8000, 16), 0},
        OpenCase{"ms_to_16", ms(2, 512, msExtra(500)), pcmRecord(2, 8000, 16), 0},
        OpenCase{"encode_16_to_24", pcmRecord(2, 44100, 16), pcmRecord(2, 44100, 24), 0},
        OpenCase{"encode_8_to_32", pcmRecord(1, 22050, 8), pcmRecord(1, 22050, 32), 0},
        OpenCase{"encode_to_extensible_pcm24", pcmRecord(2, 48000, 16),
                 formatRecord(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 24, 6, extensible(1)), 0},
        OpenCase{"ima_to_8_refused", ima(1, 256), pcmRecord(1, 8000, 8), ACMERR_NOTPOSSIBLE},
        OpenCase{"ms_to_8_refused", ms(1, 256, msExtra(500)), pcmRecord(1, 8000, 8),
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"pcm24_to_24", pcmRecord(1, 8000, 24), pcmRecord(1, 8000, 24), 0},
        OpenCase{"pcm32_to_32", pcmRecord(2, 8000, 32), pcmRecord(2, 8000, 32), 0},
        OpenCase{"pcm24_to_32_refused", pcmRecord(1, 8000, 24), pcmRecord(1, 8000, 32),
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"to_float_refused", pcmRecord(1, 8000, 16),
                 formatRecord(WAVE_FORMAT_IEEE_FLOAT, 1, 8000, 32, 4), ACMERR_NOTPOSSIBLE},
        OpenCase{"rate_change_refused", pcmRecord(1, 8000, 16), pcmRecord(1, 16000, 16),
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"channel_change_refused", pcmRecord(1, 8000, 16), pcmRecord(2, 8000, 16),
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"unknown_tag_refused", formatRecord(0x55, 2, 44100, 0, 1), pcmRecord(2, 44100, 16),
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"pcm_block_align_lies", formatRecord(WAVE_FORMAT_PCM, 2, 8000, 16, 3),
                 pcmRecord(2, 8000, 16), ACMERR_NOTPOSSIBLE},
        OpenCase{"zero_channels", formatRecord(WAVE_FORMAT_PCM, 0, 8000, 16, 0),
                 pcmRecord(0, 8000, 16), ACMERR_NOTPOSSIBLE},
        OpenCase{"rate_beyond_bound", pcmRecord(1, 4000000, 16), pcmRecord(1, 4000000, 16),
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"ima_block_not_whole_groups", ima(2, 250), pcmRecord(2, 8000, 16),
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"ima_block_smaller_than_header", ima(2, 4), pcmRecord(2, 8000, 16),
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"ima_too_many_channels", ima(9, 36 * 9), pcmRecord(9, 8000, 16),
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"ms_coefficients_past_record", ms(1, 256, msExtra(500, 32, 7)),
                 pcmRecord(1, 8000, 16), ACMERR_NOTPOSSIBLE},
        OpenCase{"ms_no_coefficients", ms(1, 256, msExtra(500, 0, 0)), pcmRecord(1, 8000, 16),
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"ms_samples_per_block_too_many", ms(1, 256, msExtra(501)), pcmRecord(1, 8000, 16),
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"ms_no_extra_bytes", ms(1, 256, {}), pcmRecord(1, 8000, 16), ACMERR_NOTPOSSIBLE},
        OpenCase{"extensible_unknown_guid",
                 formatRecord(WAVE_FORMAT_EXTENSIBLE, 1, 8000, 16, 2, extensible(2)),
                 pcmRecord(1, 8000, 16), ACMERR_NOTPOSSIBLE},
        OpenCase{"short_record", std::vector<std::uint8_t>(15, 1), pcmRecord(1, 8000, 16),
                 ACMERR_NOTPOSSIBLE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AcmOpenBounds, ReadsExtraBytesOnlyAsFarAsTheRecordReaches) {
    // cbSize announces the 22 extensible bytes, but the record is cut after 30 bytes.
    auto rec = formatRecord(WAVE_FORMAT_EXTENSIBLE, 1, 8000, 16, 2, extensible(1));
    HACMSTREAM has = nullptr;
    const auto dst = pcmRecord(1, 8000, 16);
    // The vector still holds the whole record, so reading past byte 30 would find a valid GUID and
    // open would succeed. The refusal shows that the length passed in wins over the length the
    // record announces.
    EXPECT_EQ(acmStreamOpen(&has, rec.data(), 30, dst.data(), dst.size(), 0), ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(acmStreamOpen(&has, rec.data(), rec.size(), dst.data(), dst.size(), 0), 0u);
    acmStreamClose(has, 0);
}

TEST(AcmOpenBounds, RefusesMissingArgumentsAndUnknownFlags) {
    const auto f = pcmRecord(1, 8000, 16);
    HACMSTREAM has = nullptr;
    EXPECT_EQ(acmStreamOpen(nullptr, f.data(), f.size(), f.data(), f.size(), 0),
              MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamOpen(&has, f.data(), f.size(), f.data(), f.size(), 1), MMSYSERR_INVALFLAG);
    // A missing record counts as a format that cannot be converted, not as a bad parameter, unlike
    // the missing handle pointer above.
    EXPECT_EQ(acmStreamOpen(&has, nullptr, 18, f.data(), f.size(), 0), ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(has, nullptr);
}

// Owns one open stream for the length of a test. The constructor only stores the result, because
// GoogleTest's ASSERT macros cannot be used in a constructor, so a test checks result itself
// before relying on the handle. Copying is deleted because two owners would close the same handle
// twice.
class Stream {
public:
    Stream(const std::vector<std::uint8_t>& src, const std::vector<std::uint8_t>& dst) {
        result = acmStreamOpen(&has, src.data(), src.size(), dst.data(), dst.size(), 0);
    }
    ~Stream() {
        // A refused open leaves the handle null, and then there is nothing to close.
        if (has != nullptr)
            acmStreamClose(has, 0);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    std::uint32_t size(std::uint32_t bytes, std::uint32_t flag) {
        // Preset to a value no test expects, so an answer that was not written shows up in the
        // comparison.
        std::uint32_t out = 0xFFFFFFFF;
        EXPECT_EQ(acmStreamSize(has, bytes, &out, flag), 0u);
        return out;
    }

    HACMSTREAM has = nullptr;
    MMRESULT result = 0;
};

TEST(AcmSize, AnswersInWholeSourceBlocks) {
    Stream pcm(pcmRecord(2, 44100, 24), pcmRecord(2, 44100, 16));
    ASSERT_EQ(pcm.result, 0u);
    // Given output bytes, the answer is the source that fills them, rounded down: 88200 / 4 =
    // 22050 frames, times 6 bytes = 132300. The 3 bytes more on the next line do not make another
    // frame. Given source bytes, it is the room needed, rounded up: 16384 / 6 gives 2731 frames,
    // times 4 = 10924.
    EXPECT_EQ(pcm.size(88200, ACM_STREAMSIZEF_DESTINATION), 132300u);
    EXPECT_EQ(pcm.size(88203, ACM_STREAMSIZEF_DESTINATION), 132300u);
    EXPECT_EQ(pcm.size(16384, ACM_STREAMSIZEF_SOURCE), 10924u); // 2731 frames, the last partial

    // 256-byte mono IMA blocks hold 505 frames: 1010 output bytes each.
    Stream adpcm(ima(1, 256), pcmRecord(1, 8000, 16));
    ASSERT_EQ(adpcm.result, 0u);
    // 8000 / 1010 allows 7 whole blocks. The 1009 bytes of the next line are one short of a block,
    // and the answer is 0 with a success code, not an error.
    EXPECT_EQ(adpcm.size(8000, ACM_STREAMSIZEF_DESTINATION), 7u * 256);
    EXPECT_EQ(adpcm.size(1009, ACM_STREAMSIZEF_DESTINATION), 0u);
    EXPECT_EQ(adpcm.size(256, ACM_STREAMSIZEF_SOURCE), 1010u);
    // One byte into a second block already asks for the room of two, 2 * 1010.
    EXPECT_EQ(adpcm.size(257, ACM_STREAMSIZEF_SOURCE), 2020u);

    std::uint32_t out = 0;
    EXPECT_EQ(acmStreamSize(pcm.has, 1, &out, 7), MMSYSERR_INVALFLAG);
    EXPECT_EQ(acmStreamSize(pcm.has, 1, nullptr, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamSize(nullptr, 1, &out, 0), MMSYSERR_INVALHANDLE);
}

TEST(AcmConvert, ConvertsWholeFramesThatFitAndReportsWhatItUsed) {
    Stream s(pcmRecord(2, 8000, 16), pcmRecord(2, 8000, 8));
    ASSERT_EQ(s.result, 0u);
    std::vector<std::uint8_t> in = {0x00, 0x80, 0xFF, 0x7F, 0x34, 0x12, 0x00, 0x00, 0x01, 0x02};
    std::vector<std::uint8_t> out(3, 0xEE);
    ACMSTREAMHEADER h;
    h.pbSrc = in.data();
    h.cbSrcLength = 10; // two whole frames and half of a third
    h.pbDst = out.data();
    h.cbDstLength = 3; // room for one frame and a half
    ASSERT_EQ(acmStreamPrepareHeader(s.has, &h, 0), 0u);
    ASSERT_EQ(acmStreamConvert(s.has, &h, ACM_STREAMCONVERTF_BLOCKALIGN), 0u);
    // The source offers two whole frames but the output takes only one, so the smaller count
    // decides: one frame is 4 bytes read and 2 written.
    EXPECT_EQ(h.cbSrcLengthUsed, 4u);
    EXPECT_EQ(h.cbDstLengthUsed, 2u);
    // The first frame holds -32768 and 32767, which become 0x00 and 0xFF in unsigned 8-bit. The
    // last byte keeps its 0xEE filler, so no half frame was written.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x00, 0xFF, 0xEE}));
    EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);

    h.cbDstLength = 3;
    h.cbSrcLength = 11; // longer than prepared
    EXPECT_EQ(acmStreamConvert(s.has, &h, 0), MMSYSERR_INVALPARAM);
    h.cbSrcLength = 10;
    std::vector<std::uint8_t> other(10);
    h.pbSrc = other.data(); // not the prepared buffer
    EXPECT_EQ(acmStreamConvert(s.has, &h, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamUnprepareHeader(s.has, &h, 0), MMSYSERR_INVALPARAM);
    // The prepared buffer goes back first, so that the next call is wrong in its flags alone.
    h.pbSrc = in.data();
    EXPECT_EQ(acmStreamConvert(s.has, &h, 0x1), MMSYSERR_INVALFLAG);
    // The refused calls above left the header prepared, so this succeeds once the buffer matches
    // again. The same convert call then fails for its missing preparation.
    EXPECT_EQ(acmStreamUnprepareHeader(s.has, &h, 0), 0u);
    EXPECT_EQ(acmStreamConvert(s.has, &h, 0), ACMERR_UNPREPARED);
}

TEST(AcmConvert, RefusesHeadersThatAreNotWellFormed) {
    Stream s(pcmRecord(1, 8000, 16), pcmRecord(1, 8000, 16));
    ACMSTREAMHEADER h;
    h.cbStruct = 84; // the 32-bit layout is not ours
    EXPECT_EQ(acmStreamPrepareHeader(s.has, &h, 0), MMSYSERR_INVALPARAM);
    // Puts the right size back, so that the next refusal comes from the missing buffer and not
    // from the layout.
    h.cbStruct = sizeof(ACMSTREAMHEADER);
    h.cbSrcLength = 4; // no buffer behind it
    EXPECT_EQ(acmStreamPrepareHeader(s.has, &h, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamPrepareHeader(s.has, nullptr, 0), MMSYSERR_INVALPARAM);
}

TEST(AcmClose, AClosedOrMadeUpHandleIsRefusedEverywhere) {
    const auto f = pcmRecord(1, 8000, 16);
    HACMSTREAM has = nullptr;
    ASSERT_EQ(acmStreamOpen(&has, f.data(), f.size(), f.data(), f.size(), 0), 0u);
    ASSERT_EQ(acmStreamClose(has, 0), 0u);
    ACMSTREAMHEADER h;
    std::uint32_t n = 0;
    // Close is given the handle and not its address, so has still carries the old value, and these
    // calls must recognise it as closed.
    EXPECT_EQ(acmStreamClose(has, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamSize(has, 2, &n, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamPrepareHeader(has, &h, 0), MMSYSERR_INVALHANDLE);
    // This header was not prepared either, yet the answer names the handle: the handle is judged
    // before the state of the header.
    EXPECT_EQ(acmStreamConvert(has, &h, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamClose(nullptr, 0), MMSYSERR_INVALHANDLE);
}

} // namespace
} // namespace sonkara::platform
