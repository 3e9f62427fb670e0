// The communication-trace exports on a context whose channel 1 is scripted: trace status and
// API error 53 for a trace that was never activated, the states of one trace through the
// exports, the block copy's trace-info record, and "NoTraceItems" switching the trace off.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "comtrace_fixture.h"
#include "driver/driver_state.h"

namespace api_test {
namespace {

using comtrace_test::rawItem;
using comtrace_test::TraceFeedFamily;

class ComTraceExports : public ApiTest {
  protected:
    // The scripted family goes in before start() brings up the library, so trace calls of any
    // device type end in family_ and no real device layer is needed.
    void SetUp() override {
        ApiTest::SetUp();
        comtrace_test::installFamily(&family_);
    }
    void TearDown() override {
        // The base ends first, while the family is still installed, so a late trace call still
        // finds it. The pointer is then cleared before family_ is destroyed.
        ApiTest::TearDown();
        comtrace_test::installFamily(nullptr);
    }

    // Unit A with the device APP and its keys; the context's interface is the scripted one.
    int32_t start(const std::string& deviceKeys = "") {
        // Each key in deviceKeys must end with a newline, as the text is put together without
        // separators.
        writeConfig(configText({{"A", {{"APP", "Simulation=1\n" + deviceKeys}}}}));
        EXPECT_EQ(0, KavoAdmInit());
        EXPECT_EQ(0, KavoAdmActivate());
        int32_t handle = -1;
        EXPECT_EQ(0, KavoInit(&handle, "A", "APP"));
        // The lock is taken only after the exports above have returned. The context is then
        // switched to a type that installFamily has covered, which leads its trace calls to
        // family_.
        kavolib::ApiGuard guard;
        kavolib::apiState().contexts[size_t(handle)].driverType = kavolib::driver::kTypeEther;
        return handle;
    }

