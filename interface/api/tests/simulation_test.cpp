// The simulated interface through the exports: the .sim reader's matching rules, the
// not-found and syntax errors, and the programs a simulated interface does not offer.
#include "program_fixture.h"

namespace api_test {
namespace {

const char* const kInterfaceFile =
    "; simulated interface\n"
    "[POWERSUPPLY]\nUBatt = 12500\nUBattCurrent = 1\nUBattHistory = 0\n"
    "[IGNITION]\nIgnition=11000\n"
    "[LOOPTEST]\n; no value: the loop test answers 1\n"
    "[PORT]\nPort_7 = 700\n"
    "[REQUEST]\nRaw = 40,00,00\n"
    "[RESPONSE]\nRaw = 02,00,41\n";

class SimulationTest : public ProgramTest {
  protected:
    void open(const std::string& ecuFile) {
        writeSim("kavo.sim", kInterfaceFile);
        writeSim("ecu_ffff.sim", ecuFile);
        bindSimulated();
        ASSERT_EQ(0, KavoOpen(h_));
        ASSERT_EQ(0, poll());
    }
    // Sends an ECU telegram; the API error of the program (0 for success).
    int16_t send(Bytes telegram) {
        EXPECT_EQ(0, KavoSendEcuTel(h_, int32_t(telegram.size()), telegram.data()));
        return poll() == 0 ? int16_t(0) : KavoGetError(h_);
    }
};

TEST_F(SimulationTest, RequestsMatchByteForByteWithWildcardHalves) {
    open("[REQUEST]\nA1 = 21,XX\nE = _\n[RESPONSE]\nA1 = 61,01\nE = 7F\n[LAST]\n");
    EXPECT_EQ(0, send({0x21, 0x05}));
    EXPECT_EQ((Bytes{0x61, 0x01}), result());
    EXPECT_EQ(19, send({0x21, 0x05, 0x00}));  // 10: no response from the control unit
    EXPECT_EQ(0, send({}));
    EXPECT_EQ((Bytes{0x7F}), result());
}

TEST_F(SimulationTest, MissingLabelsAndBadFilesGiveTheirErrors) {
    struct Case {
        const char* file;
        int16_t apiError;
    } cases[] = {
        {"[REQUEST]\nA1 = 21\n[RESPONSE]\nB = 00\n[OTHER]\n", 19},  // earlier block: 10
        {"[REQUEST]\nA1 = 21\n[RESPONSE]\nB = 00\n", 36},           // last block: 27
        {"[REQUEST]\nA1 = 21\n[RESP ONSE]\nA1 = 00\n", 36},         // bad header: 27
        {"[REQUEST]\nA1 = 2G\n", 36},                               // bad byte: 27
    };
    writeSim("kavo.sim", kInterfaceFile);
    bindSimulated();
    ASSERT_EQ(0, KavoOpen(h_));
    ASSERT_EQ(0, poll());
    for (const Case& c : cases) {
        writeSim("ecu_ffff.sim", c.file);
        EXPECT_EQ(c.apiError, send({0x21})) << c.file;
    }
}

TEST_F(SimulationTest, InterfaceItemsAnswerVoltagesPortsAndLoopTest) {
    open("");
    ASSERT_EQ(0, KavoGetBatteryVoltage(h_));
    ASSERT_EQ(0, poll());
    EXPECT_EQ((Bytes{0xD4, 0x30, 0, 0}), result());
    uint8_t port = 7;
    ASSERT_EQ(0, KavoGetPort(h_, 0, &port));
    ASSERT_EQ(0, poll());
    EXPECT_EQ((Bytes{0xBC, 0x02, 0, 0}), result());
    ASSERT_EQ(0, KavoLoopTest(h_));
    ASSERT_EQ(0, poll());
    EXPECT_EQ((Bytes{1, 0}), result());
    uint8_t raw[] = {0x40, 0, 0};
    ASSERT_EQ(0, KavoSendAndRecvInterfaceTel(h_, 3, raw));
    ASSERT_EQ(0, poll());
    EXPECT_EQ((Bytes{0x02, 0x00, 0x41}), result());

    int16_t p[4] = {-5, -5, -5, -5};
    ASSERT_EQ(0, KavoGetPowerState(h_, &p[0], &p[1], &p[2], &p[3]));
    EXPECT_EQ((std::vector<int16_t>{1, 0, -1, -1}), std::vector<int16_t>(p, p + 4));
}

// Programs the simulated interface does not offer end with "command not implemented" (23)
// without reading a file; the extended ones, which have no simulated program at all, the same.
TEST_F(SimulationTest, ProgramsWithoutSimulationEndAsNotImplemented) {
    open("");
    fs::remove_all(root_ / "c" / "SIM");
    uint8_t data[] = {1};
    const std::vector<std::function<int16_t()>> starts = {
        [&] { return KavoSendInterfaceTel(h_, 1, data); },
        [&] { return KavoWaitForInterfaceTel(h_, 100); },
        [&] { return KavoDownload(h_, 1, data); },
        [&] { return KavoGetExtendedVersion(h_, 1); },
        [&] { return KavoReadDigitalInputs(h_, 1, 2); },
        [&] { return KavoSetDigitalOutputs(h_, 1, 2, 3); },
        [&] { return KavoReadAnalogInputs(h_, 1, 2); },
    };
    for (std::size_t i = 0; i < starts.size(); ++i) {
        ASSERT_EQ(0, starts[i]()) << i;
        EXPECT_EQ(2, poll(5)) << i;
        EXPECT_EQ(23, KavoGetError(h_)) << i;
    }
    EXPECT_EQ(51, KavoGetExtendedVersion(h_, 3));
}

TEST_F(SimulationTest, OpenWithoutInterfaceFileFailsAndOtherProgramsNeedTheOpenDevice) {
    bindSimulated();
    ASSERT_EQ(0, KavoOpen(h_));
    EXPECT_EQ(2, poll());
    EXPECT_EQ(36, KavoGetError(h_));  // 27: simulation error
    EXPECT_EQ(29, KavoLoopTest(h_));  // 20: device not open
}

// KavoOpenEx keeps the file title of its path: the control unit file is named after it.
TEST_F(SimulationTest, OpenExSelectsTheControlUnitFileByTitle) {
    writeSim("kavo.sim", kInterfaceFile);
    writeSim("engine.sim", "[REQUEST]\nA = 10\n[RESPONSE]\nA = 50\n\n");
    bindSimulated();
    ASSERT_EQ(0, KavoOpenEx(h_, "D:\\units\\engine.prj"));
    ASSERT_EQ(0, poll());
    EXPECT_EQ(0, send({0x10}));
    EXPECT_EQ((Bytes{0x50}), result());
}

TEST_F(SimulationTest, HardwareNumberOfASimulatedDeviceIsItsType) {
    open("");
    char text[64] = "x";
    int32_t serial = 9, a = 9, b = 9;
    ASSERT_EQ(0, KavoGetHWNumber(h_, text, &serial, &a, &b));
    EXPECT_STREQ("NONE", text);
    EXPECT_EQ(0, serial);
}

}  // namespace
}  // namespace api_test
