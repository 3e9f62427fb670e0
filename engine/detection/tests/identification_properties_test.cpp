// The properties read from a scripted module: run location, status, version, phase, the
// module numbers and the component information of a J1708 module.
#include <cstring>

#include "identification_fixture.h"
#include "phase_identifier.h"

namespace detection::test {
namespace {

using DetectionProperties = IdentificationTest;
using DetectionPhase = IdentificationTest;
using Bytes = std::vector<uint8_t>;

// Each test builds a module from an identifier and a map of locations to bytes, then reads
// properties through its device-info object and compares the value or the failure. Where a counter
// is passed, it counts the reads made, which tells a kept value from one fetched again. The phase
// tests run the longer path: the product identifier leads to a phase class, whose identifier works
// on the module's version or stamp. Failures are checked by HRESULT and by the first text of their
// chain.
TEST_F(DetectionProperties, RunLocationAndStatusFollowWhatTheModuleReports) {
    struct Row {
        const char* module;
        std::map<int32_t, Bytes> memory;
        QzRunLocationEnum location;
    };
    const Row rows[] = {
        {"XX", {{0x01002226, {0}}}, PYXEL_RL_ROM_BOOT_LOADER},
        {"XX", {{0x01002226, {1}}}, PYXEL_RL_DEFAULT},
        {"XX", {{0x01002226, {2}}}, PYXEL_RL_UNKNOWN},
        {"Q1", {{16, {0x3E}}}, PYXEL_RL_DEFAULT},
        {"Q1", {{16, {0x0A}}}, PYXEL_RL_DEVELOPMENT},
        {"Q1", {{16, {0x0B}}}, PYXEL_RL_ROM_BOOT_LOADER},
        {"Q1", {{16, {0x0C}}}, PYXEL_RL_UNKNOWN},
        // Before the first Wend level the status word tells.
        {"PW", {{16, {}}, {11, {0x1D, 0x0A}}}, PYXEL_RL_ROM_BOOT_LOADER},
        {"PW", {{16, {}}, {11, {0x60, 0x0D}}}, PYXEL_RL_DEFAULT},
        // "VK" modules keep a run-location code of their own.
        {"VK", {{52, {208}}}, PYXEL_RL_DEVELOPMENT},
        {"VK", {{52, {16}}}, PYXEL_RL_ROM_BOOT_LOADER},
    };
    for (const Row& row : rows) {
        // The counter starts at zero for each row, as each row has a module of its own.
        int reads = 0;
        com::Ptr<CDeviceInfo> info = module(row.module, row.memory, &reads);
        QzRunLocationEnum location{};
        EXPECT_EQ(info->get_RunLocation(&location), S_OK);
        // The map is sorted by location, so the number printed is the lowest key: 11 for the "PW"
        // rows, although 16 is written first.
        EXPECT_EQ(location, row.location) << row.module << " " << int(row.memory.begin()->first);
        // The second call is measured against this count. A known location must add no read, while
        // the rows giving PYXEL_RL_UNKNOWN must add at least one.
        const int first = reads;
        info->get_RunLocation(&location);
        // An unknown location is derived again.
        EXPECT_EQ(reads > first, row.location == PYXEL_RL_UNKNOWN) << row.module;
    }
    // The module holds no memory at all, so the status expected here can't come from it, and the
    // count must stay at zero.
    int reads = 0;
    com::Ptr<CDeviceInfo> info = module("XX", {}, &reads);
    QzModuleStatusEnum status{};
    EXPECT_EQ(info->get_Status(&status), S_OK);
    EXPECT_EQ(status, PYXEL_MS_VALID_PROGRAM);
    EXPECT_EQ(reads, 0);
}

TEST_F(DetectionProperties, ABootLoaderHasNoPhaseAndReportsItsOwnVersion) {
    // 0x0B at 16 is the value that gives PYXEL_RL_ROM_BOOT_LOADER in the test above; the version
    // is the two bytes at 45.
    com::Ptr<CDeviceInfo> info = module("BL", {{67, {}}, {16, {0x0B}}, {45, {0x01, 0x07}}});
    com::Bstr phase;
    const Failure failure = failureOf(info->get_Phase(phase.out()));
    EXPECT_EQ(failure.hr, HRESULT(0x800410DC));
    // ASSERT ends the test here, since indexing an empty chain on the next line would be
    // undefined.
    ASSERT_FALSE(failure.chain.empty());
    EXPECT_EQ(failure.chain[0], "Phase is Not Available if Run Location is Boot");
    com::Variant version;
    ASSERT_EQ(info->get_Version(version.out()), S_OK);
    EXPECT_EQ(version.get().vt, VT_UI4);
    // The bytes 0x01, 0x07 are joined high byte first: 1 * 256 + 7 = 263, or 0x0107.
    EXPECT_EQ(version.get().ulVal, 0x0107u);
}

TEST_F(DetectionProperties, AShortPartNumberIsKeptAndALongOneReadEachTime) {
    int reads = 0;
    // The two numbers are stored differently: 41 holds a binary value, 0x00003039 = 12345, and 40
    // holds eight ASCII digits, giving 12345678.
    com::Ptr<CDeviceInfo> info = module("Q1",
                                        {{67, {'T', 'Q', '1'}},
                                         {41, {0, 0, 0x30, 0x39}},
                                         {40, {'1', '2', '3', '4', '5', '6', '7', '8'}}},
                                        &reads);
    int32_t number = 0;
    ASSERT_EQ(info->get_ModulePartNumber(&number), S_OK);
    EXPECT_EQ(number, 12345);
    // The first call may also pay for identifying the module, so only the reads after this point
    // are compared.
    const int afterFirst = reads;
    ASSERT_EQ(info->get_ModulePartNumber(&number), S_OK);
    EXPECT_EQ(reads, afterFirst);
    ASSERT_EQ(info->get_ModuleSerialNumber(&number), S_OK);
    EXPECT_EQ(number, 12345678);
    ASSERT_EQ(info->get_ModuleSerialNumber(&number), S_OK);
    // Two serial number calls add exactly two reads: the value is fetched each time, but nothing
    // else is read again with it.
    EXPECT_EQ(reads, afterFirst + 2);
    const Failure footprint = failureOf(info->get_ModuleFootprint(&number));
    EXPECT_EQ(footprint.hr, HRESULT(0x800410DC));
    ASSERT_FALSE(footprint.chain.empty());
    EXPECT_EQ(footprint.chain[0], "ModuleFootPrint property is not supported by the product");
}

TEST_F(DetectionProperties, AJ1708ModulesMakeIsFixedOrReadFromItsLocation) {
    // No location given here holds a maker's name, so the text expected below can't have been read
    // from the module.
    com::Ptr<CDeviceInfo> fixed = module("XB", {{67, {}}, {16, {0x3E}}});
    com::Bstr maker;
    ASSERT_EQ(fixed->get_Make(maker.out()), S_OK) << testsupport::takeThreadError().description;
    EXPECT_EQ(maker.ansi(), "ZELKO");
    com::Ptr<CDeviceInfo> other = module("Q1", {{67, {'T', 'Q', '1'}}});
    com::Bstr make;
    const Failure failure = failureOf(other->get_Make(make.out()));
    EXPECT_EQ(failure.hr, HRESULT(0x800410DC));
    ASSERT_FALSE(failure.chain.empty());
    EXPECT_EQ(failure.chain[0], "Make property is not supported by the product");
}

TEST_F(DetectionPhase, AWend45PhaseIsTheVersionsTopByte) {
    struct Row {
        Bytes version;
        const char* phase;
    };
    // Only the first byte counts, and it is written in decimal: 0xFF gives "PHASE255". The second
    // row fills the other three bytes with 0xFF and must still give "PHASE0".
    for (const Row& row : {Row{{0x07, 0, 0, 1}, "PHASE7"}, Row{{0x00, 0xFF, 0xFF, 0xFF}, "PHASE0"},
                           Row{{0xFF, 0, 0, 0}, "PHASE255"}}) {
        com::Ptr<CDeviceInfo> info =
            module("XX", {{0x01000084, {'T', 'W', '4'}}, {0x01002226, {1}}, {44, row.version}});
        com::Bstr phase;
        ASSERT_EQ(info->get_Phase(phase.out()), S_OK) << row.phase;
        EXPECT_EQ(phase.ansi(), row.phase);
    }
    // Code 2 is the one that gives PYXEL_RL_UNKNOWN in the run location test, whereas the rows
    // above use 1, the default application.
    com::Ptr<CDeviceInfo> boot = module("XX", {{0x01000084, {'T', 'W', '4'}}, {0x01002226, {2}}});
    // The identifier is called directly, so the failure seen is its own and not one raised earlier
    // by get_Phase.
    const Failure failure =
        thrownBy([&] { PhaseIdentifierFactory("WEND45")->IdentifyPhase(*boot.get()); });
    EXPECT_EQ(failure.hr, E_FAIL);
    ASSERT_FALSE(failure.chain.empty());
    EXPECT_EQ(failure.chain[0],
              "Unable to provide the phase information, as not running from default application.");
}

TEST_F(DetectionPhase, RulesPickTheLastPhaseTheModulesVersionOrStampHasReached) {
    struct Row {
        const char* module;
        const char* product;
        int32_t location;  // of the version or the stamp
        Bytes value;
        const char* phase;
    };
    // The deciding byte differs by module. For "DZ" it is the second: 15 gives "PHASE2" and 20
    // gives "PHASE3". For "k7" it is the last: 3, 7 and 9 give phases 0, 1 and 2. For "SL" the
    // first two bytes make 0x0201 = 513 and 0x0100 = 256.
    const Row rows[] = {
        {"DZ", "TDZ", 44, {0x00, 0x0F, 0x00, 0x00}, "PHASE2"},
        {"DZ", "TDZ", 44, {0x00, 0x14, 0x00, 0x00}, "PHASE3"},
        // Zivra keeps the rules of the module's identifier, whatever its case.
        {"k7", "TZV", 44, {0, 0, 0, 7}, "PHASE1"},
        {"k7", "TZV", 44, {0, 0, 0, 9}, "PHASE2"},
        {"k7", "TZV", 44, {0, 0, 0, 3}, "PHASE0"},
        // The stamp is taken as it lies in the module, lowest byte first.
        {"SL", "TSL", 48, {0x01, 0x02, 0, 0, 0, 0, 0, 0}, "PHASE2"},
        {"SL", "TSL", 48, {0x00, 0x01, 0, 0, 0, 0, 0, 0}, "PHASE1"},
    };
    for (const Row& row : rows) {
        // The range stops at strlen, so the terminating zero doesn't become part of the product
        // identifier.
        com::Ptr<CDeviceInfo> info =
            module(row.module, {{67, Bytes(row.product, row.product + std::strlen(row.product))},
                                {16, {0x3E}},
                                {row.location, row.value}});
        com::Bstr phase;
        ASSERT_EQ(info->get_Phase(phase.out()), S_OK)
            << row.module << " " << testsupport::takeThreadError().description;
        // The second byte tells the "DZ" and "SL" rows apart in a failure message; for "k7" it is
        // 0 in all three.
        EXPECT_EQ(phase.ansi(), row.phase) << row.module << " " << int(row.value[1]);
    }
    // A product with rules, none for this module.
    com::Ptr<CDeviceInfo> info = module("Z9", {{67, {'T', 'Z', 'V'}}, {16, {0x3E}}});
    // "TZV" is the product of the "k7" rows, so it is the module identifier alone that leaves no
    // rule to apply.
    com::Bstr phase;
    const Failure failure = failureOf(info->get_Phase(phase.out()));
    EXPECT_EQ(failure.hr, E_FAIL);
    ASSERT_FALSE(failure.chain.empty());
    EXPECT_EQ(failure.chain[0],
              "Unable to identify the software phase, no applicable rule available.");
}

// DORSK's rules all lie above the version's byte: no rule passes and the phase stays "PHASE-1".
class DetectionPhaseDorskAbove : public IdentificationTest {
  protected:
    // Each entry gives a module identifier, the value to reach and the phase it yields. The
    // version's byte in the test below is 15, short of both 30 and 40.
    DetectionPhaseDorskAbove() : IdentificationTest({{"DZ", 30, "PHASE4"}, {"DZ", 40, "PHASE5"}}) {}
};

TEST_F(DetectionPhaseDorskAbove, ADorskVersionBelowEveryRuleGivesNoPhase) {
    com::Ptr<CDeviceInfo> info =
        module("DZ", {{67, {'T', 'D', 'Z'}}, {16, {0x3E}}, {44, {0x00, 0x0F, 0x00, 0x00}}});
    com::Bstr phase;
    // Having rules that don't pass is a success, unlike having no rule for the module, which fails
    // with E_FAIL. A caller can tell the case only by the text "PHASE-1".
    ASSERT_EQ(info->get_Phase(phase.out()), S_OK) << testsupport::takeThreadError().description;
    EXPECT_EQ(phase.ansi(), "PHASE-1");
}

TEST_F(DetectionPhase, TheProductsDefaultPhaseServesAProductWithoutPhaseClass) {
    // No version is given, so the phase can't be derived from one. This product's phase class is
    // "NULL", a name the factory refuses, so get_Phase has to answer without the factory.
    com::Ptr<CDeviceInfo> info = module("Q1", {{67, {'T', 'Q', '1'}}, {16, {0x3E}}});
    com::Bstr phase;
    ASSERT_EQ(info->get_Phase(phase.out()), S_OK);
    EXPECT_EQ(phase.ansi(), "PHASE1");
}

TEST_F(DetectionPhase, TheFactorySharesOneIdentifierWhileHeldAndKnowsOnlyItsFourNames) {
    {
        // Both references live only in this block. Once they are gone the lookup below must find
        // nothing, which shows that the factory itself doesn't keep an identifier alive.
        PhaseIdentifierRef first = PhaseIdentifierFactory("ZIVRA");
        PhaseIdentifierRef second = PhaseIdentifierFactory("ZIVRA");
        EXPECT_EQ(first.get(), second.get());
    }
    EXPECT_EQ(FindPhaseIdentifier("ZIVRA"), nullptr);
    // "zivra" is refused because names are matched by case, unlike the module identifiers in that
    // class's rules.
    for (const char* name : {"NULL", "zivra", ""}) {
        const Failure failure = thrownBy([&] { PhaseIdentifierFactory(name); });
        EXPECT_EQ(failure.hr, CLASS_E_CLASSNOTAVAILABLE) << name;
        ASSERT_FALSE(failure.chain.empty());
        // The four tabs are part of the message and have to match exactly.
        EXPECT_EQ(failure.chain[0],
                  std::string("PhaseIdentifierFactory cannot supply requested phase "
                              "\t\t\t\tidentifier(") +
                      name + "), not such implementation exists.");
    }
}

}  // namespace
}  // namespace detection::test
