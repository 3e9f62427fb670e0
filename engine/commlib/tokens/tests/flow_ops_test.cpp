// The error, iterator and latch operators, the table operators on operands and the simulated
// array, loaded from records and run through the executor's cycles; the master and slave
// refusals on the real classes.
#include "ops_fixture.h"
#include "quelt/report_capture.h"

namespace ops_test {

// Drives operators with state through whole read cycles against one shared in-memory device. Two
// test operators are registered here: one reads a byte of that memory and counts the access, the
// other answers a chosen status. The tests load records, read them through Cycles and then look at
// value, cycle count and access counts, which show whether an operand was touched at all. Since
// the memory is a single static object, the fixture resets it before each test.
Memory& memory() {
    static Memory m;
    return m;
}

namespace {

// Reads the byte at the address given by operand 0. In device-like mode the answer takes a round
// trip: pass 0 asks for a device cycle, a later pass marks the answer as pending, and the next
// pass 0 delivers it.
class PeekOp final : public tvlOperator {
  public:
    PeekOp(uint16_t id, tvlMARBELStore* store) : tvlOperator(id, store, kPeekKind, 1, 0) {
        setType(tvlTypeSize(TVL_UCHAR));
        // Both levels are raised because the byte may change between two reads even where the
        // address is a constant.
        raiseFirstLevel(2);
        raiseSecondLevel(2);
    }
    // Drops the old value and any half-finished device request, so each read of an expression
    // fetches the byte again. Answering TVL_NO_VAL tells the caller that the value must still be
    // evaluated.
    TVLStatus prepare(tvlEvalContext& ctx, short mode) override {
        tvlOperator::prepare(ctx, mode);
        invalidate();
        pending_ = false;
        return TVL_NO_VAL;
    }

  protected:
    TVLStatus compute(tvlEvalContext& ctx) override {
        Memory& m = memory();
        if (m.deviceLike) {
            // A first pass 0 without a pending answer requests the device class and leaves the
            // value open.
            if (ctx.pass() == 0 && !pending_) {
                ctx.raiseDeviceClasses(1);
                return TVL_COMP_INC;
            }
            // The request counts as answered from here on, but the value is withheld until pass 0
            // comes round again.
            if (ctx.pass() != 0) {
                pending_ = true;
                return TVL_COMP_INC;
            }
            // Cleared on delivery, so another evaluation has to make a new request.
            pending_ = false;
        }
        const uint16_t address = operand(0)->value().asUint16();
        // Counted on delivery, not on request, so one device round trip adds 1. A missing address
        // makes at() throw, so tests must supply enough bytes.
        ++m.reads[address];
        return setValue(tvlValue(static_cast<unsigned char>(m.bytes.at(address))));
    }

  private:
    bool pending_ = false;
};

class PeekCtor final : public tvlOperatorCtor {
  public:
    // The base constructor receives the kind, operand count, symbol and code under which records
    // find this operator. The static object below runs it before the tests start.
    PeekCtor() : tvlOperatorCtor(kPeekKind, 1, "PK", kPeekCode, 0) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t, tvlMARBELElem*) const override {
        return new PeekOp(id, &ctx.store());
    }
};
const PeekCtor thePeekCtor;

// Stands in for an operand that fails in a chosen way. It takes no operands, and with TVL_NO_ERROR
// it gives the byte 1, which the catch test adds into its sum.
class StatusOp final : public tvlOperator {
  public:
    StatusOp(uint16_t id, tvlMARBELStore* store, TVLStatus s)
        : tvlOperator(id, store, kStatusKind, 0, uint32_t(s)), status_(s) {
        setType(tvlTypeSize(TVL_UCHAR));
    }

  protected:
    TVLStatus compute(tvlEvalContext&) override {
        if (status_ != TVL_NO_ERROR) return status_;
        return setValue(tvlValue(static_cast<unsigned char>(1)));
    }

  private:
    TVLStatus status_;
};

class StatusCtor final : public tvlOperatorCtor {
  public:
    StatusCtor() : tvlOperatorCtor(kStatusKind, 0, "SX", kStatusCode, kTvlEncParam2) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t p,
                        tvlMARBELElem*) const override {
        // The wanted status travels as the record's parameter and is cast back here.
        return new StatusOp(id, &ctx.store(), TVLStatus(p));
    }
};
const StatusCtor theStatusCtor;

