// Arrays of module 20: array 3 is 3 x 4 (maxima 2 and 3) with token 5 reading its own linear
// index and an existence item (token 199021) that marks (0, 0), (0, 1) and (2, 0) as used;
// array 7 has one dimension (maximum 1), token 5 reading its index and no existence item;
// array 5 (maximum 2) has an existence item that reads its index, so position 0 is unused; array 9 is not in the
// module file. The expressions address their element through the dimension variables.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "commlib/array.h"
#include "commlib/array_imp.h"
#include "commlib/array_twins.h"
#include "commlib/group_twins.h"
#include "commlib/module_twins.h"
#include "module_fixture.h"
#include "testsupport/clock_scope.h"
#include "tvldata/elements.h"

namespace commlib_api_test {
namespace {

// Token of the existence item. An array that lists it says through its expression which positions
// are in use, and a zero result means unused.
constexpr uint32_t kExistence = 199021;
// Element numbers that stand for the current index of the first and second dimension. They sit at
// the top of the 16-bit range, next to 0xFFFF for the desired value, so records added to the file
// must not grow into them.
constexpr uint16_t kDim0 = 0xFFFE;
constexpr uint16_t kDim1 = 0xFFFD;

// Turns the three array events into codes that a test can count: 500 for an added array, 503 for a
// clear, 514 for a removal. The array token in the event is dropped, so the counts do not tell
// which array was meant.
class ModuleRecorderWithArrays : public ModuleRecorder {
  public:
    using ModuleRecorder::ModuleRecorder;
    void evAddArray(uint16_t) override { heard(500); }
    void evClearArrays() override { heard(503); }
    void evRemoveArray(uint16_t) override { heard(514); }
};

class CommlibArray : public ModuleTest {
  protected:
    // Read times stay apart from "never read" (0) and a plan's age is what the test makes it.
    testsupport::ManualClockScope clock_{1000000};

    // Extends the fixture's token file and module 20 in memory and only then calls open();
    // whatever the tests need from the files has to be in `data` by that point.
    void SetUp() override {
        using namespace tvldata;
        data.tokens.tokens.push_back({kExistence, 2, 0, 0, 0, 0, 0});
        ModuleFile& m = data.modules[0];
        // 6..8 constants 0, 2, 4; 10 = d0 * 4 + d1; 17 = (d0 == 0 AND d1 < 2) OR (d0 == 2
        // AND d1 == 0).
        m.elements.push_back(uint16Constant(2, 0));
        m.elements.push_back(uint16Constant(2, 2));
        m.elements.push_back(uint16Constant(2, 4));
        // Element 9 is d0 * 4, as the second dimension has four positions, and element 10 adds d1.
        // Position (2, 1) gives 2 * 4 + 1 = 9. Operands name records by number, so a record
        // inserted before these shifts every number used below.
        m.elements.push_back(operatorRecord(65, kEncType, 0, {kDim0, 8}, 2));
        m.elements.push_back(operatorRecord(17, kEncType, 0, {9, kDim1}, 2));
        // Elements 11 to 13 cover the first row and 14 to 16 the third; 17 joins them. At (0, 1)
        // both 11 and 12 hold, so 17 is true. At (1, 0) neither 11 nor 14 holds, so 17 is false
        // and the position is unused.
        m.elements.push_back(operatorRecord(42, 0, 0, {kDim0, 6}));
        m.elements.push_back(operatorRecord(57, 0, 0, {kDim1, 7}));
        m.elements.push_back(operatorRecord(58, 0, 0, {11, 12}));
        m.elements.push_back(operatorRecord(42, 0, 0, {kDim0, 7}));
        m.elements.push_back(operatorRecord(42, 0, 0, {kDim1, 6}));
        m.elements.push_back(operatorRecord(58, 0, 0, {14, 15}));
        m.elements.push_back(operatorRecord(60, 0, 0, {13, 16}));
        m.elements.push_back(operatorRecord(17, kEncType, 0, {kDim0, 6}, 2));  // 18 = d0 + 0
        // Builds a token that can only be read: mask bit 0x01 goes with the read expression, and
        // no write expression is given.
        auto read = [](uint32_t token, uint16_t exp) {
            ModuleToken t;
            t.token = token;
            t.mask = 0x01;
            t.readExp = exp;
            return t;
        };
        // The second field is the highest dimension number, not the number of dimensions, and the
        // list after it holds the highest index per dimension. So 1 and {2, 3} make two dimensions
        // of 3 and 4 positions, 12 in all.
        ModuleArray grid{3, 1, {2, 3}, {read(5, 10), read(kExistence, 17)}};
        ModuleArray line{7, 0, {1}, {read(5, 18)}};
        // Expression 18 serves both tokens here. It yields the index, so the existence item is 0
        // at position 0 and nonzero at 1 and 2.
        ModuleArray unused{5, 0, {2}, {read(5, 18), read(kExistence, 18)}};
        // Listed out of order: the module keeps its arrays sorted.
        m.arrays = {line, grid, unused};
        open();
        module_ = module20();
        ASSERT_NE(module_, nullptr);
    }

