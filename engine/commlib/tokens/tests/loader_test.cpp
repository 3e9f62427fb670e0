// The element loader on records laid out by the data-file writer: codes, constants,
// references outside the index, operand counts, slaves, duplicates, cycles and depth.
#include <gtest/gtest.h>

#include <thread>

#include "quelt/report_capture.h"
#include "test_operators.h"
#include "token_fixture.h"

using namespace tokens_test;
using tvldata::kEncParam2;
using tvldata::operatorRecord;

namespace {

// Holds the one reference that load hands back and gives it up at scope end. Each Loaded is
// declared after its Expression, so the element is released while the store still exists. A copy
// would release the same reference twice, so build it in place.
struct Loaded {
    tvlMARBELElem* e;
    ~Loaded() {
        // A refused load answers nullptr, which leaves nothing to release.
        if (e != nullptr) e->release(0);
    }
    tvlMARBELElem* operator->() const { return e; }
};

// Codes 10 and 12 lie on either side of 11, the code of relative times, and 255 is the largest a
// byte can hold. All three expect the same report because the refused record is element 1 each
// time.
TEST(CommlibTokensLoader, UnassignedCodesAreRefused) {
    for (uint8_t code : {uint8_t(10), uint8_t(12), uint8_t(255)}) {
        SCOPED_TRACE(int(code));
        quelt::ReportCapture reports;
        Expression x({std::string(1, char(code)) + "xx"});
        TVLStatus s;
        EXPECT_EQ(x.load(1, &s), nullptr);
        EXPECT_EQ(s, TVL_FILE_FMT);
        EXPECT_EQ(reports.take(),
                  std::vector<std::string>{
                      "module.qzm:0x0011: Invalid MARBEL element code for element 0x1"});
        EXPECT_EQ(x.store().count(), 0u);
    }
}

// Records are numbered from 1 in the order given, so u8(0x85) is element 1 and the relative time
// is element 11. The code decides how the bytes are read: 0xFF under code 1 is a signed byte and
// gives -1, while 0x8000 under code 2 is unsigned and gives 32768.
TEST(CommlibTokensLoader, ConstantsOfEveryCode) {
    Expression x({u8(0x85), tvldata::uint16Constant(2, 0x8000),
                  tvldata::uint32Constant(5, 0xFFFFFFFF), tvldata::uint8Constant(1, 0xFF),
                  tvldata::uint16Constant(3, 0x7FFF), tvldata::uint32Constant(4, 7),
                  tvldata::floatConstant(1.5f), tvldata::doubleConstant(-2.25),
                  tvldata::textConstant("a longer text"),
                  tvldata::binaryConstant(std::string("\x01\x02\x03", 3)),
                  tvldata::relTimeConstant(90, 250)});
    struct Row {
        uint16_t id;
        TVLDataType type;
        double number;
    };
    // Every number here, 1.5 and -2.25 included, has an exact double form, so plain equality holds
    // without a tolerance.
    for (const Row& r : {Row{1, TVL_UCHAR, 133}, Row{2, TVL_USHORT, 32768}, Row{3, TVL_LONG, -1},
                         Row{4, TVL_CHAR, -1}, Row{5, TVL_SHORT, 32767}, Row{6, TVL_ULONG, 7},
                         Row{7, TVL_FLOAT, 1.5}, Row{8, TVL_DOUBLE, -2.25}}) {
        SCOPED_TRACE(r.id);
        Loaded e{x.load(r.id)};
        ASSERT_NE(e.e, nullptr);
        EXPECT_EQ(e->value().getRawType().type, r.type);
        EXPECT_EQ(e->value().asDouble(0), r.number);
        EXPECT_EQ(e->kind(), r.type);
        EXPECT_TRUE(e->hasValue());
        // While a reference is held, the store finds the very object that load returned, not an
        // equal one.
        EXPECT_EQ(x.store().find(r.id), e.e);
    }
    Loaded text{x.load(9)}, bytes{x.load(10)}, time{x.load(11)};
    EXPECT_STREQ(text->value().asText(), "a longer text");
    EXPECT_EQ(bytes->value().getType().type, TVL_BINARY);
    // asBinary yields a bare pointer without a length, so the test supplies the 3 itself.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->value().asBinary()), 3),
              std::string("\x01\x02\x03", 3));
    EXPECT_EQ(time->value().asRelTime().seconds, 90);
    EXPECT_EQ(time->value().asRelTime().milliseconds, 250);
    EXPECT_EQ(time->kind(), TVL_RELTIME);
}

