// The real command programs run by the interpreter against a scripted driver, through the
// exports: the telegrams they build, how they classify answers, and their errors.
#include "program_fixture.h"

namespace api_test {
namespace {

using kavolib::interp::ScopedDriverPort;

class InterpreterTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        clock_ = std::make_unique<base::ScopedClock>(manual_);
    }
    void TearDown() override {
        ProgramTest::TearDown();
        clock_.reset();
    }
    // Accepts the stop of cyclic telegrams and the telegram, then answers the state request.
    void ecuExchange(const Bytes& stateAnswer) {
        driver_.answer(0x06, {{0, 0}});
        driver_.answer(0x04, {{0, 0}});
        driver_.answer(0x07, {stateAnswer});
    }
    base::ManualClock manual_{1000000};
    std::unique_ptr<base::ScopedClock> clock_;
    ScriptedDriver driver_;
    ScopedDriverPort port_{driver_};
};

TEST_F(InterpreterTest, SendEcuTelBuildsTheTelegramAndReturnsTheReadyAnswer) {
    bindReal();
    const uint8_t preface[] = {0x12, 0x34, 0x56};
    ASSERT_EQ(0, KavoSetTelParameter(h_, 3, const_cast<uint8_t*>(preface)));
    ASSERT_EQ(0, poll());
    ecuExchange({2, 0, 0x61, 0x01});
    uint8_t telegram[] = {0x21, 0x05};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 2, telegram));
    EXPECT_EQ(0, poll());
    // The first pass skips the stop of cyclic telegrams and sends at once.
    EXPECT_EQ((Bytes{0x04, 0x07}), driver_.commands());
    EXPECT_EQ((Bytes{0x04, 0, 0x12, 0x34, 0x56, 0x21, 0x05}), driver_.sent[0]);
    EXPECT_EQ((Bytes{0x61, 0x01}), result());
}

TEST_F(InterpreterTest, InputLengthIsLimitedTo1024Bytes) {
    bindReal();
    std::vector<uint8_t> big(1025, 0x11);
    EXPECT_EQ(41, KavoSendEcuTel(h_, 1025, big.data()));
    int16_t status = 0;
    EXPECT_EQ(0, KavoGetStatus(h_, &status));
    EXPECT_EQ(2, status);
    EXPECT_EQ(41, KavoGetError(h_));
    EXPECT_TRUE(driver_.sent.empty());
    EXPECT_EQ(0, KavoSendEcuTel(h_, 1024, big.data()));
}

// Answer classification: the interface's code and state flags become the program's error.
TEST_F(InterpreterTest, AnswerCodesBecomeErrors) {
    struct Case {
        Bytes answer;
        int16_t apiError;
    } cases[] = {
        {{3, 0}, 20},     // transmission to the control unit disturbed (11)
        {{3, 0x80}, 47},  // ... with low UBatt: 38
        {{4, 0}, 19},     // no response from the control unit (10)
        {{7, 0}, 18},     // connection error (9)
        {{11, 0}, 48},    // command not implemented (39)
        {{0x20, 0}, 33},  // unknown code: interface status error (24)
    };
    bindReal();
    for (const Case& c : cases) {
        driver_.answers.clear();
        ecuExchange(c.answer);
        uint8_t telegram[] = {0x21};
        ASSERT_EQ(0, KavoSendEcuTel(h_, 1, telegram));
        EXPECT_EQ(2, poll());
        EXPECT_EQ(c.apiError, KavoGetError(h_)) << int(c.answer[0]);
    }
}

TEST_F(InterpreterTest, CommandNotAcceptedIsResentUntilTheTimerRunsOut) {
    bindReal();
    driver_.answer(0x06, {{0, 0}});
    driver_.answer(0x04, {{5, 0}});
    uint8_t telegram[] = {0x21};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 1, telegram));
    EXPECT_EQ(2, poll(1000, &manual_, 100));
    EXPECT_EQ(16, KavoGetError(h_));  // 7: command not accepted
    const Bytes commands = driver_.commands();
    EXPECT_GT(std::count(commands.begin(), commands.end(), 0x04), 10);
}

TEST_F(InterpreterTest, BusyInterfacePastTheDeadlockTimeoutEndsWithDeadlock) {
    bindReal("InterfaceDeadlockTimeout=2\n");
    ecuExchange({1, 0});
    uint8_t telegram[] = {0x21};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 1, telegram));
    EXPECT_EQ(2, poll(1000, &manual_, 500));
    EXPECT_EQ(27, KavoGetError(h_));  // 18
}

