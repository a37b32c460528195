/*
 * Puts an initialised control on a scripted output device, so a test can act on both ends and read
 * the resulting events from the log. The backend goes in before the control exists and comes out
 * only once the control is gone and the open devices are counted.
 */
#pragma once

#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Platform/waveout/WaveOut.h"
#include "Platform/waveout/scripted/ScriptedWaveBackend.h"
#include "Platform/window/Window.h"
#include "tests/support/EventLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>

namespace sonkara::test {

// An initialised control playing to the scripted device, which the test drives.
class ScriptedControl : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = std::make_unique<platform::ScriptedWaveBackend>();
        // The next line gives the backend away, so dev only borrows it.
        dev = backend.get();
        ASSERT_TRUE(platform::InstallWaveBackend(std::move(backend)));
        control = std::make_unique<cAudioEditor>();
        log = std::make_unique<EventLog>(control.get());
        ASSERT_EQ(control->Init(), 0);
    }
    void TearDown() override {
        log.reset();
        control.reset();
        // Delivers what is still queued before the open devices are counted.
        platform::PumpMessages();
        EXPECT_EQ(platform::OpenWaveOutCount(), 0u);
        platform::InstallWaveBackend(nullptr);
    }

    TempDir dir;
    platform::ScriptedWaveBackend* dev = nullptr;
    std::unique_ptr<cAudioEditor> control;
    std::unique_ptr<EventLog> log;
};

} // namespace sonkara::test
