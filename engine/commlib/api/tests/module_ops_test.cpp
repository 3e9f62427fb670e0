// The operators that reach beyond their expression, in the expressions of module 20's file:
// lookups through the module's tables (TL#), other tokens read and written (TR#, IR#, TW#),
// the module password (SPW, GPW); the system queries in detection rules (VER, GAD, GPR); and
// the whole element registry once every operator family has registered.
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commlib/array.h"
#include "commlib/element_ctor.h"
#include "commlib/element_table.h"
#include "commlib/group_imp.h"
#include "commlib/module_imp.h"
#include "engine_fixture.h"
#include "module_fixture.h"
#include "testsupport/clock_scope.h"

namespace commlib_api_test {
namespace {

using namespace tvldata;

uint8_t codeOf(const std::string& symbol) {
    for (const tvlElementRow& row : tvlElementRows()) {
        if (symbol == row.symbol) return row.code;
    }
    ADD_FAILURE() << "no element symbol " << symbol;
    return 0xFF;
}
// A record of the operator `symbol` as the element table encodes it.
std::string symbolOp(const std::string& symbol, const std::vector<uint16_t>& ids, uint32_t p = 0) {
    const uint8_t code = codeOf(symbol);
    return operatorRecord(code, tvlElementRowByCode(code)->encoding, p, ids);
}
std::string u16(uint16_t v) { return uint16Constant(2, v); }

TEST(CommlibOpsRegistry, EveryFamilyHasRegistered) {
    size_t descriptors = 0;
    for (int code = 0; code < 255; ++code) {
        const tvlElementCtor* d = tvlElementCtor::lookup(uint8_t(code));
        if (d == nullptr) continue;
        ++descriptors;
        const tvlElementRow* row = tvlElementRowByCode(uint8_t(code));
        ASSERT_NE(row, nullptr) << code;
        EXPECT_EQ(d->kind(), row->kind) << row->symbol;
        EXPECT_STREQ(d->symbol(), row->symbol);
        EXPECT_EQ(d->flags(), row->encoding) << row->symbol;
        EXPECT_EQ(d->isMaster(), row->shape == tvlCtorShape::Master) << row->symbol;
        EXPECT_EQ(d->isSlave(), row->shape == tvlCtorShape::Slave) << row->symbol;
        EXPECT_EQ(d->operatorFlag(), row->operatorFlag) << row->symbol;
        EXPECT_EQ(tvlElementCtor::findKind(row->kind), d) << row->symbol;
    }
    EXPECT_EQ(descriptors, 91u);
    // The code table ends at the highest code, GAD's.
    EXPECT_STREQ(tvlElementCtor::lookup(103)->symbol(), "GAD");
    for (int code = 104; code < 256; ++code) EXPECT_EQ(tvlElementCtor::lookup(uint8_t(code)), nullptr);
}

// ---- Module expressions --------------------------------------------------------------------

class CommlibOpsModule : public ModuleTest {
  protected:
    // Appends an element to module 20's file; its identifier.
    uint16_t element(const std::string& record) {
        data.modules[0].elements.push_back(record);
        return uint16_t(data.modules[0].elements.size());
    }
    // A token of module 20 (and of the token file) with these expressions.
    void token(uint32_t t, uint8_t type, uint16_t size, uint16_t read,
               std::vector<uint16_t> writes = {}) {
        data.tokens.tokens.push_back({t, type, size, 0, 0, 0, 0});
        ModuleToken m;
        m.token = t;
        m.mask = uint8_t((read != 0 ? 0x01 : 0) | (writes.empty() ? 0 : 0x02));
        m.readExp = read;
        m.writeExps = std::move(writes);
        data.modules[0].tokens.push_back(m);
    }
    // The item of `t` in a new group of module 20.
    tvlItem* item(uint32_t t, TVLStatus expected = TVL_NO_ERROR) {
        if (module_ == nullptr) module_ = module20();
        if (group_ == nullptr) {
            EXPECT_EQ(module_->addGroup(&group_), TVL_NO_ERROR);
        }
        tvlItem* i = nullptr;
        EXPECT_EQ(group_->addItem(t, &i), expected);
        return i;
    }
    // Whether the module holds an item of `t`, hidden or not.
    bool moduleHolds(uint32_t t) {
        tvlLocalGroup* g = module_->obj()->localModule();
        g->beginInternal();
        const bool held = g->findItem(t) != nullptr;
        g->endInternal();
        return held;
    }
    std::string reportsText() {
        std::string all;
        for (const std::string& line : reports_.take()) all += line + "\n";
        return all;
    }

