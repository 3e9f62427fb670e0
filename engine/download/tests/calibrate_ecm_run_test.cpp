// The classic calibration run on the scripted communications library and the recording data
// link, with a family that scripts its load: where a failing check stops the run, what a whole
// run saves, loads and puts back, what the ECM type and the load's outcome leave out, the audit
// trail, and the restore report that ends every run.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "calibrate_ecm.h"
#include "com/bstr.h"
#include "communicator_fixture.h"
#include "data_plate.h"
#include "download/tvl_api.h"
#include "english_texts.h"
#include "event_sinks.h"
#include "token_values.h"
#include "tvlfake/scripted_tvl.h"

namespace download::test {
namespace {

using tvlfake::ScriptedTvl;

// A family whose load the test scripts: its result or an exception, the variant and the
// audit-trail value it leaves, and what it does to the module. A status text shown at
// `raiseAtPercentage` raises.
class ScriptedLoadCalibrator final : public CCalibrateEcm {
  public:
    using CCalibrateEcm::CCalibrateEcm;
    int32_t VerifyCorrectEcm() override { return 0; }
    std::vector<std::string> GetHdrRecs(const std::u16string&) override { return {}; }
    // A scripted raise comes before everything else, so it leaves the variant and the audit-trail
    // value as they were. A load that fails by its result, such as 25, still runs the hook and
    // sets both fields before it returns.
    int32_t LoadCore() override {
        if (loadThrows) throw std::runtime_error("load");
        if (onLoad) onLoad();
        ecmVariant_ = variant;
        auditTrailValue_ = auditTrailValue;
        return loadResult;
    }
    int32_t GetID() override { return 0; }
    std::u16string GetEcmName() override { return u"stub"; }
    // Raises before it hands on to the base, so the percentage that raises never reaches the
    // recorded feedback. With 50 set, a run's recorded list ends at 10. The default of -1 matches
    // none of the percentages the tests expect, which lie between 0 and 100.
    void ReportProgress(std::u16string_view message, int32_t percentage) override {
        if (percentage == raiseAtPercentage) throw std::runtime_error("feedback");
        CCalibrateEcm::ReportProgress(message, percentage);
    }
    // Sets the base's field directly, so a test can call WriteAuditTrail for a chosen variant
    // without a load, which would otherwise set it in LoadCore.
    void SetVariant(uint32_t value) { ecmVariant_ = value; }
    void SetAuditTrailValue(uint32_t value) { auditTrailValue_ = value; }

