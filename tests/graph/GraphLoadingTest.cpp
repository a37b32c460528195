// Loading a WAV file's header for the graph: the tag searches, the checks, the rounding
// and the events the host sees.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "tests/support/EventLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

using namespace std::string_literals;

std::vector<std::uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

struct Loaded {
    std::int32_t result;
    std::vector<std::string> events;
    EditorState state;
};

Loaded load(const std::string& path) {
    cAudioEditor c;
    EventLog log(&c);
    const std::int32_t r = c.OpenGraph(QString::fromStdString(path));
    return {r, log.events, stateOf(c)};
}

Loaded load(const std::vector<std::uint8_t>& file) {
    TempDir dir;
    writeFile(dir.file("t.wav"), file);
    return load(dir.file("t.wav"));
}

} // namespace

TEST(OpenGraph, CanonicalFileReportsItsFormatAndDataStart) {
    const auto r = load(pcmWav(2, 44100, 16, std::vector<std::uint8_t>(44100 * 4 * 3)));
    EXPECT_EQ(r.result, 0);
    ASSERT_EQ(r.events, std::vector<std::string>{"FileInfo 44100 16 2 3 132300"});
    EXPECT_EQ(r.state.GraphDataStart, 45);
    EXPECT_EQ(r.state.GraphBlockAlign, 4);
    EXPECT_TRUE(r.state.GraphLoaded);
    EXPECT_EQ(r.state.ViewSampleCount, 44100 * 3);
    EXPECT_EQ(r.state.ViewSeconds, 3.0);
    EXPECT_EQ(r.state.PlayToMs, 3000);
    EXPECT_EQ(r.state.PlayFromMs, 0);
}

struct HeaderCase {
    const char* name;
    std::vector<std::uint8_t> file;
    std::int32_t result;
    std::vector<std::string> events;
};

class HeaderScan : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderScan, FindsOrRejects) {
    const auto& c = GetParam();
    const auto r = load(c.file);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.events, c.events);
    const bool loaded = !c.events.empty() && c.events.back().starts_with("FileInfo");
    EXPECT_EQ(r.state.GraphLoaded, loaded);
}

