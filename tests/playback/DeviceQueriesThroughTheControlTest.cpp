// The device queries as a late-bound host calls them.
#include "Control/core/TypeLibrary.h"
#include "Control/core/cAudioEditor.h"
#include "Platform/waveout/WaveOut.h"
#include "Platform/waveout/scripted/ScriptedWaveBackend.h"

#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::typelib;

TEST(DeviceQueries, CountAndQueryByDispatchIdLeavingDetailsAlone) {
    using Device = platform::ScriptedWaveBackend::Device;
    // Different counts for the two directions, two outputs and one input, so an answer for the
    // wrong one shows.
    ASSERT_TRUE(platform::InstallWaveBackend(std::make_unique<platform::ScriptedWaveBackend>(
        std::vector<Device>{{"Out A"}, {"Out B"}}, std::vector<Device>{{"In", 1}})));
    cAudioEditor c;
    auto call = [&](std::int32_t id, QVariantList args) {
        return c.Invoke(id, DISPATCH_METHOD, args);
    };
    EXPECT_EQ(call(dispid::NumOfAudioDevices, {2})["value"].toInt(), 2);
    EXPECT_EQ(call(dispid::NumOfAudioDevices, {1})["value"].toInt(), 1);
    // 0 counts the outputs here, yet in GetDetailsDevice below it selects the inputs.
    EXPECT_EQ(call(dispid::NumOfAudioDevices, {0})["value"].toInt(), 2); // not 1: output

    // The arguments are device index, direction and details. The 77 has to come back unchanged
    // even though the call succeeds.
    auto r = call(dispid::GetDetailsDevice, {1, 2, 77});
    EXPECT_EQ(r["value"].toInt(), 0);
    EXPECT_EQ(r["args"].toList()[2].toInt(), 77);
    EXPECT_EQ(call(dispid::GetDetailsDevice, {2, 2, 0})["value"].toInt(), 2); // out of range
    // Index 1 is valid for the outputs, but the only input has index 0, hence the error 2.
    EXPECT_EQ(call(dispid::GetDetailsDevice, {1, 0, 0})["value"].toInt(), 2); // 0 is input
    EXPECT_EQ(call(dispid::GetDetailsDevice, {0, 0, 0})["value"].toInt(), 0);
    platform::InstallWaveBackend(nullptr);
}