class CommlibOps : public ::testing::Test {
  protected:
    // Access counts and bytes left by an earlier test would otherwise spoil the exact comparisons.
    void SetUp() override { memory() = Memory{}; }
    // Collects the reported lines, and take() hands them over and empties the list, so a later
    // take() in the same test sees just the newer ones.
    quelt::ReportCapture reports_;
};

// ---- ERT, ERC, EN# --------------------------------------------------------------------------

class CommlibOpsErrors : public CommlibOps {};

TEST_F(CommlibOpsErrors, ThrowMapsErrorNumbersToStatuses) {
    // Error number 0 passes operand 1 through with its type unchanged, here uint16.
    expectResults({{"0 gives operand 1", {op("ERT", {2, 3}), i32(0), u16(42)}, "uint16 42"}});
    // Numbers are turned into statuses on evaluation, so these rows load without error. Both 11
    // and -1 end as TVL_COMP_ERR. The text number is refused earlier, at load, because of its
    // type.
    expectFailures({
        {"3", {op("ERT", {2, 3}), i32(3), u16(42)}, TVL_NO_ERROR, TVL_NO_VAL},
        {"7", {op("ERT", {2, 3}), u8(7), u16(42)}, TVL_NO_ERROR, TVL_DL_TIME},
        {"11", {op("ERT", {2, 3}), i32(11), u16(42)}, TVL_NO_ERROR, TVL_COMP_ERR},
        {"-1", {op("ERT", {2, 3}), i32(-1), u16(42)}, TVL_NO_ERROR, TVL_COMP_ERR},
        {"a text number", {op("ERT", {2, 3}), text("1"), u16(42)}, TVL_INV_TYPE},
    });
}

TEST_F(CommlibOpsErrors, CatchGivesItsSlaveTheErrorNumberOfListedFailures) {
    struct Row {
        TVLStatus operand;
        TVLStatus answer;
        int number;  // -1: EN# keeps no value
    };
    // The parameter 2 of the comment below is the record holding the failing operand. TVL_DL_TIME
    // and TVL_MOD_REJ are caught and become 7 and 2, success becomes 0, and the two statuses the
    // catch does not cover pass through unchanged.
    for (const Row& row : {Row{TVL_DL_TIME, TVL_NO_ERROR, 7}, Row{TVL_NO_ERROR, TVL_NO_ERROR, 0},
                           Row{TVL_MOD_REJ, TVL_NO_ERROR, 2}, Row{TVL_FILE_FMT, TVL_FILE_FMT, -1},
                           Row{TVL_NO_PORT, TVL_NO_PORT, -1}}) {
        SCOPED_TRACE(row.operand);
        // 1 = ERC(2) with EN# 3; 4 = EN# + ERC reads the number outside the catch first.
        const std::vector<std::string> records = {op("ERC", {2, 3}), status(row.operand),
                                                  op("EN#", {1}), op("+", {3, 1})};
        Loaded l(records);
        ASSERT_EQ(l.status, TVL_NO_ERROR);
        // The same records are loaded a second time from record 4, which gives a separate tree
        // whose EN# is reached before its master.
        Loaded sum(records, 4);
        ASSERT_EQ(sum.status, TVL_NO_ERROR);
        Cycles run;
        EXPECT_EQ(run.read(*l.e), row.answer);
        tvlMARBELElem* number = l.at(3);
        if (row.number < 0) {
            // An uncaught failure must not leave a number behind that a later reader could take
            // for a result.
            EXPECT_FALSE(number->hasValue());
            continue;
        }
        ASSERT_TRUE(number->hasValue());
        EXPECT_EQ(number->value().getType().type, TVL_USHORT);
        EXPECT_EQ(number->value().asUint16(), row.number);
        // Read from outside its master, EN# has the master evaluate first.
        ASSERT_EQ(run.read(*sum.e), TVL_NO_ERROR);
        // The sum is EN# plus the catch's own value. On success that is 0 + 1 = 1, while a caught
        // TVL_DL_TIME gives 7 + 0 = 7.
        EXPECT_EQ(sum.e->value().asInt32(), row.number + (row.operand == TVL_NO_ERROR ? 1 : 0));
    }
}

// ---- IT#, IC#, II#, IV# ---------------------------------------------------------------------

class CommlibOpsIterator : public CommlibOps {};

