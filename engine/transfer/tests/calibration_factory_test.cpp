// The calibration factory on the module double: the interface level of the calibration, the
// module queries, the scenario checks with the user's answers, the refused jobs, and the
// adjustment processes each family gets.
#include "transfer/calibration_factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "factory_fixtures.h"
#include "transfer/configuration_setting.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_messages.h"

namespace transfer::test {
namespace {

// What a download form of CreateCalibration gave.
struct Created {
    // The factory reports refusals by raising, so hr and chain come from the caught error, and
    // calibration stays null in that case.
    HRESULT hr = S_OK;
    std::vector<std::string> chain;
    std::unique_ptr<CCalibration> calibration;
};

class TransferFactory : public TransferFactoryTest {
  protected:
    // The factory belongs to the caller, which asks it afterwards for the state, mode and type it
    // settled on, even when the job was refused. The tests call servers() first, since source and
    // destination are passed on from the fixture.
    Created download(CCalibrationFactory& factory, CConfigurationSetting& settings) {
        Created out;
        std::tie(out.hr, out.chain) = outcomeOf([&] {
            return factory.CreateCalibration(source.get(), destination.get(), &settings,
                                             out.calibration);
        });
        return out;
    }
};

TEST(TransferFactoryLevels, TheHeaderTextGivesTheInterfaceLevel) {
    struct Row {
        const char16_t* text;
        int32_t level;
    };
    const Row rows[] = {{u"3.8.2", 7}, {u"4.10", 7}, {u"4.5", 8},  {u"4.5.0.0", 8},
                        {u"2.0", 5},   {u"38", 7},   {u"3.79", 5}, {u"", 5}};
    for (const Row& row : rows)
        EXPECT_EQ(InterfaceLevelOfText(row.text), row.level) << com::Bstr(row.text).ansi();
}

// The module may answer with one byte or with the same byte doubled, and both mean the same: 0xBB
// and 0xBBBB give 1. Two different answers, 0xAA and 0xEA, share location 4. A mixture such as
// 0xAB matches nothing and falls to 5, the value for unknown answers.
TEST(TransferFactoryLevels, TheModuleAnswerGivesTheRunLocation) {
    const std::pair<uint32_t, int32_t> rows[] = {{0xBB, 1}, {0xBBBB, 1}, {0xEE, 3}, {0xEEEE, 3},
                                                 {0xAA, 4}, {0xAAAA, 4}, {0xEA, 4}, {0xEAEA, 4},
                                                 {0x02, 5}, {0xAB, 5},   {0, 5}};
    for (const auto& [answer, location] : rows)
        EXPECT_EQ(RunLocationOfAnswer(answer), location) << std::hex << answer;
}

TEST_F(TransferFactory, TheInterfaceLevelIsReadFromEitherHeaderItem) {
    struct Row {
        const char* what;
        const char* item;  // none: no header item
        const char* text;
        int32_t level;
    };
    const Row rows[] = {
        {"interface_level 3.8.2", "interface_level", "3.8.2", 7},
        {"interface_level 4.10", "interface_level", "4.10", 7},
        {"interface_level 4.5", "interface_level", "4.5", 8},
        {"interface_level 2.0", "interface_level", "2.0", 5},
        {"a Wend 3.8 image's InterfaceLevel", "InterfaceLevel", "38", 7},
        {"no header item", nullptr, "", 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        freshCalibration();
        // The last row adds no header item at all, and the level then falls back to 5, just as for
        // a text that is not recognised.
        if (row.item) headerLevel(row.text, row.item);
        CCalibrationFactory factory;
        EXPECT_EQ(factory.getInterfaceLevelFromHeader(imageServer().get()), row.level);
    }
}

// Each query turns a raw answer into a small number that the scenario checks work with. Values
// outside the table have a number of their own: 5 for the run location and 7 for the status word,
// as 0x1234 shows.
TEST_F(TransferFactory, TheModuleQueriesMapWhatTheModuleAnswers) {
    servers();
    auto device = GetDevice(destination.get());
    CCalibrationFactory factory;
    for (const auto& [byte, location] : std::vector<std::pair<uint32_t, int32_t>>{
             {0xBB, 1}, {0xEE, 3}, {0xAA, 4}, {0xEA, 4}, {0x02, 5}}) {
        module.setRunLocation(byte);
        EXPECT_EQ(factory.GetRunLocation(device.get()), location) << std::hex << byte;
    }
    const std::pair<uint32_t, int32_t> statuses[] = {
        {0x600D, 1}, {0x5EED, 2}, {0x1D0A, 3}, {0x2B16, 4}, {0x00FF, 5}, {0x0105, 6}, {0x1234, 7}};
    for (const auto& [word, status] : statuses) {
        module.setStatusWord(word);
        EXPECT_EQ(factory.getECMStatus(device.get()), status) << std::hex << word;
    }
    // A read the module does not answer maps to the query's default.
    module.setRunLocation(0xBB);
    // The location is set to 0xBB first, which would map to 1, so the 5 below can only come from
    // the failed read. The outcome is used up by that read, and the identifier query after it
    // succeeds again.
    module.script(moduledouble::Outcome{S_OK, 0, REQUEST_FAIL, 0, {}});
    EXPECT_EQ(factory.GetRunLocation(device.get()), 5);
    module.setNamedValue(moduledouble::kIdentifierEntry, 0x5858, 2);
    EXPECT_EQ(factory.getECMID(device.get()), 0x5858);
}

// With the identifier 0x5858 the factory settles on state 8 and run location 3 by itself. Both
// read counts must stay 0, so a change that asks the module first and decides later breaks this
// test even if mode and type still come out right.
TEST_F(TransferFactory, AWend45ModuleWithoutIdentifierIsNotAskedForItsState) {
    headerLevel("4.5");
    servers("BRASTLE_MFPJ1939");
    module.setNamedValue(moduledouble::kIdentifierEntry, 0x5858, 2);
    // Cleared after the servers are made, so the read counts below cover the creation alone.
    module.clearCalls();
    CConfigurationSetting settings(job("Wend45"));
    CCalibrationFactory factory;
    Created made = download(factory, settings);
    ASSERT_EQ(made.hr, S_OK) << ::testing::PrintToString(made.chain);
    ASSERT_TRUE(made.calibration);
    EXPECT_EQ(factory.moduleState(), 8);
    EXPECT_EQ(factory.calibrationMode(), 2);
    EXPECT_EQ(factory.calibrationType(), 8);
    EXPECT_EQ(factory.runLocation(), 3);
    EXPECT_EQ(readsOf(moduledouble::kRunLocationEntry), 0);
    EXPECT_EQ(readsOf(moduledouble::kStatusWordEntry), 0);
    EXPECT_EQ(messageIdentifiers(),
              (std::vector<int32_t>{MSG_PROG_QUERY_MODULE_ID, MSG_PROG_CHECK_CALMODE}));
}

// The job names BOOT_TO_WEND45 but the module already runs its application, state 6. OK and
// silence both go on with mode 6, and only Cancel refuses, so an unattended download is not
// stopped by the question.
TEST_F(TransferFactory, AJobThatDoesNotFitTheModuleIsPutToTheUser) {
    constexpr const char* kQuestion =
        "The configured calibration download scenario - BOOT_TO_WEND45 is not matching the "
        "calibration- Wend45, and the module- Wend45. Do you want to continue download or cancel?";
    struct Row {
        const char* what;
        MsgReturnTypeEnum answer;  // 0: nobody answers
        HRESULT hr;
    };
    const Row rows[] = {{"OK", MSGRT_OK, S_OK},
                        {"no answer", MsgReturnTypeEnum(0), S_OK},
                        {"Cancel", MSGRT_CANCEL, E_FAIL}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        freshCalibration();
        headerLevel("4.5");
        servers("BRASTLE_MFPJ1939");
        kernel::testsupport::MessageRecorder answering;
        // Zero is this table's mark for no answer and must not reach the recorder as one.
        if (row.answer != 0) answering.respond(row.answer);
        CConfigurationSetting settings(job("BOOT_TO_WEND45"));
        CCalibrationFactory factory;
        Created made = download(factory, settings);
        EXPECT_EQ(made.hr, row.hr);
        EXPECT_EQ(factory.moduleState(), 6) << "a module running its application";
        std::vector<kernel::testsupport::SeenMessage> asked;
        // The factory posts progress messages as well, so the question is picked out by its
        // identifier; it must be asked exactly once.
        for (auto& message : postedMessages(answering))
            if (message.identifier == MSG_DIAG_CHECK_CAL_SCENEARIO) asked.push_back(message);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, kQuestion);
        EXPECT_EQ(asked[0].requestType, MSGREQ_OKCANCEL);
        EXPECT_EQ(asked[0].parameterNames(),
                  (std::vector<std::string>{"configured", "calFileWend", "moduleWend"}));
        if (row.hr == S_OK) {
            ASSERT_TRUE(made.calibration);
            EXPECT_EQ(factory.calibrationMode(), 6);
            EXPECT_EQ(factory.calibrationType(), 8);
        } else {
            EXPECT_FALSE(made.calibration);
            // After Cancel the question's whole text becomes the error, followed by the methods it
            // passed through from the inside out.
            EXPECT_EQ(made.chain,
                      (std::vector<std::string>{
                          kQuestion, "CCalibrationFactory::verifyCalibrationModeAndScenario",
                          "CCalibrationFactory::CreateCalibration"}));
        }
    }
}

// BOOT alone is no scenario, although BOOT_TO_WEND45 is. Here the user gets no choice: the refusal
// is posted as the last message, and the same text is raised with E_FAIL.
TEST_F(TransferFactory, AnUnknownScenarioIsRefused) {
    constexpr const char* kRefusal =
        "Invalid configuration.The configured calibration download scenario - BOOT is not "
        "supported.";
    headerLevel("4.5");
    servers("BRASTLE_MFPJ1939");
    CConfigurationSetting settings(job("BOOT"));
    CCalibrationFactory factory;
    Created made = download(factory, settings);
    EXPECT_EQ(made.hr, E_FAIL);
    EXPECT_FALSE(made.calibration);
    ASSERT_FALSE(made.chain.empty());
    EXPECT_EQ(made.chain.front(), kRefusal);
    const auto seen = messages();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().identifier, MSG_DIAG_INV_CONFIG);
    EXPECT_EQ(seen.back().text, kRefusal);
    EXPECT_EQ(seen.back().parameterNames(), std::vector<std::string>{"invalidConfig"});
}

// Either J1708 protocol is accepted, but the factory works with the 16 variant from then on: a job
// configured with BRASTLE_MFPJ1708_32 must show BRASTLE_MFPJ1708_16 on every call the module saw.
// With J1939 the job is refused by its configuration alone, before the module gets a single call.
TEST_F(TransferFactory, APavrikJobNeedsTheJ1708InstructionProtocol) {
    struct Row {
        const char* protocol;
        HRESULT hr;
    };
    const Row rows[] = {{"BRASTLE_MFPJ1708_32", S_OK},
                        {"BRASTLE_MFPJ1708_16", S_OK},
                        {"BRASTLE_MFPJ1939", E_INVALIDARG}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.protocol);
        servers(row.protocol);
        module.clearCalls();
        CConfigurationSetting settings(job("Pavrik"));
        CCalibrationFactory factory;
        Created made = download(factory, settings);
        EXPECT_EQ(made.hr, row.hr);
        if (row.hr == S_OK) {
            ASSERT_TRUE(made.calibration);
            EXPECT_EQ(factory.instructionProtocol(), BRASTLE_MFPJ1708_16);
            EXPECT_EQ(factory.calibrationType(), 4);
            EXPECT_EQ(factory.calibrationMode(), 2) << "a module running a valid program";
            for (const auto& call : module.calls())
                EXPECT_EQ(call.instructionProtocol, BRASTLE_MFPJ1708_16);
        } else {
            EXPECT_FALSE(made.calibration);
            EXPECT_EQ(made.chain, (std::vector<std::string>{
                                      "Current Instruction Protocol does not support Pavrik ECMs.",
                                      "CCalibrationFactory::verifyCalibrationModeAndScenario",
                                      "CCalibrationFactory::CreateCalibration"}));
            EXPECT_TRUE(module.calls().empty());
        }
    }
}

