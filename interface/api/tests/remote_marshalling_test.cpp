// The remote forms of the exports against the server stand-in: the configuration keys the
// client handles itself, counted texts cut to the caller's room, the polling exports that
// answer from the slot's cache, and the unsolicited trace text of the server.
#include <cstring>
#include <regex>
#include <string>

#include "remote_fixture.h"

namespace api_test {
namespace {

using Opcodes = std::vector<uint16_t>;

TEST_F(RemoteTest, ComTraceKeyStaysOnTheClientUnlessItsTextFileBitIsSet) {
    open();
    server_->clearOpcodes();
    EXPECT_EQ(0, KavoSetConfigLong(h_, "ComTrace", 3));
    EXPECT_TRUE(server_->opcodes().empty());
    int32_t value = -1;
    EXPECT_EQ(0, KavoGetConfigLong(h_, "ComTrace", &value));
    EXPECT_EQ(3, value);
    EXPECT_EQ(0, KavoSetConfigLong(h_, "comtrace", 0x13));
    EXPECT_EQ((Opcodes{19}), server_->opcodes());
    EXPECT_EQ(0, KavoSetConfigLong(h_, "TraceSize", 4));
    EXPECT_EQ((Opcodes{19}), server_->opcodes()) << "TraceSize is not forwarded";
    EXPECT_EQ(0, KavoGetConfigLong(h_, "IfhTrace", &value));
    EXPECT_EQ((Opcodes{19, 20}), server_->opcodes());
}

// The slot's own interface trace file starts with the header line, the year in full as in
// a local context's.
TEST_F(RemoteTest, InterfaceTraceHeaderOfASlotHasTheFullYear) {
    open();
    ASSERT_EQ(0, KavoSetConfigLong(h_, "IfhTrace", 0));  // closes the file the slot opened
    ASSERT_EQ(0, KavoSetConfigLong(h_, "IfhTrace", 1));
    const std::string text = readFile(root_ / "c" / "TRACEFILES" / "ifhA.trc");
    const std::regex header(" >>>> Interface Communication Trace from \\d\\d\\.\\d\\d\\.\\d{4} "
                            "\\d\\d:\\d\\d:\\d\\d <<<<\r?\n");
    EXPECT_TRUE(std::regex_search(text, header)) << text;
}

TEST_F(RemoteTest, ConfigStringIsCutToTheCallersRoomWithItsNul) {
    open();
    char whole[256] = {};
    ASSERT_EQ(0, KavoGetConfigString(h_, "TracePath", whole, int32_t(sizeof whole)));
    ASSERT_GT(std::strlen(whole), 8u);
    char cut[8];
    std::memset(cut, 'x', sizeof cut);
    ASSERT_EQ(0, KavoGetConfigString(h_, "TracePath", cut, int32_t(sizeof cut)));
    EXPECT_EQ(std::string(whole, 7), std::string(cut));
}

TEST_F(RemoteTest, PowerStateIsAskedOnlyWhenTheLastAnswerIsOlderThan800Ms) {
    open();
    server_->clearOpcodes();
    int16_t v[4] = {-1, -1, -1, -1};
    EXPECT_EQ(0, KavoGetPowerState(h_, &v[0], &v[1], &v[2], &v[3]));
    clock_.advance(800);
    EXPECT_EQ(0, KavoGetPowerState(h_, &v[0], &v[1], &v[2], &v[3]));
    EXPECT_TRUE(server_->opcodes().empty());
    clock_.advance(1);
    EXPECT_EQ(0, KavoGetPowerState(h_, &v[0], &v[1], &v[2], &v[3]));
    EXPECT_EQ((Opcodes{66}), server_->opcodes());
}

TEST_F(RemoteTest, FailedProgramIsReportedThroughTheCacheAndTheServersError) {
    open();
    uint8_t unknown[] = {0x22};
    // A cut answer is accepted for calls with arguments: the program's error is in it.
    server_->cutNextAnswer(19);
    EXPECT_EQ(0, KavoSendEcuTel(h_, 1, unknown));
    int16_t status = -1;
    EXPECT_EQ(0, KavoGetStatus(h_, &status));
    EXPECT_EQ(2, status);
    EXPECT_NE(0, KavoGetError(h_));
    uint16_t length = 4;
    uint8_t data[4];
    EXPECT_EQ(0, KavoGetResult(h_, &length, data));
    EXPECT_EQ(0, length);
}

TEST_F(RemoteTest, HardwareNumberAndVersionTextsComeFromTheServer) {
    open();
    char text[1024] = {};
    int32_t serial = -1, a = -1, b = -1;
    EXPECT_EQ(0, KavoGetHWNumber(h_, text, &serial, &a, &b));
    EXPECT_NE(0u, std::strlen(text)) << "the simulated interface's type";
    char version[256] = {};
    const int16_t result = KavoGetSoftwareVersionString(h_, version);
    EXPECT_LT(std::strlen(version), sizeof version);
    EXPECT_TRUE(result == 0 || result == 10);
}

TEST_F(RemoteTest, TraceTextFramesGoToTheSlotsTraceFileWhenWellFormed) {
    open();
    auto textFrame = [](const std::string& text, bool terminated) {
        std::vector<uint8_t> p{84, 0, 1, 0, 0, 0};
        const uint16_t n = uint16_t(text.size() + (terminated ? 1 : 0));
        p[4] = uint8_t(n);
        p[5] = uint8_t(n >> 8);
        p.insert(p.end(), text.begin(), text.end());
        if (terminated) p.push_back(0);
        return p;
    };
    server_->sendUnsolicited(textFrame("unterminated line", false));
    server_->sendUnsolicited({50, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0});  // data past the frame
    server_->sendUnsolicited(textFrame("server says hello\n", true));
    const fs::path file = root_ / "c" / "TRACEFILES" / "ifhA.trc";
    EXPECT_TRUE(eventually([&] { return readFile(file).find("server says hello") != std::string::npos; }));
    EXPECT_EQ(std::string::npos, readFile(file).find("unterminated"));
    EXPECT_EQ(0, KavoLoopTest(h_)) << "the link after unsolicited frames";
}

}  // namespace
}  // namespace api_test
