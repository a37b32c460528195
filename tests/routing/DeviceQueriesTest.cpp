/*
 * Checks device counts and detail lookups against a scripted backend whose outputs and inputs are
 * known in advance. The fixture installs that backend before each test and removes it afterwards,
 * and the parameterised lookups reuse it. The last test stands outside the fixture and installs a
 * backend with no devices at all.
 */
#include "Control/playback/DeviceQueries.h"
#include "Platform/waveout/WaveOut.h"
#include "Platform/waveout/scripted/ScriptedWaveBackend.h"

#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::DeviceQueries;
using Device = platform::ScriptedWaveBackend::Device;

namespace {

// Three outputs and one input, so that a count tells the directions apart.
class DeviceQueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::InstallWaveBackend(std::make_unique<platform::ScriptedWaveBackend>(
            std::vector<Device>{{"Out A"}, {"Out B"}, {"Out C"}}, std::vector<Device>{{"In"}})));
    }
    void TearDown() override { platform::InstallWaveBackend(nullptr); }
};

TEST_F(DeviceQueriesTest, CountsTreatEveryValueButOneAsOutput) {
    EXPECT_EQ(NumOfAudioDevices(AUDIOOUT), 3);
    EXPECT_EQ(NumOfAudioDevices(AUDIOIN), 1);
    // Neither 0 nor 7 is a direction constant, and both count the outputs. GetDetailsDevice falls
    // the other way: there, such values mean input.
    EXPECT_EQ(NumOfAudioDevices(0), 3);
    EXPECT_EQ(NumOfAudioDevices(7), 3);
}

struct DetailsCase {
    const char* name;
    // On the outputs -1 is accepted although it is no position in the list, while -2 is refused.
    std::int32_t index;
    std::int32_t inOut;
    // 0 when the device is found, 2 when the index is out of range.
    std::int32_t result;
};
void PrintTo(const DetailsCase& k, std::ostream* os) {
    *os << k.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside the fixture's.
class DetailsTest : public DeviceQueriesTest, public ::testing::WithParamInterface<DetailsCase> {};

TEST_P(DetailsTest, ReturnsTheQueryResultAndLeavesDetailsAlone) {
    const DetailsCase& k = GetParam();
    // An arbitrary mark: it must survive a successful query as well as a refused one.
    std::int32_t details = 4242;
    EXPECT_EQ(GetDetailsDevice(k.index, k.inOut, details), k.result);
    EXPECT_EQ(details, 4242);
}

// Every value but 2 queries an input device: index 2 exists only among the outputs.
INSTANTIATE_TEST_SUITE_P(DeviceQueries, DetailsTest,
                         ::testing::Values(DetailsCase{"FirstOutput", 0, AUDIOOUT, 0},
                                           DetailsCase{"LastOutput", 2, AUDIOOUT, 0},
                                           DetailsCase{"OutputPastTheEnd", 3, AUDIOOUT, 2},
                                           DetailsCase{"Mapper", -1, AUDIOOUT, 0},
                                           DetailsCase{"NegativeIndex", -2, AUDIOOUT, 2},
                                           DetailsCase{"FirstInput", 0, AUDIOIN, 0},
                                           DetailsCase{"InputPastTheEnd", 1, AUDIOIN, 2},
                                           DetailsCase{"ZeroMeansInput", 2, 0, 2},
                                           DetailsCase{"OtherValuesMeanInput", 2, 9, 2}),
                         [](const auto& info) { return info.param.name; });

TEST(DeviceQueriesNoDevicesTest, CountIsZeroAndEveryIndexIsOutOfRange) {
    ASSERT_TRUE(platform::InstallWaveBackend(std::make_unique<platform::ScriptedWaveBackend>(
        std::vector<Device>{}, std::vector<Device>{})));
    std::int32_t details = 1;
    EXPECT_EQ(NumOfAudioDevices(AUDIOOUT), 0);
    EXPECT_EQ(NumOfAudioDevices(AUDIOIN), 0);
    EXPECT_EQ(GetDetailsDevice(0, AUDIOOUT, details), 2);
    EXPECT_EQ(GetDetailsDevice(0, AUDIOIN, details), 2);
    EXPECT_EQ(details, 1);
    // No fixture cleans up here, so the test removes its own backend.
    platform::InstallWaveBackend(nullptr);
}

} // namespace
