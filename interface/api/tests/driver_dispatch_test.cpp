// The driver dispatch against a fake family: routing by transport class, the answers for a
// class without a family, the telegram buffer, use counting on a unit's connection, and the
// driver keys.
#include <gtest/gtest.h>

#include "admin/api_state.h"
#include "driver/driver_layer.h"
#include "driver/driver_state.h"
#include "driver/unit_uses.h"
#include "interp/driver_port.h"

namespace {

using namespace kavolib;
using namespace kavolib::driver;

// Checks the driver dispatch with a fake family that counts calls and gives fixed answers. The
// fixture registers it for kTypeEther, starts the driver layer and makes context 0 current; the
// tests then call the port, or accessDevice and releaseDevice, and compare the counts. The current
// context decides which class and unit a call reaches, so tests change its fields, or the current
// context itself, to steer the routing. The API state is shared between tests, which is why the
// fixture holds the guard throughout and undoes its registration.
class FakeFamily final : public DriverFamily {
  public:
    void baseInit() override { ++inits; }
    void baseEnd() override { ++ends; }
    int32_t connect(KavoContext& context) override {
        ++connects;
        if (failConnect) return 1;
        // Any nonzero value marks the unit as connected. The failing path returns before this, so
        // the slot stays untouched.
        unitDriverSlot(context)->connection = 77;
        return 0;
    }
    // Only counts the call and leaves the slot alone, so a connection of 0 afterwards is the work
    // of releaseDevice.
    int32_t disconnect(KavoContext&) override { return ++disconnects, 0; }
    int32_t openDevice() override { return 0; }
    int32_t closeDevice() override { return ++closes, 0; }
    int32_t write(const uint8_t*, uint16_t length) override { return written = length, 0; }
    int32_t resetDriver() override { return 0; }
    const uint8_t* getDriverStatus() override { return bytes; }
    int32_t receiveBuffer(int32_t) override { return 1; }
    int32_t testResume(bool) override { return 1; }

    int inits = 0, ends = 0, connects = 0, disconnects = 0, closes = 0, written = -1;
    bool failConnect = false;
    uint8_t bytes[4] = {1, 0, 0, 0};
};

class DriverDispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guard_ = std::make_unique<ApiGuard>();
        for (int32_t i = 0; i < kContextCount; ++i) setUpContext(apiState().contexts[i], i);
        // The family has to be registered before baseInit, which starts the registered families.
        // The context's class is set after it, because a start forgets the class.
        setFamily(kTypeEther, &family_);
        ASSERT_EQ(0, baseInit());
        context().unitIndex = 1;
        context().driverType = kTypeEther;
        setCurrentContextLocked(&context());
    }
    void TearDown() override {
        // The family is still registered here so that it gets its baseEnd. It is taken out
        // afterwards because family_ dies with the fixture and the pointer would dangle.
        baseEnd();
        setFamily(kTypeEther, nullptr);
        setCurrentContextLocked(nullptr);
        guard_.reset();
    }
    KavoContext& context(int32_t n = 0) { return apiState().contexts[n]; }
    interp::DriverPort& port() { return interp::driverPort(); }

    FakeFamily family_;
    std::unique_ptr<ApiGuard> guard_;
};

TEST_F(DriverDispatchTest, BaseInitInstallsTheDispatchAndStartsFamilies) {
    EXPECT_EQ(&dispatchPort(), &port());
    EXPECT_EQ(1, family_.inits);
    // Context 5 is not the current one, so the start must set the status word beyond the current
    // context.
    EXPECT_EQ(kWordNotOpen, driverState(context(5)).statusWord);
}

TEST_F(DriverDispatchTest, ClassesWithoutAFamilyAnswerWith1024) {
    for (int32_t type : {kTypeRemote, kTypeUnknown}) {
        context().driverType = type;
        // Cleared so that the word checked below can only come from this round's open.
        driverState(context()).statusWord = 0;
        EXPECT_EQ(-1, port().openDevice());
        EXPECT_EQ(kWordUnknownDriver, driverState(context()).statusWord);
        EXPECT_EQ(3, port().receiveBuffer(0));
        EXPECT_EQ(3, port().sendBuffer());
        EXPECT_EQ(0, port().closeDevice());
        EXPECT_EQ(nullptr, port().getDriverStatus());
    }
    EXPECT_EQ(0, family_.closes);
}