TEST_F(InterpreterTest, PortsBuildTheirTelegramsAndRefuseIllegalPorts) {
    bindReal();
    driver_.answer(0x22, {{0, 0}});
    uint8_t record[] = {9, 0x34, 0, 0, 0};
    ASSERT_EQ(0, KavoSetPort(h_, 0, record));
    EXPECT_EQ(0, poll());
    ASSERT_EQ(1u, driver_.sent.size());
    EXPECT_EQ((Bytes{0x22, 0, 0xFF, 0x34}), driver_.sent[0]);

    uint8_t port = 9;
    ASSERT_EQ(0, KavoGetPort(h_, 0, &port));
    EXPECT_EQ(2, poll());
    EXPECT_EQ(31, KavoGetError(h_));  // 22: illegal port
}

TEST_F(InterpreterTest, EnhancedStateSplitsTheDetailBytes) {
    bindReal();
    driver_.answer(0x06, {{0, 0}});
    driver_.answer(0x04, {{0, 0}});
    driver_.answer(0x27, {{3, 0, 0x91, 0x05, 0x00}});
    uint8_t telegram[] = {0x21};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 1, telegram));
    int16_t status = 1, high = 0, low = 0;
    for (int i = 0; i < 100 && status == 1; ++i)
        ASSERT_EQ(0, KavoGetStatusEnhanced(h_, &status, &high, &low));
    EXPECT_EQ(2, status);
    EXPECT_EQ(0x91, high);
    EXPECT_EQ(5, low);
    EXPECT_EQ(20, KavoGetError(h_));
}

TEST_F(InterpreterTest, PowerStateIsReportedOnce) {
    bindReal();
    ecuExchange({2, 0x01});
    driver_.answers[0x07].push_back({2, 0});
    uint8_t telegram[] = {0x21};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 1, telegram));
    poll();
    int16_t p[4] = {};
    ASSERT_EQ(0, KavoGetPowerState(h_, &p[0], &p[1], &p[2], &p[3]));
    EXPECT_EQ(0, p[1]);  // one answer with flag 0x01 clears the UBatt history
    EXPECT_EQ(1, p[3]);
    ASSERT_EQ(0, KavoGetPowerState(h_, &p[0], &p[1], &p[2], &p[3]));
    EXPECT_EQ((std::vector<int16_t>{-1, -1, -1, -1}), std::vector<int16_t>(p, p + 4));
}

TEST_F(InterpreterTest, NotReadyDriverRunsTheParameterPreludeUnlessInError) {
    bindReal();
    driver_.answer(0x0B, {{2, 0}});
    driver_.answer(0x02, {{0, 0}});
    driver_.state = 0x81;
    ASSERT_EQ(0, KavoLoopTest(h_));
    EXPECT_EQ(0, poll());
    EXPECT_EQ((Bytes{0x0B}), driver_.commands());
    EXPECT_EQ((Bytes{1, 0}), result());

    driver_.sent.clear();
    driver_.state = 3;
    ASSERT_EQ(0, KavoLoopTest(h_));
    EXPECT_EQ(0, poll());
    EXPECT_EQ((Bytes{0x02, 0x0B}), driver_.commands());
}

// A program that ends inside a subprogram leaves no caller's frame behind: a simulated
// context given the slot afterwards runs its own single-Return program (not offered: 23), not
// the real caller's program against the real driver.
TEST_F(InterpreterTest, AProgramEndingInASubprogramLeavesNoFrameForTheNextContext) {
    writeConfig(configText({{"A", {{"REAL", "Simulation=0\nInterfaceDeadlockTimeout=65535\n"},
                                   {"SIMD", "Simulation=1\nInterfaceDeadlockTimeout=65535\n"}}}},
                           "TracePath=C:\\TRC\nSimulationPath=C:\\SIM\n"));
    writeSim("kavo.sim", "[LOOPTEST]\n");
    useLibraryFolder();
    startActivated();
    ASSERT_EQ(0, KavoInit(&h_, "A", "REAL"));
    // The driver is not ready, so the parameter prelude runs first; the interface refuses it
    // and the program ends inside the prelude.
    driver_.state = 3;
    driver_.answer(0x02, {{11, 0}});
    driver_.answer(0x34, {{2, 0, 0x5A, 0xA5}});  // what the real program would have read
    ASSERT_EQ(0, KavoReadDigitalInputs(h_, 1, 2));
    EXPECT_EQ(2, poll());
    EXPECT_NE(0, KavoGetError(h_));
    EXPECT_EQ((Bytes{0x02}), driver_.commands()) << "the program ended in its prelude";

    ASSERT_EQ(0, KavoEnd(h_));
    int32_t simulated = -1;
    ASSERT_EQ(0, KavoInit(&simulated, "A", "SIMD"));
    ASSERT_EQ(h_, simulated) << "the slot is given again";
    ASSERT_EQ(0, KavoOpen(h_));
    ASSERT_EQ(0, poll());
    driver_.open = true;  // the real interface is still there
    driver_.state = 1;
    driver_.sent.clear();
    ASSERT_EQ(0, KavoReadDigitalInputs(h_, 1, 2));
    EXPECT_EQ(2, poll(5));
    EXPECT_EQ(23, KavoGetError(h_));
    EXPECT_TRUE(result().empty());
    EXPECT_TRUE(driver_.sent.empty());
}