// All three records are well formed; it is the addition that turns down a text as operand 1. The
// status is therefore TVL_INV_TYPE and not the TVL_FILE_FMT of a malformed record. By then element
// 2 is a good operand, and it must go as well.
TEST(CommlibTokensLoader, RefusedOperandFailsTheLoad) {
    Expression x({add(2, 3), u8(1), tvldata::textConstant("no number")});
    TVLStatus s;
    EXPECT_EQ(x.load(1, &s), nullptr);
    EXPECT_EQ(s, TVL_INV_TYPE);
    EXPECT_EQ(x.store().count(), 0u) << "the operator and both operands are released";
}

TEST(CommlibTokensLoader, TruncatedRecordsAnswerTheStreamsStatus) {
    // The first record is a 16-bit constant with one of its two value bytes, and the last is an
    // addition cut after three bytes. The lengths are passed explicitly because the second record
    // contains a zero byte, at which a plain C string would end.
    for (const std::string& record :
         {std::string("\x02\x01", 2), std::string("\x08\x05\0ab", 5), add(2, 3).substr(0, 3)}) {
        Expression x({record});
        TVLStatus s;
        EXPECT_EQ(x.load(1, &s), nullptr);
        EXPECT_EQ(s, TVL_FILE_EOF);
        EXPECT_EQ(x.store().count(), 0u);
    }
}

// The top identifiers do not name records: 0xFFFF is the desired value, and array dimensions count
// down from 0xFFFE. So 0xFFFE is dimension 0, and 65000 is dimension 65534 - 65000 = 534.
TEST(CommlibTokensLoader, ReferencesOutsideTheIndex) {
    // The operator refers to these objects themselves, as the pointer comparisons below show, so
    // they are declared outside the block and outlive it.
    tvlVariable dimension0, desired;
    desired.setValue(tvlValue(long(5)));
    dimension0.setValue(tvlValue(long(3)));
    {
        Expression x({add(0xFFFE, 0xFFFF)});
        x.setDimension(0, &dimension0);
        x.setDesiredValue(&desired);
        Loaded sum{x.load(1)};
        ASSERT_NE(sum.e, nullptr);
        auto* op = static_cast<tvlOperator*>(sum.e);
        EXPECT_EQ(op->operand(0), &dimension0);
        EXPECT_EQ(op->operand(1), &desired);
    }
    struct Case {
        uint16_t id;
        const char* report;
    };
    // No dimension or desired value is set on these expressions, so even the identifiers accepted
    // above are refused. 0x1234 is an ordinary identifier, but the expression has just two
    // records.
    for (const Case& c :
         {Case{0xFFFF, "Invalid desired value referenced in compiled file"},
          Case{0x1234, "Invalid element identifier [0x1234] in compiled file"},
          Case{65000, "Invalid array dimension [534] referenced in compiled file"},
          Case{0xFFFE, "Invalid array dimension [0] referenced in compiled file"}}) {
        SCOPED_TRACE(c.id);
        quelt::ReportCapture reports;
        Expression x({add(c.id, 2), u8(1)});
        TVLStatus s;
        EXPECT_EQ(x.load(1, &s), nullptr);
        EXPECT_EQ(s, TVL_FILE_FMT);
        EXPECT_EQ(reports.take(), std::vector<std::string>{c.report});
        EXPECT_EQ(x.store().count(), 0u) << "the partly built element is released";
    }
}

