// Arrays (class 9) and dependencies (class 11) on the fake library's tree of one module:
// the calls with their arguments, zero-extended sizes, statuses pushed as results, the items a
// dependency hands out, and the gaps and unknown handles.
#include "interface_fixture.h"

namespace gorvin_test {
namespace {

using namespace std::string_literals;

// Gives each test a started interface with one listed module, plus the handles of its first array
// and first dependency.
class GorvinObjectsReferences : public InterfaceOnFake {
  protected:
    void SetUp() override {
        start();
        module_ = addListedModule();
        // The array's handle is looked up by its group pointer, not by the array pointer. at(0)
        // throws if the fake's shape has no arrays, which stops the test here instead of letting
        // it run with a wrong handle.
        array_ = face_->handles().idOf(fake_.arrayGroup(fake_.arraysOf(module_).at(0)));
        dependency_ = face_->handles().idOf(fake_.dependenciesOf(module_).at(0));
        // Drops the calls recorded while setting up, so the tests see just their own.
        fake_.take();
    }

    tvlModule* module_ = nullptr;
    uint32_t array_ = 0;
    uint32_t dependency_ = 0;
};

TEST_F(GorvinObjectsReferences, ArrayMethods) {
    // Creates a value through class 2 first, because the search call below needs a real value
    // handle as an argument.
    const uint32_t value = runWith(0x00020002, {}).at(0).number;
    // 40000 is above 32767, so a size widened with its sign would show up as 4294941760 instead of
    // 40000.
    fake_.answer = 40000;  // sizes and indexes are unsigned 16 bits
    fake_.status = 6;
    // Arguments stand in push order, the last one being popped first: for search that is token
    // 1006, then the value, then dimension 1. Numbers with a high half, such as 0x00010002, show
    // that a 16-bit argument keeps its low half, here 2.
    check(array_, {
                      {0x00090001, {}, {"tvlArray::getArraySize"}, {ulong(40000)}},
                      {0x00090003, {0x00010002u}, {"tvlArray::getIndex 2"}, {ulong(40000)}},
                      {0x00090004, {}, {"tvlArray::getLinearIndex"}, {ulong(40000)}},
                      {0x00090006, {}, {"tvlArray::maxDimension"}, {ulong(40000)}},
                      {0x00090007, {3u}, {"tvlArray::maxIndex 3"}, {ulong(40000)}},
                      {0x00090008, {9u}, {"tvlArray::nextIndex 9"}, {ulong(6)}},
                      {0x00090009, {}, {"tvlArray::nextLinearIndex"}, {ulong(6)}},
                      {0x0009000B, {1u, value, 1006u}, {"tvlArray::search 1006 1"}, {ulong(6)}},
                  });
    // The status differs from the one above, so the setters must pass on what the library returns
    // now.
    fake_.status = 7;
    check(array_, {
                      {0x0009000C, {2u, 0x10005u}, {"tvlArray::setIndex 5 2"}, {ulong(7)}},
                      {0x0009000D, {0x10009u}, {"tvlArray::setLinearIndex 9"}, {ulong(7)}},
                  });
}

TEST_F(GorvinObjectsReferences, DependencyMethods) {
    // Answer and status differ so that the expected results tell the two sources apart: check and
    // ignore give the status 5, the getters and isBlocking the answer 3, and enforce pushes
    // nothing. The key 0xABCDEF01 has its top bit set, so it must arrive as 2882400001, unsigned
    // and uncut.
    fake_.answer = 3;
    fake_.status = 5;
    check(dependency_, {
                           {0x000B0001, {}, {"tvlDependency::check"}, {ulong(5)}},
                           {0x000B0002, {}, {"tvlDependency::enforce"}, {}},
                           {0x000B0003, {}, {"tvlDependency::getComType"}, {ulong(3)}},
                           {0x000B0006, {}, {"tvlDependency::getRefToken"}, {ulong(3)}},
                           {0x000B0007, {}, {"tvlDependency::getRule"}, {ulong(3)}},
                           {0x000B0008, {0xABCDEF01u}, {"tvlDependency::ignore 2882400001"},
                            {ulong(5)}},
                           {0x000B0009, {}, {"tvlDependency::isBlocking"}, {ulong(3)}},
                       });
}

TEST_F(GorvinObjectsReferences, TheItemsADependencyHandsOutAreListedAtOnce) {
    const std::vector<tvlItem*> items = fake_.itemsOf(module_);
    for (uint32_t id : {0x000B0004u, 0x000B0005u}) {
        // With the item list emptied before each call, the handle found afterwards can only have
        // been listed by that call.
        face_->itemController().clear();
        const uint32_t item = runWith(id, {dependency_}).at(0).number;
        void* object = listed(face_->itemController(), item);
        EXPECT_NE(object, nullptr) << std::hex << id;
        EXPECT_NE(std::find(items.begin(), items.end(), object), items.end());
    }
    // A dependency without a reference item has to give handle 0 and not an error.
    fake_.refItemIsMissing = true;
    EXPECT_EQ(runWith(0x000B0005, {dependency_}), std::vector<Result>{ulong(0)});
}

TEST_F(GorvinObjectsReferences, GapsUnknownHandlesAndValuesAnswerWithTheirTexts) {
    const std::string arrayInvalid = "Exception (CTvlArrayController::dispatch): Invalid function";
    // These numbers lie between and just outside the array methods that exist. They answer 76 even
    // with a valid array handle, whereas an unknown handle answers 73.
    for (uint32_t id : {0x00090000u, 0x00090002u, 0x00090005u, 0x0009000Au, 0x0009000Eu})
        EXPECT_EQ(failing(id, {array_}), std::make_pair(76, arrayInvalid)) << std::hex << id;
    EXPECT_EQ(failing(0x000B000A, {dependency_}),
              std::make_pair(76, "Exception (CTvlDependencyController::dispatch): Invalid function"s));
    EXPECT_EQ(failing(0x000B0000, {dependency_}).first, 76);
    // The array handle is good here and the value handle is not, so the error names the value
    // controller.
    EXPECT_EQ(failing(0x0009000B, {1u, 0x4242u, 1006u, array_}),
              std::make_pair(73, "Exception (CTvlValueController::getObject): Object not found"s));
    // A handle of another class counts as unknown: the dependency's handle is not in the array
    // list, nor the array's in the dependency list.
    EXPECT_EQ(failing(0x00090001, {dependency_}),
              std::make_pair(73, "Exception (CTvlArrayController::getObject): Object not found"s));
    EXPECT_EQ(failing(0x000B0001, {array_}),
              std::make_pair(73, "Exception (CTvlDependencyController::getObject): Object not found"s));
    // None of the failed calls above may have reached the library.
    EXPECT_EQ(fake_.take(), std::vector<std::string>{});
}

TEST_F(GorvinObjectsReferences, ArrayTraceLines) {
    const uint32_t value = runWith(0x00020002, {}).at(0).number;
    // The value was created before this point, so its trace lines stay out of the comparison.
    skipTrace();
    runWith(0x0009000B, {1u, value, 1006u, array_});
    runWith(0x000B0004, {dependency_});
    const std::string a = std::to_string(array_), d = std::to_string(dependency_);
    EXPECT_EQ(callTrace(), (std::vector<std::string>{
                               "Run FUNCID_TVLARR_SEARCH (Controller::dispatch)",
                               "==> tvlArray(" + a + ")::search",
                               "<== tvlArray::search",
                               "Run FUNCID_TVLDEP_GETITEM (Controller::dispatch)",
                               "==> tvlDependency(" + d + ")::getItem",
                               "<== tvlDependency::getItem",
                           }));
}

}  // namespace
}  // namespace gorvin_test