    // Checks with EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
    // After a failure the caller may get null, so a test that goes on to use the array should
    // check it first.
    tvlArray* add(uint16_t token) {
        tvlArray* a = nullptr;
        EXPECT_EQ(module_->addArray(token, &a), TVL_NO_ERROR);
        return a;
    }

    // Which linear positions of the array's token 5 hold a value.
    std::vector<uint16_t> positionsWithValues(tvlArray& a) {
        std::vector<uint16_t> out;
        tvlItem* item = a.findItem(5);
        for (uint16_t i = 0; i < a.getArraySize(); ++i) {
            // hasValue() answers for the array's current position, so the loop moves it and leaves
            // it on the last one. A test that cares about the position must set it again
            // afterwards.
            a.setLinearIndex(i);
            if (item->hasValue()) out.push_back(i);
        }
        return out;
    }

    tvlModule* module_ = nullptr;
};

TEST_F(CommlibArray, PositionsMoveByDimensionAndByLinearIndex) {
    tvlArray* a = add(3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getArraySize(), 12);
    EXPECT_EQ(a->maxDimension(), 1);
    EXPECT_EQ(a->maxIndex(0), 2);
    EXPECT_EQ(a->maxIndex(1), 3);
    // A dimension the array does not have reports 0 rather than an error, as getIndex does below.
    EXPECT_EQ(a->maxIndex(2), 0);

    // The arguments are the index first and then the dimension. Index 1 in dimension 0 and index 2
    // in dimension 1 give 1 * 4 + 2 = 6.
    EXPECT_EQ(a->setIndex(1, 0), TVL_NO_ERROR);
    EXPECT_EQ(a->setIndex(2, 1), TVL_NO_ERROR);
    EXPECT_EQ(a->getLinearIndex(), 6);
    EXPECT_EQ(a->setLinearIndex(11), TVL_NO_ERROR);
    EXPECT_EQ(a->getIndex(0), 2);
    EXPECT_EQ(a->getIndex(1), 3);
    EXPECT_EQ(a->getIndex(2), 0);
    // 12 is one past the end. The refused move leaves the array at 11, the last position, so the
    // step to the next one fails as well.
    EXPECT_EQ(a->setLinearIndex(12), TVL_INV_INDEX);
    EXPECT_EQ(a->nextLinearIndex(), TVL_INV_INDEX);

    EXPECT_EQ(a->setLinearIndex(3), TVL_NO_ERROR);  // (0, 3)
    // nextIndex does not carry into the next row: dimension 1 is at its maximum of 3, so the step
    // fails and dimension 0 stays at 0, although linear position 4 exists.
    EXPECT_EQ(a->nextIndex(1), TVL_INV_INDEX);
    EXPECT_EQ(a->getIndex(0), 0);
    EXPECT_EQ(a->nextIndex(2), TVL_INV_DIM);
    // Two different refusals: index 3 is above the maximum of 2 in a valid dimension, while
    // dimension 2 does not exist at all.
    EXPECT_EQ(a->setIndex(3, 0), TVL_INV_INDEX);
    EXPECT_EQ(a->setIndex(0, 2), TVL_INV_DIM);
}

TEST_F(CommlibArray, TheModuleKeepsItsArraysInTokenOrderAndMakesEachOnce) {
    ModuleRecorderWithArrays heard(module_);
    // Added in descending order, 7 before 3, so that the positions checked below come from sorting
    // and not from the order of the calls.
    tvlArray* seven = add(7);
    add(3);
    EXPECT_EQ(add(7), seven);  // present: handed out again, no second 500
    service();
    EXPECT_EQ(heard.count(500), 2u);
    ASSERT_EQ(module_->numArrays(), 2);
    EXPECT_EQ(module_->array(0)->getArrayToken(), 3);
    EXPECT_EQ(module_->array(1)->getArrayToken(), 7);
    EXPECT_EQ(module_->findArray(7), seven);

    // An array that the module file lacks is refused with a file format error and a report naming
    // the file and the array, and the module's list stays as it was.
    EXPECT_EQ(module_->addArray(9), TVL_FILE_FMT);
    const std::vector<std::string> reports = reports_.take();
    EXPECT_NE(std::find_if(reports.begin(), reports.end(),
                           [](const std::string& r) {
                               return r.find("m20.qzc: Array #9 is not valid") != std::string::npos;
                           }),
              reports.end());
    EXPECT_EQ(module_->numArrays(), 2);

    // Removing an array that is not present returns TVL_NO_VAL, and the single 514 counted below
    // belongs to array 7.
    EXPECT_EQ(module_->removeArray(9), TVL_NO_VAL);
    EXPECT_EQ(module_->removeArray(7), TVL_NO_ERROR);
    service();
    EXPECT_EQ(heard.count(514), 1u);
    EXPECT_EQ(module_->findArray(7), nullptr);
    module_->clearArrays();
    EXPECT_EQ(module_->numArrays(), 0);
    service();
    EXPECT_EQ(heard.count(503), 1u);

    // Starts from an empty list and takes all three arrays of the file. In token order they are 3,
    // 5 and 7, so 5 is in the middle.
    EXPECT_EQ(module_->addAllArrays(), TVL_NO_ERROR);
    ASSERT_EQ(module_->numArrays(), 3);
    EXPECT_EQ(module_->array(1)->getArrayToken(), 5);
}

TEST_F(CommlibArray, PopulateAddsEveryArrayWithItsItems) {
    ASSERT_EQ(module_->populate(), TVL_NO_ERROR);
    ASSERT_EQ(module_->numArrays(), 3);
    tvlArray* grid = module_->findArray(3);
    // Every token of the array, the existence item's too.
    ASSERT_EQ(grid->numItems(), 2);
    EXPECT_NE(grid->findItem(5), nullptr);
    EXPECT_NE(grid->findItem(kExistence), nullptr);
    module_->depopulate();
    EXPECT_EQ(module_->numArrays(), 0);
}

TEST_F(CommlibArray, AnItemAddressesTheElementAtTheCurrentPosition) {
    tvlArray* line = add(7);
    tvlItem* item = nullptr;
    ASSERT_EQ(line->addItem(5, &item), TVL_NO_ERROR);
    ASSERT_EQ(line->read(0, 0), TVL_NO_ERROR);
    // Without existence item every position is read; each holds its own linear index.
    for (uint16_t i = 0; i < 2; ++i) {
        ASSERT_EQ(line->setLinearIndex(i), TVL_NO_ERROR);
        tvlValue v;
        ASSERT_EQ(item->getValue(v), TVL_NO_ERROR) << i;
        unsigned short n = 0;
        v.getValue(n);
        EXPECT_EQ(n, i);
    }
    // The read put the position back where it was.
    EXPECT_EQ(line->getLinearIndex(), 1);
}

TEST_F(CommlibArray, AReadCoversTheBoxOfPositionsInUse) {
    tvlArray* grid = add(3);
    // Only token 5 is added. The existence item still limits the read, although it is not among
    // the array's items.
    ASSERT_EQ(grid->addItem(5), TVL_NO_ERROR);
    ASSERT_EQ(grid->read(0, 0), TVL_NO_ERROR);
    // Used: (0, 0), (0, 1), (2, 0): the box (0..2, 0..1).
    EXPECT_EQ(positionsWithValues(*grid), (std::vector<uint16_t>{0, 1, 4, 5, 8, 9}));
    tvlLocalArray* local = grid->obj()->localArray();
    EXPECT_NE(local->lastRefresh(), 0u);
}

TEST_F(CommlibArray, AModuleReadWalksEachArrayAsItsOwnStep) {
    tvlArray* grid = add(3);
    tvlArray* unused = add(5);
    ASSERT_EQ(grid->addItem(5), TVL_NO_ERROR);
    ASSERT_EQ(unused->addItem(5), TVL_NO_ERROR);
    // Position 2 is (0, 2), outside the box that gets read, so the result does not hang on where
    // the array stood. It is set once more below because positionsWithValues moves the array.
    ASSERT_EQ(grid->setLinearIndex(2), TVL_NO_ERROR);
    ASSERT_EQ(module_->read(0, 0), TVL_NO_ERROR);
    EXPECT_EQ(positionsWithValues(*grid), (std::vector<uint16_t>{0, 1, 4, 5, 8, 9}));
    // Position 0 unused: the plan has no first position and nothing is read.
    EXPECT_EQ(positionsWithValues(*unused), std::vector<uint16_t>{});
    ASSERT_EQ(grid->setLinearIndex(2), TVL_NO_ERROR);
    ASSERT_EQ(module_->read(0, 0), TVL_NO_ERROR);
    EXPECT_EQ(grid->getLinearIndex(), 2);  // put back after the read
}

TEST_F(CommlibArray, AnArrayItemReadAndAModuleReadOnTwoThreadsFinish) {
    tvlArray* grid = add(3);
    ASSERT_EQ(grid->addItem(5), TVL_NO_ERROR);
    tvlItem* item = grid->findItem(5);
    std::thread other([&] {
        for (int i = 0; i < 20; ++i) EXPECT_EQ(item->read(0), TVL_NO_ERROR);
    });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(module_->read(0, 0), TVL_NO_ERROR);
    // Reaching the end is the main check: if the two reads blocked each other, the test would hang
    // in a loop or here instead of failing an expectation.
    other.join();
    EXPECT_EQ(positionsWithValues(*grid), (std::vector<uint16_t>{0, 1, 4, 5, 8, 9}));
}

// Array 11 (one dimension, positions 0 to 2) with token 6, which reads its position and
// writes its desired value as two bytes to name 0x100 + position.
class CommlibArrayWrites : public ModuleTest {
  protected:
    testsupport::ManualClockScope clock_{1000000};

