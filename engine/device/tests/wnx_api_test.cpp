// The library seam and the recording double the device tests stand behind it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device_testsupport/recording_wnx_api.h"
#include "device/wnx_api.h"

namespace brastle {
namespace {

TEST(BrastleWnxApi, AnOverrideStandsInForTheLibraryUntilItEnds) {
    WnxApi& library = currentWnxApi();
    {
        testing::RecordingWnxApi double_;
        WnxApiOverride override_(double_);
        EXPECT_EQ(&currentWnxApi(), &double_);
        currentWnxApi().terminate();
        EXPECT_EQ(double_.callNames(), std::vector<std::string>{"wnxTerminate"});
    }
    EXPECT_EQ(&currentWnxApi(), &library);
}

// A set whose second read fails: the set answers 87, the tags give each request's own status,
// the good reads get their bytes, and an asynchronous run calls back from another thread.
TEST(BrastleWnxApi, DoubleRunsSetsWithScriptedStatusesAndCallsBackFromItsOwnThread) {
    testing::RecordingWnxApi api;
    WNX_DEVICE device = 0;
    uint8_t local = 0xF9;
    ASSERT_EQ(api.openDevice(&device, 1, 4, 0, 0, 9, 0, 0, 5, 5, "", 0, &local, 0, nullptr), 0);
    EXPECT_EQ(api.calls()[0].args,
              "port=1 irq=4 pcPortAddr=0 pcMemAddr=0 dla=9 protocol=0 channel=0 pcBaud=5 "
              "dlaBaud=5 password=\"\" piggyback=0 local=249 remote=0 options=null");

    WNX_SET set = 0;
    ASSERT_EQ(api.createSet(&set), 0);
    api.scriptRequest(0);
    api.scriptRequest(87);
    api.scriptReadData({0x12, 0x34});
    const WNX_DATA_LINK link{device, 3, 1250, 3};
    WNX_READ_PARAMS params{};
    params.length = 2;
    uint8_t first[2] = {}, second[2] = {};
    uint32_t firstLength = 0, secondLength = 0;
    WNX_TAG firstTag = nullptr, secondTag = nullptr;
    ASSERT_EQ(api.read(&link, &params, first, &firstLength, set, &firstTag), 0);
    ASSERT_EQ(api.read(&link, &params, second, &secondLength, set, &secondTag), 0);
    EXPECT_EQ(firstLength, 0u);  // nothing before the set runs

    EXPECT_EQ(api.processSet(set, nullptr), 87);
    EXPECT_EQ(firstLength, 2u);
    EXPECT_EQ(first[0], 0x12);
    EXPECT_EQ(first[1], 0x34);
    EXPECT_EQ(api.getSetError(set, &firstTag, 2), 0);
    EXPECT_EQ(api.getSetError(set, &secondTag, 2), 87);

    struct Seen {
        std::atomic<int> status{-1};
        std::thread::id thread;
    } seen;
    wnxProcessOptions async{0, WNX_MODE_ASYNC, &seen,
                            [](wnxStatus status, WNX_SET, void* user) -> int32_t {
                                auto* s = static_cast<Seen*>(user);
                                s->thread = std::this_thread::get_id();
                                s->status = status;
                                return 0;
                            }};
    EXPECT_EQ(api.processSet(set, &async), 0);
    api.waitForCallbacks();
    EXPECT_EQ(seen.status, 87);
    EXPECT_NE(seen.thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace brastle
