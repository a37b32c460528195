// A save writes exactly the stretch asked for: from the frame at SaveFrom, SaveLength's
// worth of frames or to the end of the data, frame for frame what sox decodes from the
// source, whatever the converter's block and the codec's block. PCM keeps its own depth,
// bit for bit (an extensible source its own record too); float keeps the source's own format record
// and samples, bit for bit; a compressed source is saved as the 16-bit PCM it decodes to.
#include "Control/sound/DecWAV.h"
#include "Control/sound/EncWAV.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cSaveJob.h"
#include "Platform/base/WaveFormat.h"
#include "Platform/file/AtomicFile.h"
#include "tests/acm/SoxTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

struct NoHook final : cCallback {
    void Samples(std::span<std::int16_t>, std::int32_t, std::int16_t) override {}
};

struct Events final : cSaveJob::Host {
    std::vector<std::string> seen;
    void raiseProgress(std::int32_t p) override { seen.push_back("Progress " + std::to_string(p)); }
    void raiseDone() override { seen.push_back("Done"); }
    void raiseAborted() override { seen.push_back("Aborted"); }
    void raiseError(std::int32_t n, const std::string&) override {
        seen.push_back("Error " + std::to_string(n));
    }
    void yieldToHost() override {}
};

struct Format {
    const char* name;
    const char* soxFormat; // how sox writes the source
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint16_t tag;       // the sample format as the graph reads it (a sub-format's
    std::uint16_t fileBits;  // tag for an extensible file), and the file's own bits
    std::uint16_t savedBits; // the depth the save writes: the source's, or 16 decoded
    // sox's decoding of the source, to compare with; none: the save keeps the source's
    // own format record and its sample bytes.
    const char* soxDecode;
    // sox's file rewritten as WAVE_FORMAT_EXTENSIBLE with this channel mask, as other
    // tools write float; 0: as sox wrote it.
    std::uint32_t extensibleMask = 0;
};

// sox writes 24 and 32 bits as WAVE_FORMAT_EXTENSIBLE.
const Format kFormats[] = {
    {"PCM 8-bit mono", "-e unsigned -b 8", 8000, 1, WAVE_FORMAT_PCM, 8, 8, "-e unsigned -b 8"},
    {"PCM 16-bit stereo", "-e signed -b 16", 44100, 2, WAVE_FORMAT_PCM, 16, 16, "-e signed -b 16"},
    {"PCM 24-bit stereo", "-e signed -b 24", 48000, 2, WAVE_FORMAT_PCM, 24, 24, "-e signed -b 24"},
    {"PCM 32-bit mono", "-e signed -b 32", 22050, 1, WAVE_FORMAT_PCM, 32, 32, "-e signed -b 32"},
    {"mu-law mono", "-e u-law", 8000, 1, WAVE_FORMAT_MULAW, 8, 16, "-e signed -b 16"},
    {"A-law stereo", "-e a-law", 11025, 2, WAVE_FORMAT_ALAW, 8, 16, "-e signed -b 16"},
    // 22050 Hz stereo: 505 frames a block, so 1000 ms starts 335 frames into one.
    {"IMA ADPCM stereo", "-e ima-adpcm", 22050, 2, WAVE_FORMAT_IMA_ADPCM, 4, 16, "-e signed -b 16"},
    {"MS ADPCM mono", "-e ms-adpcm", 8000, 1, WAVE_FORMAT_ADPCM, 4, 16, "-e signed -b 16"},
    {"float 32-bit stereo", "-e float -b 32", 48000, 2, WAVE_FORMAT_IEEE_FLOAT, 32, 32, nullptr},
    {"float 64-bit mono", "-e float -b 64", 44100, 1, WAVE_FORMAT_IEEE_FLOAT, 64, 64, nullptr},
    {"float 32-bit extensible, 4 channels", "-e float -b 32", 48000, 4, WAVE_FORMAT_IEEE_FLOAT, 32,
     32, nullptr, 0x33},
};

// sox's float file as WAVE_FORMAT_EXTENSIBLE: the same samples under a 40-byte record,
// with the "fact" chunk that such files carry.
void makeExtensible(const std::string& path, const Format& f) {
    const auto data = splitWav(readFile(path)).data;
    const auto align = static_cast<std::uint16_t>(f.fileBits / 8 * f.channels);
    std::vector<std::uint8_t> fact(4);
    writeLE32(fact.data(), static_cast<std::uint32_t>(data.size() / align));
    WavBuilder()
        .fmtRaw(WAVE_FORMAT_EXTENSIBLE, f.channels, f.rate, f.rate * align, align, f.fileBits,
                extensibleExtra(f.fileBits, WAVE_FORMAT_IEEE_FLOAT, f.extensibleMask))
        .chunk("fact", fact)
        .data(data)
        .write(path);
}

struct Request {
    const char* name;
    std::int32_t from, length;
};

const Request kRequests[] = {
    {"(1000, 500)", 1000, 500},
    {"(0, 0): all", 0, 0},
    {"past the end", 2000, 5000},
    {"1 ms", 1000, 1},
    // Outside the data nothing is sought: from the first frame to SaveFrom + SaveLength.
    {"from after the end", 4000, 500},
    {"from before the start", -500, 1000},
};

} // namespace

