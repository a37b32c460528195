// The registry tries the decoders in order: a file the first decoder for its name refuses
// is offered to each later one whose extensions take the name, and the first that opens
// it becomes the current source.
#include "Control/sound/cDecoderRegistry.h"
#include "Control/sound/cSoundInf.h"

#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

namespace sonkara {
namespace {

// A decoder that opens a file only when told to, and counts what it was asked.
class PickyDecoder final : public cSoundSTRM, public cSoundInf {
public:
    PickyDecoder(std::vector<std::string> extensions, bool opens)
        : ext_(std::move(extensions)), opens_(opens) {}
    cSoundInf& info() override { return *this; }
    std::vector<std::string> Extensions() const override { return ext_; }
    bool EndOfStream() const override { return false; }
    bool Seekable() const override { return true; }
    const std::uint8_t* WFXPointer() const override { return wfx_; }
    eSoundResult OpenSource(const std::string&) override {
        ++opens;
        return opens_ ? SOUND_OK : SOUND_BAD_FILE;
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
    std::int32_t Duration() const override { return 0; }

    int opens = 0;
    int closes = 0;

private:
    std::vector<std::string> ext_;
    bool opens_;
    std::uint8_t wfx_[18] = {};
};

struct FallbackCase {
    std::vector<std::pair<std::vector<std::string>, bool>> decoders; // extensions, opens
    const char* file;
    std::int32_t result;
    int current;                 // index of the current source afterwards, -1: none
    std::vector<int> opensAsked; // OpenSource calls per decoder
};

TEST(RegistryFallback, LaterDecodersThatTakeTheNameAreTriedInOrder) {
    const FallbackCase cases[] = {
        // The first refuses, the second opens: the second is current.
        {{{{"wav"}, false}, {{"flac", "wav"}, true}}, "a.wav", 0, 1, {1, 1}},
        // The first opens: no other is asked.
        {{{{"wav"}, true}, {{"wav"}, true}}, "a.wav", 0, 0, {1, 0}},
        // One that does not take the name is passed over.
        {{{{"wav"}, false}, {{"mp3"}, true}, {{"wav"}, true}}, "a.wav", 0, 2, {1, 0, 1}},
        // None opens it: 3, and the first that took the name stays current.
        {{{{"wav"}, false}, {{"wav"}, false}}, "a.wav", 3, 0, {1, 1}},
        // No decoder takes the name at all.
        {{{{"wav"}, true}, {{"flac"}, true}}, "a.xyz", 2, -1, {0, 0}},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.file + std::string(" ") + std::to_string(c.decoders.size()));
        test::TempDir dir;
        test::writeFile(dir.file(c.file), test::pattern(64));
        cDecoderRegistry reg;
        std::vector<PickyDecoder*> decs;
        for (const auto& [ext, opens] : c.decoders) {
            auto d = std::make_unique<PickyDecoder>(ext, opens);
            decs.push_back(d.get());
            reg.AddDecoder(std::move(d));
        }
        std::vector<std::string> errors;
        reg.setErrorCallback([&](std::int32_t, const std::string& t) { errors.push_back(t); });
        EXPECT_EQ(reg.OpenFile(dir.file(c.file)), c.result);
        EXPECT_EQ(reg.CurrentSource(),
                  c.current < 0 ? nullptr : decs[static_cast<std::size_t>(c.current)]);
        for (std::size_t i = 0; i < decs.size(); ++i)
            EXPECT_EQ(decs[i]->opens, c.opensAsked[i]) << "decoder " << i;
        EXPECT_EQ(errors.size(), c.result == 0 ? 0u : 1u);
    }
}

TEST(RegistryFallback, TheNextOpeningClosesTheDecoderThatTookTheFile) {
    test::TempDir dir;
    test::writeFile(dir.file("a.wav"), test::pattern(64));
    cDecoderRegistry reg;
    auto first = std::make_unique<PickyDecoder>(std::vector<std::string>{"wav"}, false);
    auto second = std::make_unique<PickyDecoder>(std::vector<std::string>{"wav"}, true);
    PickyDecoder* s = second.get();
    reg.AddDecoder(std::move(first));
    reg.AddDecoder(std::move(second));
    ASSERT_EQ(reg.OpenFile(dir.file("a.wav")), 0);
    ASSERT_EQ(reg.CurrentSource(), s);
    const int before = s->closes;
    reg.OpenFile(dir.file("a.wav"));
    EXPECT_EQ(s->closes, before + 1);
}

} // namespace
} // namespace sonkara
