// sonkara render -o OUT where OUT is standard output: the PNG alone on it, byte for byte
// what a file would hold, and a reader that has gone is a failure, never a file named "-".
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"
#include "tests/tools/HostProcess.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <set>

using namespace sonkara::test;

namespace {

std::string text(const std::vector<std::uint8_t>& v) {
    return {v.begin(), v.end()};
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// A PNG that decodes to `size`.
void expectPng(const std::string& bytes, const QSize& size) {
    ASSERT_GE(bytes.size(), kPngSignature.size());
    EXPECT_EQ(bytes.substr(0, kPngSignature.size()), kPngSignature);
    const QImage image =
        QImage::fromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), "PNG");
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), size);
}

struct RenderCase {
    const char* name;
    std::string out;                  // -o, in the working folder
    std::vector<std::string> options; // the picture's
    QSize size;                       // in pixels
    bool toStdout;                    // else the picture lands in the folder as `out`
};
void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<std::string> kPeaks{"--width", "6000", "--height", "4500"};

const RenderCase kCases[] = {
    {"dash", "-", kPeaks, {400, 300}, true},
    {"dash_classic", "-", {"--width", "9000", "--style", "classic"}, {600, 174}, true},
    {"dev_stdout", "/dev/stdout", kPeaks, {400, 300}, true},
    {"a_file_named_dash", "./-", kPeaks, {400, 300}, false},
};

class RenderDestinations : public ::testing::TestWithParam<RenderCase> {};

// The same file and options drawn into OUT.png and into OUT give the same bytes, and
// standard output carries those bytes and nothing else, or nothing at all.
TEST_P(RenderDestinations, GiveThePngAFileGetsAndNothingElse) {
    const RenderCase& c = GetParam();
    TempDir dir;
    // A second of 16-bit stereo, so that the picture has something in every column.
    writeFile(dir.file("in.wav"), pcmWav(2, 8000, 16, pattern(8000 * 4)));

    std::vector<std::string> toFile{"render", dir.file("in.wav"), "-o", dir.file("file.png")};
    toFile.insert(toFile.end(), c.options.begin(), c.options.end());
    const HostResult file = runHost(toFile);
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.out, "") << "standard output is left to -o -";
    const std::string expected = text(readFile(dir.file("file.png")));
    expectPng(expected, c.size);

    HostOptions in;
    in.cwd = dir.path();
    std::vector<std::string> args{"render", "in.wav", "-o", c.out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostResult r = runHost(args, in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::set<std::string> names{"in.wav", "file.png"};
    if (c.toStdout) {
        expectPng(r.out, c.size);
        EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes, not " << expected.size();
    } else {
        EXPECT_EQ(r.out, "");
        names.insert("-");
        EXPECT_TRUE(text(readFile(dir.file("-"))) == expected);
    }
    EXPECT_EQ(dir.names(), names);
}

INSTANTIATE_TEST_SUITE_P(Table, RenderDestinations, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipe with no reader fails the render with the system's reason, as the tool's other
// failures do, and the picture goes nowhere else.
TEST(RenderDestination, APipeWithNoReaderFailsTheRender) {
    TempDir dir;
    writeFile(dir.file("in.wav"), pcmWav(1, 8000, 16, pattern(16000)));
    HostOptions o;
    o.cwd = dir.path();
    o.outClosed = true;
    const HostResult r = runHost({"render", "in.wav", "-o", "-"}, o);
    EXPECT_EQ(r.signal, 0) << "ended by a signal";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sonkara: cannot write -: Path/File access error (error 75): Broken pipe\n");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"in.wav"}));
}

} // namespace
