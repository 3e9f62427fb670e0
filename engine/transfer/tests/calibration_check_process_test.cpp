// The calibration check against a calibration image and the module double behind real data
// servers: which checks run for a calibration type and mode, how versions are read and
// compared, and what a mismatch asks and does with the answer.
#include "transfer/calibration_check_process.h"

#include "kernel_testsupport/log_capture.h"
#include "trace_records.h"
#include "transfer/configuration_setting.h"
#include "transfer/yorl_messages.h"
#include "upload_fixtures.h"

namespace transfer::test {
namespace {

// What the image and the module hold for a check; each row changes what it is about.
struct CheckSetup {
    // Compared as two digits a field, these bounds are 1000000 and 1999999. The default versions
    // of the module lie between them, so a row about product ids or harness keys gets no boot
    // loader diagnostic on top.
    std::string bootStart = "1.0.0.0", bootEnd = "1.99.99.99";
    // The version an MFP mode check compares: its hex text 01020304 is taken as the decimal number
    // 1020304.
    uint32_t mfpBootVersion = 0x01020304;
    // The version a recalibration check compares, 1050000 as a number.
    std::string moduleBootText = "1.5.0.0";
    std::string imageProduct = "TQM", moduleProduct = "TQM";
    std::string imageModuleId = "XY";
    uint32_t moduleName = ('X' << 8) | 'Y';
    bool harness = true;
    // The check masks the input and looks the result up in the list: 0x17 & 0x0F is 7, which is
    // listed, so the defaults pass.
    uint32_t input = 0x17, mask = 0x0F;
    BlockBytes list = {3, 7};
};

// What a check ended with: its result, the error chain when it raised and the messages.
struct CheckRun {
    HRESULT hr = S_OK;
    // Stays empty unless PreProcess raised; front() is then the error sentence itself.
    std::vector<std::string> chain;
    std::vector<kernel::testsupport::SeenMessage> messages;
    // Keeps the order of posting, so comparing the result also pins a diagnostic between the start
    // and end messages.
    std::vector<int32_t> identifiers() const {
        std::vector<int32_t> out;
        for (const auto& message : messages) out.push_back(message.identifier);
        return out;
    }
};

// Holds the module's facts in both ways a check can read them: as named MFP values, which kMfpMode
// uses, and as symbolic items of its data server, which kRecalMode uses.
class TransferCheck : public TransferUploadTest {
  protected:
    // Tests with rows call this once a row, so the item addresses start over together with the
    // fresh calibration. The servers are made later, in run(), when image and module are filled.
    void setUp(const CheckSetup& setup) {
        freshCalibration();
        nextImageItem_ = 0xE000;
        auto headers = addNode(nullptr, symbol("CalHeaders", tagQzSymbolicType::SymGrouping).get());
        // The bounds are stored under both spellings, so one setup serves a check that looks up
        // either.
        imageText("StartBootLoaderVersion", setup.bootStart, headers.get());
        imageText("EndBootLoaderVersion", setup.bootEnd, headers.get());
        imageText("start_boot_loader_version", setup.bootStart, headers.get());
        imageText("end_boot_loader_version", setup.bootEnd, headers.get());
        imageText("product_id", setup.imageProduct, headers.get());
        imageText("ModuleID", setup.imageModuleId, headers.get());
        moduleText("_Product_ID", setup.moduleProduct);
        moduleText("_Boot_Loader_Version", setup.moduleBootText);
        module.setNamedValue(69, setup.mfpBootVersion, 4);
        // Two bytes with the first letter high: 'X' and 'Y' give 0x5859.
        module.setNamedValue(0, setup.moduleName, 2);
        module.setNamedValue(7232, setup.input, 2);
        // Everything below is what the harness check compares, so leaving here gives a pair with
        // no mask, no list and no input item, while all the other checks still find their data.
        if (!setup.harness) return;
        moduleItem("_Harness_Key_Input_Status", tagQzSymbolicType::SymInteger,
                   littleEndian(setup.input));
        imageNumber("_Harness_Key_Mask", setup.mask);
        // The list has its bytes in a slot of its own, an array node that tells how many elements
        // there are, and a child node that describes one element as a single byte. The count
        // follows setup.list, so a row may change its length.
        const uint32_t at = nextImageItem_;
        nextImageItem_ += 0x100;
        addImage(at, setup.list);
        auto array = placeItem("_Harness_Key_Compatibility_List", tagQzSymbolicType::SymArray, at,
                               com::Variant());
        itemAttribute(array.get(), "element_count", com::Variant(int32_t(setup.list.size())));
        itemAttribute(array.get(), "legacy_style", com::Variant(false));
        placeItem("El", tagQzSymbolicType::SymInteger, 0, com::Variant(int32_t(1)), array.get());
    }