TEST_F(DriverDispatchTest, TelegramBufferPutGetAndSend) {
    std::vector<uint8_t> big(1000, 0x5A);
    EXPECT_EQ(0, port().clearBuffer());
    EXPECT_EQ(100, port().putBuffer(big.data(), 100));
    // The room is 1024 data bytes and the 5-byte telegram header in front of them.
    EXPECT_EQ(929, port().putBuffer(big.data(), 1000));
    EXPECT_EQ(0, port().putBuffer(big.data(), 1));
    uint8_t out[8] = {};
    // The buffer holds 1029 bytes, so an offset of 2000 cut to 1028 leaves exactly the last byte.
    EXPECT_EQ(1, port().getBuffer(out, 8, 1, 2000)) << "the offset is limited to 1028";
    EXPECT_EQ(8, port().getBuffer(out, 8, 1, 10));
    EXPECT_EQ(0x5A, out[7]);
    EXPECT_EQ(2, port().sendBuffer());
    EXPECT_EQ(1029, family_.written);
    port().clearBuffer();
    port().putBuffer(big.data(), 4);
    // With 4 bytes stored, offset 10 lies behind the data and yields nothing.
    EXPECT_EQ(0, port().getBuffer(out, 8, 1, 10));
    EXPECT_EQ(0, port().getBuffer(out, 8, 1, 2000));
}

TEST_F(DriverDispatchTest, UsesCountAgainstOneConnectionPerUnit) {
    EXPECT_EQ(-1, accessDevice(family_, kTypeEther, 4));
    ASSERT_EQ(0, accessDevice(family_, kTypeEther, kUseOpen));
    ASSERT_EQ(0, accessDevice(family_, kTypeEther, kUseTrace));
    context(1).unitIndex = 1;  // a second context on the same unit
    setCurrentContextLocked(&context(1));
    ASSERT_EQ(0, accessDevice(family_, kTypeEther, kUseOpen));
    EXPECT_EQ(1, family_.connects);
    // Context 1 gives back both open uses, one of them taken by context 0: uses belong to the
    // unit. The trace use still holds the connection until its own release.
    EXPECT_EQ(0, releaseDevice(family_, kTypeEther, kUseOpen));
    EXPECT_EQ(0, releaseDevice(family_, kTypeEther, kUseOpen));
    EXPECT_EQ(0, family_.disconnects);
    EXPECT_EQ(0, releaseDevice(family_, kTypeEther, kUseTrace));
    EXPECT_EQ(1, family_.disconnects);
    EXPECT_EQ(0, unitDriverSlotAt(1).connection);
    // Use 0 drops the connection while uses are still counted; a failed connect counts nothing.
    ASSERT_EQ(0, accessDevice(family_, kTypeEther, kUseFirmware));
    EXPECT_EQ(0, releaseDevice(family_, kTypeEther, 0));
    EXPECT_EQ(2, family_.disconnects);
    family_.failConnect = true;
    EXPECT_EQ(-1, accessDevice(family_, kTypeEther, kUseOpen));
    // A use is counted at its number less one, so index 0 is use 1.
    EXPECT_EQ(0, unitDriverSlotAt(1).counters[kTypeEther][0]);
}

TEST_F(DriverDispatchTest, StatusWordOfFailedCommands) {
    const std::pair<uint8_t, uint16_t> cases[] = {{1, 4}, {32, 4}, {2, 64}, {15, 64}, {4, 8},
                                                  {8, 32}, {16, 16}, {31, 256}, {64, 1}, {0, 2}, {99, 2}};
    // Codes without an entry of their own, here 0 and 99, end as 2. The state byte is decisive:
    // sub-code 2 gives 64 with kStateError but 0 with kStateAnswer.
    for (auto [sub, word] : cases) EXPECT_EQ(word, statusWordFor({kStateError, sub, 0, 0})) << int(sub);
    EXPECT_EQ(0, statusWordFor({kStateAnswer, 2, 0, 0}));
}

TEST_F(DriverDispatchTest, DriverKeys) {
    int32_t value = 0;
    EXPECT_EQ(0, getConfigLong("receivetimeout", &value));
    EXPECT_EQ(5000, value);
    EXPECT_EQ(0, getConfigLong("Memcs16", &value));
    EXPECT_EQ(1, value);
    // The first three keys exist but refuse the value; the last is unknown. Both cases answer 36.
    for (auto [key, bad] : {std::pair{"ReceiveTimeout", 0}, {"Runmode", 3}, {"DpramWidth", 2}, {"Nope", 1}})
        EXPECT_EQ(36, setConfigLong(key, bad)) << key;
    // Before activation the unit selected in the administration takes the set; afterwards the
    // current context's unit is used, so both are pointed at unit index 2.
    apiState().admin.unitIndex = 2;
    EXPECT_EQ(0, setConfigString("Port", "COM10"));
    apiState().admin.activated = 1;
    context().unitIndex = 2;
    EXPECT_EQ(36, setConfigString("Dataformat", "8N1"));
    // Eight bytes would hold COM10 with its terminator, so the shorter answer is not a cut by this
    // buffer.
    char text[8];
    EXPECT_EQ(0, getConfigString("PORT", text, sizeof text));
    EXPECT_STREQ("COM1", text);
    // SetUp does not reset these administration fields, so they are put back for the next test.
    apiState().admin.activated = 0;
    apiState().admin.unitIndex = -1;
}

}  // namespace