// IT#[4](stop 0, step 1, length 1, position II#, value PEEK(II#)) with IC#(4) and II#(0, 0).
std::vector<std::string> fourByteAssembly() {
    // The last three operands of IT# are the places for IC#, II# and IV#, and 0 leaves a place
    // empty. II# is therefore listed twice, as position 5 and again as slave. Its records after
    // the master are the limit and the start, and a limit of 0 does not end the loop, so the count
    // of 4 in IC# does.
    return {op("IT#", {2, 3, 4, 5, 6, 7, 5, 0}, 4),
            u8(0),
            i16(1),
            u16(1),
            op("II#", {1, 9, 10}),
            peek(5),
            op("IC#", {1, 8}),
            u16(4),
            u16(0),
            u16(0)};
}

TEST_F(CommlibOpsIterator, FourReadsAssembleAnUnsignedLongByteZeroFirst) {
    for (bool deviceLike : {false, true}) {
        SCOPED_TRACE(deviceLike ? "answered after a device cycle" : "answered at once");
        // Five bytes are supplied for a four-byte result, so reading one round too many would show
        // up as an access to address 4.
        memory() = Memory{{0x11, 0x22, 0x33, 0x44, 0x55}, {}, deviceLike};
        Loaded l(fourByteAssembly());
        ASSERT_EQ(l.status, TVL_NO_ERROR);
        Cycles run;
        ASSERT_EQ(run.read(*l.e), TVL_NO_ERROR);
        EXPECT_EQ(printed(l.e->value(), kHex), "uint32 0x44332211");
        // One access per address, also in device-like mode, where every byte costs extra cycles: a
        // round that is resumed must not repeat a finished read.
        EXPECT_EQ(memory().reads, (std::map<uint16_t, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
        EXPECT_EQ(l.at(7)->value().asUint16(), 4) << "IC# holds the count";

        // A second read assembles afresh.
        memory().bytes[0] = 0x99;
        // Only byte 0 changed, so 0x99 in the lowest place shows that nothing of the first result
        // was reused.
        ASSERT_EQ(run.read(*l.e), TVL_NO_ERROR);
        EXPECT_EQ(printed(l.e->value(), kHex), "uint32 0x44332299");
    }
}

TEST_F(CommlibOpsIterator, RoundsEndAtTheChunkTheStopFlagOrTheLimits) {
    // Position 2 lies just past a 2-byte result, so nothing is stored. With start 1, limit 5 and
    // step 2, II# writes at 1 and 3 and stops on reaching 5. IV# is laid down low byte first, so
    // 0x1234 becomes 34 12, and the rest of a longer result is zero. The last row has neither a
    // stop flag nor a count, so the built-in bound on rounds is what makes it finish.
    expectResults({
        {"a position at the size writes nothing",
         {op("IT#", {2, 3, 4, 5, 6, 0, 0, 0}, 2), u8(0), i16(0), u16(1), u16(2), u8(0xAB)},
         "uint16 0x0",
         kHex},
        {"the stop flag leaves IV#'s initial value",
         {op("IT#", {2, 3, 4, 5, 6, 0, 0, 7}, 2), u8(1), i16(0), u16(0), u16(0), u8(0xAB),
          op("IV#", {1, 8}), u16(0x1234)},
         "uint16 0x1234",
         kHex},
        {"IV# fills a byte string from its start",
         {op("IT#", {2, 3, 4, 5, 6, 0, 0, 7}, 6), u8(1), i16(0), u16(0), u16(0), u8(0xAB),
          op("IV#", {1, 8}), u16(0x1234)},
         "binary[6] {34,12,00,00,00,00}",
         kHex},
        {"II# leaving its limit ends the loop",
         {op("IT#", {2, 3, 4, 5, 7, 0, 5, 0}, 6), u8(0), i16(2), u16(1), op("II#", {1, 6, 8}),
          u16(5), u8(0xEE), u16(1)},
         "binary[6] {00,EE,00,EE,00,00}",
         kHex},
        {"without limits the loop ends after 0x7FFF rounds",
         {op("IT#", {2, 3, 4, 5, 6, 7, 0, 0}, 2), u8(0), i16(0), u16(1), u16(0), u8(0xAB),
          op("IC#", {1, 8}), u16(0)},
         "uint16 0xAB",
         kHex},
    });
    // An II# starting at its limit fails the evaluation.
    expectFailures({{"start at the limit",
                     {op("IT#", {2, 3, 4, 5, 7, 0, 5, 0}, 2), u8(0), i16(1), u16(1),
                      op("II#", {1, 6, 6}), u16(1), u8(0)},
                     TVL_NO_ERROR,
                     TVL_INV_POS}});
}

TEST_F(CommlibOpsIterator, SlaveRefusalsAndScopes) {
    // Two IC# under one IT#: the second is refused and fails the load.
    Loaded twice({op("IT#", {2, 2, 3, 3, 2, 4, 5, 0}, 1), u8(1), u16(0), op("IC#", {1, 3}),
                  op("IC#", {1, 3})});
    // The duplicate is reported twice, by the master that rejects it and by the slave that is left
    // without one, and the whole load fails.
    EXPECT_EQ(twice.status, TVL_FILE_FMT);
    auto lines = reports_.take();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Iterator (IT1) has unrecognized or duplicate slave operator");
    EXPECT_EQ(lines[1], "Error: Slave operator (65) does not have a master");

    // EN# under an IT#, and EN# naming a constant.
    Loaded wrongKind({op("IT#", {2, 2, 3, 3, 2, 4, 0, 0}, 1), u8(1), u16(0), op("EN#", {1})});
    EXPECT_EQ(wrongKind.status, TVL_FILE_FMT);
    Loaded noMaster({op("+", {2, 3}), op("EN#", {3}), u16(1)});
    EXPECT_EQ(noMaster.status, TVL_FILE_FMT);
    lines = reports_.take();
    // Two loads contributed to these lines. The last one comes from the EN# whose named master is
    // a constant.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Iterator (IT1) has unrecognized or duplicate slave operator");
    EXPECT_EQ(lines[2], "Error: Slave operator (53) does not have a master");

    // An IC# outside its IT#'s operands is not bound to its scope: 1 = IT# + IC#.
    Loaded outside({op("+", {2, 3}), op("IT#", {4, 4, 5, 5, 4, 3, 0, 0}, 1), op("IC#", {2, 5}),
                    u8(1), u16(0)});
    ASSERT_EQ(outside.status, TVL_NO_ERROR);
    auto* it = dynamic_cast<tvlMasterOp*>(outside.at(2));
    auto* count = dynamic_cast<tvlSlaveOp*>(outside.at(3));
    EXPECT_EQ(count->master(), it);
    // Having a master and being bound to its scope are separate facts: the pointer is set although
    // the scope test says no.
    EXPECT_FALSE(tvlMasterOp::inScopeOf(count, it));
    EXPECT_FALSE(count->bound());
}

// ---- LCH ------------------------------------------------------------------------------------

TEST_F(CommlibOps, LatchHoldsItsValueUntilReleased) {
    // Byte 0 is the latch mode and byte 1 the value: mode 1 holds, mode 0 releases.
    memory().bytes = {1, 10};
    Loaded l({op("LCH", {2, 3}), peek(4), peek(5), u16(0), u16(1)});
    ASSERT_EQ(l.status, TVL_NO_ERROR);
    Cycles run;
    ASSERT_EQ(run.read(*l.e), TVL_NO_ERROR);
    EXPECT_EQ(l.e->value().asUint8(), 10);

    // The device now offers 20, but the latch must keep answering 10 and leave address 1 alone, so
    // its access count stays at 1.
    memory().bytes[1] = 20;
    ASSERT_EQ(run.read(*l.e), TVL_NO_ERROR);
    EXPECT_EQ(l.e->value().asUint8(), 10) << "latched";
    EXPECT_EQ(memory().reads[1], 1) << "the value is not read while latched";
    EXPECT_EQ(run.cycles, 1);

    // Releasing costs one more cycle, since the value operand was skipped while latched and has to
    // be fetched first. That second access brings the count to 2.
    memory().bytes[0] = 0;
    ASSERT_EQ(run.read(*l.e), TVL_NO_ERROR);
    EXPECT_EQ(run.cycles, 2) << "one TVL_COMP_INC on release";
    EXPECT_EQ(l.e->value().asUint8(), 20);
    EXPECT_EQ(memory().reads[1], 2);
}

// ---- TM#, TS# -------------------------------------------------------------------------------

class CommlibOpsTables : public CommlibOps {};

TEST_F(CommlibOpsTables, MatchAnswersTheFirstEqualEntryOrTheCount) {
    // Key and entries may differ in width, because they are compared by value. With two entries
    // equal to 30 the lower index 1 wins, and the unmatched 40 gives the entry count 3.
    expectResults({
        {"20", {op("TM#", {2, 3, 4, 5}, 3), u8(10), u8(20), u8(30), u16(20)}, "uint16 1"},
        {"40", {op("TM#", {2, 3, 4, 5}, 3), u8(10), u8(20), u8(30), u16(40)}, "uint16 3"},
        {"twice", {op("TM#", {2, 3, 4, 5}, 3), u8(10), u8(30), u8(30), i32(30)}, "uint16 1"},
    });
    expectFailures({{"text among numbers",
                     {op("TM#", {2, 3, 4}, 2), u8(10), text("a"), u8(1)},
                     TVL_INV_TYPE}});
}

TEST_F(CommlibOpsTables, SelectReadsOnlyTheSelectedEntry) {
    struct Row {
        int32_t selector;
        uint16_t entry;
    };
    // Entry n holds 50 + n, so the value alone tells which entry was taken. Selectors 7 and -1
    // both fall back to the last entry, 2.
    for (const Row& row : {Row{1, 1}, Row{7, 2}, Row{-1, 2}, Row{0, 0}}) {
        SCOPED_TRACE(row.selector);
        memory() = Memory{{50, 51, 52}, {}, false};
        Loaded l({op("TS#", {2, 3, 4, 5}, 3), peek(6), peek(7), peek(8), i32(row.selector), u8(0),
                  u8(1), u8(2)});
        ASSERT_EQ(l.status, TVL_NO_ERROR);
        Cycles run;
        ASSERT_EQ(run.read(*l.e), TVL_NO_ERROR);
        EXPECT_EQ(run.cycles, 2) << "the cycle that reads the selector waits";
        EXPECT_EQ(l.e->value().asUint8(), 50 + row.entry);
        // The whole map is compared, so an access to an unselected entry fails the test too.
        EXPECT_EQ(memory().reads, (std::map<uint16_t, int>{{row.entry, 1}}));
    }
    expectFailures({
        {"a text selector", {op("TS#", {2, 3}, 1), u8(1), text("0")}, TVL_INV_TYPE},
        {"entries without a common type", {op("TS#", {2, 3, 4}, 2), u8(1), text("a"), u8(0)},
         TVL_INV_TYPE},
    });
}

// A count that names no entry, or wraps the 16 bits operands are counted in, is refused before
// any operand is read: loaded, it would leave the compute reading an operand that is not there.
TEST_F(CommlibOpsTables, CountsWithoutEntriesOrThatWrapAreRefusedAtLoad) {
    struct Row {
        const char* symbol;
        uint32_t parameter;
        const char* fault;
    };
    // One operand is added to P for the key or selector: 0xFFFF + 1 = 0x10000, which is 0 in 16
    // bits. With P = 0 just the key or selector would remain.
    for (const Row& row : {Row{"TM#", 0xFFFF, "with too many operands"},
                           Row{"TS#", 0xFFFF, "with too many operands"},
                           Row{"SR#", 0xFFFF, "with too many operands"},
                           Row{"TM#", 0, "without entries"}, Row{"TS#", 0, "without entries"},
                           Row{"SR#", 0, "without entries"}}) {
        SCOPED_TRACE(std::string(row.symbol) + " " + std::to_string(row.parameter));
        Loaded l({op(row.symbol, {2}, row.parameter), u8(1)});
        EXPECT_EQ(l.status, TVL_FILE_FMT);
        const std::vector<std::string> reports = reports_.take();
        // A single line is expected, so the load has to stop at the count without adding
        // complaints about operands.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(std::string(row.symbol) + " operator " + row.fault),
                  std::string::npos)
            << reports[0];
    }
}

// ---- SR#, SWA -------------------------------------------------------------------------------

TEST_F(CommlibOps, SimulatedArrayWritesHideTheirOperands) {
    // 1 = SR#[4](PEEK 0 .. PEEK 3, selector PEEK 4); 11 = SWA(value 12, index 13).
    memory().bytes = {30, 31, 32, 33, 0};
    Loaded l({op("SR#", {2, 3, 4, 5, 6}, 4), peek(7), peek(8), peek(9), peek(10), peek(14), u8(0),
              u8(1), u8(2), u8(3), op("SWA", {12, 13}), u8(9), i32(0), u8(4)});
    ASSERT_EQ(l.status, TVL_NO_ERROR);
    Cycles run;
    ASSERT_EQ(run.read(*l.e), TVL_NO_ERROR);
    EXPECT_EQ(l.e->value().asUint8(), 33) << "selection 0 is the last operand";

    TVLStatus s;
    // The SWA is loaded after the SR# through the same expression, because it attaches to the SR#
    // already loaded there.
    tvlMARBELElem* write = l.x.load(11, &s);
    ASSERT_EQ(s, TVL_NO_ERROR);
    ASSERT_EQ(run.read(*write), TVL_NO_ERROR);
    EXPECT_EQ(write->value().asUint8(), 1);
    // Clearing the counts separates the accesses before the write from those after it.
    memory().reads.clear();
    ASSERT_EQ(run.read(*l.e), TVL_NO_ERROR);
    EXPECT_EQ(l.e->value().asUint8(), 9);
    // Selection 0 now comes from the written variable, so address 3 is not accessed at all.
    EXPECT_EQ(memory().reads.count(3), 0u) << "a written entry hides its operand";
    write->release(0);

    // Index 10 writes the entry of the last selection (operand 0's place).
    Loaded far({op("SR#", {2, 3, 4, 5, 6}, 4), peek(7), peek(8), peek(9), peek(10), peek(14),
                u8(0), u8(1), u8(2), u8(3), op("SWA", {12, 13}), u8(8), i32(10), u8(4)});
    write = far.x.load(11, &s);
    ASSERT_EQ(run.read(*write), TVL_NO_ERROR);
    // Releasing the SWA does not undo the write, since the value is kept by the SR# itself.
    write->release(0);
    // Index 10 was cut to 3 and stored at place 3 - 3 = 0. Selection 3 leads to that same place,
    // so the written 8 is read back.
    memory().bytes[4] = 3;
    ASSERT_EQ(run.read(*far.e), TVL_NO_ERROR);
    EXPECT_EQ(far.e->value().asUint8(), 8);
}

TEST_F(CommlibOps, SimulatedArrayWriteRefusals) {
    // No SR# was loaded for this item, so the write has no array to attach to and is refused at
    // registration.
    Loaded alone({op("SWA", {2, 3}), u8(1), i32(0)});
    EXPECT_EQ(alone.status, TVL_FILE_FMT);
    EXPECT_EQ(reports_.take(),
              std::vector<std::string>{"  SWA operators must have a corresponding SR# operator"});

    const std::vector<std::string> array = {op("SR#", {2, 3}, 1), u8(1), u8(0)};
    // Appends a write after the three array records, which makes it record 4 with operands 5 and
    // 6. The array is loaded first and must succeed, so the status returned is that of the write
    // alone.
    auto withWrite = [&](const std::string& value, const std::string& index) {
        std::vector<std::string> records = array;
        records.insert(records.end(), {op("SWA", {5, 6}), value, index});
        Expression x(records);
        TVLStatus s;
        tvlMARBELElem* read = x.load(1, &s);
        EXPECT_EQ(s, TVL_NO_ERROR);
        tvlMARBELElem* write = x.load(4, &s);
        // A refused write may give no element, so both pointers are tested before being released.
        if (write != nullptr) write->release(0);
        if (read != nullptr) read->release(0);
        return s;
    };
    // Input 0 is checked against the array's entry type, here uint8, and input 1 against int32.
    // Each call breaks one of the two.
    EXPECT_EQ(withWrite(text("x"), i32(0)), TVL_FILE_FMT);
    EXPECT_EQ(withWrite(u8(1), text("0")), TVL_FILE_FMT);
    EXPECT_EQ(reports_.take(),
              (std::vector<std::string>{"  SWA operator's Input 0 not compatible with SR# operator",
                                        "  SWA operator's Input 1 must be promotable to int32"}));

    // An index of -1 has a proper type and passes the load. Its sign is known only on evaluation,
    // which is where the write fails.
    Expression negative({op("SR#", {2, 3}, 1), u8(1), u8(0), op("SWA", {5, 6}), u8(2), i32(-1)});
    TVLStatus s;
    tvlMARBELElem* read = negative.load(1, &s);
    tvlMARBELElem* write = negative.load(4, &s);
    ASSERT_NE(write, nullptr);
    Cycles run;
    EXPECT_EQ(run.read(*write), TVL_FILE_FMT);
    EXPECT_EQ(reports_.take(),
              std::vector<std::string>{"SWA operator Input 1 evaluates to a negative value"});
    write->release(0);
    read->release(0);
}

}  // namespace
}  // namespace ops_test