    bool loadThrows = false;
    int32_t loadResult = 0;
    // Variant 1 is a module that holds a calibration. A default run therefore writes the audit
    // trail without clearing it first; only variant 0 brings the write to token 212.
    uint32_t variant = 1;
    uint32_t auditTrailValue = 7;
    int32_t raiseAtPercentage = -1;
    std::function<void()> onLoad;
};

constexpr uint32_t kAdjustableToken = 700;
constexpr uint32_t kMandatoryToken = 600;

// The component's texts in the process-wide module, where the calibrator reads them.
class RunTexts {
  protected:
    EnglishTexts english{CXMLComModule::instance()};
};

// The order of the bases matters: RunTexts is built first and destroyed last, so the texts are in
// the module before the communicator fixture starts and stay there until it is gone.
class DownloadCalibrateEcmRun : public RunTexts,
                                public CommunicatorFixture,
                                public RecordedFeedback {
  protected:
    // The two serial numbers differ so that the writes can be told apart: the whole run must put
    // the software's number into token 16 and the tool's into token 17.
    DownloadCalibrateEcmRun() {
        settings.SetTvlPath(u"/tvl/data");
        settings.SetPassword("");
        settings.SetToolSerialNumber("0123ABCD");
        settings.SetSoftwareSerialNumber("0123456789AB");
        settings.SetSaveRestore(1);
        settings.SetTrovamBlockingTable(1);
        settings.SetDataLinkProtocol(kProtocolJ1708);
        // One Intel HEX record with the four bytes 01 02 03 04 at address 0x0010, then the end
        // record. The temporary stream closes at the end of the statement, so the file is complete
        // before a run reads it.
        std::ofstream(folder_ / "a.cal", std::ios::trunc) << ":0400100001020304E2\n:00000001FF\n";
    }
    ~DownloadCalibrateEcmRun() override {
        // The calibrator is released under the test clock while the scripted library and its
        // override still exist, since the members are destroyed only after this body.
        onClock([&] { calibrator.reset(); });
    }

    // A standing module of `type` with a data plate, an adjustable parameter, a mandatory
    // token and the blocking table; the audit-trail tokens are known.
    void playModule(uint16_t type) {
        ScriptedTvl::PlayedModule module;
        module.type = type;
        // Each plate token holds its own number as text, so a restored value shows which token it
        // came from: 3004 must read "3004" again after the run.
        for (uint32_t token : kPlateTokens) module.tokens[token] = textValue(std::to_string(token));
        module.tokens[kAdjustableToken] = numberValue(5);
        // The usage list gives the token its kind: 3 for the adjustable parameter here, 29 for the
        // mandatory token below. Both must come back after a load, by way of their different
        // usages.
        module.usages[kAdjustableToken] = {3};
        module.tokens[kMandatoryToken] = numberValue(4);
        module.usages[kMandatoryToken] = {29};
        module.tokens[CDataPlate::kBlockingTableToken] = numberValue(7);
        // Vehicle speed and engine speed, both zero. The run refuses a module that reports another
        // speed here, so these two values let it get past the check.
        module.tokens[101000] = numberValue(0);
        module.tokens[102000] = numberValue(0);
        // The whole list is replaced, so nothing a former row did to its module, such as a speed
        // of 3 or a blanked token, is carried into the next one.
        tvl.modules = {module};
        tvl.supportedTokens.clear();
        auto& supported = tvl.supportedTokens[type];
        supported.insert(kPlateTokens.begin(), kPlateTokens.end());
        supported.insert({kAdjustableToken, kMandatoryToken, CDataPlate::kBlockingTableToken,
                          101000, 102000, 212});
        // The audit-trail token is listed under type 100 and not under the module's own type, so a
        // test that wants it unknown has to clear that entry and leave the others alone.
        tvl.supportedTokens[100] = {199141};
    }
    // A new calibrator for `ecmType` on a module of that type.
    void prepare(uint16_t ecmType) {
        // The former calibrator goes first, before the settings and the module it works with are
        // changed under it.
        onClock([&] { calibrator.reset(); });
        settings.SetEcmType(ecmType);
        settings.SetConnectedEcmType(0);
        playModule(ecmType);
        calibrator = std::make_unique<ScriptedLoadCalibrator>(&settings, &feedback);
        // The logs are emptied after the calibrator is built, so the tests see only what the run
        // itself does. Anything a test scripts or changes on the module must follow this call,
        // because playModule has just rebuilt it.
        tvl.clearLog();
        sink->calls.clear();
    }
    // The module's state as the calibration finds it: the state byte and a good identifier.
    void answerState(uint8_t stateByte) {
        for (const std::vector<uint8_t>& reply :
             {std::vector<uint8_t>{stateByte}, std::vector<uint8_t>{0x60, 0x0D},
              std::vector<uint8_t>{0, 0}}) {
            // Every read takes one status and one reply, so the two are queued in pairs. The order
            // is that of ReadEcmState: the state byte, the identifier 0x600D, then two status
            // bytes of zero.
            wnx.script("wnxRead", 0);
            wnx.scriptReadData(reply);
        }
    }
    int32_t run() {
        // Starts at -1, a value no test expects, so a run that gives no result cannot pass for a
        // success.
        int32_t result = -1;
        onClock([&] { result = calibrator->Run(); });
        return result;
    }

    // The run ended with the restore report: its last event, under the report's caption.
    std::string report() const {
        // A run whose last event is something else gives a text that matches no report. The
        // comparison then fails with a readable message, and back() is not called on an empty
        // list.
        if (sink->calls.empty() || sink->calls.back().dispid != DISPID_OnDisplayDialog)
            return "(no report last)";
        EXPECT_EQ(sink->calls.back().caption, englishOf(kTextRestoreReportCaption));
        return sink->calls.back().text;
    }
    // Gives the writes to the named tokens in the order they were made, each as "token = value",
    // for example "17 = 0123ABCD". A refused write is listed too, since the log holds the call and
    // not its outcome.
    std::vector<std::string> writesOf(const std::vector<uint32_t>& tokens) const {
        return tokenWrites(tvl, tokens);
    }

    ScriptedTvl tvl;
    // Declared after the scripted library because it is built on it, and so taken down before the
    // library is destroyed.
    TvlApiOverride tvlOverride{tvl};
    std::unique_ptr<ScriptedLoadCalibrator> calibrator;
};

// The report's lines: each label and the word of its outcome.
std::string reportOf(const std::vector<std::pair<uint32_t, bool>>& lines) {
    std::string text;
    for (const auto& [label, done] : lines) {
        // The line break goes between the lines and not after the last one, because the report is
        // compared as a whole text.
        if (!text.empty()) text += "\n";
        text += englishOf(label) + " " + englishOf(done ? kTextReportDone : kTextReportNotDone);
    }
    return text;
}

// The short report of a run that ended before the load's preparations. Labels 116, 124, 119 and
// 125 are missing altogether here, whereas a run that fails in the load itself lists them, some as
// not done.
const std::string kNothingDone = reportOf({{115, false}, {118, false}, {120, false}});

TEST_F(DownloadCalibrateEcmRun, AFailingCheckStopsTheRunBeforeTheModuleIsTouched) {
    struct Row {
        const char* what;
        std::function<void()> arrange;
        int32_t result;
        std::vector<int32_t> percentages;
        std::vector<std::string> messages;
    };
    // The rows reach further into the run one by one. The serial number is refused before 50 is
    // shown, the configuration after it, and the speed once the library answers. The first two set
    // the progress back to 0 and add a message; the speed refusal does neither.
    const Row rows[] = {
        {"a tool serial number of three characters",
         [&] { settings.SetToolSerialNumber("ABC"); },
         kBadToolSerial,
         {10, 0},
         {englishOf(kTextConnecting), englishOf(kTextSettingsRefused)}},
        {"a library configuration that does not verify",
         [&] { tvl.script("verifyConfig", 5); },
         11,
         {10, 50, 0},
         {englishOf(kTextConnecting), englishOf(kTextNotConnected)}},
        {"a vehicle speed of 3",
         [&] { tvl.modules[0].tokens[101000] = numberValue(3); },
         12,
         {10, 50},
         {englishOf(kTextConnecting)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Undoes the first row's "ABC", which would otherwise stop the later rows at the serial
        // number check.
        settings.SetToolSerialNumber("0123ABCD");
        prepare(30);
        // Has to come after prepare, which plays the module anew and would put the vehicle speed
        // back to 0.
        row.arrange();
        EXPECT_EQ(run(), row.result);
        EXPECT_TRUE(calibrator->failed());
        EXPECT_EQ(percentages(), row.percentages);
        EXPECT_EQ(messages(), row.messages);
        EXPECT_EQ(dialogs().size(), 1u);
        EXPECT_EQ(report(), kNothingDone);
        EXPECT_TRUE(writesOf(kPlateTokens).empty());
    }
}

TEST_F(DownloadCalibrateEcmRun, AWholeRunPutsBackWhatTheLoadOverwrote) {
    prepare(30);
    answerState(0xEE);
    // The new calibration brings its own values.
    calibrator->onLoad = [&] {
        // The run must have saved the values before this point. All four are changed to something
        // playModule did not set, so the checks after the run pass only if it really writes them
        // back.
        auto& tokens = tvl.modules[0].tokens;
        tokens[3004] = textValue("");
        tokens[kAdjustableToken] = numberValue(0);
        tokens[kMandatoryToken] = numberValue(0);
        tokens[CDataPlate::kBlockingTableToken] = numberValue(0);
    };
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(calibrator->failed());

    const auto& tokens = tvl.modules[0].tokens;
    EXPECT_STREQ(tokens.at(3004).text.c_str(), "3004");  // six bytes go back
    EXPECT_EQ(tokens.at(kAdjustableToken).unsignedValue, 5u);
    EXPECT_EQ(tokens.at(kMandatoryToken).unsignedValue, 4u);
    EXPECT_EQ(tokens.at(CDataPlate::kBlockingTableToken).unsignedValue, 7u);
    const auto serials = writesOf({16, 17});
    ASSERT_GE(serials.size(), 2u);
    EXPECT_EQ(serials[0], "16 = 0123456789AB");
    EXPECT_EQ(serials[1], "17 = 0123ABCD");
    // Token 212 is listed to show that it is not written: the load leaves variant 1, so no clear
    // comes first, and the 7 is the audit-trail value the load left.
    EXPECT_EQ(writesOf({212, 199141}), std::vector<std::string>{"199141 = 7"});
    com::Bstr unrestored;
    EXPECT_EQ(calibrator->dataPlate().GetUnrestoredText(unrestored.out()), S_OK);
    // Success with a null text means that no token was left unrestored.
    EXPECT_EQ(unrestored.get(), nullptr);

    // Only the first two steps and the last are fixed. The steps between them are left open, so
    // this test does not depend on how finely the load and the restore report.
    const auto shown = percentages();
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], 10);
    EXPECT_EQ(shown[1], 50);
    EXPECT_EQ(shown.back(), 100);
    EXPECT_EQ(messages().back(), englishOf(kTextCalibrated));
    const std::string full = reportOf({{115, true},
                                       {116, true},
                                       {124, true},
                                       {118, true},
                                       {119, true},
                                       {125, true},
                                       {120, true}});
    EXPECT_EQ(dialogs(), (std::vector<std::string>{englishOf(kTextKeySwitchOn),
                                                   englishOf(kTextCalibrationEnded), full}));
    EXPECT_EQ(report(), full);
}

TEST_F(DownloadCalibrateEcmRun, WhatARunLeavesOutFollowsTheModuleAndTheLoad) {
    struct Row {
        const char* what;
        uint16_t ecmType;
        uint8_t stateByte;
        std::function<void()> arrange;
        std::vector<int32_t> writes;  // the library's write statuses in order
        bool failed;
        bool plateRead;
        bool plateWritten;
        std::vector<std::string> notices;  // dialogs before the report
        std::string report;
    };
    // What comes before the load is done (115, 116 and 124), and everything from the load on is
    // not. A load that returns an error and one that raises must give the same report.
    const std::string loadFailed = reportOf({{115, true},
                                             {116, true},
                                             {124, true},
                                             {118, false},
                                             {119, false},
                                             {125, false},
                                             {120, false}});
    const std::string keyOn = englishOf(kTextKeySwitchOn);
    const std::string ended = englishOf(kTextCalibrationEnded);
    // Type 110 and the state byte 0x50 both skip the data plate, so label 118 stands alone in
    // their reports. A refused restore or audit trail does not fail the run: the first turns label
    // 120 to not done, the second only adds a notice.
    const Row rows[] = {
        {"ECM type 110",
         110,
         0xEE,
         [] {},
         {},
         false,
         false,
         false,
         {keyOn, ended},
         reportOf({{118, true}})},
        {"a module without an application",
         30,
         0x50,
         [] {},
         {},
         false,
         false,
         false,
         {keyOn, ended},
         reportOf({{118, true}})},
        {"a load that fails",
         30,
         0xEE,
         [&] { calibrator->loadResult = 25; },
         {},
         true,
         true,
         false,
         {},
         loadFailed},
        {"a load that raises",
         30,
         0xEE,
         [&] { calibrator->loadThrows = true; },
         {},
         true,
         true,
         false,
         {},
         loadFailed},
        {"a data plate restore the module refuses",
         30,
         0xEE,
         [] {},
         {5},
         false,
         true,
         true,
         {keyOn, ended},
         reportOf({{115, true},
                   {116, true},
                   {124, true},
                   {118, true},
                   {119, true},
                   {125, true},
                   {120, false}})},
        {"an audit trail the module refuses",
         30,
         0xEE,
         [] {},
         {0, 0, 0, 0, 5},
         false,
         true,
         true,
         {keyOn, englishOf(kTextAuditTrailFailed), ended},
         reportOf({{115, true},
                   {116, true},
                   {124, true},
                   {118, true},
                   {119, true},
                   {125, true},
                   {120, true}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        prepare(row.ecmType);
        answerState(row.stateByte);
        row.arrange();
        // The library's writes use up these statuses in order. With 0, 0, 0, 0, 5 four writes pass
        // and the fifth is refused, which is the one for the audit trail.
        for (int32_t status : row.writes) tvl.script("write", status);
        // Run returns 0 even where the load failed or raised. Such a failure shows in failed(), in
        // the last message and in a final progress of 0, so a caller must not rely on the result
        // alone.
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(calibrator->failed(), row.failed);
        // Token 3003 stands for the whole plate: its read shows that the plate was saved, its
        // write that a restore was tried.
        EXPECT_EQ(!tvl.logOf("read 0x0 token 3003").empty(), row.plateRead);
        EXPECT_EQ(!writesOf({3003}).empty(), row.plateWritten);
        std::vector<std::string> notices = row.notices;
        notices.push_back(row.report);
        EXPECT_EQ(dialogs(), notices);
        EXPECT_EQ(report(), row.report);
        EXPECT_EQ(messages().back(),
                  englishOf(row.failed ? kTextCalibrationFailed : kTextCalibrated));
        EXPECT_EQ(percentages().back(), row.failed ? 0 : 100);
    }
}

TEST_F(DownloadCalibrateEcmRun, ARaiseBeforeTheConnectionFailsTheRunAndStillReports) {
    prepare(30);
    calibrator->raiseAtPercentage = 50;
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(calibrator->failed());
    EXPECT_EQ(percentages(), std::vector<int32_t>{10});
    // An empty configuration log proves that the raise came before the library was set up. The run
    // catches the exception, returns 0 and marks itself as failed.
    EXPECT_TRUE(tvl.logOf("config").empty());
    EXPECT_EQ(report(), kNothingDone);
}

TEST_F(DownloadCalibrateEcmRun, TheAuditTrailIsClearedFirstOnAnErasedModule) {
    struct Row {
        const char* what;
        uint32_t variant;
        bool clearKnown;
        bool trailKnown;
        std::vector<int32_t> writes;
        std::vector<std::string> written;
        int32_t result;
        std::vector<int32_t> percentages;
    };
    // Only variant 0 clears, and it shows 25 and 50 even where the clear token is unknown. A
    // refused clear gives its status 5 and keeps the trail from being written, while an unknown
    // trail token counts as success. The progress ends at 100 in every row, refused or not.
    const Row rows[] = {
        {"erased", 0, true, true, {}, {"212 = 1", "199141 = 9"}, 0, {0, 25, 50, 100}},
        {"holding a calibration", 1, true, true, {}, {"199141 = 9"}, 0, {0, 100}},
        {"in its boot loader", 2, true, true, {}, {"199141 = 9"}, 0, {0, 100}},
        {"erased, without the clear token",
         0,
         false,
         true,
         {},
         {"199141 = 9"},
         0,
         {0, 25, 50, 100}},
        {"without the audit-trail token", 1, true, false, {}, {}, 0, {0, 100}},
        {"erased, the clear refused", 0, true, true, {5}, {"212 = 1"}, 5, {0, 25, 50, 100}},
        {"the write refused", 1, true, true, {5}, {"199141 = 9"}, 5, {0, 100}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        prepare(30);
        // The token tables are changed after prepare, which fills them again for each row.
        if (!row.clearKnown) tvl.supportedTokens[30].erase(212);
        if (!row.trailKnown) tvl.supportedTokens[100].clear();
        calibrator->SetVariant(row.variant);
        calibrator->SetAuditTrailValue(9);
        for (int32_t status : row.writes) tvl.script("write", status);
        int32_t result = -1;
        const uint64_t took = onClock([&] { result = calibrator->WriteAuditTrail(); });
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(writesOf({212, 199141}), row.written);
        EXPECT_EQ(percentages(), row.percentages);
        // At least five seconds pass on the test clock in every row, also where nothing is written
        // or the write is refused.
        EXPECT_GE(took, 5000u);
        // The clear's item does not stay on the module.
        EXPECT_EQ(tvl.logOf("removeItem 212").size(), row.variant == 0 && row.clearKnown ? 1u : 0u);
    }
}

TEST_F(DownloadCalibrateEcmRun, NoAuditTrailIsWrittenWhereTheFamilyTurnedItOff) {
    prepare(30);
    answerState(0xEE);
    // Set after the calibrator was built and still obeyed, since the calibrator holds a pointer to
    // these settings. The load itself goes through as usual; just the two audit-trail tokens stay
    // unwritten.
    settings.SetWriteAuditTrail(0);
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(calibrator->failed());
    EXPECT_TRUE(writesOf({212, 199141}).empty());
}

}  // namespace
}  // namespace download::test