namespace {

std::vector<std::uint8_t> dataBytes(std::size_t n) {
    return std::vector<std::uint8_t>(n, 128);
}

// A chunk between fmt and data whose payload holds a "d" at the given scan count (the
// count starts at 1 with the byte right behind the 16 fmt bytes).
WavBuilder withDAtBuilder(int scanCount) {
    std::vector<std::uint8_t> payload(120, 'x');
    payload[scanCount - 9] = 'd'; // 8 bytes of chunk header come first
    return WavBuilder().fmt(1, 1, 8000, 8).chunk("LIST", payload).data(dataBytes(8000));
}
std::vector<std::uint8_t> withDAt(int scanCount) {
    return withDAtBuilder(scanCount).bytes();
}

// The same chunks under a form that is not "WAVE": the scan reads them, the walk does not.
std::vector<std::uint8_t> notRiff(const WavBuilder& b) {
    auto bytes = b.bytes();
    bytes[8] = 'X';
    return bytes;
}

std::vector<HeaderCase> headerCases() {
    std::vector<HeaderCase> cases = {
        {"fmt18",
         WavBuilder().fmt(1, 1, 8000, 8, true).data(dataBytes(16000)).bytes(),
         0,
         {"FileInfo 8000 8 1 2 16000"}},
        {"listAndFact",
         WavBuilder()
             .fmt(1, 2, 22050, 16)
             .chunk("fact", {1, 2, 3, 4})
             .chunk("LIST", bytesOf("INFOISFTxxxxSonk"))
             .data(dataBytes(22050 * 4))
             .bytes(),
         0,
         {"FileInfo 22050 16 2 1 22050"}},
        // The scan misses "fmt " at 1 + 22 behind a 2-byte chunk; the walk finds it.
        {"fmtOffGrid",
         WavBuilder().chunk("JUNK", {0, 0}).fmt(1, 1, 8000, 8).data(dataBytes(100)).bytes(),
         0,
         {"FileInfo 8000 8 1 0 100"}},
        {"fmtOffGridNotRiff", // nothing to walk: the scan's own failure stands
         notRiff(WavBuilder().chunk("JUNK", {0, 0}).fmt(1, 1, 8000, 8).data(dataBytes(100))),
         62,
         {"Error 62 \"Input past end of file\""}},
        {"dAt90KeepsScanning", withDAt(90), 0, {"FileInfo 8000 8 1 1 8000"}},
        {"dAt95FoundByTheWalk", withDAt(95), 0, {"FileInfo 8000 8 1 1 8000"}},
        {"dAt95NotRiffGivesUp", notRiff(withDAtBuilder(95)), 0, {"Error 0 \"\""}},
        {"nineChannels", // up to eight are shown
         WavBuilder().fmt(1, 9, 8000, 8).data(dataBytes(90)).bytes(),
         0,
         {"Error 52 \"Error channels...\"", "Error 0 \"\""}},
        {"noChannels",
         WavBuilder().fmt(1, 0, 8000, 8).data(dataBytes(30)).bytes(),
         0,
         {"Error 52 \"Error channels...\"", "Error 0 \"\""}},
        {"bits24", // the file's own bits
         WavBuilder().fmt(1, 1, 8000, 24).data(dataBytes(30)).bytes(),
         0,
         {"FileInfo 8000 24 1 0 10"}},
        {"bits12InSixteen", // the service decodes any depth in its container
         WavBuilder().fmtRaw(1, 2, 8000, 32000, 4, 12).data(dataBytes(32000)).bytes(),
         0,
         {"FileInfo 8000 12 2 1 8000"}},
        {"unknownTag", // once drawn as 16-bit PCM
         WavBuilder().fmt(0x55, 1, 8000, 16).data(dataBytes(30)).bytes(),
         0,
         {"Error -51 \"No bits..\"", "Error 0 \"\""}},
        {"bits24BlockAlignWrong",
         WavBuilder().fmtRaw(1, 1, 8000, 40000, 5, 24).data(dataBytes(30)).bytes(),
         0,
         {"Error -51 \"No bits..\"", "Error 0 \"\""}},
        {"extensibleWithoutSubFormat",
         WavBuilder().fmt(0xFFFE, 1, 8000, 16, true).data(dataBytes(30)).bytes(),
         0,
         {"Error -51 \"No bits..\"", "Error 0 \"\""}},
        {"imaAdpcmShortFinalBlock", // 2 blocks of 505 frames, then 8 + 12 bytes: 17 frames
         WavBuilder()
             .fmtRaw(0x11, 1, 8000, 4055, 256, 4, {0xF9, 0x01})
             .data(dataBytes(2 * 256 + 12))
             .bytes(),
         0,
         {"FileInfo 8000 4 1 0 1027"}},
        {"muLaw8",
         WavBuilder().fmt(7, 1, 8000, 8).data(dataBytes(8000)).bytes(),
         0,
         {"FileInfo 8000 8 1 1 8000"}},
        {"size14Align4",
         WavBuilder().fmtRaw(1, 2, 8000, 32000, 4, 16).data(dataBytes(14)).bytes(),
         0,
         {"FileInfo 8000 16 2 0 4"}},
        {"size10Align4",
         WavBuilder().fmtRaw(1, 2, 8000, 32000, 4, 16).data(dataBytes(10)).bytes(),
         0,
         {"FileInfo 8000 16 2 0 2"}},
        {"secondsHalfUp",
         WavBuilder().fmt(1, 1, 44100, 8).data(dataBytes(66150)).bytes(),
         0,
         {"FileInfo 44100 8 1 2 66150"}},
        {"secondsHalfEven",
         WavBuilder().fmt(1, 1, 44100, 8).data(dataBytes(110250)).bytes(),
         0,
         {"FileInfo 44100 8 1 2 110250"}},
        {"endsInsideFmtSearch",
         bytesOf("RIFF\x10\0\0\0WAVEfm"s),
         62,
         {"Error 62 \"Input past end of file\""}},
        {"endsInsideDataScan",
         [] {
             auto b = WavBuilder().fmt(1, 1, 8000, 8).bytes();
             b.push_back('d');
             b.push_back('a');
             return b;
         }(),
         62,
         {"Error 62 \"Input past end of file\""}},
        {"noDataChunk",
         WavBuilder().fmt(1, 1, 8000, 8).chunk("LIST", dataBytes(300)).bytes(),
         0,
         {"Error 0 \"\""}},
        {"blockAlignZero",
         WavBuilder().fmtRaw(1, 1, 8000, 8000, 0, 8).data(dataBytes(10)).bytes(),
         11,
         {"Error 11 \"Division by zero\""}},
        {"sampleRateZero",
         WavBuilder().fmtRaw(1, 1, 0, 0, 1, 8).data(dataBytes(10)).bytes(),
         11,
         {"Error 11 \"Division by zero\""}},
        {"headerEndsInsideSizes",
         bytesOf("RIFF\x10\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40"s),
         62,
         {"Error 62 \"Input past end of file\""}},
    };
    if (SONKARA_SNDFILE) // drawn from a frame reader, its first two channels
        cases.push_back({"threeChannels",
                         WavBuilder().fmt(1, 3, 8000, 8).data(dataBytes(30)).bytes(),
                         0,
                         {"FileInfo 8000 8 3 0 10"}});
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Files, HeaderScan, ::testing::ValuesIn(headerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpenGraph, MissingPathReportsTheFileNotFoundFailure) {
    TempDir dir;
    const auto r = load(dir.file("nothing.wav"));
    EXPECT_EQ(r.result, 53);
    EXPECT_EQ(r.events, std::vector<std::string>{"Error 53 \"File not found\""});
}

TEST(OpenGraph, AFailedLoadClearsThePreviousGraph) {
    TempDir dir;
    writeFile(dir.file("good.wav"), pcmWav(1, 8000, 16, std::vector<std::uint8_t>(16000, 0x40)));
    cAudioEditor c;
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("good.wav"))), 0);
    const QImage before = elementsOf(c).picLeft->image().copy();
    EXPECT_EQ(c.OpenGraph(QString::fromStdString(dir.file("missing.wav"))), 53);
    EXPECT_FALSE(stateOf(c).GraphLoaded);
    const QImage& after = elementsOf(c).picLeft->image();
    EXPECT_NE(before, after);
    EXPECT_EQ(after.pixel(0, 82), after.pixel(5, 5)); // the centre line is gone
}