    // The family reports 60 as the item count at activation, room for ten items of six bytes.
    TraceFeedFamily family_{60};
};

TEST_F(ComTraceExports, ATraceThatWasNeverActivated) {
    int32_t status = -1;
    EXPECT_EQ(39, KavoComTrcActivate(0, &status)) << "no library yet, so not activated";
    EXPECT_EQ(1, status);
    const int32_t h = start();
    // Any non-null address will do: it is never read through, and the null expected below proves
    // that the export cleared it.
    uint8_t* item = reinterpret_cast<uint8_t*>(&status);
    uint16_t length = 0;
    EXPECT_EQ(53, KavoComTrcGetItem(h, &status, &item, &length));
    EXPECT_EQ(2, status);
    EXPECT_EQ(nullptr, item);
    EXPECT_EQ(53, KavoComTrcSynchronize(h, &status));
    EXPECT_EQ(2, status);
    // Status 2 stands for a trace that is not active. The item and synchronise calls pair it with
    // error 53, but deactivating such a trace succeeds.
    EXPECT_EQ(0, KavoComTrcDeactivate(h, &status)) << "deactivation fails only on an error";
    EXPECT_EQ(2, status);
    int32_t error = -1;
    EXPECT_EQ(0, KavoComTrcGetLastError32(h, &error));
    EXPECT_EQ(2, error);
    int32_t a = -1;
    int16_t b = -1;
    EXPECT_EQ(0, KavoComTrcGetDbgInfo32(h, &a, &b));
    EXPECT_EQ(0, a);
    EXPECT_EQ(0, b);
    EXPECT_EQ(28, KavoComTrcGetItem(5, &status, &item, &length)) << "a context not bound";
    EXPECT_EQ(1, status);
    EXPECT_EQ(0, family_.activations);
}

// Walks one trace from activation to deactivation; a second activation in between must fail
// without disturbing it.
TEST_F(ComTraceExports, OneTraceThroughTheExports) {
    const int32_t h = start();
    int32_t status = -1;
    ASSERT_EQ(0, KavoComTrcActivate(h, &status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(53, KavoComTrcActivate(h, &status)) << "already active";
    EXPECT_EQ(1, status);

    uint8_t* item = nullptr;
    uint16_t length = 0;
    // An empty trace is no error: the call succeeds and only status 4 tells that no item came.
    EXPECT_EQ(0, KavoComTrcGetItem(h, &status, &item, &length));
    EXPECT_EQ(4, status);
    EXPECT_EQ(6, length);
    family_.feed(rawItem(216, 5));
    ASSERT_EQ(0, KavoComTrcGetItem(h, &status, &item, &length));
    ASSERT_EQ(0, status);
    EXPECT_EQ(216, item[0]);
    // The raw time is scaled by the family's shift 6 and divisor 5: 5 * 64 / 5 = 64, which fits
    // into the lowest time byte.
    EXPECT_EQ(64, item[1]);
    EXPECT_EQ(51, KavoComTrcGetItem(h, &status, nullptr, &length));

    for (uint32_t i = 0; i < 3; ++i) family_.feed(rawItem(1, i));
    char buffer[100];
    void* info = nullptr;
    ASSERT_EQ(0, KavoComTrcGetTrace(h, &status, buffer, sizeof buffer, &info));
    EXPECT_EQ(0, status);
    ASSERT_NE(nullptr, info);
    // Three items without data take six bytes each, 18 in all.
    EXPECT_EQ(18, *static_cast<int32_t*>(info)) << "the trace-info record counts the bytes";

    EXPECT_EQ(0, KavoComTrcSynchronize(h, &status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(0, KavoComTrcDeactivate(h, &status));
    EXPECT_EQ(2, status);
    EXPECT_EQ(53, KavoComTrcGetTrace(h, &status, buffer, sizeof buffer, &info));
    EXPECT_EQ(2, status);
    // The refused copy still resets the record, so the 18 of the earlier copy does not linger.
    EXPECT_EQ(0, *static_cast<int32_t*>(info));
    EXPECT_EQ(1, family_.deactivations);
}

// KavoEnd has to deactivate a running trace itself, which the family's counter shows. A second
// context then proves that a new trace can start.
TEST_F(ComTraceExports, EndingAContextEndsItsTrace) {
    int32_t h = start();
    int32_t status = -1;
    ASSERT_EQ(0, KavoComTrcActivate(h, &status));
    ASSERT_EQ(0, KavoEnd(h));
    EXPECT_EQ(1, family_.deactivations);
    int32_t again = -1;
    ASSERT_EQ(0, KavoInit(&again, "A", "APP"));
    {
        // The new context needs the scripted driver type again. The block gives the lock back
        // before the next export.
        kavolib::ApiGuard guard;
        kavolib::apiState().contexts[size_t(again)].driverType = kavolib::driver::kTypeEther;
    }
    EXPECT_EQ(0, KavoComTrcActivate(again, &status)) << "record and window were given back";
    EXPECT_EQ(0, status);
    EXPECT_EQ(0, KavoEnd(again));
}

// With the key set, the exports pretend to work: activation reports success without reaching the
// family, and reads find an empty trace.
TEST_F(ComTraceExports, NoTraceItemsSwitchesTheTraceOff) {
    const int32_t h = start("NoTraceItems=1\n");
    int32_t status = -1;
    EXPECT_EQ(0, KavoComTrcActivate(h, &status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(0, family_.activations);
    uint8_t* item = reinterpret_cast<uint8_t*>(&status);
    uint16_t length = 0;
    EXPECT_EQ(0, KavoComTrcGetItem(h, &status, &item, &length));
    EXPECT_EQ(4, status);
    EXPECT_EQ(nullptr, item);
    char buffer[16];
    EXPECT_EQ(0, KavoComTrcGetTrace(h, &status, buffer, sizeof buffer, nullptr));
    EXPECT_EQ(4, status);
    for (auto call : {&KavoComTrcSynchronize, &KavoComTrcDeactivate}) {
        // Reset for each call, so a 0 left by the one before cannot pass for a written status.
        status = -1;
        EXPECT_EQ(0, call(h, &status));
        EXPECT_EQ(0, status);
    }
    // Read again at every activation: with the key cleared the trace runs.
    ASSERT_EQ(0, KavoSetConfigLong(h, "NoTraceItems", 0));
    // Success here also shows that the switched-off activation left no active trace behind, as a
    // second activation would give 53.
    EXPECT_EQ(0, KavoComTrcActivate(h, &status));
    EXPECT_EQ(1, family_.activations);
    EXPECT_EQ(0, KavoComTrcDeactivate(h, &status));
}

}  // namespace
}  // namespace api_test
