#pragma once

#include "Platform/waveout/WaveBackend.h"
#include "tests/support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace sonkara::test {

// The real ALSA backend playing to the default device of an asoundrc the suite writes;
// the device records what it plays into played(). A suite calls useConfig from its
// SetUpTestSuite.
class AlsaFileDevice : public ::testing::Test {
protected:
    // `config` makes the asoundrc's text of the recording's path.
    template <class Config> static void useConfig(Config config) {
        dir = new TempDir;
        std::ofstream(dir->file("asoundrc")) << config(played());
        ::setenv("ALSA_CONFIG_PATH", dir->file("asoundrc").c_str(), 1);
        ::setenv("SONKARA_AUDIO_DRIVER", "alsa", 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("ALSA_CONFIG_PATH");
        ::unsetenv("SONKARA_AUDIO_DRIVER");
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        std::remove(played().c_str());
        ASSERT_TRUE(platform::InstallWaveBackend(platform::MakeWaveBackendFromEnvironment()));
    }
    void TearDown() override { platform::InstallWaveBackend(nullptr); }

    static std::string played() { return dir->file("played.raw"); }
    inline static TempDir* dir = nullptr;
};

// ALSA's own file plugin over its null device: takes everything at once.
inline std::string filePluginConfig(const std::string& played) {
    return "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + played +
           "\"\n  format \"raw\"\n}\n";
}

} // namespace sonkara::test