// Both operators carry the parameter 3, yet the first reads three operands and the second one more
// than the parameter. Elements 3 to 7 hold 0 to 4, so an operand's value is its identifier less 3,
// and a missing or extra operand changes the sum.
TEST(CommlibTokensLoader, OperandCountFollowsTheParameter) {
    Expression x({operatorRecord(kSumCode, kEncParam2, 3, {4, 5, 6}),
                  operatorRecord(kSumPlusCode, kEncParam2, 3, {4, 5, 6, 7}), u8(0), u8(1), u8(2),
                  u8(3), u8(4)});
    Loaded p{x.load(1)}, q{x.load(2)};
    ASSERT_NE(p.e, nullptr);
    ASSERT_NE(q.e, nullptr);
    Harness run;
    EXPECT_EQ(run.evaluate(*p.e), TVL_NO_ERROR);
    EXPECT_EQ(run.evaluate(*q.e), TVL_NO_ERROR);
    EXPECT_EQ(p->value().asInt32(), 1 + 2 + 3);
    EXPECT_EQ(q->value().asInt32(), 1 + 2 + 3 + 4);
    EXPECT_EQ(static_cast<tvlOperator*>(q.e)->operandCount(), 4);
}

// Element 3 is named three times, once by element 1 and twice by element 2. Building an object per
// reference would give five elements; the store must hold three.
TEST(CommlibTokensLoader, SharedElementsAreBuiltOnce) {
    Expression x({add(2, 3), add(3, 3), u8(4)});
    Loaded top{x.load(1)};
    ASSERT_NE(top.e, nullptr);
    auto* inner = static_cast<tvlOperator*>(static_cast<tvlOperator*>(top.e)->operand(0));
    EXPECT_EQ(inner->operand(0), inner->operand(1));
    EXPECT_EQ(x.store().count(), 3u);
}

TEST(CommlibTokensLoader, SlaveBeforeItsMasterIsBuiltOnce) {
    // 1: a slave naming master 2; 2: the master over 3 with slave 1; 3: 1 + constant 4.
    Expression x({slaveOf(2), master(3, 1), add(1, 4), u8(10)});
    // Starting at the slave makes the load come back to element 1 before it is finished, through
    // the master's slave list and through the addition. Both must get the slave already begun. A
    // circle through a master is thus allowed, unlike the plain one in
    // CyclesAndDeepGraphsAreRefused.
    Loaded slave{x.load(1)};
    ASSERT_NE(slave.e, nullptr);
    // find only looks up, so a result here proves that loading the slave built the master too.
    auto* master = dynamic_cast<tvlMasterOp*>(x.store().find(2));
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->slave(0), slave.e);
    EXPECT_EQ(static_cast<tvlOperator*>(slave.e)->master(), master);
    EXPECT_EQ(x.store().count(), 4u);
}

// Element 2 exists and loads, but it is a constant and cannot serve as a master.
TEST(CommlibTokensLoader, SlaveWithoutMaster) {
    quelt::ReportCapture reports;
    Expression x({slaveOf(2), u8(1)});
    TVLStatus s;
    EXPECT_EQ(x.load(1, &s), nullptr);
    EXPECT_EQ(s, TVL_FILE_FMT);
    EXPECT_EQ(reports.take(),
              std::vector<std::string>{"Error: Slave operator (204) does not have a master"});
    // What the slave named is held until the load ends, then freed.
    x.stack().clear();
    EXPECT_EQ(x.store().count(), 0u);
}

TEST(CommlibTokensLoader, SlaveListNamingAnElementThatIsNoSlaveFreesIt) {
    // 1: a master over 2 whose slave list names the constant 3.
    Expression x({master(2, 3), u8(5), u8(7)});
    { Loaded m{x.load(1)}; }
    x.stack().clear();
    EXPECT_EQ(x.store().count(), 0u);
}

TEST(CommlibTokensLoader, CyclesAndDeepGraphsAreRefused) {
    quelt::ReportCapture reports;
    {
        // Element 1 needs 2 and 2 needs 1 again. The report names 0x1, the reference that closes
        // the circle.
        Expression x({add(2, 3), add(1, 3), u8(1)});
        TVLStatus s;
        EXPECT_EQ(x.load(1, &s), nullptr);
        EXPECT_EQ(s, TVL_FILE_FMT);
        EXPECT_EQ(x.store().count(), 0u);
    }
    EXPECT_EQ(reports.take(),
              std::vector<std::string>{"Invalid element identifier [0x1] in compiled file"});
    // A chain of 1,200 additions, each over the next.
    std::vector<std::string> records;
    // Element i adds element i + 1 and the constant 1201, so no element leads back to itself and
    // depth alone causes the refusal.
    for (uint16_t i = 1; i <= 1200; ++i) records.push_back(add(uint16_t(i + 1), 1201));
    records.push_back(u8(1));
    Expression deep(records);
    TVLStatus s;
    EXPECT_EQ(deep.load(1, &s), nullptr);
    EXPECT_EQ(s, TVL_FILE_FMT);
    EXPECT_EQ(deep.store().count(), 0u);
    // One report for the whole chain: the levels above the refusal pass the failure up without
    // reporting again. The earlier take emptied the capture, so the cycle's report is not counted
    // here.
    EXPECT_EQ(reports.take().size(), 1u);
}

