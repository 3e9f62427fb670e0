// A whole session through the exports on a LAN interface: the TCP family over the real layer
// to the interface emulator on loopback. KavoOpen, an ECU telegram polled to status 0 with
// its answer, KavoClose; with "ComTrace" set the open runs the context's internal trace
// thread and the close ends it. The longest ECU telegram the API takes (1024 bytes) reaches
// the interface whole: the command word and the telegram parameter preface go in front of it
// in the driver's telegram buffer, and none of the data may be cut to make room for them.
#include <filesystem>
#include <fstream>

#include "admin/api_state.h"
#include "api_fixture.h"
#include "driver/device_layer_family.h"
#include "driver/driver_state.h"
#include "interp/driver_port.h"
#include "vci/emulator.h"
#include "testsupport/build_paths.h"

namespace api_test {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace kavolib::driver;

constexpr size_t kLongest = 1024;
constexpr size_t kHeader = 5;  // command, sub byte, 3-byte preface

Bytes longestTelegram() {
    Bytes telegram(kLongest);
    for (size_t i = 0; i < telegram.size(); ++i) telegram[i] = uint8_t(i * 7 + 3);
    return telegram;
}

class DriverSessionTest : public ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        vci::EmulatorOptions o;
        // The long telegram is answered only when the box got it in full.
        o.script.ecu = {{{0x1A, 0x80}, {0x5A, 0x80, 0x31}}, {longestTelegram(), {0x5A, 0x80, 0x32}}};
        box_ = std::make_unique<vci::Emulator>(o);
        const uint16_t port = box_->serveTcp();
        ASSERT_NE(0, port);
        // A copy of the layer of its own, with its INI beside it pointing at the emulator.
        fs::create_directories(root_ / "layer");
        fs::copy_file(KAVO_NARWEL_LIBRARY, root_ / "layer" / "libnarwel.so");
        std::ofstream(root_ / "layer" / "narwel.ini") << "[Trace]\nTraceLevel=0\n[TCPCON]\nPORT=" << port << "\n";
        family_ = std::make_unique<DeviceLayerFamily>(
            tcpProfile(), std::vector<std::string>{(root_ / "layer" / "libnarwel.so").string()});
        setFamily(kTypeEther, family_.get());

        writeWindowsFile("NETKAVO.INI",
                         "[DESCRIPTION]\nVersion=1\n[KAVO]\nNoOfKAVOs=1\n"
                         "[KAVO1]\nType=ROLT-VCI WLAN/Ethernet\nTarget=127.0.0.1\nIsName=0\n");
    }
    void TearDown() override {
        ApiTest::TearDown();
        setFamily(kTypeEther, nullptr);
        family_.reset();
        box_.reset();
    }
    void configure(const std::string& deviceKeys, const std::string& system = "NoFirmwareLoad=1\n") {
        writeConfig(configText({{"A", {{"NET", "Simulation=0\n" + deviceKeys}}}}, system,
                               {{"A", "KTCP_127.0.0.1"}},
                               "[FIRMWARE]\nNoOfSets=1\n[FIRMWARE1]\nType=0x231\nPath=fw\\net\n"
                               "DynamicConcepts=0\nReceiveTimeout=2000\nNoOfApplications=1\nApplication1=*\n"));
    }
    // Polls the program to its end; its final status.
    int16_t finish() {
        int16_t status = 1;
        for (int i = 0; i < 2000 && status == 1; ++i)
            if (KavoGetStatus(h_, &status) != 0) return -1;
        return status;
    }

    std::unique_ptr<vci::Emulator> box_;
    std::unique_ptr<DeviceLayerFamily> family_;
    int32_t h_ = -1;
};

TEST_F(DriverSessionTest, OpenEcuTelegramAndCloseEndWithStatus0) {
    configure("");
    startActivated();
    ASSERT_EQ(0, KavoInit(&h_, "A", "NET"));
    ASSERT_EQ(0, KavoOpen(h_));
    ASSERT_EQ(0, finish());
    uint8_t telegram[] = {0x1A, 0x80};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 2, telegram));
    EXPECT_EQ(0, finish());
    Bytes answer(64);
    uint16_t length = static_cast<uint16_t>(answer.size());
    ASSERT_EQ(0, KavoGetResult(h_, &length, answer.data()));
    answer.resize(length);
    EXPECT_EQ((Bytes{0x5A, 0x80, 0x31}), answer);
    EXPECT_EQ(0, kavolib::apiState().contexts[h_].traceExitEvent) << "no internal trace without ComTrace";
    ASSERT_EQ(0, KavoClose(h_));
    EXPECT_EQ(0, finish());
    EXPECT_EQ(0, KavoEnd(h_));
    EXPECT_GE(box_->stats().telegrams[0], 3u);
}

// The LAN family answers "resumed" to every test and no load clears that: with TestForResume
// the open reports the resume at once instead of loading the interface's firmware first.
TEST_F(DriverSessionTest, AResumeOfALanInterfaceIsReportedWithoutALoad) {
    configure("TestForResume=1\n", "");
    startActivated();
    ASSERT_EQ(0, KavoInit(&h_, "A", "NET"));
    EXPECT_EQ(61 + 9, KavoOpen(h_));
    EXPECT_EQ(61 + 9, KavoGetError(h_));
    EXPECT_EQ(0, KavoEnd(h_));
}

