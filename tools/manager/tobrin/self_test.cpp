// The self tests: self-test mode, the interface's tests 10 to 18 (a start telegram where the
// test has one, then its result) and the WLAN module test 19 on the module console.
#include <algorithm>
#include <array>
#include <optional>

#include "session.h"
#include "tobrin/tobrin.h"

using namespace tobrin;

namespace {

constexpr uint8_t kSelfTestMode = 0x00;
constexpr uint8_t kNoStart = 0;
constexpr uint8_t kNoArgument = 0;

struct TestTelegrams {
    int32_t type;
    uint8_t start;  // kNoStart: the result telegram runs the test
    uint8_t result;
    uint8_t argument;  // kNoArgument: none sent
    size_t offset;     // of the result byte in the caller's record
};

constexpr std::array<TestTelegrams, 9> kTests{{
    {kSramTest, 0x01, 0x02, kNoArgument, 5},
    {kEepromTest, 0x03, 0x04, kNoArgument, 6},
    {kFlashTest, 0x05, 0x06, kNoArgument, 7},
    {kKLineTransceiver, kNoStart, 0x07, 1, 8},
    {kLLineTransceiver, kNoStart, 0x07, 2, 9},
    {kKLinePullUp, kNoStart, 0x08, 1, 10},
    {kLLinePullUp, kNoStart, 0x08, 2, 11},
    {kBatteryTest, 0x09, 0x0A, kNoArgument, 12},
    {kTemperatureStatus, kNoStart, 0x0B, kNoArgument, 13},
}};
constexpr size_t kWlanTestOffset = 15;

// The WLAN module test: two rounds of ten MAC queries, each answer holding exactly one MAC
// address (five colons).
constexpr int kRounds = 2;
constexpr int kQueriesPerRound = 10;
constexpr size_t kColonsOfOneAddress = 5;
constexpr uint8_t kMacQuery[4] = {'G', 'M', '\r', 0};
constexpr uint8_t kPassed = 0;
constexpr uint8_t kFailed = 1;

bool selfTestRequest(CConfigChannel& c, uint8_t sub, uint8_t argument, bool withArgument) {
    return c.Request(selfTestHead(sub), kSelfTestHeadLength, &argument, withArgument ? 1 : 0);
}

// The verdict of the WLAN module test, or none when it could not run (the channel failed).
std::optional<uint8_t> wlanModuleTest(CConfigChannel& c) {
    const auto stopped = [&c]() -> std::optional<uint8_t> {
        if (c.lastResult() >= kStepChannelFailed) return std::nullopt;
        return kFailed;
    };
    for (int round = 0; round < kRounds; ++round) {
        if (!c.EnterModuleMode(kConsoleMode, 0)) return stopped();
        for (int query = 0; query < kQueriesPerRound; ++query) {
            c.BeginCommand(wlanHead(kModuleText), kLongHead);
            c.AppendBytes(kMacQuery, sizeof kMacQuery);
            if (!c.Transact(kRequestTimeoutMs) || !c.WaitForPrompt(kPromptTimeoutMs))
                return stopped();
            const uint8_t* text = c.reply();
            if (std::count(text, text + c.receivedCount(), uint8_t(':')) != kColonsOfOneAddress)
                return kFailed;  // ends at once, still in module mode
        }
        c.LeaveModuleMode();
    }
    return kPassed;
}

}  // namespace

TOBRIN_EXPORT int32_t BeginSelfTest() {
    CConfigChannel* c = session();
    if (!c) return 0;
    c->SendRelease();
    c->StopChannel();
    c->StartChannel();
    return selfTestRequest(*c, kSelfTestMode, 1, true) ? 1 : 0;
}

TOBRIN_EXPORT int32_t EndSelfTest() {
    CConfigChannel* c = session();
    if (!c || !selfTestRequest(*c, kSelfTestMode, 0, true)) return 0;
    c->SendRelease();
    c->StopChannel();
    c->StartChannel();
    c->EnterSystemMode();
    return 1;
}

TOBRIN_EXPORT int32_t ExecuteSelfTest(uint8_t* record, int32_t testType) {
    CConfigChannel* c = session();
    if (!c || !record) return 0;
    if (testType == kWlanModuleTest) {
        const std::optional<uint8_t> verdict = wlanModuleTest(*c);
        record[kWlanTestOffset] = verdict.value_or(kSelfTestNotRun);
        return verdict ? 1 : 0;
    }
    const auto test = std::find_if(kTests.begin(), kTests.end(),
                                   [&](const TestTelegrams& t) { return t.type == testType; });
    if (test == kTests.end()) return 0;
    if (test->start != kNoStart && !selfTestRequest(*c, test->start, 0, false))
        return testType == kSramTest ? 1 : 0;  // the SRAM test reports done; its byte stays
    if (!selfTestRequest(*c, test->result, test->argument, test->argument != kNoArgument)) {
        record[test->offset] = kSelfTestNotRun;
        return 0;
    }
    record[test->offset] = c->reply()[2];
    return 1;
}
