#include "Platform/waveout/WaveBackend.h"
#include "Platform/waveout/WaveOut.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::mm;

namespace {

// SONKARA_AUDIO_DRIVER picks the backend; "alsa" (the default) is left out here so the
// test never touches the machine's sound setup.
class BackendChoiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        ::unsetenv("SONKARA_AUDIO_DRIVER");
        InstallWaveBackend(nullptr);
    }
};

TEST_F(BackendChoiceTest, NullNamesTheNullDevice) {
    ::setenv("SONKARA_AUDIO_DRIVER", "null", 1);
    ASSERT_TRUE(InstallWaveBackend(nullptr));
    EXPECT_EQ(waveOutGetNumDevs(), 1u);
    WAVEOUTCAPS caps;
    ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), 0u);
    EXPECT_STREQ(caps.szPname, "Null output");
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