TEST_F(DriverSessionTest, ComTraceRunsTheInternalTraceThreadWhileOpen) {
    configure("ComTrace=2\n");  // the shared-memory mode: the thread writes no files
    startActivated();
    ASSERT_EQ(0, KavoInit(&h_, "A", "NET"));
    ASSERT_EQ(0, KavoOpen(h_));
    ASSERT_EQ(0, finish());
    kavolib::KavoContext& context = kavolib::apiState().contexts[h_];
    EXPECT_NE(0, context.traceExitEvent) << "the open made the thread's exit event";
    ASSERT_EQ(0, KavoClose(h_));
    EXPECT_EQ(0, finish());
    EXPECT_EQ(0, KavoEnd(h_));
    EXPECT_EQ(0, context.traceExitEvent) << "the close ended the thread and closed its event";
    EXPECT_EQ(0, context.internalTraceRunning.value.load());
}

TEST_F(DriverSessionTest, The1024ByteEcuTelegramReachesTheInterfaceWhole) {
    configure("");
    startActivated();
    ASSERT_EQ(0, KavoInit(&h_, "A", "NET"));
    ASSERT_EQ(0, KavoOpen(h_));
    ASSERT_EQ(0, finish());
    Bytes telegram = longestTelegram();
    ASSERT_EQ(0, KavoSendEcuTel(h_, int32_t(telegram.size()), telegram.data()));
    EXPECT_EQ(0, finish()) << "API error " << KavoGetError(h_);

    Bytes got;
    for (const Bytes& t : box_->received(0))
        if (!t.empty() && t[0] == 0x04) got = t;
    ASSERT_EQ(kHeader + kLongest, got.size());
    EXPECT_EQ(telegram, Bytes(got.begin() + kHeader, got.end()));

    Bytes answer(64);
    uint16_t length = uint16_t(answer.size());
    ASSERT_EQ(0, KavoGetResult(h_, &length, answer.data()));
    answer.resize(length);
    EXPECT_EQ((Bytes{0x5A, 0x80, 0x32}), answer);
    ASSERT_EQ(0, KavoClose(h_));
    EXPECT_EQ(0, finish());
    EXPECT_EQ(0, KavoEnd(h_));
}

// A simulated context on the same unit as a real one never reaches a driver, not even when
// it ends: the real context's connection outlives it.
TEST_F(DriverSessionTest, EndingASimulatedContextLeavesTheUnitsConnection) {
    writeConfig(configText({{"A", {{"NET", "Simulation=0\n"}, {"SIM", "Simulation=1\n"}}}}, "NoFirmwareLoad=1\n",
                           {{"A", "KTCP_127.0.0.1"}},
                           "[FIRMWARE]\nNoOfSets=1\n[FIRMWARE1]\nType=0x231\nPath=fw\\net\n"
                           "DynamicConcepts=0\nReceiveTimeout=2000\nNoOfApplications=1\nApplication1=*\n"));
    startActivated();
    ASSERT_EQ(0, KavoInit(&h_, "A", "NET"));
    ASSERT_EQ(0, KavoOpen(h_));
    ASSERT_EQ(0, finish());
    int32_t simulated = -1;
    ASSERT_EQ(0, KavoInit(&simulated, "A", "SIM"));
    ASSERT_EQ(0, KavoEnd(simulated));

    uint8_t telegram[] = {0x1A, 0x80};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 2, telegram));
    EXPECT_EQ(0, finish()) << "API error " << KavoGetError(h_);
    ASSERT_EQ(0, KavoClose(h_));
    EXPECT_EQ(0, finish());
    EXPECT_EQ(0, KavoEnd(h_));
}

// Before the first open the context has no device entry: a dispatch takes the transport class
// of the interface configured for its unit (here the LAN family, which answers that nothing
// is open yet) without keeping it; a unit without an interface has no driver (1024).
TEST_F(DriverSessionTest, ADispatchBeforeTheFirstOpenUsesTheUnitsConfiguredInterface) {
    writeConfig(configText({{"A", {{"NET", "Simulation=0\n"}}}, {"B", {{"NONE", "Simulation=0\n"}}}}, "",
                           {{"A", "KTCP_127.0.0.1"}}));
    startActivated();
    int32_t other = -1;
    ASSERT_EQ(0, KavoInit(&h_, "A", "NET"));
    ASSERT_EQ(0, KavoInit(&other, "B", "NONE"));
    kavolib::ApiGuard guard;
    struct Case {
        int32_t handle;
        uint16_t word;
    };
    for (const Case& c : {Case{h_, kWordNotOpen}, Case{other, kWordUnknownDriver}}) {
        kavolib::KavoContext& context = kavolib::apiState().contexts[static_cast<size_t>(c.handle)];
        ASSERT_EQ(nullptr, context.deviceInfo);
        kavolib::setCurrentContextLocked(&context);
        EXPECT_EQ(0, kavolib::interp::driverPort().isDeviceOpen());
        EXPECT_EQ(c.word, driverState(context).statusWord) << c.handle;
        EXPECT_EQ(kTypeUnknown, context.driverType) << "not cached";
    }
    kavolib::setCurrentContextLocked(nullptr);
}

}  // namespace
}  // namespace api_test