    tvlModule* module_ = nullptr;
    tvlGroup* group_ = nullptr;
};

// A module file whose table operators give an operand count that wraps (TM# with 0xFFFF) or
// names no entry (TS# with 0) is refused when the item is added, not read through later.
TEST_F(CommlibOpsModule, TableOperatorsWithoutEntriesRefuseTheModuleFile) {
    const uint16_t key = element(u16(5));
    token(66, 2, 2, element(symbolOp("TM#", {key}, 0xFFFF)));
    token(67, 2, 2, element(symbolOp("TS#", {key}, 0)));
    open();
    item(66, TVL_FILE_FMT);
    item(67, TVL_FILE_FMT);
    const std::string failures = reportsText();
    EXPECT_NE(failures.find("TM# operator with too many operands"), std::string::npos) << failures;
    EXPECT_NE(failures.find("TS# operator without entries"), std::string::npos) << failures;
}

TEST_F(CommlibOpsModule, TableLookupsMapThroughTheModulesTables) {
    ModuleFile& m = data.modules[0];
    m.flags |= 0x2000;
    const auto letters = ModuleTable{5, {0}, 0, 1, "", {"A", "B", "C"}};
    const auto withDefault =
        ModuleTable{9, {1}, 2, 2, std::string("\xE7\x03", 2),
                    {std::string("\x64\x00", 2), std::string("\xC8\x00", 2),
                     std::string("\x2C\x01", 2)}};
    const auto twoEntries =
        ModuleTable{8, {0}, 2, 2, "", {std::string("\x01\x00", 2), std::string("\x02\x00", 2)}};
    m.tables = {letters, withDefault, twoEntries};
    const uint16_t five = element(u16(5)), zero = element(u16(0)), two = element(u16(2));
    const uint16_t b = element(uint8Constant(0, 'B')), z = element(uint8Constant(0, 'Z'));
    token(60, 2, 2, element(symbolOp("TL#", {five, b}, 9)));
    token(61, 2, 2, element(symbolOp("TL#", {five, z}, 9)));
    token(62, 2, 2, element(symbolOp("TL#", {five, z}, 8)));
    token(63, 2, 2, element(symbolOp("TL#", {zero, two}, 8)));
    token(64, 2, 2, element(symbolOp("TL#", {zero, two}, 77)));
    token(65, 2, 2, element(symbolOp("TL#", {zero, element(textConstant("2"))}, 9)));
    open();

    item(60);
    item(61);
    item(65);
    ASSERT_EQ(group_->read(0, 0), TVL_NO_ERROR);
    EXPECT_EQ(group_->getItemValue(60).asUint16(), 200);
    EXPECT_EQ(group_->getItemValue(61).asUint16(), 999) << "the default";
    EXPECT_EQ(group_->getItemValue(65).asUint16(), 999) << "a text is no index";
    reportsText();
    EXPECT_EQ(item(62)->read(0), TVL_FILE_FMT);
    EXPECT_EQ(item(63)->read(0), TVL_FILE_FMT);
    const std::string failures = reportsText();
    EXPECT_NE(failures.find("TL8 operator could not map from Table 5 to Table 8"), std::string::npos)
        << failures;
    EXPECT_NE(failures.find("TL8 operator could not map from input index [2] to Table 8"),
              std::string::npos)
        << failures;

    item(64, TVL_FILE_FMT);
    EXPECT_NE(reportsText().find("TL77 operator references undefined table number [77]"),
              std::string::npos);
}

TEST_F(CommlibOpsModule, TokenReadsTakeADesiredValueWithoutReading) {
    // Token 71 reads two bytes of name 0x0123 from the device; 70 reads token 71.
    const uint16_t read = element(symbolOp("DR#", {element(uint8Constant(0, 1)), element(uint32Constant(4, 0x0123))}, 2));
    token(71, 2, 2, read, {5});
    token(70, 2, 2, element(symbolOp("TR#", {}, 71)));
    open();
    wnx_.readAnswer = {0x34, 0x12};

    tvlItem* reader = item(70);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(moduleHolds(70));
    EXPECT_TRUE(moduleHolds(71)) << "the referenced token is an item of the module";
    EXPECT_EQ(module_->numItems(), 0) << "hidden from the caller";
    ASSERT_EQ(group_->read(0, 0), TVL_NO_ERROR);
    EXPECT_EQ(group_->getItemValue(70).asUint16(), 0x1234);
    EXPECT_EQ(wnx_.count("wnxRead"), 1u);

    tvlItem* target = item(71);
    ASSERT_EQ(target->setDesiredValue(tvlValue((unsigned short)0x0777)), TVL_NO_ERROR);
    ASSERT_EQ(reader->read(0), TVL_NO_ERROR);
    EXPECT_EQ(reader->getValue().asUint16(), 0x0777);
    EXPECT_EQ(wnx_.count("wnxRead"), 1u) << "a desired value runs no read chain";

    // Removing the expression's item removes the item it added.
    ASSERT_EQ(group_->removeItem(71), TVL_NO_ERROR);
    EXPECT_TRUE(moduleHolds(71));
    ASSERT_EQ(group_->removeItem(70), TVL_NO_ERROR);
    EXPECT_FALSE(moduleHolds(71));
}

TEST_F(CommlibOpsModule, ReferencesTheModuleCannotGiveFailTheLoad) {
    token(73, 2, 2, element(symbolOp("IR#", {}, 5)));
    token(74, 2, 2, element(symbolOp("TR#", {}, 7)));  // a command: no read expression
    token(75, 4, 4, element(symbolOp("TW#", {element(uint8Constant(0, 1))}, 300)));
    open();
    item(73, TVL_INV_TKN);  // the module's refusal of the token
    std::string lines = reportsText();
    EXPECT_NE(lines.find("m20.qzc: Error adding Internal Token 5/0"), std::string::npos) << lines;
    item(74, TVL_FILE_FMT);
    lines = reportsText();
    EXPECT_NE(lines.find("Token 7 is referenced by a TR#/IR# but has no ReadExp"), std::string::npos)
        << lines;
    item(75, TVL_FILE_FMT);
    lines = reportsText();
    EXPECT_NE(lines.find("Token 300 is referenced by a TW#/IW# but has no WriteExp"),
              std::string::npos)
        << lines;
}

TEST_F(CommlibOpsModule, ATokenWriteSetsTheDesiredValueThenRunsTheWrite) {
    // Token 76 writes 9 into token 77 (TW#), token 78 writes 8 into internal token 9 (IW#);
    // each target's write sends the desired byte to name 5.
    const uint16_t protocol = element(uint8Constant(0, 1));
    const uint16_t write = element(symbolOp("DW#", {protocol, element(uint32Constant(4, 5)), 0xFFFF}, 1));
    token(77, 0, 1, 0, {write});
    token(76, 0, 1, element(symbolOp("TW#", {element(uint8Constant(0, 9))}, 77)));
    ModuleToken internal;
    internal.token = 0x80000009u;
    internal.mask = 0x0A;  // a write expression and the module's own type
    internal.writeExps = {write};
    internal.type = 0;
    internal.size = 1;
    data.modules[0].tokens.push_back(internal);
    token(78, 0, 1, element(symbolOp("IW#", {element(uint8Constant(0, 8))}, 9)));
    open();
    struct Case {
        uint32_t reader;
        uint32_t target;
        uint8_t sent;
    };
    for (const Case c : {Case{76, 77, 9}, Case{78, 0x80000009u, 8}}) {
        const size_t earlier = wnx_.requests().size();
        item(c.reader);
        ASSERT_EQ(group_->read(0, 0), TVL_NO_ERROR) << c.reader;
        EXPECT_EQ(group_->getItemValue(c.reader).asUint8(), 1) << "written";
        size_t sent = 0;
        const auto requests = wnx_.requests();
        for (size_t i = earlier; i < requests.size(); ++i) {
            const auto& r = requests[i];
            if (r.call != "wnxWrite") continue;
            ++sent;
            EXPECT_EQ(r.data, std::vector<uint8_t>{c.sent});
        }
        EXPECT_EQ(sent, 1u) << c.reader;
        EXPECT_EQ(item(c.target)->hasDesiredValue(), 0) << "the write consumed it";
        ASSERT_EQ(group_->removeItem(c.reader), TVL_NO_ERROR);
        ASSERT_EQ(group_->removeItem(c.target), TVL_NO_ERROR);
        EXPECT_FALSE(moduleHolds(c.target)) << "the operator's item went with it";
    }
}

// The clocks an array read through a token reference must work on. A clock reads 0 in its
// first millisecond (the process's clock just after start, and again when it wraps), and a
// read at that time must still count as a read.
enum class OpsClock { Manual, ManualAtZero, JustStarted };

class CommlibOpsArrayClock : public CommlibOpsModule,
                             public ::testing::WithParamInterface<OpsClock> {};

TEST_P(CommlibOpsArrayClock, ATokenOfTheReferencingItemsArrayIsReadThroughTheArray) {
    // Array 4 (positions 0 and 1): token 90 reads token 91 of the same array, which reads its
    // position plus 30.
    std::optional<testsupport::ManualClockScope> manual;
    std::optional<testsupport::ScaledClockScope> system;
    if (GetParam() == OpsClock::Manual) manual.emplace(1000000);
    if (GetParam() == OpsClock::ManualAtZero) manual.emplace(0);
    if (GetParam() == OpsClock::JustStarted) system.emplace(1.0);
    data.tokens.tokens.push_back({90, 2, 2, 0, 0, 0, 0});
    data.tokens.tokens.push_back({91, 2, 2, 0, 0, 0, 0});
    const uint16_t position = element(operatorRecord(17, kEncType, 0, {0xFFFE, element(u16(30))}, 2));
    ModuleToken reader;
    reader.token = 90;
    reader.mask = 0x01;
    reader.readExp = element(symbolOp("TR#", {}, 91));
    ModuleToken target = reader;
    target.token = 91;
    target.readExp = position;
    data.modules[0].arrays = {ModuleArray{4, 0, {1}, {reader, target}}};
    open();
    module_ = module20();
    tvlArray* a = nullptr;
    ASSERT_EQ(module_->addArray(4, &a), TVL_NO_ERROR);
    ASSERT_EQ(a->addItem(90), TVL_NO_ERROR);
    EXPECT_EQ(a->findItem(91), nullptr) << "hidden from the caller";
    EXPECT_FALSE(moduleHolds(91)) << "an item of the array, not of the module";
    ASSERT_EQ(a->read(0, 0), TVL_NO_ERROR);
    for (uint16_t i = 0; i < 2; ++i) {
        ASSERT_EQ(a->setLinearIndex(i), TVL_NO_ERROR);
        tvlValue v;
        ASSERT_EQ(a->getItemValue(90, v), TVL_NO_ERROR) << i;
        EXPECT_EQ(v.asUint16(), 30 + i) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, CommlibOpsArrayClock,
                         ::testing::Values(OpsClock::Manual, OpsClock::ManualAtZero,
                                           OpsClock::JustStarted),
                         [](const ::testing::TestParamInfo<OpsClock>& info) -> std::string {
                             switch (info.param) {
                                 case OpsClock::Manual:
                                     return "Manual";
                                 case OpsClock::ManualAtZero:
                                     return "ManualAtZero";
                                 case OpsClock::JustStarted:
                                     return "JustStarted";
                             }
                             return "Unknown";
                         });

TEST_F(CommlibOpsModule, DataFilesSetAndReadTheModulePassword) {
    token(80, 8, 10, element(symbolOp("GPW", {})));
    token(81, 8, 16, 0, {element(symbolOp("SPW", {0xFFFF}))});
    open();
    tvlItem* password = item(80);
    tvlItem* setter = item(81);
    ASSERT_EQ(setter->setDesiredValue(tvlValue("KEY42")), TVL_NO_ERROR);
    ASSERT_EQ(module_->write(), TVL_NO_ERROR);
    ASSERT_EQ(password->read(0), TVL_NO_ERROR);
    EXPECT_STREQ(password->getValue().asText(), "KEY42");

    ASSERT_EQ(setter->setDesiredValue(tvlValue("ELEVENCHARS")), TVL_NO_ERROR);
    ASSERT_EQ(module_->write(), TVL_NO_ERROR);
    EXPECT_EQ(password->read(0), TVL_INV_TYPE) << "longer than the 10 characters GPW gives";
    EXPECT_EQ(reportsText().find("ELEVENCHARS"), std::string::npos) << "never reported";
}

// Token 90 writes three times its desired value to name 0x200 (DW# of a product): every write
// sends the value asked for then, not the product the first write computed.
TEST_F(CommlibOpsModule, EachWriteOfAScaledTokenSendsItsOwnValue) {
    const uint16_t scaled = element(symbolOp("*", {0xFFFF, element(u16(3))}));
    const uint16_t protocol = element(uint8Constant(0, 1));
    token(90, 2, 2, 0, {element(symbolOp("DW#", {protocol, element(u16(0x200)), scaled}, 2))});
    open();
    tvlItem* writer = item(90);
    for (unsigned short desired : {5, 7, 0x100}) {
        ASSERT_EQ(writer->setDesiredValue(tvlValue(desired)), TVL_NO_ERROR);
        ASSERT_EQ(module_->write(), TVL_NO_ERROR);
    }
    std::vector<std::vector<uint8_t>> sent;
    for (const auto& r : wnx_.requests())
        if (r.call == "wnxWrite") sent.push_back(r.data);
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{15, 0}, {21, 0}, {0, 3}}));
}

