/*
 * Runs the decoder registry against a real DecWAV and files written to a temporary folder, to pin
 * down how a path's extension picks a decoder, how an open succeeds or fails, and who is told. The
 * fixture registers the WAV decoder first and keeps a raw pointer to it, so a test can compare it
 * with what the registry returns and read from it directly after an open. Errors of OpenFile and
 * of OpenPlaySource arrive through separate callbacks and land in separate lists. A result of 0
 * means opened, 1 that the path was not accepted as a file, 2 that no decoder matched, 3 that the
 * decoder refused it.
 */
#include "Control/sound/cDecoderRegistry.h"

#include "Control/sound/DecWAV.h"
#include "Platform/base/RuntimeError.h"

#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace sonkara {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A decoder that opens whatever it is given and records what it was asked.
class FakeDecoder final : public cSoundSTRM, public cSoundInf {
public:
    explicit FakeDecoder(std::vector<std::string> extensions) : ext_(std::move(extensions)) {}
    // One object is both the stream and its info, so the reference lives as long as the decoder.
    cSoundInf& info() override { return *this; }
    std::vector<std::string> Extensions() const override { return ext_; }
    bool EndOfStream() const override { return false; }
    bool Seekable() const override { return false; }
    const std::uint8_t* WFXPointer() const override { return wfx_; }
    eSoundResult OpenSource(const std::string& Source) override {
        opened.push_back(Source);
        return SOUND_OK;
    }
    std::int32_t CloseSource() override {
        ++closes;
        return 0;
    }
    eSoundResult Read(void*, std::int32_t, std::int32_t&) override { return SOUND_BAD_FILE; }
    eSoundResult SeekTo(std::int32_t, eSeekMode&) override { return SOUND_OK; }
    std::size_t WFXSize() const override { return sizeof wfx_; }
    bool Force16Bit() const override { return false; }
    std::int32_t samplerate() const override { return 0; }
    std::int16_t channels() const override { return 0; }
    std::int16_t bitspersample() const override { return 0; }
    std::int32_t Bitrate() const override { return 0; }
    std::int32_t position() const override { return 0; }
    std::int32_t Duration() const override { return 2500; }

    std::vector<std::string> opened;
    int closes = 0;

private:
    std::vector<std::string> ext_;
    std::uint8_t wfx_[18] = {};
};

// The content is a valid stereo 16-bit WAV whatever the name says, so tests can vary the extension
// alone. The default 16 zero bytes are 4 frames of 4 bytes.
std::string writeWav(test::TempDir& d, const std::string& name, Bytes data = Bytes(16, 0)) {
    const std::string p = d.file(name);
    test::writeFile(p, test::pcmWav(2, 44100, 16, data));
    return p;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto wav = std::make_unique<DecWAV>();
        // Taken before the move, since the registry owns the decoder afterwards and wav no longer
        // leads to it.
        dec = wav.get();
        reg.AddDecoder(std::move(wav));
        reg.setErrorCallback([this](std::int32_t n, const std::string& t) {
            errors.push_back({n, t});
        });
        reg.setPlayErrorCallback([this](std::int32_t n, const std::string& t) {
            playErrors.push_back({n, t});
        });
    }
    std::string wav(const std::string& name, Bytes data = Bytes(16, 0)) {
        return writeWav(dir, name, std::move(data));
    }

    test::TempDir dir;
    cDecoderRegistry reg;
    DecWAV* dec = nullptr;
    std::vector<std::pair<std::int32_t, std::string>> errors;
    std::vector<std::pair<std::int32_t, std::string>> playErrors;
};

TEST(GetExtension, TextAfterTheLastDotAnywhere) {
    // The search for the dot does not stop at a folder separator, so "/home/a.b/song" gives
    // "b/song". Case is kept, and at most 12 characters come back: 13 letters after the dot lose
    // the last one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"song.WAV", "WAV"},
        {"song.mp3", "mp3"},
        {"song", ""},
        {"song.", ""},
        {"song.wa", "wa"},
        {"/home/a.b/song", "b/song"},
        {"C:\\a.b\\my long song name", "b\\my long so"},
        {"x.tar.gz", "gz"},
        {"x.abcdefghijklm", "abcdefghijkl"},
        {"", ""},
    };
    for (const auto& [path, ext] : cases)
        EXPECT_EQ(cDecoderRegistry::GetExtension(path), ext) << path;
}