    // PreProcess of a job of `wend` in `mode`, answering the diagnostics with `answer` when
    // given.
    CheckRun run(const std::string& wend, int32_t mode,
                 std::optional<MsgReturnTypeEnum> answer = std::nullopt, bool cancelled = false) {
        // A recorder for this run alone, so rows do not see each other's messages. Without an
        // answer the diagnostics stay unanswered, which is a case of its own and differs from
        // answering OK.
        kernel::testsupport::MessageRecorder rowRecorder;
        if (answer) rowRecorder.respond(*answer);
        CConfigurationSetting job(blockJob(wend));
        CCalibrationCheckProcess process(&job);
        process.SetCalibrationMode(mode);
        // Cancelled before PreProcess starts, so the check has to notice it at its very beginning.
        if (cancelled) process.Cancel();
        auto source = imageServer();
        auto destination = moduleServer();
        CheckRun out;
        // A raised error is turned into a result here, so that the messages posted before it are
        // still collected below.
        try {
            out.hr = process.PreProcess(source, destination);
        } catch (const com::ComError& error) {
            out.hr = error.hr();
            out.chain = chainOf(error);
        }
        out.messages = postedMessages(rowRecorder);
        return out;
    }

  private:
    // Low byte first: 0x17 becomes 17 00 00 00.
    static BlockBytes littleEndian(uint32_t value) {
        return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    }
    // The terminating zero is stored and counted in max_length, so "TQM" takes 4 bytes. Slots are
    // 0x100 apart, and a longer text would run into the next item.
    void imageText(const std::string& name, const std::string& text, IQzTreeNode* parent) {
        const uint32_t at = nextImageItem_;
        nextImageItem_ += 0x100;
        BlockBytes bytes(text.begin(), text.end());
        bytes.push_back(0);
        addImage(at, bytes);
        auto node = placeItem(name, tagQzSymbolicType::SymString, at, com::Variant(), parent);
        itemAttribute(node.get(), "max_length", com::Variant(int32_t(bytes.size())));
    }
    void imageNumber(const std::string& name, uint32_t value) {
        const uint32_t at = nextImageItem_;
        nextImageItem_ += 0x100;
        addImage(at, littleEndian(value));
        placeItem(name, tagQzSymbolicType::SymInteger, at, com::Variant(int32_t(4)));
    }

