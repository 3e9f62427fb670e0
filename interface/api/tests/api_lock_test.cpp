// The API lock: exports called from two threads see whole state changes, and a wait that
// gives the lock up comes back to its own current context.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "api_fixture.h"

namespace api_test {
namespace {

using kavolib::apiState;

// Runs exports from two threads on a configuration with two simulated units and checks that no
// call works on the current context of another. The fixture starts the API and opens unit A; each
// test opens unit B itself, so that two contexts compete for the one current place.
class ApiLockTest : public ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        writeConfig(configText({{"A", {{"DEMO", "Simulation=1\n"}}}, {"B", {{"X", "Simulation=1\n"}}}}));
        startActivated();
        ASSERT_EQ(0, KavoInit(&a_, "A", nullptr));
    }
    int32_t a_ = -1;
};

TEST_F(ApiLockTest, AReaderThreadNeverSeesAnotherCallsContext) {
    // B's context answers KavoGetError with 0 and this seed answers 46, so a read served from the
    // wrong context is counted.
    apiState().contexts[a_].status = 2;
    apiState().contexts[a_].error = 37;
    std::atomic<bool> done{false};
    std::atomic<int32_t> wrong{0};
    std::thread reader([&] {
        while (!done) {
            if (KavoGetError(a_) != 46) ++wrong;
            int32_t status = 0;
            KavoComTrcGetItem(a_, &status, nullptr, nullptr);
        }
    });
    for (int i = 0; i < 300; ++i) {
        int32_t b = -1;
        ASSERT_EQ(0, KavoInit(&b, "B", nullptr));
        ASSERT_EQ(0, KavoGetError(b));
        ASSERT_EQ(0, KavoEnd(b));
    }
    done = true;
    reader.join();
    EXPECT_EQ(0, wrong.load());
}

TEST_F(ApiLockTest, AWaitOutsideTheLockComesBackToItsContext) {
    int32_t b = -1;
    ASSERT_EQ(0, KavoInit(&b, "B", nullptr));
    kavolib::ApiGuard guard;
    ASSERT_EQ(0, kavolib::doSetCurrentContext(a_));
    {
        // KavoBreak on the other thread needs the lock, so joining it while the guard still held
        // it would never return.
        kavolib::ApiUnlocked wait;
        std::thread other([&] { EXPECT_EQ(0, KavoBreak(b)); });  // makes b current
        other.join();
        EXPECT_EQ(&apiState().contexts[b], kavolib::currentContext());
    }
    EXPECT_EQ(&apiState().contexts[a_], kavolib::currentContext());
    EXPECT_TRUE(apiState().contexts[a_].inUse);
}

}  // namespace
}  // namespace api_test