TEST_F(RegistryTest, WavDecoderChosenBySubstringOfItsList) {
    // Case is ignored and any piece of "wav" will do, so "av" and "v" match. A name without an
    // extension gives empty text, which is found in every list.
    for (const char* name :
         {"s.wav", "s.WAV", "s.Wav", "s.wa", "s.av", "s.a", "s.v", "song", "song."})
        EXPECT_EQ(reg.GetDecoderForFile(name), dec) << name;
    // "wave" and "wavx" contain "wav" but are not contained in it, and the match only works the
    // other way round.
    for (const char* name : {"s.mp3", "s.wave", "s.wavx", "/a.b/song"})
        EXPECT_EQ(reg.GetDecoderForFile(name), nullptr) << name;
}

TEST_F(RegistryTest, FirstMatchingDecoderWinsOverTheJoinedList) {
    auto fake = std::make_unique<FakeDecoder>(std::vector<std::string>{"MP3", "ogg"});
    FakeDecoder* f = fake.get();
    reg.AddDecoder(std::move(fake));
    EXPECT_EQ(reg.DecoderCount(), 2);
    EXPECT_EQ(&reg.Decoder(0), dec);
    EXPECT_EQ(&reg.Decoder(1), f);
    // The lower-case extension finds the upper-case entry "MP3".
    EXPECT_EQ(reg.GetDecoderForFile("a.mp3"), f);
    EXPECT_EQ(reg.GetDecoderForFile("a.3;og"), f); // the ";" between entries is searched too
    EXPECT_EQ(reg.GetDecoderForFile("a.wav"), dec);
    EXPECT_EQ(reg.GetDecoderForFile("a"), dec); // empty: the first decoder
    // Two decoders have the indexes 0 and 1, so 2 is the first one out of range. The refused null
    // below must leave the count at 2.
    EXPECT_THROW(reg.Decoder(2), RuntimeError);
    EXPECT_THROW(reg.AddDecoder(nullptr), RuntimeError);
    EXPECT_EQ(reg.DecoderCount(), 2);
}

// The path comes from a function because the cases are built before any test has its temporary
// folder; the test calls it with its own.
struct OpenCase {
    const char* name;
    std::function<std::string(test::TempDir&)> make; // returns the path
    std::int32_t result;
    const char* error; // nullptr: none
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case gets the whole registry fixture anew, so no open source or recorded error carries over
// from the case before.
class OpenFileTest : public RegistryTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFileTest, ResultsAndErrors) {
    const auto& c = GetParam();
    const std::string path = c.make(dir);
    EXPECT_EQ(reg.OpenFile(path), c.result);
    if (c.error) {
        // Must stop the test when the list is empty, as the next lines index its first entry.
        ASSERT_EQ(errors.size(), 1u);
        // The number is 1 for results 1, 2 and 3 alike; only the text tells the failures apart.
        EXPECT_EQ(errors[0].first, 1);
        EXPECT_EQ(errors[0].second, c.error);
    } else {
        EXPECT_TRUE(errors.empty());
    }
    EXPECT_TRUE(playErrors.empty());
    // The decoder is current from result 2 on only when it was chosen.
    if (c.result == 0 || c.result == 3)
        EXPECT_EQ(reg.CurrentSource(), dec);
    else
        EXPECT_EQ(reg.CurrentSource(), nullptr);
}

// Filled with 'x', the file has no RIFF header. It passes the existence check and, given a
// suitable name, reaches the decoder, which then refuses it with 3.
std::string notRiff(test::TempDir& d, const std::string& name) {
    test::writeFile(d.file(name), Bytes(64, 'x'));
    return d.file(name);
}