TEST(CommlibTokensLoader, DuplicateCodeFailsEveryLoad) {
    quelt::ReportCapture reports;
    Expression x({u8(1)});
    {
        // Constructing the object registers it and its destruction withdraws it, so the clash
        // lasts exactly as long as this block. The record loaded does not use the shared code
        // 0x0D; a clash anywhere blocks every load.
        const SumCtor clash(kSumKind, "TX", kAddCode, tvlArityRule::Parameter);
        // The second round shows that a failed table build is not taken for a finished one: it
        // fails and reports the clash afresh.
        for (int i = 0; i < 2; ++i) {
            TVLStatus s;
            EXPECT_EQ(x.load(1, &s), nullptr);
            EXPECT_EQ(s, TVL_FILE_FMT);
        }
        std::string clashReport =
            "Error: tvlElementCtor objects 'T+' and 'TX' have the same code (0x0D)";
        std::vector<std::string> got = reports.take();
        // Each load leaves two reports, the clash first, hence indexes 0 and 2. The size is
        // asserted because the indexing below depends on it.
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0], clashReport);
        EXPECT_EQ(got[2], clashReport);
    }
    Loaded e{x.load(1)};
    EXPECT_NE(e.e, nullptr) << "the table is rebuilt once the clash is gone";
}

// The threads compete to build the stale table, and each must get the same registered object.
// Twenty rounds give an unlucky interleaving more chances to appear.
TEST(CommlibTokensLoader, FirstLookupsFromSeveralThreadsShareOneTable) {
    for (int round = 0; round < 20; ++round) {
        { const SumCtor gone(kSumKind, "TZ", 200, tvlArityRule::Fixed); }  // the table is stale
        std::vector<const tvlElementCtor*> found(4, nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < found.size(); ++i) {
            // Each thread writes only its own slot, and the vector is never resized, so the test
            // needs no lock. The index is captured by value because the loop goes on changing it,
            // and the results are read only after every join.
            threads.emplace_back([&found, i] { found[i] = tvlElementCtor::lookup(kAddCode); });
        }
        for (std::thread& t : threads) t.join();
        for (const tvlElementCtor* d : found) EXPECT_EQ(d, &theAddCtor);
    }
}

TEST(CommlibTokensLoader, TableAndRegistry) {
    EXPECT_EQ(tvlElementRows().size(), 91u);
    std::set<int> codes;
    // insert answers false in second for a code already present, so this fails on any row that
    // repeats one.
    for (const tvlElementRow& row : tvlElementRows()) EXPECT_TRUE(codes.insert(row.code).second);
    // Code 13 is the 0x0D that the test addition registers; it must stay free in the table or the
    // two would clash.
    for (int unassigned : {10, 12, 13, 14, 15, 22, 23, 28, 38, 67, 77, 90, 92, 104, 255}) {
        EXPECT_EQ(codes.count(unassigned), 0u) << unassigned;
    }
    const tvlElementRow* it = tvlElementRowByCode(52);
    ASSERT_NE(it, nullptr);
    EXPECT_STREQ(it->symbol, "IT#");
    EXPECT_EQ(it->slaveCount, 3);
    EXPECT_EQ(tvlElementCtor::lookup(0)->kind(), TVL_UCHAR);
    EXPECT_EQ(tvlElementCtor::findKind(TVL_RELTIME)->code(), 11);
    EXPECT_EQ(tvlElementCtor::lookup(kMasterCode), &theMasterCtor);
}

}  // namespace