TEST(OpenGraph, AFileInfoHandlerThatCallsBackRunsBeforeOpenGraphReturns) {
    TempDir dir;
    writeFile(dir.file("a.wav"), pcmWav(1, 8000, 8, dataBytes(8000)));
    writeFile(dir.file("b.wav"), pcmWav(2, 11025, 16, std::vector<std::uint8_t>(11025 * 4 * 2)));
    cAudioEditor c;
    EventLog log(&c);
    std::vector<std::string> order;
    bool nested = false;
    QObject::connect(&c, &cAudioEditor::FileInfo, [&](int rate, int, int, int, int) {
        order.push_back("FileInfo " + std::to_string(rate));
        if (!nested) {
            nested = true;
            order.push_back("nested returns " +
                            std::to_string(c.OpenGraph(QString::fromStdString(dir.file("b.wav")))));
        }
    });
    const std::int32_t r = c.OpenGraph(QString::fromStdString(dir.file("a.wav")));
    order.push_back("outer returns " + std::to_string(r));
    EXPECT_EQ(order, (std::vector<std::string>{"FileInfo 8000", "FileInfo 11025",
                                               "nested returns 0", "outer returns 0"}));
    EXPECT_EQ(stateOf(c).GraphFile, dir.file("b.wav"));
    EXPECT_EQ(stateOf(c).GraphChannels, 2);
}