// The same answers can lead to different modes, because the job counts too. With a 4.5 header, run
// location 2 and status 0x600D, WEND38_TO_WEND45 gives mode 4 without a question, while
// WEND45_TO_WEND45 gives mode 2 and asks.
TEST_F(TransferFactory, TheWendScenariosSetTypeAndModeByModuleState) {
    struct Row {
        const char* wend;
        const char* level;
        // 2 is none of the known answers, so it maps to run location 5, while 0xBB maps to 1. Of
        // the status words, 0x600D maps to 1 and 0x5EED to 2.
        uint32_t runLocation;  // the module's answer
        uint32_t status;
        // The type follows the job and not the image: the last row has a 3.8 header, level 7, but
        // its Wend4.5 job still gets type 8, and the user is asked about the difference.
        int32_t type, mode;
        bool asked;  // diagnostic 35
    };
    const Row rows[] = {
        {"WEND20_TO_WEND38", "2.0", 2, 0x600D, 5, 2, false},
        {"Wend2.0", "2.0", 0xBB, 0x5EED, 5, 1, false},
        {"Wend3.8", "3.8", 0xBB, 0x600D, 7, 6, false},
        {"WEND38_TO_WEND38", "3.8", 2, 0x600D, 7, 2, false},
        {"WEND38_TO_WEND45", "4.5", 2, 0x600D, 8, 4, false},
        {"INITIAL_TO_WEND38", "3.8", 0xBB, 0x5EED, 7, 1, false},
        {"WEND45_TO_WEND45", "4.5", 2, 0x600D, 8, 2, true},
        {"Wend4.5", "3.8", 2, 0x600D, 8, 4, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wend);
        freshCalibration();
        headerLevel(row.level);
        servers();
        module.setRunLocation(row.runLocation);
        module.setStatusWord(row.status);
        kernel::testsupport::MessageRecorder answering;
        // Answers the two rows that ask, so every row ends with a calibration whose type and mode
        // can be compared.
        answering.respond(MSGRT_OK);
        CConfigurationSetting settings(job(row.wend));
        CCalibrationFactory factory;
        Created made = download(factory, settings);
        EXPECT_EQ(made.hr, S_OK) << ::testing::PrintToString(made.chain);
        EXPECT_EQ(factory.calibrationType(), row.type);
        EXPECT_EQ(factory.calibrationMode(), row.mode);
        bool asked = false;
        for (const auto& message : postedMessages(answering))
            asked = asked || message.identifier == MSG_DIAG_CHECK_CAL_SCENEARIO;
        EXPECT_EQ(asked, row.asked);
    }
}