TEST(ExactStretch, EverySaveHoldsExactlyTheFramesAskedFor) {
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const std::string src = dir.file("src.wav"), raw = dir.file("src.raw");
        ASSERT_TRUE(sox("-n -r " + std::to_string(f.rate) + " -c " + std::to_string(f.channels) +
                        " " + f.soxFormat + " " + src + " synth 3 whitenoise vol 0.8"));
        if (f.extensibleMask != 0)
            makeExtensible(src, f);
        const bool own = f.soxDecode == nullptr;
        if (!own) {
            ASSERT_TRUE(sox("-D " + src + " -t raw " + f.soxDecode + " " + raw));
        }
        const WavParts original = splitWav(readFile(src));
        const auto reference = own ? original.data : readFile(raw);
        const std::size_t frameBytes = std::size_t{f.savedBits} / 8 * f.channels;
        const std::size_t total = reference.size() / frameBytes;
        ASSERT_GE(total, 3u * f.rate); // a block codec fills its last block

        for (const Request& r : kRequests) {
            SCOPED_TRACE(r.name);
            DecWAV source;
            ASSERT_EQ(source.OpenSource(src), SOUND_OK);
            EncWAV encoder;
            NoHook hook;
            Events host;
            bool cancel = false, saving = false;
            const std::string out = dir.file("out.wav");
            const cSaveJob::Request request{static_cast<std::int32_t>(f.rate),
                                            static_cast<std::int16_t>(f.channels),
                                            static_cast<std::int16_t>(f.fileBits),
                                            r.from,
                                            r.length,
                                            out,
                                            f.tag};
            ASSERT_EQ(cSaveJob::Run(&source, &encoder, hook, request, cancel, saving, host), 0);
            EXPECT_EQ(host.seen.back(), "Done");

            // From floor(SaveFrom x rate / 1000), round(SaveLength x rate / 1000) frames with
            // halves to even (500 ms at 11025 Hz is 5512.5: 5512), or to the end.
            const bool seeks = r.from > 0 && r.from <= 3000;
            const std::size_t first = seeks ? static_cast<std::size_t>(r.from) * f.rate / 1000 : 0;
            std::size_t frames = total - first;
            if (r.length > 0) {
                const std::size_t n =
                    static_cast<std::size_t>(seeks ? r.length : r.from + r.length) * f.rate;
                const std::size_t asked =
                    n / 1000 + (n % 1000 > 500 || (n % 1000 == 500 && (n / 1000) % 2 == 1));
                frames = std::min(frames, asked);
            }
            const auto file = readFile(out);
            ASSERT_GE(file.size(), 46u);
            std::vector<std::uint8_t> saved;
            // sox's 24- and 32-bit PCM is extensible: its record, valid bits and channel
            // mask with it, is kept as float's is.
            const bool keepsRecord = own || readLE16(original.fmt.data()) == WAVE_FORMAT_EXTENSIBLE;
            if (keepsRecord) {
                // The source's record, then the frame count, then the samples.
                const auto chunks = chunksOf(file);
                ASSERT_EQ(chunks.size(), 3u);
                EXPECT_EQ(readLE32(file.data() + 4), file.size() - 8);
                EXPECT_EQ(chunks[0].id, "fmt ");
                EXPECT_EQ(chunks[0].body, original.fmt);
                EXPECT_EQ(chunks[1].id, "fact");
                ASSERT_EQ(chunks[1].body.size(), 4u);
                EXPECT_EQ(readLE32(chunks[1].body.data()), frames);
                EXPECT_EQ(chunks[2].id, "data");
                saved = chunks[2].body;
            }
            if (own) {
                // sox reads the saved file as it reads that stretch of the source.
                EXPECT_EQ(soxInfo("-c", out), std::to_string(f.channels));
                EXPECT_EQ(soxInfo("-r", out), std::to_string(f.rate));
                EXPECT_EQ(soxInfo("-s", out), std::to_string(frames));
                EXPECT_EQ(soxInfo("-e", out), "Floating Point PCM");
                const std::string trim =
                    " trim " + std::to_string(first) + "s " + std::to_string(frames) + "s";
                ASSERT_TRUE(sox(src + " -t f64 " + raw + trim));
                ASSERT_TRUE(sox(out + " -t f64 " + dir.file("out.raw")));
                EXPECT_EQ(readFile(dir.file("out.raw")), readFile(raw));
            } else if (!keepsRecord) {
                EXPECT_EQ(readLE16(file.data() + 20), WAVE_FORMAT_PCM); // what the header says
                EXPECT_EQ(readLE16(file.data() + 34), f.savedBits);
                saved.assign(file.begin() + 46, file.end());
            }
            const auto from = reference.begin() + static_cast<std::ptrdiff_t>(first * frameBytes);
            ASSERT_EQ(saved.size(), frames * frameBytes);
            EXPECT_TRUE(std::equal(saved.begin(), saved.end(), from))
                << "first difference at frame "
                << (std::mismatch(saved.begin(), saved.end(), from).first - saved.begin()) /
                       static_cast<std::ptrdiff_t>(frameBytes);
        }
    }
}