    void SetUp() override {
        using namespace tvldata;
        data.tokens.tokens.push_back({6, 2, 2, 0, 0, 0, 0});
        ModuleFile& m = data.modules[0];
        // Appends a record and returns its number, counted from 1. In the nested calls the inner
        // record is appended first, so an operand has a lower number than the operator that uses
        // it.
        auto add = [&m](const std::string& record) {
            m.elements.push_back(record);
            return uint16_t(m.elements.size());
        };
        const uint16_t position =
            add(operatorRecord(17, kEncType, 0, {kDim0, add(uint16Constant(2, 0))}, 2));
        const uint16_t name =
            add(operatorRecord(17, kEncType, 0, {kDim0, add(uint16Constant(2, 0x100))}, 2));
        const uint16_t protocol = add(uint8Constant(0, 1));
        ModuleToken t;
        t.token = 6;
        // Bit 0x01 makes the token readable and 0x02 writable. Both are set, as it has a read and
        // a write expression.
        t.mask = 0x03;
        t.readExp = position;
        t.writeExps = {add(operatorRecord(40, kEncType | kEncParam2, 2, {protocol, name, 0xFFFF}))};
        // Token 8 writes twice its desired value to name 0x200 + position.
        data.tokens.tokens.push_back({8, 2, 2, 0, 0, 0, 0});
        // The computed value is itself an element with the desired value, 0xFFFF, as an operand.
        // It therefore has to be worked out afresh for each position that is written.
        const uint16_t doubled =
            add(operatorRecord(65, kEncType, 0, {0xFFFF, add(uint8Constant(0, 2))}));
        const uint16_t name8 =
            add(operatorRecord(17, kEncType, 0, {kDim0, add(uint16Constant(2, 0x200))}, 2));
        // Copies token 6's entry, so token 8 keeps its mask and its read expression and differs
        // only in the number and the write expression.
        ModuleToken t8 = t;
        t8.token = 8;
        t8.writeExps = {
            add(operatorRecord(40, kEncType | kEncParam2, 2, {protocol, name8, doubled}))};
        m.arrays = {ModuleArray{11, 0, {2}, {t, t8}}};
        open();
        module_ = module20();
        ASSERT_NE(module_, nullptr);
        ASSERT_EQ(module_->addArray(11, &array_), TVL_NO_ERROR);
        ASSERT_EQ(array_->addItem(6, &item_), TVL_NO_ERROR);
    }