// The processes, made through the upload form (the job's type, mode 0) unless a download's
// module checks give the mode.
TEST_F(TransferFactory, EachFamilyGetsTheProcessesItSupports) {
    struct Row {
        const char* what;
        int32_t type;
        std::vector<std::string> enabled;
        std::vector<std::string> kinds;
    };
    const Row rows[] = {
        {"Tervin with CalibrationCheck", 2, {"CalibrationCheck"}, {}},
        {"Wend 3.8 with CalibrationCheck", 7, {"CalibrationCheck"}, {"check"}},
        {"Wend 4.5 with SaveAndRestore and DataPlate",
         8,
         {"DataPlate", "SaveAndRestore"},
         {"save and restore", "wend45 data plate"}},
        {"Wend 3.8 in mode 0 with DataPlate", 7, {"DataPlate"}, {"wend38 data plate"}},
        {"Wend 2.0 with HeaderRecords and DataPlate",
         5,
         {"HeaderRecords", "DataPlate"},
         {"header records", "wend38 data plate"}},
        {"AuditTrail", 8, {"AuditTrail"}, {"audit trail"}},
        {"ClearAuditTrail", 5, {"ClearAuditTrail"}, {"audit trail"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row uses a Wend45 job, so the differences between rows come from the type passed
        // to CreateCalibration and the enabled names.
        CConfigurationSetting settings(job("Wend45", row.enabled));
        CCalibrationFactory factory;
        std::unique_ptr<CCalibration> made;
        ASSERT_EQ(factory.CreateCalibration(row.type, &settings, made), S_OK);
        ASSERT_TRUE(made);
        const std::vector<std::string> kinds = processKinds(*made);
        EXPECT_EQ(kinds, row.kinds);
        // AuditTrail and ClearAuditTrail both give an audit trail process, the one kind here that
        // reports type 5; the others report 0.
        for (std::size_t i = 0; i < kinds.size(); ++i)
            EXPECT_EQ(made->AdjustmentProcesses()[i]->GetProcessType(),
                      kinds[i] == "audit trail" ? 5 : 0);
    }
    // The fixture's recorder has seen all the rows, so a single text means that only the Tervin
    // row had its process dropped with a message. Dropping it did not fail the creation.
    EXPECT_EQ(postedTexts(MSG_DIAG_ENABLED_PROCESS_IGNORED),
              std::vector<std::string>{
                  "The enabled adjustment process: CalibrationCheck is not supported in YORL."});
}

// Type 7 with DataPlate gets a data plate process in mode 0, as the table above shows. Here the
// same type ends in mode 5, and the list stays empty although the job enables the process and the
// creation succeeds.
TEST_F(TransferFactory, AWend38DownloadOverAWend45CalibrationGetsNoDataPlate) {
    headerLevel("3.8");
    servers();
    module.setNamedValue(moduledouble::kIdentifierEntry, 0x5858, 2);
    CConfigurationSetting settings(job("WEND45_TO_WEND38", {"DataPlate"}));
    CCalibrationFactory factory;
    Created made = download(factory, settings);
    ASSERT_EQ(made.hr, S_OK) << ::testing::PrintToString(made.chain);
    EXPECT_EQ(factory.calibrationMode(), 5);
    EXPECT_EQ(factory.calibrationType(), 7);
    EXPECT_EQ(processKinds(*made.calibration), std::vector<std::string>{});
}

// The upload form goes by the type it is given and raises E_INVALIDARG from CreateCalibration
// itself, so no scenario method appears in the chain. A download of the same BOOT job fails with
// E_FAIL instead.
TEST_F(TransferFactory, AnUploadOfAnUnknownTypeIsRefused) {
    CConfigurationSetting settings(job("BOOT"));
    CCalibrationFactory factory;
    std::unique_ptr<CCalibration> made;
    const auto [hr, chain] =
        outcomeOf([&] { return factory.CreateCalibration(kTypeUnknown, &settings, made); });
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_EQ(chain, (std::vector<std::string>{"Current version does not support this ECM.",
                                               "CCalibrationFactory::CreateCalibration"}));
    EXPECT_FALSE(made);
}

}  // namespace
}  // namespace transfer::test