namespace {

// What a load shows: the events, the state and the four panes.
struct Shown {
    std::vector<std::string> events;
    EditorState state;
    std::vector<QImage> panes;
};

Shown show(const std::string& path, double widthTwips = 6000) {
    cAudioEditor c;
    c.setSizeTwips(widthTwips, 2605);
    EventLog log(&c);
    c.OpenGraph(QString::fromStdString(path));
    auto& ui = elementsOf(c);
    std::vector<QImage> panes;
    for (fw::PictureBox* p : {ui.picLeft, ui.picRight, ui.picLeftRangeMark, ui.picRightRangeMark})
        panes.push_back(p->image().copy());
    return {log.events, stateOf(c), panes};
}

Shown show(const std::vector<std::uint8_t>& file, double widthTwips = 6000) {
    TempDir dir;
    writeFile(dir.file("t.wav"), file);
    return show(dir.file("t.wav"), widthTwips);
}

// A sound worth comparing: two different waves, so a byte out of place shows.
std::vector<std::uint8_t> stereoSound(std::size_t frames) {
    std::vector<std::int16_t> s;
    for (std::size_t i = 0; i < frames; ++i) {
        s.push_back(static_cast<std::int16_t>(20000 * std::sin(i * 0.01)));
        s.push_back(static_cast<std::int16_t>((i * 97 % 4001) * 8 - 16000));
    }
    return le16(s);
}

struct LayoutCase {
    const char* name;
    std::vector<std::uint8_t> file;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

const std::vector<std::uint8_t> kSound = stereoSound(3000);

WavBuilder fmt16() {
    return WavBuilder().fmt(1, 2, 8000, 16);
}

} // namespace

// Every layout the source reader accepts draws like the same sound in a plain file.
TEST_P(Layouts, DrawLikeThePlainFile) {
    const Shown plain = show(pcmWav(2, 8000, 16, kSound));
    ASSERT_EQ(plain.events, std::vector<std::string>{"FileInfo 8000 16 2 0 3000"});
    const Shown s = show(GetParam().file);
    EXPECT_EQ(s.events, plain.events);
    EXPECT_EQ(s.state.GraphSampleCount, 3000);
    EXPECT_TRUE(s.state.GraphLoaded);
    for (std::size_t i = 0; i < plain.panes.size(); ++i)
        EXPECT_TRUE(s.panes[i] == plain.panes[i]) << "pane " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Layouts,
    ::testing::Values(
        // As `ffmpeg -write_bext 1` writes it: a 602-byte "bext" and a LIST between.
        LayoutCase{"broadcastWav", fmt16()
                                       .chunk("bext", std::vector<std::uint8_t>(602, 0))
                                       .chunk("LIST", bytesOf("INFOISFT\x0e\0\0\0Lavf59.27.100\0"s))
                                       .data(kSound)
                                       .bytes()},
        LayoutCase{"bextBeforeFmt", // as field recorders write it
                   WavBuilder()
                       .chunk("bext", std::vector<std::uint8_t>(602, 0))
                       .fmt(1, 2, 8000, 16)
                       .data(kSound)
                       .bytes()},
        LayoutCase{"junkAndListBeforeFmt", WavBuilder()
                                               .chunk("JUNK", std::vector<std::uint8_t>(28, 0))
                                               .chunk("LIST", std::vector<std::uint8_t>(500, 'x'))
                                               .fmt(1, 2, 8000, 16)
                                               .data(kSound)
                                               .bytes()},
        LayoutCase{"oddChunksBetween", // odd sizes and their pad bytes, "d" bytes inside
                   fmt16()
                       .chunk("fact", {4, 3, 2})
                       .chunk("PAD ", std::vector<std::uint8_t>(301, 'd'))
                       .chunk("LIST", std::vector<std::uint8_t>(123, 0))
                       .data(kSound)
                       .bytes()},
        LayoutCase{"dataBeforeFmt", WavBuilder().data(kSound).fmt(1, 2, 8000, 16).bytes()},
        // A LIST whose text holds "data" and a size: the walk's data chunk is the one shown.
        LayoutCase{"dataWordInsideList", fmt16()
                                             .chunk("LIST", bytesOf("INFOICMT\x0c\0\0\0data\x10\0\0\0ab"s))
                                             .data(kSound)
                                             .bytes()},
        LayoutCase{"rf64", [] {
                       std::vector<std::uint8_t> ds64(28, 0);
                       const std::uint64_t riff = 4 + 36 + 24 + 8 + kSound.size();
                       for (int i = 0; i < 8; ++i) {
                           ds64[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
                           ds64[static_cast<std::size_t>(8 + i)] =
                               static_cast<std::uint8_t>(std::uint64_t{kSound.size()} >> (8 * i));
                       }
                       ds64[16] = 3000 & 0xFF;
                       ds64[17] = 3000 >> 8;
                       auto b = WavBuilder()
                                    .chunk("ds64", ds64)
                                    .fmt(1, 2, 8000, 16)
                                    .data(kSound, 0xFFFFFFFFu)
                                    .bytes(0xFFFFFFFFu);
                       std::memcpy(b.data(), "RF64", 4);
                       return b;
                   }()},
        LayoutCase{"streamed", // RIFF and data sizes of 0xFFFFFFFF, as written to a pipe
                   fmt16()
                       .chunk("LIST", std::vector<std::uint8_t>(26, 0))
                       .data(kSound, 0xFFFFFFFFu)
                       .bytes(0xFFFFFFFFu)},
        LayoutCase{"streamedBehindBext", fmt16()
                                             .chunk("bext", std::vector<std::uint8_t>(602, 0))
                                             .data(kSound, 0xFFFFFFFFu)
                                             .bytes(0xFFFFFFFFu)}),
    [](const auto& info) { return std::string(info.param.name); });

// The count rounds half a frame up to a whole one; that frame's missing half is not taken
// from the chunk behind the data (here the id "LIST", a loud sample): it is drawn as the
// silence before it, like a plain file of one more silent frame.
TEST(OpenGraph, NoSampleIsReadFromBehindTheDataChunk) {
    const std::vector<std::uint8_t> silence(1001 * 4 + 2, 0);
    const Shown s = show(WavBuilder()
                             .fmt(1, 2, 8000, 16)
                             .data(silence)
                             .chunk("LIST", std::vector<std::uint8_t>(64, 0x7F))
                             .bytes());
    const Shown plain = show(pcmWav(2, 8000, 16, std::vector<std::uint8_t>(1002 * 4, 0)));
    ASSERT_EQ(plain.events, std::vector<std::string>{"FileInfo 8000 16 2 0 1002"});
    EXPECT_EQ(s.events, plain.events);
    for (std::size_t i = 0; i < plain.panes.size(); ++i)
        EXPECT_TRUE(s.panes[i] == plain.panes[i]) << "pane " << i;
}

// Samples in containers wider than their bits (20 in 3 bytes, 24 in 4) are drawn on the
// 16-bit scale: exactly as a 16-bit file of their high 16 bits.
TEST(OpenGraph, WideContainersDrawAsTheirHigh16Bits) {
    struct Container {
        const char* name;
        std::uint16_t tag, bits, bytes, validBits;
    } containers[] = {
        {"20 bits in 3 bytes", 1, 20, 3, 0},
        {"24 bits in 4 bytes", 1, 24, 4, 0},
        {"extensible, 20 valid bits in 3 bytes", 0xFFFE, 24, 3, 20},
    };
    for (const Container& k : containers) {
        SCOPED_TRACE(k.name);
        // kSound's 16-bit samples as the high bytes, noise below them.
        std::vector<std::uint8_t> wide;
        for (std::size_t i = 0; i < kSound.size(); i += 2) {
            for (std::uint16_t b = 0; b + 2 < k.bytes; ++b)
                wide.push_back(static_cast<std::uint8_t>((i * 37 + b) & 0xF0));
            wide.push_back(kSound[i]);
            wide.push_back(kSound[i + 1]);
        }
        const auto align = static_cast<std::uint16_t>(2 * k.bytes);
        std::vector<std::uint8_t> extra;
        if (k.validBits != 0) {
            extra.assign(22, 0);
            extra[0] = static_cast<std::uint8_t>(k.validBits);
            extra[2] = 3; // front left and right
            const std::uint8_t guid[16] = {1,    0, 0,    0,    0,    0,    0x10, 0,
                                           0x80, 0, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
            std::copy(guid, guid + 16, extra.begin() + 6);
        }
        const Shown s = show(WavBuilder()
                                 .fmtRaw(k.tag, 2, 8000, 8000u * align, align, k.bits, extra)
                                 .data(wide)
                                 .bytes());
        const Shown plain = show(pcmWav(2, 8000, 16, kSound));
        EXPECT_EQ(s.events, std::vector<std::string>{"FileInfo 8000 " + std::to_string(k.bits) +
                                                     " 2 0 3000"});
        for (std::size_t i = 0; i < plain.panes.size(); ++i)
            EXPECT_TRUE(s.panes[i] == plain.panes[i]) << "pane " << i;
    }
}

// A cut file shows the frames it holds: the data chunk ends with the file.
TEST(OpenGraph, ACutFileShowsTheFramesItHolds) {
    std::vector<std::uint8_t> held(kSound.begin(), kSound.begin() + 1000 * 4);
    const Shown plain = show(pcmWav(2, 8000, 16, held));
    auto cut = WavBuilder().fmt(1, 2, 8000, 16).data(kSound).bytes();
    cut.resize(44 + 1000 * 4 + 2); // half a frame more
    const Shown s = show(cut);
    EXPECT_EQ(s.events, std::vector<std::string>{"FileInfo 8000 16 2 0 1000"});
    EXPECT_EQ(s.panes[0], plain.panes[0]);
    EXPECT_EQ(s.panes[1], plain.panes[1]);
}

// 4 GiB of 16-bit stereo, sparse: the published count fits its 32 bits, and the frames the
// renderer samples past 2^31 and 2^32 are read where they lie.
TEST(OpenGraph, AFourGiBFileIsCountedAndDrawnThrough64BitPositions) {
    TempDir dir;
    const std::string path = dir.file("4g.wav");
    const std::uint32_t size = 0xFFFFFFFFu - 36;
    writeFile(path, WavBuilder().fmt(1, 2, 44100, 16).chunk("data", {}, size).bytes(0xFFFFFFFFu));
    ASSERT_EQ(::truncate(path.c_str(), 44 + static_cast<off_t>(size)), 0);
    cAudioEditor c;
    c.setDrawStyle(cAudioEditor::StyleClassic);
    c.setSizeTwips(21000, 2605);
    const double W = static_cast<float>(elementsOf(c).picLeft->ScaleWidth());
    ASSERT_GE(W, 19998);
    const std::int32_t frames = 1073741815; // 1073741814.75, rounded
    // The last position drawn: frame floor(19998 * frames / W), about 4 GiB in.
    const auto index = static_cast<std::int64_t>(std::floor(19998 * (frames / W)));
    const std::vector<std::uint8_t> frame = le16({17000, -7000});
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, frame.data(), 4, 44 + index * 4), 4);
    ::close(fd);

    EventLog log(&c);
    EXPECT_EQ(c.OpenGraph(QString::fromStdString(path)), 0);
    EXPECT_EQ(log.events, std::vector<std::string>{"FileInfo 44100 16 2 24348 1073741815"});
    EXPECT_EQ(elementsOf(c).picLeft->CurrentX(), 19998);
    EXPECT_EQ(elementsOf(c).picLeft->CurrentY(), 134); // 620 - 17000 / 35
    EXPECT_EQ(elementsOf(c).picRight->CurrentY(), 820);
}
