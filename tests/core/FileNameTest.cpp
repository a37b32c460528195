// File names reach the system as the bytes given: a QByteArray passed to Invoke is the
// name unchanged, so a name that is not valid UTF-8 opens in the graph and as the source,
// and a save lands under it; a string goes through the file system's encoding, through
// Invoke and through the C++ members alike.
#include "Control/core/TypeLibrary.h"
#include "Control/core/cAudioEditor.h"
#include "tests/support/EventLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QString>
#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::test;
using namespace sonkara::typelib;

namespace {

enum class Given { InvokeBytes, InvokeString, Members };

struct Case {
    const char* what;
    Given given;
    const char* source; // as bytes on disk
    const char* saved;
};

} // namespace

TEST(FileNames, OpenAndSaveUnderTheExactBytes) {
    const Case cases[] = {
        {"Latin-1 bytes through Invoke", Given::InvokeBytes, "caf\xe9 m\xfcsik.wav",
         "copie \xff.wav"},
        {"UTF-8 text through Invoke", Given::InvokeString, "caf\xc3\xa9.wav",
         "\xc3\xa9t\xc3\xa9.wav"},
        {"UTF-8 text through the members", Given::Members, "caf\xc3\xa9.wav",
         "\xc3\xa9t\xc3\xa9.wav"},
    };
    const std::vector<std::uint8_t> sound = pattern(8000);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        const std::string source = dir.file(k.source), saved = dir.file(k.saved);
        writeFile(source, pcmWav(1, 8000, 8, sound));

        cAudioEditor c;
        EventLog log(&c);
        ASSERT_EQ(c.Init(), 0);
        auto name = [&](const std::string& bytes) -> QVariant {
            if (k.given == Given::InvokeBytes)
                return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
            return QString::fromUtf8(bytes);
        };
        if (k.given == Given::Members) {
            EXPECT_EQ(c.OpenGraph(name(source).toString()), 0);
            EXPECT_EQ(c.OpenFile(name(source).toString()), 0);
            c.setDestination(name(saved).toString());
            EXPECT_EQ(c.SaveSelection(), 0);
        } else {
            EXPECT_EQ(c.Invoke(dispid::OpenGraph, DISPATCH_METHOD, {name(source)})["value"].toInt(),
                      0);
            EXPECT_EQ(c.Invoke(dispid::OpenFile, DISPATCH_METHOD, {name(source)})["value"].toInt(),
                      0);
            c.Invoke(dispid::Destination, DISPATCH_PROPERTYPUT, {name(saved)});
            EXPECT_EQ(c.Invoke(dispid::SaveSelection, DISPATCH_METHOD, {})["value"].toInt(), 0);
        }

        ASSERT_FALSE(log.events.empty());
        EXPECT_EQ(log.events.front(), "FileInfo 8000 8 1 1 8000");
        EXPECT_EQ(log.events.back(), "Done");
        for (const std::string& e : log.events)
            EXPECT_FALSE(e.starts_with("Error")) << e;
        const std::vector<std::uint8_t> file = readFile(saved);
        ASSERT_GE(file.size(), sound.size());
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(), file.end() - sound.size()));
    }
}