// A driver call waits for the interface without the API lock; a context ended by another
// thread in that time takes its program with it: the call that ran it comes back, and nothing
// runs on for the freed slot.
TEST_F(InterpreterTest, AContextEndedWhileItsProgramWaitsEndsTheProgram) {
    bindReal();
    ecuExchange({2, 0, 0x61, 0x01});
    int32_t ends = 0;
    driver_.onSend = [&] {
        if (ends++ > 0) return;
        const kavolib::ApiUnlocked unlocked;  // as the driver's hand-over wait gives it up
        EXPECT_EQ(0, KavoEnd(h_));
    };
    uint8_t telegram[] = {0x21, 0x05};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 2, telegram));
    int16_t status = 0;
    KavoGetStatus(h_, &status);
    EXPECT_EQ(1, ends);
    EXPECT_EQ((Bytes{0x04}), driver_.commands());
    EXPECT_NE(0, KavoGetStatus(h_, &status)) << "the handle was given up";
}

TEST_F(InterpreterTest, OverwrittenGuardByteStopsTheProgram) {
    bindReal();
    ecuExchange({1, 0});
    uint8_t telegram[] = {0x21};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 1, telegram));
    uint16_t length = 0;
    void* buffer = nullptr;
    ASSERT_EQ(0, KavoGetResultBuffer(h_, &length, &buffer));
    static_cast<uint8_t*>(buffer)[1024] = 0;
    int16_t status = 0;
    EXPECT_EQ(22, KavoGetStatus(h_, &status));
    EXPECT_EQ(2, status);
}

TEST_F(InterpreterTest, VoltagesOnAnInterfaceOfUnknownKind) {
    bindReal();
    ASSERT_EQ(0, KavoGetBatteryVoltage(h_));
    EXPECT_EQ(0, poll());
    EXPECT_TRUE(result().empty());
    EXPECT_TRUE(driver_.sent.empty());
    ASSERT_EQ(0, KavoGetIgnitionVoltage(h_));
    EXPECT_EQ(2, poll());
    EXPECT_EQ(23, KavoGetError(h_));
}

TEST_F(InterpreterTest, FinishedProgramIsNotRunAgainAndDeviceMustBeOpen) {
    bindReal();
    driver_.answer(0x0B, {{2, 0}});
    ASSERT_EQ(0, KavoLoopTest(h_));
    EXPECT_EQ(0, poll());
    const std::size_t sent = driver_.sent.size();
    int16_t status = 1;
    EXPECT_EQ(0, KavoGetStatus(h_, &status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(sent, driver_.sent.size());
    uint16_t length = 0;
    EXPECT_EQ(0, KavoGetResult(h_, &length, nullptr));
    EXPECT_EQ(0, length);

    driver_.open = false;
    ASSERT_EQ(29, KavoLoopTest(h_));
    EXPECT_EQ(29, KavoGetError(h_));
}

TEST_F(InterpreterTest, EmptyParameterBlockEndsInsteadOfLooping) {
    bindReal();
    driver_.answer(0x06, {{0, 0}});
    {
        kavolib::ApiGuard guard;
        ASSERT_EQ(0, kavolib::doSetCurrentContext(h_));
        ASSERT_EQ(0, kavolib::interp::doProgram(kavolib::interp::kSetEcuComm, 0, nullptr));
    }
    EXPECT_EQ(2, poll(100));
    EXPECT_EQ(51, KavoGetError(h_));  // 42: illegal parameters
    EXPECT_TRUE(driver_.sent.empty());
}

TEST_F(InterpreterTest, HardwareNumberIsReadFromTheIdentificationAnswer) {
    bindReal();
    Bytes answer = {0x02, 0x00};
    for (char ch : std::string("KAVO X")) answer.push_back(uint8_t(ch));
    answer.insert(answer.end(), {0, 0x11, 0x22});
    for (char ch : std::string("SNo: 1234-a-1F")) answer.push_back(uint8_t(ch));
    answer.push_back(0);
    driver_.answer(0x40, {answer});
    char text[64] = {};
    int32_t serial = 0, a = 0, b = 0;
    ASSERT_EQ(0, KavoGetHWNumber(h_, text, &serial, &a, &b));
    EXPECT_STREQ("KAVO X", text);
    EXPECT_EQ(1234, serial);
    EXPECT_EQ(0xA, a);
    EXPECT_EQ(0x1F, b);
    EXPECT_EQ((Bytes{0x40, 0, 0}), driver_.sent.at(0));
}

}  // namespace
}  // namespace api_test
