// The data-link seam: an installed seam takes every call until its scope ends, and the base
// reaches the real library.
#include <gtest/gtest.h>

#include "recording_wnx.h"

namespace commlib_api_test {
namespace {

TEST(CommlibPortSeam, InnermostScopeTakesTheCallsUntilItEnds) {
    RecordingWnx outer;
    {
        RecordingWnx inner;
        inner.script("wnxCloseDevice", {8});
        EXPECT_EQ(commlib::wnxSeam().closeDevice(3), 8);
        EXPECT_EQ(inner.closed(), std::vector<WNX_DEVICE>{3});
    }
    EXPECT_EQ(commlib::wnxSeam().closeDevice(4), 0);
    EXPECT_EQ(outer.closed(), std::vector<WNX_DEVICE>{4});
}

TEST(CommlibPortSeam, PassingThroughReachesTheLibraryAndCounts) {
    RecordingWnx wnx;
    wnx.passThrough = true;
    wnxDeviceOptions options{};
    EXPECT_EQ(commlib::wnxSeam().setDefaultDeviceOptions(0, 9, &options), 0);
    EXPECT_EQ(options.localAddress, 249);  // J1939's default source address
    EXPECT_EQ(commlib::wnxSeam().setDefaultDeviceOptions(0, 9, nullptr), 64);
    EXPECT_EQ(commlib::wnxSeam().setDefaultDeviceOptions(9, 9, &options), 61);
    EXPECT_EQ(commlib::wnxSeam().setDefaultDeviceOptions(0, 14, &options), 120);
    EXPECT_EQ(wnx.count("wnxSetDefaultDeviceOptions"), 4u);
    EXPECT_EQ(commlib::wnxSeam().closeDevice(999), 8);
}

}  // namespace
}  // namespace commlib_api_test