// The decoder is chosen by name and not by content: a valid WAV called song.mp3 ends with 2, while
// "song" goes to the first decoder and ends with 0 or 3 depending on its bytes. A hidden file ends
// with 1 although it is there.
INSTANTIATE_TEST_SUITE_P(
    All, OpenFileTest,
    ::testing::Values(
        OpenCase{"UpperCaseWav", [](test::TempDir& d) { return writeWav(d, "song.WAV"); }, 0,
                 nullptr},
        OpenCase{"LowerCaseWav", [](test::TempDir& d) { return writeWav(d, "song.wav"); }, 0,
                 nullptr},
        OpenCase{"Mp3", [](test::TempDir& d) { return writeWav(d, "song.mp3"); }, 2,
                 "Format not supported"},
        OpenCase{"NoDotValid", [](test::TempDir& d) { return writeWav(d, "song"); }, 0, nullptr},
        OpenCase{"NoDotNotRiff", [](test::TempDir& d) { return notRiff(d, "song"); }, 3,
                 "Could not open file"},
        OpenCase{"TrailingDotNotRiff", [](test::TempDir& d) { return notRiff(d, "song."); }, 3,
                 "Could not open file"},
        OpenCase{"PartialExtension", [](test::TempDir& d) { return writeWav(d, "song.wa"); }, 0,
                 nullptr},
        OpenCase{"DottedFolder",
                 [](test::TempDir& d) {
                     ::mkdir(d.file("a.b").c_str(), 0755);
                     // The only dot is in the folder's name, so the extension is "b/song" and no
                     // decoder matches, valid content or not.
                     return writeWav(d, "a.b/song");
                 },
                 2, "Format not supported"},
        OpenCase{"Hidden", [](test::TempDir& d) { return writeWav(d, ".song.wav"); }, 1,
                 "File doen't exist"},
        OpenCase{"Missing", [](test::TempDir& d) { return d.file("none.wav"); }, 1,
                 "File doen't exist"},
        OpenCase{"Directory",
                 [](test::TempDir& d) {
                     ::mkdir(d.file("d.wav").c_str(), 0755);
                     // The name exists and its extension fits, but a folder counts as a missing
                     // file.
                     return d.file("d.wav");
                 },
                 1, "File doen't exist"},
        OpenCase{"Fifo",
                 [](test::TempDir& d) {
                     ::mkfifo(d.file("p.wav").c_str(), 0644);
                     // A blocking open for reading would wait here until a writer came, so the
                     // path has to be refused before the decoder opens it.
                     return d.file("p.wav");
                 },
                 1, "File doen't exist"},
        OpenCase{"Device", [](test::TempDir&) { return std::string("/dev/null"); }, 1,
                 "File doen't exist"},
        OpenCase{"MatchingPattern",
                 [](test::TempDir& d) {
                     writeWav(d, "song.wav");
                     // The matching song.wav lets the pattern through the existence check, but no
                     // file is literally called "*.wav", so the decoder fails to open it: 3, not
                     // 1.
                     return d.file("*.wav");
                 },
                 3, "Could not open file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Existence is checked before the old source is closed, so result 1 leaves it current and
// readable. The four 16-bit samples are the 8 bytes read back, the last sample being 4.
TEST_F(RegistryTest, MissingFileKeepsThePreviousSourceOpen) {
    const std::string good = wav("a.wav", test::le16({1, 2, 3, 4}));
    ASSERT_EQ(reg.OpenFile(good), 0);
    EXPECT_EQ(reg.OpenFile(dir.file("gone.wav")), 1);
    EXPECT_EQ(reg.CurrentSource(), dec);
    std::int16_t s[4] = {};
    std::int32_t got = 0;
    EXPECT_EQ(dec->Read(s, 8, got), SOUND_OK);
    EXPECT_EQ(got, 8);
    EXPECT_EQ(s[3], 4);
}

// Once the file is found to exist, the old source is given up, whether the decoder then refuses
// the new one (3) or none matches (2).
TEST_F(RegistryTest, FailedOpenClosesThePreviousSource) {
    ASSERT_EQ(reg.OpenFile(wav("a.wav")), 0);
    EXPECT_EQ(reg.OpenFile(notRiff(dir, "b.wav")), 3);
    std::uint8_t b;
    std::int32_t got = 0;
    EXPECT_EQ(dec->Read(&b, 1, got), SOUND_BAD_FILE); // closed

    // Opens a source again, so that the second half also has something to close.
    ASSERT_EQ(reg.OpenFile(wav("c.wav")), 0);
    EXPECT_EQ(reg.OpenFile(wav("c.mp3")), 2);
    EXPECT_EQ(reg.CurrentSource(), nullptr);
    EXPECT_EQ(dec->Read(&b, 1, got), SOUND_BAD_FILE);
}

TEST_F(RegistryTest, OpeningTwiceReturnsToTheFirstSoundByte) {
    const std::string p = wav("a.wav", Bytes{10, 11, 12, 13, 14, 15, 16, 17});
    ASSERT_EQ(reg.OpenFile(p), 0);
    std::uint8_t buf[8];
    std::int32_t got = 0;
    // Takes the first frame, bytes 10 to 13. Had the second open kept the old place, the next byte
    // would be 14 and not 10.
    ASSERT_EQ(dec->Read(buf, 4, got), SOUND_OK);
    ASSERT_EQ(reg.OpenFile(p), 0);
    ASSERT_EQ(dec->Read(buf, 1, got), SOUND_OK);
    EXPECT_EQ(buf[0], 10);
    // One byte is less than a 4-byte frame, so the position is still 0.
    EXPECT_EQ(dec->position(), 0);
}

TEST_F(RegistryTest, PlaySourceReportsThroughItsOwnCallback) {
    EXPECT_EQ(reg.OpenPlaySource(dir.file("none.wav")), 1);
    EXPECT_EQ(reg.OpenPlaySource(wav("a.mp3")), 2);
    EXPECT_EQ(reg.OpenPlaySource(notRiff(dir, "b.wav")), 3);
    EXPECT_EQ(reg.OpenPlaySource(wav("c.wav")), 0);
    EXPECT_EQ(reg.CurrentSource(), dec);
    EXPECT_TRUE(errors.empty());
    // The entries stand in the order of the calls above, and the successful fourth open adds none.
    // As with OpenFile, the number is 1 even where the result is 2 or 3.
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {1, "File doen't exist"}, {1, "Format not supported"}, {1, "Could not open file"}};
    EXPECT_EQ(playErrors, expected);
}

TEST_F(RegistryTest, NoCallbackIsFine) {
    // Has neither callbacks nor decoders, so both failures must come back as results without
    // anything to report to.
    cDecoderRegistry bare;
    EXPECT_EQ(bare.OpenFile(dir.file("none.wav")), 1);
    EXPECT_EQ(bare.OpenFile(wav("a.wav")), 2); // no decoders at all
}

TEST_F(RegistryTest, InfoWithoutSourceFailsAsACall) {
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { reg.Info_Bitrate(); }, [&] { reg.Info_BitsPerSample(); },
             [&] { reg.Info_Channels(); }, [&] { reg.Info_Samplerate(); },
             [&] { reg.Info_Duration(); }}) {
        try {
            call();
            // Reached only when the call returned without throwing. It records a failure but lets
            // the loop go on to the remaining calls.
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), 91);
        }
    }
    EXPECT_EQ(reg.CurrentSource(), nullptr);
    EXPECT_TRUE(errors.empty()); // no event
}

TEST_F(RegistryTest, InfoDescribesTheCurrentSource) {
    const std::string p = dir.file("a.wav");
    // One channel of 8 bits makes one byte a frame, so 20000 bytes at 8000 Hz last 2.5 s and the
    // bit rate is 8000 * 8 = 64000.
    test::writeFile(p, test::pcmWav(1, 8000, 8, Bytes(20000, 0x80))); // 2.5 s
    ASSERT_EQ(reg.OpenFile(p), 0);
    EXPECT_EQ(reg.Info_Bitrate(), 64000);
    EXPECT_EQ(reg.Info_BitsPerSample(), 8);
    EXPECT_EQ(reg.Info_Channels(), 1);
    EXPECT_EQ(reg.Info_Samplerate(), 8000);
    EXPECT_DOUBLE_EQ(reg.Info_Duration(), 2.5);
    // Without a current source the info calls throw again, even though a file had been opened.
    reg.ClearCurrentSource();
    EXPECT_THROW(reg.Info_Duration(), RuntimeError);
}

} // namespace
} // namespace sonkara