    // The name and the bytes of every write sent so far.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writesSent() {
        // Covers all requests since the start of the test, so a later write appends to the earlier
        // ones. The third word of a write request is the name.
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
        for (const auto& r : wnx_.requests())
            if (r.call == "wnxWrite") out.emplace_back(r.words.at(2), r.data);
        return out;
    }

    tvlModule* module_ = nullptr;
    tvlArray* array_ = nullptr;
    tvlItem* item_ = nullptr;
};

TEST_F(CommlibArrayWrites, TheModuleWriteSendsEachPositionsDesiredValueAtItsPosition) {
    // Desired values at positions 0 and 2; position 1 has none and sends nothing.
    ASSERT_EQ(array_->setLinearIndex(2), TVL_NO_ERROR);
    // Position 2 is given its value before position 0, yet the write is expected to go out in
    // position order. The low byte comes first: 0x0302 is sent as 02 03 to name 0x100 + 2.
    ASSERT_EQ(item_->setDesiredValue(tvlValue((unsigned short)0x0302)), TVL_NO_ERROR);
    ASSERT_EQ(array_->setLinearIndex(0), TVL_NO_ERROR);
    ASSERT_EQ(item_->setDesiredValue(tvlValue((unsigned short)0x0100)), TVL_NO_ERROR);
    ASSERT_EQ(array_->setLinearIndex(1), TVL_NO_ERROR);
    // hasDesiredValue looks at the current position only, here 1, while getDesiredValueCount
    // counts over the whole array.
    EXPECT_EQ(item_->hasDesiredValue(), 0);
    EXPECT_EQ(item_->getDesiredValueCount(), 2);

    ASSERT_EQ(module_->write(), TVL_NO_ERROR);
    using Sent = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;
    EXPECT_EQ(writesSent(), (Sent{{0x100, {0x00, 0x01}}, {0x102, {0x02, 0x03}}}));
    EXPECT_EQ(item_->getDesiredValueCount(), 0) << "each sent value is consumed";
    EXPECT_EQ(array_->getLinearIndex(), 1) << "the write put the position back";

    // A second write has nothing left to send.
    ASSERT_EQ(module_->write(), TVL_NO_ERROR);
    EXPECT_EQ(writesSent().size(), 2u);
}

// Each position of token 8 sends twice its own desired value, and so does a later write.
TEST_F(CommlibArrayWrites, EachPositionOfAComputedWriteSendsItsOwnValue) {
    tvlItem* doubled = nullptr;
    ASSERT_EQ(array_->addItem(8, &doubled), TVL_NO_ERROR);
    for (uint16_t p : {0, 1, 2}) {
        ASSERT_EQ(array_->setLinearIndex(p), TVL_NO_ERROR);
        // Positions 0, 1 and 2 get 0x10, 0x20 and 0x30, which double to 0x20, 0x40 and 0x60. A
        // result kept from one position to the next would show as a repeated value.
        ASSERT_EQ(doubled->setDesiredValue(tvlValue((unsigned short)(0x10 * (p + 1)))),
                  TVL_NO_ERROR);
    }
    ASSERT_EQ(module_->write(), TVL_NO_ERROR);
    ASSERT_EQ(array_->setLinearIndex(1), TVL_NO_ERROR);
    // Only position 1 gets a new value, so the second write adds one request: 0x33 doubled is
    // 0x66, sent to name 0x201.
    ASSERT_EQ(doubled->setDesiredValue(tvlValue((unsigned short)0x33)), TVL_NO_ERROR);
    ASSERT_EQ(module_->write(), TVL_NO_ERROR);
    using Sent = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;
    EXPECT_EQ(writesSent(), (Sent{{0x200, {0x20, 0}}, {0x201, {0x40, 0}}, {0x202, {0x60, 0}},
                                  {0x201, {0x66, 0}}}));
}

TEST_F(CommlibArray, SearchMovesOnlyToAMatch) {
    tvlArray* grid = add(3);
    ASSERT_EQ(grid->addItem(5), TVL_NO_ERROR);
    ASSERT_EQ(module_->findArray(3)->addItem(kExistence), TVL_NO_ERROR);
    ASSERT_EQ(grid->read(0, 0), TVL_NO_ERROR);
    ASSERT_EQ(grid->setLinearIndex(4), TVL_NO_ERROR);  // (1, 0)

    // The search runs along the given dimension with the other index held, and it includes the
    // starting position. Token 5 holds the linear index, so 4 matches at (1, 0) and 8 one row on
    // at (2, 0).
    EXPECT_EQ(grid->search(5, tvlValue((unsigned short)4), 0), TVL_NO_ERROR);
    EXPECT_EQ(grid->getIndex(0), 1);  // found where it started
    EXPECT_EQ(grid->search(5, tvlValue((unsigned short)8), 0), TVL_NO_ERROR);
    EXPECT_EQ(grid->getIndex(0), 2);
    ASSERT_EQ(grid->setIndex(0, 0), TVL_NO_ERROR);
    // The value 7 would belong to (1, 3). The search stays in column 0, where the values are 0, 4
    // and 8, so it finds nothing.
    EXPECT_EQ(grid->search(5, tvlValue((unsigned short)7), 0), TVL_NO_VAL);
    EXPECT_EQ(grid->getIndex(0), 0);  // back at the start
    // A dimension the array lacks and a token that is not among its items are told apart by their
    // status.
    EXPECT_EQ(grid->search(5, tvlValue((unsigned short)0), 2), TVL_INV_DIM);
    EXPECT_EQ(grid->search(42, tvlValue((unsigned short)0), 0), TVL_INV_TKN);
}

TEST_F(CommlibArray, FlatFunctionsReachTheArrayAndItsGroup) {
    tvlArray* grid = nullptr;
    ASSERT_EQ(TVLMOD_addArray(module_, 3, &grid), TVL_NO_ERROR);
    EXPECT_EQ(TVLMOD_findArray(module_, 3), grid);
    EXPECT_EQ(TVLMOD_numArrays(module_), 1);
    EXPECT_EQ(TVLARR_getArraySize(grid), 12);
    // Position 6 is (1, 2), so the index in dimension 0 is 1.
    EXPECT_EQ(TVLARR_setLinearIndex(grid, 6), TVL_NO_ERROR);
    EXPECT_EQ(TVLARR_getIndex(grid, 0), 1);
    // TVLARR_grp gives the array as a group, so the group functions work on it. The item pointer
    // may be null when the caller does not need the item.
    EXPECT_EQ(TVLGRP_addItem(TVLARR_grp(grid), 5, nullptr), TVL_NO_ERROR);
    EXPECT_EQ(TVLGRP_getArrayToken(TVLARR_grp(grid)), 3);
    // A null value to search for is refused with a type error.
    EXPECT_EQ(TVLARR_search(grid, 5, nullptr, 0), TVL_INV_TYPE);
    EXPECT_EQ(TVLMOD_removeArray(module_, 3), TVL_NO_ERROR);
    EXPECT_EQ(TVLMOD_numArrays(module_), 0);
}

}  // namespace
}  // namespace commlib_api_test
