// The communicator's communications-library session on the scripted binding: the module it
// chooses, the port and adapter, the tool identity, the password, the connected ECM type, the
// failures and the token reads; and its reading of hexadecimal addresses.
#include <gtest/gtest.h>

#include "communicator.h"
#include "communicator_fixture.h"
#include "download/calibration_settings.h"
#include "download/tvl_api.h"
#include "tvlfake/scripted_tvl.h"

namespace download::test {
namespace {

// Checks how the communicator turns job settings into library calls, by running sessions against a
// scripted library that keeps a log. InitializeTvl sets up the configuration, the port and
// adapter, detects modules, chooses one and records it in the settings; ReadToken then works on
// that module, and CloseTvl frees the library objects. The tests script modules, tokens and
// failing statuses beforehand and read the log, the settings and the count of live objects
// afterwards. Two tests at the start need no library and cover the text form of addresses.
TEST(DownloadCommunicatorSession, ParseHexTakesEveryCharacterAsADigit) {
    // Letters count on from A as 10 in either case and do not stop at F, so G is 16 and x is 33.
    // Each character multiplies the value so far by 16: "0x" gives 0 * 16 + 33 = 33, so a prefix
    // is not skipped. Empty text gives 0.
    const std::pair<const char*, uint32_t> rows[] = {
        {"", 0},          {"F9", 0xF9}, {"f9", 0xF9}, {"1a2B", 0x1A2B},
        {"00000017", 23}, {"G", 16},    {"0x", 33},   {"FFFFFFFF", 0xFFFFFFFF},
    };
    for (const auto& [text, value] : rows) EXPECT_EQ(CCommunicator::ParseHex(text), value) << text;
}

TEST(DownloadCommunicatorSession, TheDeviceAddressIsRecordedAsTheApplicationAddressText) {
    CCalibrationSettings settings;
    CCommunicator communicator(&settings, nullptr);
    for (uint8_t address : {uint8_t{0}, uint8_t{0x07}, uint8_t{0x2A}, uint8_t{0xF9}}) {
        communicator.SetDeviceAddress(address);
        EXPECT_EQ(communicator.GetRemoteAddress(), address);
        // The text is read back through ParseHex, so the address must survive the round trip,
        // including 0 and values below 0x10.
        EXPECT_EQ(CCommunicator::ParseHex(settings.GetApplicationRemoteAddress()), address);
    }
}

}  // namespace
}  // namespace download::test

namespace download::test {
namespace {

using tvlfake::ScriptedTvl;

ScriptedTvl::PlayedModule playedModule(uint16_t type, uint32_t address) {
    ScriptedTvl::PlayedModule module;
    module.type = type;
    module.address = address;
    return module;
}

class DownloadCommunicatorLibrarySession : public CommunicatorFixture {
  protected:
    DownloadCommunicatorLibrarySession() {
        settings.SetTvlPath(u"/tvl/data");
        settings.SetPassword("");
    }
    // Reset here because the scripted library and its override, members of this class, are
    // destroyed before the base fixture that holds the communicator.
    ~DownloadCommunicatorLibrarySession() override {
        onClock([&] { communicator.reset(); });
    }

    int32_t initialize() {
        // Starts at -1, so a callback that never ran is not taken for success.
        int32_t result = -1;
        onClock([&] { result = communicator->InitializeTvl(false, false); });
        return result;
    }

