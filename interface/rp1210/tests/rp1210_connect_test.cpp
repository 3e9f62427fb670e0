// Connecting and disconnecting through the interface API stand-in: argument checks, the order
// of the API calls, the administration calls made only where nobody else made them, and what
// each failing step cleans up.
#include "error_table.h"
#include "rp1210_fixture.h"
#include "xkavo/xkavo32.h"

namespace rp1210_test {
namespace {

using Names = std::vector<std::string>;

// Device 1 gives 134 and an unknown or null protocol 136. The empty call list shows that these
// refusals come before any recorded API call, and the last connect shows that they do not block a
// later good one.
TEST_F(ClientTest, ArgumentsAreCheckedBeforeAnythingIsLoaded) {
    EXPECT_EQ(134, client_->connect(false, 1, "J1939", 0, 0, 0));
    EXPECT_EQ(136, connect("J1708"));
    EXPECT_EQ(136, connect(nullptr));
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(0, connect("j1939")) << "the protocol name is compared without regard to case";
    EXPECT_TRUE(client_->connected());
}

TEST_F(ClientTest, ConnectAndDisconnectCallTheApiInOrder) {
    ASSERT_EQ(0, connect());
    // The whole list can be compared although the reader thread is already running, because the
    // fake does not record status polls, trace polls or KavoCheckAdmStatus.
    EXPECT_EQ((Names{"KavoAdmInit", "KavoAdmActivate", "KavoInit", "KavoGetConfigLong",
                     "KavoSetConfigLong", "KavoOpen", "KavoComTrcActivate", "KavoComTrcSynchronize",
                     "KavoSetEcuComm", "KavoSetTelParameter", "KavoSendEcuTel"}),
              takeCalls());
    EXPECT_TRUE(client_->readerRunning());
    {
        // The inner scope releases the lock before disconnect. The API calls made there take the
        // same lock in the fake and would wait for ever.
        std::lock_guard guard(api_->lock);
        EXPECT_EQ(1, api_->contexts);
    }
    ASSERT_EQ(0, client_->disconnect(7)) << "the client id is not looked at";
    EXPECT_EQ(
        (Names{"KavoComTrcDeactivate", "KavoSetTelParameter", "KavoSendEcuTel", "KavoReset",
               "KavoClose", "KavoSetConfigLong", "KavoEnd", "KavoAdmDeactivate", "KavoAdmEnd"}),
        takeCalls());
    EXPECT_FALSE(client_->readerRunning());
    EXPECT_FALSE(client_->connected());
    EXPECT_EQ(1, XControlLastValue());
    // takeCalls above emptied the list, so the check below sees just what this second disconnect
    // does.
    EXPECT_EQ(0, client_->disconnect(0)) << "not connected: nothing to do";
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(ClientTest, ConnectSendsTheJ1939SetUpAndRestoresTheClampKey) {
    ASSERT_EQ(0, connect());
    EXPECT_EQ(0, XControlLastValue());
    // takeCallsOf clears the whole list, not just the calls it returns. The second look therefore
    // finds the one call made by disconnect.
    auto sets = takeCallsOf("KavoSetConfigLong");
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(63, sets[0].value);
    ASSERT_EQ(0, client_->disconnect(0));
    sets = takeCallsOf("KavoSetConfigLong");
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(7, sets[0].value) << "the value read at connect comes back";
}

TEST_F(ClientTest, AnInitialisedApiIsLeftToItsOwner) {
    // Setting both flags by hand acts as another user of the API that has already initialised and
    // activated it; KavoCheckAdmStatus then reports it active. A KavoAdmEnd or KavoAdmDeactivate
    // from the client would clear them again.
    api_->initialised = api_->activated = true;
    ASSERT_EQ(0, connect());
    ASSERT_EQ(0, client_->disconnect(0));
    for (const std::string& name : takeCalls()) EXPECT_EQ(std::string::npos, name.find("KavoAdm"));
    EXPECT_TRUE(api_->initialised && api_->activated);
}

TEST_F(ClientTest, ParametersAndTelegramsOfTheJ1939Start) {
    // The client took this path in SetUp, yet the new keys count: the file is read again at
    // connect.
    writeIni("EcuPars=1\nBaudrateIdentifier=512\nErrorRepeat=0x0102\n");
    ASSERT_EQ(0, client_->connect(false, 0, "J1939", 0, 0, 1));
    auto ecu = takeCallsOf("KavoSetEcuComm");
    ASSERT_EQ(1u, ecu.size());
    // Numbers lie low byte first. BaudrateIdentifier 512 is 0x0200 and fills bytes 4 to 7 as 00 02
    // 00 00; ErrorRepeat 0x0102 ends the block as 02 01. Byte 36 is BitField1.
    const Bytes expected{173, 1,    1,    0, 0x00, 0x02, 0,    0, 250, 0,  0,   0,    0xE2, 0x04, 0,
                         0,   0xE2, 0x04, 0, 0,    0x26, 0x02, 0, 0,   50, 0,   0,    0,    50,   0,
                         0,   0,    50,   0, 0,    0,    0x04, 0, 1,   10, 255, 0x02, 0x01};
    EXPECT_EQ(expected, ecu[0].data) << "the keys, and bit 2 of BitField1 for packetizing";
    ASSERT_EQ(0, client_->disconnect(0));

    writeIni("");
    // Drops the calls of the disconnect, which sends a KavoSetTelParameter of its own and would
    // spoil the count of one below.
    takeCalls();
    ASSERT_EQ(0, client_->connect(false, 0, "J1939", 0, 0, 1));
    {
        std::lock_guard guard(api_->lock);
        // Two kinds of call are wanted from one connect. takeCallsOf would throw away the second
        // kind while fetching the first, so the list is walked here.
        std::vector<fake_kavolib::Call> ecuCalls, tel;
        for (const auto& c : api_->calls) {
            if (c.name == "KavoSetEcuComm") ecuCalls.push_back(c);
            if (c.name == "KavoSetTelParameter") tel.push_back(c);
        }
        ASSERT_EQ(1u, ecuCalls.size());
        EXPECT_EQ(0, ecuCalls[0].data[36]) << "defaults: BitField1 stays 0";
        // Without the keys, bytes 4 and 5 are 00 04, which is 0 + 4 * 256 = 1024.
        EXPECT_EQ(1024u, uint32_t(ecuCalls[0].data[4] | ecuCalls[0].data[5] << 8));
        ASSERT_EQ(1u, tel.size());
        EXPECT_EQ((Bytes{0xFF, 0xFF, 0x04}), tel[0].data);
    }
}

// Each failing step: the result, the administration error and that nothing stays bound.
struct FailingStep {
    const char* api;
    // What the export returns in place of 0.
    int16_t apiError;
    // The same error in the host's numbering: up to 59 unchanged, from 60 to 99 raised by 140 (61
    // becomes 201), and 100 becomes 10.
    uint16_t hostError;
};

TEST_F(ClientTest, EveryFailingStepCleansUp) {
    const FailingStep steps[] = {
        {"KavoAdmInit", 28, 28},        {"KavoAdmActivate", 61, 201},
        {"KavoInit", 28, 28},           {"KavoGetConfigLong", 36, 36},
        {"KavoSetConfigLong", 36, 36},  {"KavoOpen", 59, 59},
        {"KavoComTrcActivate", 53, 53}, {"KavoComTrcSynchronize", 100, 10},
        {"KavoSetEcuComm", 62, 202},    {"KavoSendEcuTel", 70, 210},
    };
    for (const FailingStep& step : steps) {
        SCOPED_TRACE(step.api);
        // Removes the failure scripted for the previous step as well as the flags and counts;
        // otherwise the earlier step would fail again and hide this one.
        api_->clear();
        failWith(step.api, step.apiError);
        EXPECT_EQ(142, connect());
        EXPECT_FALSE(client_->connected());
        EXPECT_FALSE(client_->readerRunning());
        EXPECT_EQ(step.hostError, client_->adminGetError());
        EXPECT_EQ(0, client_->adminGetError()) << "taken once";
        // Taken after the last client call of the round and released at its end, before the next
        // connect needs it.
        std::lock_guard guard(api_->lock);
        // A KavoEnd without a successful KavoInit would show here as -1, a forgotten one as 1.
        EXPECT_EQ(0, api_->contexts) << "no context stays bound";
        EXPECT_FALSE(api_->initialised) << "our own administration calls are undone";
    }
}

TEST_F(ClientTest, WithoutXkavoNoConnectSucceeds) {
    makeClient((root_ / "absent" / "libnoxkavo32.so").string());
    // The second round shows that a failed load leaves nothing behind that changes the next
    // attempt.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(142, connect());
        EXPECT_EQ(39, client_->adminGetError());
    }
    EXPECT_EQ((Names{}), takeCalls()) << "nothing of the interface API was called";
}

TEST_F(ClientTest, AMissingOrRelativeApiFolder) {
    writeIni("", "nowhere");
    EXPECT_EQ(142, connect()) << "a relative folder is taken beside the library, not here";
    EXPECT_EQ(0, client_->adminGetError());
    // The client's own folder is root_/own, which SetUp names but does not create. From there
    // "..\\api" leads to root_/api, where the fake lies.
    fs::create_directories(root_ / "own");
    writeIni("", "..\\api");
    EXPECT_EQ(0, connect()) << "..\\api beside the library's folder";
}

TEST_F(ClientTest, AFailingProgramReportsTheApiError) {
    // KavoOpen itself returns 0. The error appears while its end is awaited: one busy poll, then
    // status 2, then KavoGetError gives 64, which the host sees as 64 + 140 = 204.
    api_->programError = 64;
    EXPECT_EQ(142, connect()) << "KavoOpen ends with status 2";
    EXPECT_EQ(204, client_->adminGetError());
    EXPECT_NE(std::string::npos,
              readFile(root_ / "trace" / "s_korb.dmp")
                  .find("CKavoApiInterface RP1210A error=142 SARABEL error:204"));
}

TEST_F(ClientTest, HardwareStatusFollowsTheConnection) {
    uint8_t status[20];
    EXPECT_EQ(148, client_->getHardwareStatus(0, status, 16, 0));
    ASSERT_EQ(0, connect());
    // The filler makes untouched bytes visible: of the 20 offered, 16 are written and the 17th
    // keeps 0xAA. A size of 3 below writes three bytes and leaves the fourth.
    std::fill(std::begin(status), std::end(status), 0xAA);
    EXPECT_EQ(0, client_->getHardwareStatus(0, status, 20, 0));
    EXPECT_EQ((Bytes{5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA}),
              Bytes(status, status + 17))
        << "16 bytes at most";
    EXPECT_EQ(129, client_->getHardwareStatus(1, status, 16, 0));
    std::fill(std::begin(status), std::end(status), 0xAA);
    EXPECT_EQ(0, client_->getHardwareStatus(0, status, 3, 0));
    EXPECT_EQ((Bytes{5, 1, 0, 0xAA}), Bytes(status, status + 4));
    ASSERT_EQ(0, client_->disconnect(0));
    EXPECT_EQ(148, client_->getHardwareStatus(0, status, 16, 0));
}

TEST_F(ClientTest, AdminInitTakesTheFirstExistingFileOnly) {
    kestrum::Client client(kestrum::Environment{root_ / "own", "XKAVO32.dll"});
    EXPECT_EQ(".\\sarabel.ini", client.iniFile());
    // The result is 1 for missing files too, so it tells nothing about success; iniFile is what
    // shows whether a path was taken.
    EXPECT_EQ(1, client.adminInit(nullptr, 256));
    EXPECT_EQ(1, client.adminInit("", 256));
    EXPECT_EQ(1, client.adminInit((root_ / "missing.ini").c_str(), 256));
    EXPECT_EQ(".\\sarabel.ini", client.iniFile()) << "nothing changes";
    EXPECT_EQ(1, client.adminInit(ini().c_str(), 256));
    EXPECT_EQ(ini(), client.iniFile());
    const std::string other = (root_ / "other.ini").string();
    // The second file must exist, or its refusal would look the same as that of a missing file.
    std::ofstream(other) << "[RP1210A]\n";
    EXPECT_EQ(1, client.adminInit(other.c_str(), 256));
    EXPECT_EQ(ini(), client.iniFile()) << "only the first success counts";
}

}  // namespace
}  // namespace rp1210_test