// ---- The simulator port --------------------------------------------------------------------

// Simulator 3 (module type 20) on port 23: token 5 reads 55 and its write stores the value
// (SMW); token 42 reads entry 1 of a simulated array (10, 11) and its write overwrites it (SWA).
TEST_F(CommlibOpsModule, OnTheSimulatorPortAWrittenValueIsWhatTheNextReadGives) {
    ModuleFile& sim = data.modules[2];
    auto add = [&sim](const std::string& record) {
        sim.elements.push_back(record);
        return uint16_t(sim.elements.size());
    };
    const uint16_t store = add(symbolOp("SMW", {0xFFFF}));
    const uint16_t array = add(symbolOp("SR#", {add(u16(10)), add(u16(11)), add(uint8Constant(0, 0))}, 2));
    const uint16_t overwrite = add(symbolOp("SWA", {0xFFFF, add(uint32Constant(5, 0))}));
    sim.tokens[0].writeExps = {store};
    sim.tokens[3].readExp = array;
    sim.tokens[3].writeExps = {overwrite};
    sim.attempts.clear();  // the simulator plays this module alone
    open(23);
    config_->setSimulatorType(3);
    ASSERT_EQ(system_->detect(0), TVL_NO_ERROR);
    module_ = system_->findModule(0);
    ASSERT_NE(module_, nullptr);
    tvlItem* five = item(5);
    tvlItem* array42 = item(42);
    ASSERT_EQ(group_->read(0, 0), TVL_NO_ERROR);
    EXPECT_EQ(five->getValue().asUint16(), 55);
    EXPECT_EQ(array42->getValue().asUint16(), 11);

    // Each write stores its own value, the second one included.
    for (auto [value5, value42] : {std::pair<unsigned short, unsigned short>{77, 99}, {88, 111}}) {
        ASSERT_EQ(five->setDesiredValue(tvlValue(value5)), TVL_NO_ERROR);
        ASSERT_EQ(array42->setDesiredValue(tvlValue(value42)), TVL_NO_ERROR);
        ASSERT_EQ(module_->write(), TVL_NO_ERROR);
        ASSERT_EQ(group_->read(0, 0), TVL_NO_ERROR);
        EXPECT_EQ(five->getValue().asUint16(), value5);
        EXPECT_EQ(array42->getValue().asUint16(), value42);
        ASSERT_EQ(group_->read(0, 0), TVL_NO_ERROR);
        EXPECT_EQ(five->getValue().asUint16(), value5) << "and every read after";
    }
    EXPECT_EQ(wnx_.count("wnxRead") + wnx_.count("wnxWrite") + wnx_.count("wnxCreateSet"), 0u)
        << "nothing reaches the data link";
}

