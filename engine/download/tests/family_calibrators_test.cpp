// The heavy-duty family calibrators: which class serves which ECM type and under which name,
// what each constructor sets, the identifier each accepts from the module and the module check
// before a download, on the communicator's data link.
#include "family_calibrators.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibrate_hobsel.h"
#include "calibrate_sturnel.h"
#include "calibrate_varnel.h"
#include "calibrate_varnel_plus.h"
#include "calibrate_wend45.h"
#include "calibrator_selection.h"
#include "hdd_fixture.h"

namespace download::test {
namespace {

using DownloadFamilies = HddFixture;

using Maker = std::function<std::unique_ptr<CCalibrateEcm>(CCalibrationSettings*)>;
// Gives a table row a way to make its class later, once the row's settings are filled in. The
// function type returns the base pointer, so rows of different classes fit one table.
template <class Calibrator>
Maker maker() {
    return [](CCalibrationSettings* s) { return std::make_unique<Calibrator>(s, nullptr); };
}

TEST_F(DownloadFamilies, EachHeavyDutyTypeMakesItsClassWithItsName) {
    struct Row {
        uint16_t ecmType;
        const char16_t* name;
    };
    const Row rows[] = {
        {5, u"Plovan"},
        {6, u"LUNDER"},
        {14, u"OSTRUM"},
        {45, u"OSTRUM"},
        {18, u"PASHET"},
        {81, u"PASHET"},
        {21, u"Mossle"},
        {33, u"Calverd"},
        {39, u"DORVANE"},
        {110, u"DORVANE"},
        {56, u"WEXTER"},
        {95, u"WEXTER"},
        {61, u"Grisom"},
        {62, u"Ostrum Gas Industrial"},
        {64, u"Ostrum Gas Industrial"},
        {91, u"GRENNET02"},
        {96, u"TESSOP02"},
        {100, u"RINDAL"},
        {128, u"RINDAL20"},
        {107, u"OSTIK"},
        {350, u"QUILLOR"},
        {360, u"QUILLOR"},
        {11, u"VARNEL PLUS"},
        {12, u"VARNEL PLUS"},
        {15, u"VARNEL PLUS"},
        {130, u"PARVANE"},
        {131, u"PARVANE"},
    };
    for (const Row& row : rows) {
        // New settings for each row, because constructors write into them; shared ones would carry
        // one family's values into the next row.
        CCalibrationSettings each;
        each.SetEcmType(row.ecmType);
        // Goes through both steps of the selection, from type to class and from class to object,
        // so a wrong entry in either shows up here.
        auto calibrator = MakeCalibrator(CalibratorClassOf(row.ecmType), &each, nullptr);
        // Has to stop the test, since the checks below go through the pointer.
        ASSERT_NE(calibrator, nullptr) << row.ecmType;
        EXPECT_NE(dynamic_cast<CCalibrateHdd*>(calibrator.get()), nullptr) << row.ecmType;
        EXPECT_EQ(calibrator->GetEcmName(), row.name) << row.ecmType;
    }
    // The Nolvar and Rindal 2.0 families share the Quillor base.
    CCalibrationSettings each;
    auto nolvar = MakeCalibrator(CalibratorClassOf(350), &each, nullptr);
    EXPECT_NE(dynamic_cast<CCalibrateQuillor*>(nolvar.get()), nullptr);
    // The base made directly bears the same name as types 350 and 360 in the table above.
    EXPECT_EQ(CCalibrateQuillor(&each, nullptr).GetEcmName(), u"QUILLOR");
    // The RAM-window Varnel family has a download engine of its own.
    for (uint16_t type : {1, 2, 3, 4}) {
        // `each` was given no ECM type here; the class follows from the number passed to
        // CalibratorClassOf.
        auto varnel = MakeCalibrator(CalibratorClassOf(type), &each, nullptr);
        EXPECT_NE(dynamic_cast<CCalibrateVarnel*>(varnel.get()), nullptr) << type;
        EXPECT_EQ(varnel->GetEcmName(), u"VARNEL") << type;
    }
}

// What a constructor sets can depend on the type and the data link as well as on the class. The
// Pashet rows show it: types 18 and 19 expect audit trail value 9, types 47 and 69 expect 30, and
// only type 69 turns the writing of the audit trail off.
TEST_F(DownloadFamilies, ConstructorsSetTheirFamilysValues) {
    struct Row {
        const char* what;
        Maker make;
        uint16_t ecmType;
        // 2 is J1708 and 0 is J1939, as the row names show.
        int32_t protocol;
        uint32_t auditTrail;
        bool noKeyDialog;
        // True in just those rows where noKeyDialog is false: Ostrum and both Varnel Plus rows.
        bool dialogPending;
        int32_t option2;  // the job's 7 when the constructor leaves it
        // Follows the data link in every row: 240 with protocol 2, 1700 with protocol 0.
        int32_t option1;
        uint8_t writeAuditTrail;
        // Only the Rindal row expects true.
        bool split;
    };
    const Row rows[] = {
        {"Wexter J1708", maker<CCalibrateWexter>(), 56, 2, 30, true, false, 2, 240, 1, false},
        {"Wexter J1939", maker<CCalibrateWexter>(), 56, 0, 30, true, false, 7, 1700, 1, false},
        {"Plovan J1708", maker<CCalibratePlovan>(), 5, 2, 13, true, false, 0, 240, 1, false},
        {"Plovan J1939", maker<CCalibratePlovan>(), 5, 0, 13, true, false, 7, 1700, 1, false},
        {"Lunder", maker<CCalibrateLunder>(), 6, 2, 7, true, false, 0, 240, 1, false},
        {"Grisom 61", maker<CCalibrateGrisom>(), 61, 2, 30, true, false, 0, 240, 0, false},
        {"Pashet 18", maker<CCalibratePashet>(), 18, 2, 9, true, false, 2, 240, 1, false},
        {"Pashet 19", maker<CCalibratePashet>(), 19, 0, 9, true, false, 7, 1700, 1, false},
        {"Pashet 47", maker<CCalibratePashet>(), 47, 0, 30, true, false, 7, 1700, 1, false},
        {"Pashet 69", maker<CCalibratePashet>(), 69, 0, 30, true, false, 7, 1700, 0, false},
        {"Ostrum", maker<CCalibrateOstrum>(), 14, 0, 9, false, true, 7, 1700, 1, false},
        {"Rindal", maker<CCalibrateRindal>(), 100, 0, 30, true, false, 7, 1700, 1, true},
        {"Nolvar C", maker<CCalibrateNolvarC>(), 350, 2, 30, true, false, 2, 240, 1, false},
        {"Varnel Plus J1708", maker<CCalibrateVarnelPlus>(), 11, 2, 9, false, true, 2, 240, 1,
         false},
        {"Varnel Plus J1939", maker<CCalibrateVarnelPlus>(), 15, 0, 9, false, true, 7, 1700, 1,
         false},
        {"Varnel J1708", maker<CCalibrateVarnel>(), 1, 2, 21, true, false, 1, 240, 1, false},
        {"Hobsel J1708", maker<CCalibrateHobsel>(), 130, 2, 30, true, false, 2, 240, 1, false},
        {"Hobsel J1939", maker<CCalibrateHobsel>(), 131, 0, 30, true, false, 7, 1700, 1, false},
        {"Sturnel J1708", maker<CCalibrateSturnel>(), 20, 2, 7, true, false, 0, 240, 1, false},
        {"Sturnel J1939", maker<CCalibrateSturnel>(), 22, 0, 7, true, false, 7, 1700, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CCalibrationSettings each;
        // Type, protocol and the second option must be in place before the calibrator is made,
        // because its constructor is what is being tested.
        each.SetEcmType(row.ecmType);
        each.SetDataLinkProtocol(row.protocol);
        // 7 is a value no row expects a constructor to set (those are 0, 1 and 2), so finding 7
        // afterwards means the option was left alone. Starting from 0 would hide a constructor
        // that sets 0.
        each.SetFamilyOption2(7);
        // `each` is declared first and so outlives the calibrator that was given its address.
        auto calibrator = row.make(&each);
        EXPECT_EQ(calibrator->auditTrailValue(), row.auditTrail);
        EXPECT_EQ(calibrator->noKeyDialog(), row.noKeyDialog);
        EXPECT_EQ(calibrator->dialogPending(), row.dialogPending);
        EXPECT_EQ(each.GetFamilyOption2(), row.option2);
        EXPECT_EQ(each.GetFamilyOption1(), row.option1);
        // The write mode has no column because it is 1 for every row.
        EXPECT_EQ(each.GetWriteMode(), 1);
        EXPECT_EQ(each.GetWriteAuditTrail(), row.writeAuditTrail);
        EXPECT_EQ(calibrator->splitAtBoundaries(), row.split);
    }
}

// Most families accept one pair of letters in one order: Varnel Plus takes "94" and refuses "49",
// and "tr" is not "TR". Hobsel takes its pair both ways round, and Varnel takes whatever comes,
// even a failed read. In this table a mismatch gives 13 and a failed read 14.
TEST_F(DownloadFamilies, GetIdAcceptsTheFamilysIdentifiersByteForByte) {
    start();
    struct Row {
        const char* what;
        Maker make;
        std::string identifier;  // empty: the read fails
        int32_t result;
        // False for the Grisom, Plovan and Lunder classes, and it is set even when the identifier
        // is refused, as their mismatch rows show.
        bool wide;  // wideModuleLength after the check
    };
    const Row rows[] = {
        {"engine base", maker<TestHdd>(), "TR", 0, true},
        {"Dorvane", maker<CCalibrateDorvane>(), "TR", 0, true},
        {"Wexter", maker<CCalibrateWexter>(), "TR", 0, true},
        {"lower case", maker<CCalibrateWexter>(), "tr", 13, true},
        {"no read", maker<CCalibrateWexter>(), "", 14, true},
        {"Grisom OC", maker<CCalibrateGrisom>(), "OC", 0, false},
        {"Grisom IC", maker<CCalibrateGrisom>(), "IC", 0, false},
        {"Grisom mismatch", maker<CCalibrateGrisom>(), "TR", 13, false},
        {"Plovan mismatch", maker<CCalibratePlovan>(), "OC", 13, false},
        {"Lunder mismatch", maker<CCalibrateLunder>(), "TR", 13, false},
        {"Lunder", maker<CCalibrateLunder>(), "NG", 0, false},
        {"Quillor", maker<CCalibrateQuillor>(), "TS", 0, true},
        {"Tessop 02", maker<CCalibrateTessop02>(), "TS", 0, true},
        {"Grennet 02", maker<CCalibrateGrennet02>(), "TS", 0, true},
        {"Rindal 2.0", maker<CCalibrateRindal2>(), "DH", 0, true},
        {"Rindal 2.0 takes no Quillor", maker<CCalibrateRindal2>(), "TS", 13, true},
        {"Nolvar C", maker<CCalibrateNolvarC>(), "B3", 0, true},
        {"Nolvar R", maker<CCalibrateNolvarR>(), "B2", 0, true},
        {"Mossle", maker<CCalibrateMossle>(), "E6", 0, true},
        {"Rindal", maker<CCalibrateRindal>(), "OO", 0, true},
        {"Byrrel", maker<CCalibrateByrrel>(), "EB", 0, true},
        {"Pashet", maker<CCalibratePashet>(), "PI", 0, true},
        {"Pashet mismatch", maker<CCalibratePashet>(), "E2", 13, true},
        {"Calverd", maker<CCalibrateCalverd>(), "E2", 0, true},
        {"Cabrel", maker<CCalibrateDrennitGas_Cabrel>(), "R0", 0, true},
        {"Yolvin", maker<CCalibrateDrennitGas_Yolvin>(), "E8", 0, true},
        {"Ostrum", maker<CCalibrateOstrum>(), "PH", 0, true},
        {"Varnel Plus", maker<CCalibrateVarnelPlus>(), "94", 0, true},
        {"Varnel Plus mismatch", maker<CCalibrateVarnelPlus>(), "49", 13, true},
        {"Varnel takes any", maker<CCalibrateVarnel>(), "TR", 0, true},
        {"Varnel without a read", maker<CCalibrateVarnel>(), "", 0, true},
        {"Hobsel", maker<CCalibrateHobsel>(), "TQ", 0, true},
        {"Hobsel reversed", maker<CCalibrateHobsel>(), "QT", 0, true},
        {"Hobsel mismatch", maker<CCalibrateHobsel>(), "TR", 13, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto calibrator = row.make(&settings);
        // The engine's own row starts from the other width.
        if (auto* test = dynamic_cast<TestHdd*>(calibrator.get())) test->SetWide(!row.wide);
        // Clears the record so that the first wnxRead looked at below belongs to this row.
        wnx.clearCalls();
        if (row.identifier.empty()) {
            // Scripted three times so that repeated attempts fail as well. The 24 is the read's
            // own result; GetID turns it into 14, or into 0 for Varnel.
            for (int i = 0; i < 3; ++i) wnx.script("wnxRead", 24);
        } else {
            // The two letters go in as bytes in the order written, so a family that compares them
            // the other way round would fail its row.
            module.setName(0, {uint8_t(row.identifier[0]), uint8_t(row.identifier[1])});
        }
        // No row expects -1, so a result left unset cannot pass.
        int32_t result = -1;
        onClock([&] { result = calibrator->GetID(); });
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(calibrator->failed(), row.result != 0);
        EXPECT_EQ(calibrator->wideModuleLength(), row.wide);
        // at(0) throws when there was no read, so this also proves that the classes which ignore
        // the identifier, such as Varnel, still ask for it.
        EXPECT_NE(argsOf("wnxRead").at(0).find("length=2 type=1 name=0 address=0"),
                  std::string::npos);
        // Destroyed on the clock as well, and before the next row clears the record, so calls made
        // by the destructor are not counted there.
        onClock([&] { calibrator.reset(); });
    }
}

// The fixture is not started here: GetID has to give its fixed result without a single call to the
// communicator.
TEST_F(DownloadFamilies, TheWend45CalibratorReadsNoIdentifier) {
    CCalibrateWend45 wend45(&settings, nullptr);
    EXPECT_EQ(wend45.GetID(), 39);
    EXPECT_TRUE(wnx.calls().empty());
}

// The check has two steps, an identity command for some modules and then the identifier. The rows
// cover who gets the command; the two cases after them cover a failure in each step.
TEST_F(DownloadFamilies, VerifyCorrectEcmSendsTheIdentityCommandWhereTheModuleTakesIt) {
    struct Row {
        uint16_t ecmType;
        uint32_t holdsProgram;  // what ReadEcmState found
        // Whether the command is expected; the module records it as 3.
        bool command102;
        uint64_t pauseMs;
    };
    // Type 56 comes twice because it depends on the state found: the command is sent with 1 and
    // left out with 0. Types 5, 6 and 61 get it even with 0. Types 62 and 64 also spend 500 ms on
    // the clock.
    const Row rows[] = {
        {56, 1, true, 0}, {56, 0, false, 0},  {5, 0, true, 0},    {6, 0, true, 0},
        {61, 0, true, 0}, {62, 1, true, 500}, {64, 1, true, 500}, {63, 0, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ecmType);
        // Started again for every row; the exact comparison of the commands below relies on a
        // record without those of earlier rows.
        start(kProtocolJ1939, row.ecmType);
        // Put in directly, since ReadEcmState is not run here.
        calibrator->SetIdWord(row.holdsProgram);
        // "TR" passes for each row, type 6 included, although CCalibrateLunder refuses it above:
        // the accepted identifier goes with the calibrator's class, not with the ECM type.
        module.setName(0, {'T', 'R'});
        int32_t result = -1;
        const uint64_t took = onClock([&] { result = calibrator->VerifyCorrectEcm(); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(module.commands,
                  row.command102 ? std::vector<int32_t>{3} : std::vector<int32_t>{});
        EXPECT_EQ(took, row.pauseMs);
        // Exactly one read, so the identifier is fetched once whether or not a command went before
        // it.
        EXPECT_EQ(argsOf("wnxRead").size(), 1u);
    }
    // A refused command ends the check with its result, before the identifier is read.
    start(kProtocolJ1939, 56);
    calibrator->SetIdWord(1);
    // The command's own result 27 comes back from the check as 4.
    wnx.script("wnxCommand", 27);
    int32_t result = -1;
    onClock([&] { result = calibrator->VerifyCorrectEcm(); });
    EXPECT_EQ(result, 4);
    EXPECT_TRUE(calibrator->failed());
    EXPECT_TRUE(argsOf("wnxRead").empty());
    // Another module's identifier fails it with the identifier check's result.
    start(kProtocolJ1939, 56);
    // These are the letters Lunder accepts. `result` still holds 4 from the case before, so the 13
    // must come from this run.
    module.setName(0, {'N', 'G'});
    onClock([&] { result = calibrator->VerifyCorrectEcm(); });
    EXPECT_EQ(result, 13);
    EXPECT_TRUE(calibrator->failed());
}

}  // namespace
}  // namespace download::test
