#include "Platform/waveout/WaveBackendTable.h"
#include "Platform/waveout/WaveOut.h"
#include "Platform/waveout/scripted/ScriptedWaveBackend.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace sonkara;
using namespace sonkara::platform;

namespace {

// SONKARA_AUDIO_DRIVER picks the backend by its name in the table; "alsa" (the default) is
// left out here so the test never touches the machine's sound setup.
class BackendChoiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        ::unsetenv("SONKARA_AUDIO_DRIVER");
        InstallWaveBackend(nullptr);
    }
};

// The built-in backends are the ones this build has, the default (ALSA) first; the
// scripted device, linked into the tests, has registered itself behind them.
TEST(BackendTable, ListsTheBuildsBackendsDefaultFirstThenTheRegisteredOnes) {
    std::vector<std::string> names;
    for (const WaveBackendEntry& e : WaveBackends())
        names.emplace_back(e.name);
    std::vector<std::string> expected;
    if (SONKARA_WAVEOUT_ALSA)
        expected.emplace_back("alsa");
    if (SONKARA_WAVEOUT_NULL)
        expected.emplace_back("null");
    expected.emplace_back("scripted");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(MakeWaveBackend("no such backend"), nullptr);
}

TEST(BackendTable, ANameIsTakenOnce) {
    auto make = []() -> std::unique_ptr<WaveBackend> {
        return std::make_unique<ScriptedWaveBackend>(
            std::vector<ScriptedWaveBackend::Device>{{"One", 2}, {"Two", 1}},
            std::vector<ScriptedWaveBackend::Device>{});
    };
    EXPECT_FALSE(RegisterWaveBackend({"scripted", make}));
    EXPECT_FALSE(RegisterWaveBackend({nullptr, make}));
    ASSERT_TRUE(RegisterWaveBackend({"two outputs", make}));
    EXPECT_FALSE(RegisterWaveBackend({"two outputs", make}));
    const std::unique_ptr<WaveBackend> b = MakeWaveBackend("two outputs");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->outputCount(), 2u);
}

TEST_F(BackendChoiceTest, TheDriverNamesAnEntryOfTheTable) {
    ::setenv("SONKARA_AUDIO_DRIVER", "scripted", 1);
    ASSERT_TRUE(InstallWaveBackend(nullptr));
    EXPECT_EQ(waveOutGetNumDevs(), 1u);
    WAVEOUTCAPS caps;
    ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), 0u);
    EXPECT_STREQ(caps.szPname, "Scripted output");
}

TEST_F(BackendChoiceTest, AnUnknownNameGivesNoDevices) {
    ::setenv("SONKARA_AUDIO_DRIVER", "pulse", 1);
    ASSERT_TRUE(InstallWaveBackend(nullptr));
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    EXPECT_EQ(waveInGetNumDevs(), 0u);
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.wBitsPerSample = 8;
    f.nBlockAlign = 1;
    f.nAvgBytesPerSec = 8000;
    HWAVEOUT h = 0;
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveOutOpen(&h, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
}

} // namespace