// ---- Detection rules -----------------------------------------------------------------------

class CommlibOpsSystem : public EngineTest {};

TEST_F(CommlibOpsSystem, VersionsAdapterAndProtocol) {
    std::strncpy(wnx_.info.driverId, "2.15", sizeof wnx_.info.driverId - 1);
    setUp({u16(2), symbolOp("VER", {1}), u16(6), symbolOp("VER", {3}), u16(3), symbolOp("VER", {5}),
           symbolOp("GAD", {}), symbolOp("GPR", {})},
          {2, 4, 6, 7, 8});
    tvlValue v;
    ASSERT_EQ(runRule(1, &v), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint16(), 1026);
    reports_.take();
    EXPECT_EQ(runRule(2), TVL_FILE_FMT);
    EXPECT_EQ(reports_.take(), std::vector<std::string>{
                                   "Module Type 0: Operator VER has unrecognized input [6]"});
    ASSERT_EQ(runRule(3, &v), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint16(), 0x020F);
    ASSERT_EQ(runRule(4, &v), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint16(), uint16_t(TVL_DLA_TESK));
    ASSERT_EQ(runRule(5, &v), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint16(), uint16_t(TVL_PROT_J1939_11));

    auto noPort = context(kModule, false);
    tvlRuleRun run(*noPort, 1);
    EXPECT_EQ(tokens_->evaluateRule(run, 4, 0), TVL_NO_PORT);
}

}  // namespace
}  // namespace commlib_api_test
