// render and !grab save StyleClassic's complete picture of a long FLAC file, not the
// stand-in its first picture shows: the file holds +A at every 64th frame (the first frame
// of every summary block, whose sizes are powers of two from 64) and -A elsewhere, so its
// complete picture is that of a WAV file of +A throughout, and a point-sampled one is not.
#include "tests/support/FormatFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include "tests/tools/HostProcess.h"

#include <QImage>
#include <gtest/gtest.h>

#if SONKARA_SNDFILE

using namespace sonkara::test;

namespace {

constexpr int kFrames = 7'200'000; // positions ~535 frames apart at the default width
constexpr std::int16_t kA = 16000;

std::vector<std::uint8_t> mono16(int frames, bool pattern) {
    std::vector<std::uint8_t> b;
    b.reserve(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const std::int16_t v = !pattern || i % 64 == 0 ? kA : static_cast<std::int16_t>(-kA);
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return b;
}

struct Files {
    TempDir dir;
    std::string flac, wav;
};

void makeFiles(Files& f) {
    const std::string source = f.dir.file("pattern.wav");
    writeFile(source, pcmWav(1, 44100, 16, mono16(kFrames, true)));
    f.flac = f.dir.file("pattern.flac");
    EXPECT_EQ(runCommand("sox '" + source + "' '" + f.flac + "'"), 0);
    f.wav = f.dir.file("flat.wav");
    writeFile(f.wav, pcmWav(1, 44100, 16, mono16(kFrames, false)));
}

QImage rendered(const std::string& file, const std::string& png) {
    const HostResult r = runHost({"render", file, "-o", png, "--style", "classic"});
    EXPECT_EQ(r.status, 0) << r.err;
    return QImage(QString::fromStdString(png));
}

QImage grabbed(const std::string& file, const std::string& png) {
    HostOptions o;
    o.input = "DrawStyle = 0\nOpenGraph \"" + file + "\"\n!grab \"" + png + "\"\n";
    const HostResult r = runHost({"script", "-"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    return QImage(QString::fromStdString(png));
}

} // namespace

TEST(ClassicPicture, RenderAndGrabSaveTheCompletePictureOfALongFlacFile) {
    Files f;
    makeFiles(f);
    ASSERT_FALSE(testing::Test::HasFailure());
    const QImage flat = rendered(f.wav, f.dir.file("flat.png"));
    ASSERT_FALSE(flat.isNull());
    EXPECT_EQ(rendered(f.flac, f.dir.file("flac.png")), flat);

    const QImage flatGrab = grabbed(f.wav, f.dir.file("flat-grab.png"));
    ASSERT_FALSE(flatGrab.isNull());
    EXPECT_EQ(grabbed(f.flac, f.dir.file("flac-grab.png")), flatGrab);
}

#endif