TEST(ExactStretch, ATargetOtherThanTheSourcesFormatIsConvertedTo) {
    // The graph shows another file than the source: its format is the target, as before.
    TempDir dir;
    std::vector<std::uint8_t> data(6 * 4410);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    WavBuilder().fmt(WAVE_FORMAT_PCM, 2, 44100, 24).data(data).write(dir.file("src.wav"));
    struct Case {
        std::int16_t bits;
        std::size_t bytes; // of the saved sound
    };
    for (const Case c : {Case{16, 4 * 4410}, Case{8, 2 * 4410}, Case{32, 8 * 4410}}) {
        SCOPED_TRACE(c.bits);
        DecWAV source;
        ASSERT_EQ(source.OpenSource(dir.file("src.wav")), SOUND_OK);
        EncWAV encoder;
        NoHook hook;
        Events host;
        bool cancel = false, saving = false;
        const cSaveJob::Request request{44100, 2, c.bits, 0, 0, dir.file("out.wav")};
        ASSERT_EQ(cSaveJob::Run(&source, &encoder, hook, request, cancel, saving, host), 0);
        const auto file = readFile(dir.file("out.wav"));
        ASSERT_EQ(file.size(), 46 + c.bytes);
        EXPECT_EQ(readLE16(file.data() + 34), c.bits);
        if (c.bits == 16) // the high 16 bits of each 24-bit sample
            for (std::size_t s = 0; s < 2 * 4410; ++s) {
                ASSERT_EQ(file[46 + 2 * s], data[3 * s + 1]) << s;
                ASSERT_EQ(file[47 + 2 * s], data[3 * s + 2]) << s;
            }
    }
}

namespace {

// Keeps only the first bytes of what is written (the header) and drops the rest unwritten:
// a save of more than 4 GiB without 4 GiB of disk.
class HeaderOnlyIo final : public platform::AtomicFileIo {
public:
    static constexpr off_t kKept = 4096;
    ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset) override {
        if (offset < kKept) {
            const auto kept = std::min<std::size_t>(n, static_cast<std::size_t>(kKept - offset));
            if (AtomicFileIo::pwrite(fd, data, kept, offset) != static_cast<ssize_t>(kept))
                return -1;
        }
        return static_cast<ssize_t>(n);
    }
};

} // namespace

// A save whose stretch passes 4 GiB is written as RF64: the save tells the encoder how
// much is coming, and "ds64" holds the sizes. The source is RF64 too, sparse.
TEST(ExactStretch, ASaveOver4GiBIsRf64) {
    TempDir dir;
    const std::string src = dir.file("big.wav"), out = dir.file("out.wav");
    // 768 kHz, 32 channels of 8 bits, so that 4 GiB and 32 KiB of sound (134218752 frames
    // of 32 bytes, 175 s) take few reads.
    const std::uint64_t data = (std::uint64_t{1} << 32) + 32768;
    std::vector<std::uint8_t> ds64(28, 0);
    const std::uint64_t riff = 4 + 36 + 24 + 8 + data;
    for (int i = 0; i < 8; ++i) {
        ds64[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
        ds64[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(data >> (8 * i));
        ds64[static_cast<std::size_t>(16 + i)] = static_cast<std::uint8_t>((data / 32) >> (8 * i));
    }
    auto head = WavBuilder()
                    .chunk("ds64", ds64)
                    .fmt(WAVE_FORMAT_PCM, 32, 768000, 8)
                    .data({}, 0xFFFFFFFF)
                    .bytes(0xFFFFFFFF);
    std::memcpy(head.data(), "RF64", 4);
    writeFile(src, head);
    ASSERT_EQ(::truncate(src.c_str(), static_cast<off_t>(head.size() + data)), 0);

    DecWAV source;
    ASSERT_EQ(source.OpenSource(src), SOUND_OK);
    EncWAV encoder(std::make_unique<HeaderOnlyIo>());
    NoHook hook;
    Events host;
    bool cancel = false, saving = false;
    const cSaveJob::Request request{768000, 32, 8, 0, 0, out, WAVE_FORMAT_PCM};
    ASSERT_EQ(cSaveJob::Run(&source, &encoder, hook, request, cancel, saving, host), 0);
    EXPECT_EQ(host.seen.back(), "Done");

    const auto f = readFile(out);
    ASSERT_GE(f.size(), 82u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RF64");
    EXPECT_EQ(std::string(f.begin() + 12, f.begin() + 16), "ds64");
    const auto le64 = [&](std::size_t at) {
        return std::uint64_t{readLE32(f.data() + at)} | std::uint64_t{readLE32(f.data() + at + 4)}
                                                            << 32;
    };
    EXPECT_EQ(le64(28), data);      // the data size
    EXPECT_EQ(le64(36), data / 32); // the frames
    EXPECT_EQ(std::string(f.begin() + 74, f.begin() + 78), "data");
    EXPECT_EQ(readLE32(f.data() + 78), 0xFFFFFFFFu);
}