    ScriptedTvl tvl;
    TvlApiOverride tvlOverride{tvl};
};

TEST_F(DownloadCommunicatorLibrarySession,
       TheModuleIsTheEcmTypeElseTheApplicationAddressElseTheFirst) {
    struct Row {
        const char* what;
        uint16_t ecmType;
        std::vector<ScriptedTvl::PlayedModule> modules;
        uint8_t chosen;
    };
    // With the application address at 21, the second row passes over the first module for the one
    // at 0x21, and the third falls back to the first module because nothing answers there. In the
    // last row a module does sit at 0x21, yet the first one, at 0x07, is chosen: the address does
    // not count for those types.
    const Row rows[] = {
        {"the ECM type", 135, {playedModule(106, 0x00), playedModule(135, 0x2A)}, 0x2A},
        {"two Wend 4.5 modules, none of the type",
         135,
         {playedModule(106, 0x00), playedModule(105, 0x21)},
         0x21},
        {"one module", 135, {playedModule(106, 0x05)}, 0x05},
        {"two modules of another kind", 20, {playedModule(99, 0x07), playedModule(98, 0x21)}, 0x07},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tvl.modules = row.modules;
        settings.SetEcmType(row.ecmType);
        // A connected type named by the job spares the session token 15, which these modules do
        // not hold.
        settings.SetConnectedEcmType(1);
        // Set again for every row, because a session overwrites it with the chosen module's
        // address; after the first row it reads 2A.
        settings.SetApplicationRemoteAddress("21");
        EXPECT_EQ(initialize(), 0);
        EXPECT_EQ(communicator->GetRemoteAddress(), row.chosen);
        // Builds the expected text from the two halves of the address, always two upper-case
        // digits: 0x2A gives "2A" and 0x05 gives "05".
        EXPECT_EQ(settings.GetApplicationRemoteAddress(),
                  std::string(1, "0123456789ABCDEF"[row.chosen >> 4]) +
                      "0123456789ABCDEF"[row.chosen & 15]);
        communicator->CloseTvl(false);
        EXPECT_EQ(tvl.liveObjects(), 0u);
    }
}

TEST_F(DownloadCommunicatorLibrarySession, ThePortIsSetUpForTheJobsAdapter) {
    struct Row {
        const char* what;
        std::function<void(CCalibrationSettings&)> set;
        std::string port;
        std::string dla;
    };
    // Device number 0x103 reaches the library as 3, its low byte. RP1210 protocols 5 and 9 go out
    // as J1708 and 1 as J1939. Without RP1210 or USB the port is counted from 0, so PC port 2
    // becomes 1, and the other rows' port 1 becomes 0.
    const Row rows[] = {
        {"RP1210 protocol 5",
         [](auto& s) {
             s.SetRp1210LibraryName(u"VENDOR32");
             s.SetRp1210DeviceNumber(0x103);
             s.SetRpWnxProtocol(5);
             s.SetEmulateTransport(1);
         },
         "port 255 4", "setDLA 11 J1708 VENDOR32 3 5 1"},
        {"RP1210 protocol 9",
         [](auto& s) {
             s.SetRp1210LibraryName(u"VENDOR32");
             s.SetRpWnxProtocol(9);
         },
         "port 255 4", "setDLA 11 J1708 VENDOR32 0 9 0"},
        {"RP1210 protocol 1",
         [](auto& s) {
             s.SetRp1210LibraryName(u"VENDOR32");
             s.SetRpWnxProtocol(1);
         },
         "port 255 4", "setDLA 11 J1939 VENDOR32 0 1 0"},
        {"USB", [](auto& s) { s.SetAdapterType(12); }, "port 255 4", "setDLA 12 0x00ff 255 8"},
        {"J1939 ignores the adapter",
         [](auto& s) {
             s.SetDataLinkProtocol(0);
             s.SetAdapterType(4);
             s.SetPcPort(2);
         },
         "port 1 0", "setDLA 1 9 0xFFFF 0xFFFFFFFF 0 0"},
        {"J1939 for a Wend 4.5 type",
         [](auto& s) {
             s.SetDataLinkProtocol(0);
             s.SetAdapterType(4);
             s.SetEcmType(125);
         },
         "port 0 0", "setDLA 8 9 0xFFFF 0xFFFFFFFF 0 0"},
        {"J1708 with adapter type 1",
         [](auto& s) {
             s.SetDataLinkProtocol(2);
             s.SetAdapterType(1);
         },
         "port 0 0", "setDLA 8 9 0xFFFF 0xFFFFFFFF 0 0"},
        {"RP1210 adapter without a library",
         [](auto& s) {
             s.SetDataLinkProtocol(2);
             s.SetAdapterType(2);
         },
         "port 0 0", "setDLA 0 9 0xFFFF 0xFFFFFFFF 0 0"},
    };
    tvl.modules = {playedModule(20, 0)};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row has its own settings and its own communicator, so nothing set for one adapter
        // carries over to the next.
        CCalibrationSettings each;
        each.SetPcPort(1);
        each.SetConnectedEcmType(1);
        row.set(each);
        tvl.clearLog();
        {
            CCommunicator communicator(&each, nullptr);
            EXPECT_EQ(communicator.InitializeTvl(false, false), 0);
            communicator.CloseTvl(false);
        }
        EXPECT_EQ(tvl.logOf("port"), std::vector<std::string>{row.port});
        EXPECT_EQ(tvl.logOf("setDLA"), std::vector<std::string>{row.dla});
    }
}

TEST_F(DownloadCommunicatorLibrarySession, AWend45SessionPresentsTheToolsIdentity) {
    tvl.modules = {playedModule(135, 0)};
    settings.SetEcmType(135);
    settings.SetConnectedEcmType(135);
    settings.SetToolSerialNumber("89ABCDEF");
    settings.SetSoftwareSerialNumber("0123456789ab");
    settings.SetPassword("secret");
    EXPECT_EQ(initialize(), 0);
    // The version comes from the first eight digits of the software serial number: 01234567 is
    // logged as 0x1234567, without its leading zero. The password is presented in upper case.
    const std::vector<std::string> identity = {
        "toolFamily 2",          "toolId 15",         "toolInstance 0x89ABCDEF",
        "toolVersion 0x1234567", "password 1 SECRET", "securityLevel 0"};
    // The comparison is with a list of one, so an identity line that is missing or sent twice
    // fails.
    for (const auto& line : identity) EXPECT_EQ(tvl.logOf(line), std::vector<std::string>{line});
}

TEST_F(DownloadCommunicatorLibrarySession, ThePasswordGoesOnlyToTheChosenModule) {
    // Module 0 is another ECM on the link.
    tvl.modules = {playedModule(99, 0x00), playedModule(20, 0x21)};
    settings.SetEcmType(20);
    settings.SetConnectedEcmType(20);
    for (const char* password : {"", "abc"}) {
        SCOPED_TRACE(password);
        settings.SetPassword(password);
        tvl.clearLog();
        EXPECT_EQ(initialize(), 0);
        // The whole list of writes is compared, so a password written to the module at 0x00 as
        // well would fail. "abc" is written in upper case.
        EXPECT_EQ(tvl.logOf("write"), *password
                                          ? std::vector<std::string>{"write 0x21 token 11 = ABC"}
                                          : std::vector<std::string>{});
        EXPECT_EQ(tvl.logOf("removeItem"), *password ? std::vector<std::string>{"removeItem 11"}
                                                     : std::vector<std::string>{});
        communicator->CloseTvl(false);
    }

    // A token 11 item already there is used and kept.
    settings.SetPassword("abc");
    tvl.clearLog();
    // Status 19 from addItem plays the item that is already there. The session did not add it, so
    // it must not remove it.
    tvl.script("addItem", 19);
    EXPECT_EQ(initialize(), 0);
    EXPECT_TRUE(tvl.logOf("removeItem").empty());
}

TEST_F(DownloadCommunicatorLibrarySession,
       TheConnectedEcmTypeComesFromTokenFifteenForSomeModuleTypes) {
    struct Row {
        uint16_t moduleType;
        uint16_t connected;
    };
    // Each module holds 45 in token 15. Types 44 and 99 take it, while type 50 ignores the token
    // and is recorded as its own connected type.
    const Row rows[] = {{44, 45}, {99, 45}, {50, 50}};
    for (const Row& row : rows) {
        auto module = playedModule(row.moduleType, 0x21);
        TvlApi::Value value;
        value.type = 2;
        value.unsignedValue = 45;
        value.signedValue = 45;
        module.tokens[15] = value;
        tvl.modules = {module};
        tvl.supportedTokens[row.moduleType] = {15};
        settings.SetEcmType(20);
        // Cleared in every round, because the session before recorded a connected type and one
        // already present would hide where the new one comes from.
        settings.SetConnectedEcmType(0);
        EXPECT_EQ(initialize(), 0);
        EXPECT_EQ(settings.GetConnectedEcmType(), row.connected) << row.moduleType;
        EXPECT_EQ(settings.GetModuleType(), row.moduleType);
        communicator->CloseTvl(false);
    }
}

TEST_F(DownloadCommunicatorLibrarySession, AFailedSetUpDeletesItsObjectsAndTheNextCallStartsAgain) {
    struct Row {
        const char* what;
        const char* scripted;
        std::vector<int32_t> statuses;
        size_t detects;
    };
    // A failing configuration or port ends the set-up before detection. A failing detection is
    // tried once more after 1000 on the clock, while one that succeeds but finds no module is not
    // repeated.
    const Row rows[] = {
        {"configuration", "verifyConfig", {7}, 0},
        {"port", "verifyPort", {7}, 0},
        {"detection twice", "detect", {7, 7}, 2},
        {"no module", "", {}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tvl.modules.clear();
        // Scripts one status for each failing call; "detection twice" needs two, or the second
        // attempt would succeed. They are used up by the first call, so the later session runs
        // normally.
        for (int32_t status : row.statuses) tvl.script(row.scripted, status);
        tvl.clearLog();
        int32_t result = 0;
        const uint64_t took = onClock([&] { result = communicator->InitializeTvl(false, false); });
        EXPECT_EQ(result, 11);
        EXPECT_EQ(tvl.logOf("detect").size(), row.detects);
        EXPECT_EQ(took, row.detects == 2 ? 1000u : 0u);
        EXPECT_EQ(tvl.liveObjects(), 0u);
        EXPECT_EQ(communicator->GetTvlModule(), nullptr);

        // The next call builds a new session.
        tvl.modules = {playedModule(20, 0x21)};
        settings.SetConnectedEcmType(1);
        tvl.clearLog();
        EXPECT_EQ(initialize(), 0);
        // One configuration in the log shows that the session was built from its start and did not
        // pick up a leftover of the failed one.
        EXPECT_EQ(tvl.logOf("config").size(), 1u);
        communicator->CloseTvl(false);
    }
}

TEST_F(DownloadCommunicatorLibrarySession, ASecondSessionCallClosesTheDeviceAndKeepsTheSession) {
    tvl.modules = {playedModule(20, 0x21)};
    settings.SetConnectedEcmType(1);
    checkSettings(0);
    EXPECT_EQ(initialize(), 0);
    // Opening the device has ended the session, so the next call closes the device and configures
    // the library anew. The call after that finds a session in place and leaves the library's log
    // empty.
    openDevice();  // ends the session
    tvl.clearLog();
    EXPECT_EQ(initialize(), 0);
    EXPECT_EQ(wnx.count("wnxCloseDevice"), 1u);
    EXPECT_FALSE(communicator->IsDeviceOpen());
    EXPECT_EQ(tvl.logOf("config").size(), 1u);
    tvl.clearLog();
    EXPECT_EQ(initialize(), 0);
    EXPECT_TRUE(tvl.log().empty());
}

TEST_F(DownloadCommunicatorLibrarySession, ReadTokenFormatsTheValueByItsType) {
    auto module = playedModule(20, 0x21);
    struct Row {
        uint32_t token;
        TvlApi::Value value;
        size_t size;
        std::string text;
        int32_t status;
    };
    TvlApi::Value negative;
    negative.integer = true;
    negative.signedValue = -5;
    TvlApi::Value unsignedWord;
    unsignedWord.type = 4;
    unsignedWord.unsignedValue = 4000000000u;
    TvlApi::Value signedByte;
    signedByte.type = 1;
    signedByte.signedValue = -7;
    TvlApi::Value text;
    text.type = 8;
    text.text = "ABCDEFGH";
    TvlApi::Value other;
    other.type = 12;
    other.printed = "01 02";
    // Token 103 has eight characters for a buffer of five, so four and the terminator fit. Token
    // 105 has a value in the module but is left out of the type's supported tokens, so status 3
    // comes from that list and nothing is read.
    const Row rows[] = {
        {100, negative, 8, "-5", 0},   {101, unsignedWord, 16, "4000000000", 0},
        {102, signedByte, 8, "-7", 0}, {103, text, 5, "ABCD", 0},  // cut to the buffer
        {104, other, 8, "01 02", 0},   {105, text, 8, "", 3},  // not a token of the module's type
    };
    for (const Row& row : rows) module.tokens[row.token] = row.value;
    tvl.modules = {module};
    tvl.supportedTokens[20] = {100, 101, 102, 103, 104};
    settings.SetConnectedEcmType(1);
    ASSERT_EQ(initialize(), 0);
    for (const Row& row : rows) {
        tvl.clearLog();
        // The buffer is filled with x and has no terminator, so ReadToken must write one itself,
        // even when it fails and the text is empty.
        std::vector<char> buffer(row.size, 'x');
        EXPECT_EQ(communicator->ReadToken(row.token, buffer.data(), buffer.size()), row.status);
        EXPECT_EQ(std::string(buffer.data()), row.text) << row.token;
        EXPECT_EQ(tvl.logOf("read").size(), row.status == 0 ? 1u : 0u);
        // The group made for the read goes with it.
        EXPECT_EQ(tvl.logOf("addGroup").size(), tvl.logOf("removeGroup").size());
    }
}

}  // namespace
}  // namespace download::test