    uint32_t nextImageItem_ = 0xE000;
};

constexpr int32_t kMfpMode = 1;
constexpr int32_t kRecalMode = 2;
// A check without complaint posts just these two; a mismatch puts its diagnostic between them.
const std::vector<int32_t> kPassed = {MSG_PROG_START_CC_PROCESS, MSG_PROG_END_CC_PROCESS};

TEST(TransferCheckVersions, DottedTextsBecomeTwoDigitsAField) {
    for (auto [text, number] : {std::pair{"1.2.3.4", 1020304}, std::pair{"2.10.0.1", 2100001},
                                std::pair{"1.2.3", 1020303}, std::pair{"7", 7070707}})
        EXPECT_EQ(CCalibrationCheckProcess::DottedVersionNumber(text), number) << text;
}

// 0x01020304 has only decimal digits in its hex text and gives 1020304, inside the bounds. The
// text of 0x010A0000 has an A, and the check reports it although the message shows the version
// byte by byte as 1.10.0.0.
TEST_F(TransferCheck, AVersionReadByMfpIsTheDecimalReadingOfItsHexText) {
    struct Row {
        uint32_t version;
        std::vector<int32_t> messages;
        const char* shown;  // in the diagnostic, when there is one
    };
    for (const Row& row :
         {Row{0x01020304, kPassed, ""},
          Row{0x010A0000,
              {MSG_PROG_START_CC_PROCESS, MSG_DIAG_NOT_COMPATIBLE_BL, MSG_PROG_END_CC_PROCESS},
              "1.10.0.0"}}) {
        CheckSetup setup;
        setup.mfpBootVersion = row.version;
        setUp(setup);
        // Nobody answers the diagnostic: the download goes on.
        const CheckRun result = run("Wend45", kMfpMode);
        EXPECT_EQ(result.hr, S_OK) << row.version;
        EXPECT_EQ(result.identifiers(), row.messages) << row.version;
        // Only the row with a diagnostic has three messages; the text checks below need the one in
        // the middle.
        if (row.messages.size() != 3) continue;
        const auto& diagnostic = result.messages[1];
        EXPECT_EQ(diagnostic.text,
                  "The module boot loader version - 1.10.0.0 is not in the required boot loader "
                  "range of calibration file from 1.0.0.0 to 1.99.99.99 Do you want to continue "
                  "download or cancel?");
        EXPECT_EQ(diagnostic.parameterNames(),
                  (std::vector<std::string>{"currentBLVersion", "startBLVersion", "endBLVersion"}));
        EXPECT_EQ(diagnostic.requestType, MSGREQ_OKCANCEL);
        EXPECT_EQ(diagnostic.signature, "CheckCalCompatibility");
    }
}

// The records are compared as a whole list, so their order counts too. GetMfpParameterValue
// appears twice because the boot loader check and the harness key check each read one value
// through it.
TEST_F(TransferCheck, EveryCheckOpensItsTraceRecord) {
    setUp(CheckSetup());
    kernel::testsupport::LogCapture log;
    EXPECT_EQ(run("Wend45", kMfpMode).hr, S_OK);
    std::vector<std::string> expected;
    for (const char* operation :
         {"PreProcess", "CheckMfpModuleCompatibility", "CheckBootLoaderVersionCompatibility",
          "GetMfpParameterValue", "ModuleHarnessKeyCompatibleCheck", "GetMfpParameterValue"})
        expected.push_back(std::string("CCalibrationCheckProcess::") + operation);
    EXPECT_EQ(traceRecords(log.text(), "CalibrationCheckProcess"), expected);
}

TEST_F(TransferCheck, RecalibrationChecksWhatTheModuleHolds) {
    struct Row {
        const char* what;
        CheckSetup setup;
        std::vector<int32_t> messages;
    };
    CheckSetup caseOnly;
    caseOnly.moduleProduct = "tqm";
    // Without a dot the text counts as version 0, below the lower bound 1000000.
    CheckSetup noDot;
    noDot.moduleBootText = "10203";
    // 0x15 & 0x0F is 5, and the list holds 3 and 7.
    CheckSetup otherInput;
    otherInput.input = 0x15;
    // The same input that fails in the row before, so passing shows that the check is skipped when
    // its entities are absent.
    CheckSetup noMask;
    noMask.harness = false;
    noMask.input = 0x15;
    for (const Row& row : {
             Row{"product ids equal but for case", caseOnly, kPassed},
             Row{"a version text without a dot is 0",
                 noDot,
                 {MSG_PROG_START_CC_PROCESS, MSG_DIAG_NOT_COMPATIBLE_BL, MSG_PROG_END_CC_PROCESS}},
             Row{"masked input 5 is not listed",
                 otherInput,
                 {MSG_PROG_START_CC_PROCESS, MSG_DIAG_HARNESS_KEY_INPUT_NOT_COMPATIBLE,
                  MSG_PROG_END_CC_PROCESS}},
             Row{"no harness entities", noMask, kPassed},
         }) {
        setUp(row.setup);
        const CheckRun result = run("Wend45", kRecalMode);
        EXPECT_EQ(result.hr, S_OK) << row.what;
        EXPECT_EQ(result.identifiers(), row.messages) << row.what;
    }
}

// Two mismatches are set up, and Cancel answers the first. The check then raises the sentence
// without its question, and neither the second diagnostic nor the end message is posted.
TEST_F(TransferCheck, CancelToAMismatchEndsTheCheck) {
    CheckSetup setup;
    setup.imageProduct = "ABC";
    setup.moduleBootText = "9.0.0.0";  // would be asked about next
    setUp(setup);
    const CheckRun result = run("Wend45", kRecalMode, MSGRT_CANCEL);
    EXPECT_EQ(result.hr, E_FAIL);
    ASSERT_FALSE(result.chain.empty());
    const std::string sentence =
        "The product id - ABC in calibration does not match the id - TQM in ECM.";
    EXPECT_EQ(result.chain.front(), sentence);
    ASSERT_EQ(result.identifiers(),
              (std::vector<int32_t>{MSG_PROG_START_CC_PROCESS, MSG_DIAG_NOT_COMPATIBLE_PPRO_ID}));
    EXPECT_EQ(result.messages[1].text, sentence + " Do you want to continue download or cancel?");
    EXPECT_EQ(result.messages[1].parameterNames(),
              (std::vector<std::string>{"calProdID", "ecmProdID"}));
}

// The name arrives as the number 0x5859 and is compared as the letters XY, high byte first and
// without regard to case, so the image's "xy" matches.
TEST_F(TransferCheck, Wend38ComparesTheModuleNameAsTheModuleSendsIt) {
    struct Row {
        const char* imageId;
        std::vector<int32_t> messages;
    };
    for (const Row& row :
         {Row{"xy", kPassed}, Row{"AB",
                                  {MSG_PROG_START_CC_PROCESS, MSG_DIAG_NOT_COMPATIBLE_NAME,
                                   MSG_PROG_END_CC_PROCESS}}}) {
        CheckSetup setup;
        setup.imageModuleId = row.imageId;
        // Bounds given as plain numbers without dots; the default MFP version, 1020304, lies
        // between them, which leaves the name as the only possible mismatch.
        setup.bootStart = "1000000";
        setup.bootEnd = "2000000";
        setUp(setup);
        const CheckRun result = run("Wend38", kMfpMode, MSGRT_OK);
        EXPECT_EQ(result.hr, S_OK) << row.imageId;
        EXPECT_EQ(result.identifiers(), row.messages) << row.imageId;
        if (row.messages.size() == 3) {
            EXPECT_EQ(result.messages[1].text,
                      "The module name/id - AB in calibration does not match the name/id - XY in "
                      "ECM. Do you want to continue download or cancel?");
        }
    }
}

TEST_F(TransferCheck, OtherTypesAndCancelledChecksReadNothing) {
    setUp(CheckSetup{});
    // Forgets the calls made so far, so the last expectation covers both runs below and nothing
    // else.
    module.clearCalls();
    EXPECT_EQ(run("Wend2.0", kMfpMode).identifiers(), kPassed);
    // A cancelled check returns S_OK without even the start message, unlike a type that has
    // nothing to check, which still posts start and end.
    const CheckRun cancelled = run("Wend45", kMfpMode, std::nullopt, true);
    EXPECT_EQ(cancelled.hr, S_OK);
    EXPECT_TRUE(cancelled.messages.empty());
    EXPECT_TRUE(module.calls().empty());
}

// Items 3, 5 and 9 come from the values setUp gives; the rest are set here. Numbers of one, two or
// four bytes all come back as VT_I4.
TEST_F(TransferCheck, TheDirectReadsGiveNumbersAndTexts) {
    setUp(CheckSetup{});
    module.setNamedValue(24, 0x11223344, 4);
    module.setNamedValue(1, 0x01020304, 4);
    module.setNamedValue(72, 0x0A0B0C0D, 4);
    module.setNamedValue(11, 0x1234, 2);
    module.setNamedValue(12, 0x5678, 2);
    module.setNamedValue(16, 0x9A, 1);
    module.setMemory(0x0100004E, {'S', 'E', 'R', '1', '2', '3', '4', '5'});
    // Item 10 follows the address stored for this entry and ends at the zero byte, so E and F are
    // not part of the text.
    module.addName(5, 0x3000);
    module.setMemory(0x3000, {'A', 'B', 'C', 0, 'E', 'F'});
    struct Case {
        int32_t item;
        VARTYPE type;
        int32_t number;
        std::u16string text;
    } const cases[] = {
        {1, VT_I4, 0x11223344, u""},
        {2, VT_I4, 0x01020304, u""},
        {3, VT_I4, ('X' << 8) | 'Y', u""},
        {4, VT_BSTR, 0, u"SER12345"},
        {5, VT_I4, 0x01020304, u""},
        {6, VT_I4, 0x0A0B0C0D, u""},
        {7, VT_I4, 0x1234, u""},
        {8, VT_I4, 0x5678, u""},
        {9, VT_I4, 0x17, u""},
        {10, VT_BSTR, 0, u"ABC"},
        {11, VT_I4, 0x9A, u""},
        {12, VT_EMPTY, 0, u""},
    };
    CConfigurationSetting job(blockJob("Wend45"));
    CCalibrationCheckProcess process(&job);
    auto server = moduleServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        com::Variant value;
        EXPECT_EQ(
            process.GetMfpParameterValue(server.get(), HardCodedParameterEnum(c.item), value.out()),
            S_OK);
        // The type must be right before a member of the variant's union is read, so a wrong one
        // ends the test here. Item 12 succeeds but leaves the variant empty.
        ASSERT_EQ(value.get().vt, c.type);
        if (c.type == VT_I4) {
            EXPECT_EQ(value.get().lVal, c.number);
        } else if (c.type == VT_BSTR) {
            EXPECT_EQ(std::u16string(value.get().bstrVal), c.text);
        }
    }
}

TEST_F(TransferCheck, AnMfpReadWithoutSuccessFailsTheCheck) {
    setUp(CheckSetup{});
    // The call itself returns S_OK and only the request's own result says it failed, so the check
    // must look at both. Entry 69 is the boot loader version.
    module.failRequest({BRASTLE_READ, 69}, 1, moduledouble::Outcome{S_OK, 0, REQUEST_FAIL, 0, {}});
    const CheckRun result = run("Wend45", kMfpMode);
    EXPECT_EQ(result.hr, E_FAIL);
    ASSERT_FALSE(result.chain.empty());
    EXPECT_EQ(result.chain.front(), "Failed to fetch MFP parameter.");
    EXPECT_EQ(result.identifiers(), std::vector<int32_t>{MSG_PROG_START_CC_PROCESS});
}

}  // namespace
}  // namespace transfer::test
