// Items (class 10) on the fake library's tree of one module: each function's call, argument
// and result kind, the values it resets, the dependencies it lists, and the handles that die
// with a cleared list.
#include "interface_fixture.h"

namespace gorvin_test {
namespace {

using namespace std::string_literals;

// The tests share one listed module and its first item. module_ points to the library's own
// object, while item_ is the number the interface knows the item by, so Runs take item_ and
// lookups in the fake take module_.
class GorvinObjectsItems : public InterfaceOnFake {
  protected:
    void SetUp() override {
        start();
        module_ = addListedModule();
        // The handle can only be looked up once the module's rebuild has listed its items, so
        // addListedModule has to come first.
        item_ = face_->handles().idOf(fake_.itemsOf(module_).at(0));
        fake_.take();
    }

    // Pushes the function's own arguments first and the item's handle last, so that the handle is
    // popped first. A Run that returns anything but 0 fails the test here; a library status comes
    // back among the results instead.
    std::vector<Result> onItem(uint32_t id, const std::vector<Argument>& pushes = {}) {
        pushArguments(pushes);
        pushLong(item_);
        return runPushed(id);
    }

    tvlModule* module_ = nullptr;
    uint32_t item_ = 0;
};

TEST_F(GorvinObjectsItems, SimpleFunctionsWidenByTheirRow) {
    fake_.boolean = -1;
    // Bit 15 is set to tell the two widenings apart: getDecimal's 16 bits are sign-extended to
    // 0xFFFF8005, the other numbers stay 0x8005. Likewise -1 shows which booleans come back as a
    // signed long and which as the unsigned 0xFFFFFFFF.
    fake_.answer = 0x8005;
    fake_.status = 9;
    // Arguments with high bits set show the width the library gets: 0x10002 reaches getFeature as
    // 2, while read gets all 32 bits of 0x12345678, which is 305419896.
    const struct {
        uint32_t id;
        std::vector<Argument> pushes;
        std::string call;
        Result result;
    } rows[] = {
        {0x000A0001, {}, "tvlItem::canRead", ulong(0xFFFFFFFF)},
        {0x000A0002, {}, "tvlItem::canWrite", ulong(0xFFFFFFFF)},
        {0x000A0005, {}, "tvlItem::clearDesiredValue", ulong(9)},
        {0x000A0007, {}, "tvlItem::getDecimal", ulong(0xFFFF8005)},
        {0x000A0009, {}, "tvlItem::getDesiredValueCount", ulong(0x8005)},
        {0x000A000A, {0x10002u}, "tvlItem::getFeature 2", ulong(0x8005)},
        {0x000A000D, {}, "tvlItem::getReadInterval", ulong(0x8005)},
        {0x000A000E, {}, "tvlItem::getReadPriority", ulong(0x8005)},
        {0x000A000F, {}, "tvlItem::getSet", ulong(0x8005)},
        {0x000A0011, {}, "tvlItem::getToken", ulong(0x8005)},
        {0x000A0013, {}, "tvlItem::getUnits", ulong(0x8005)},
        {0x000A0014, {3u}, "tvlItem::getUsage 3", ulong(0x8005)},
        {0x000A0016, {}, "tvlItem::hasDesiredValue", slong(-1)},
        {0x000A0017, {4u}, "tvlItem::hasUsage 4", slong(-1)},
        {0x000A0018, {}, "tvlItem::hasValue", slong(-1)},
        {0x000A0019, {5u}, "tvlItem::inFeature 5", ulong(0xFFFFFFFF)},
        {0x000A001B, {}, "tvlItem::numFeatures", ulong(0x8005)},
        {0x000A001C, {}, "tvlItem::numUsages", ulong(0x8005)},
        {0x000A001D, {0x12345678u}, "tvlItem::read 305419896", ulong(9)},
        {0x000A001E, {}, "tvlItem::resolveWriteDeps", ulong(9)},
        {0x000A0021, {}, "tvlItem::write", ulong(9)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.id);
        EXPECT_EQ(onItem(row.id, row.pushes), std::vector<Result>{row.result});
        EXPECT_EQ(fake_.take(), std::vector<std::string>{row.call});
    }
    // Setting the priority leaves nothing on the stack, not even a status, and 0x10007 is cut to
    // its low 16 bits, 7.
    EXPECT_EQ(onItem(0x000A0020, {0x10007u}), std::vector<Result>{});
    EXPECT_EQ(fake_.take(), std::vector<std::string>{"tvlItem::setReadPriority 7"});
    fake_.boolean = 0;
    EXPECT_EQ(onItem(0x000A0018), std::vector<Result>{slong(0)});
}

TEST_F(GorvinObjectsItems, TypePrecisionGroupAndDependencyCounts) {
    // The item's type is pushed as the library gives it: a generic type stays generic.
    EXPECT_EQ(onItem(0x000A0012), (std::vector<Result>{ulong(4), ulong(0xFFFFFFFD)}));
    const std::vector<Result> precision = onItem(0x000A000C);
    ASSERT_EQ(precision.size(), 1u);
    EXPECT_EQ(precision[0].kind, frame::VALUE_TYPE_DOUBLE);
    EXPECT_DOUBLE_EQ(precision[0].real, 0.25);
    const uint32_t group = onItem(0x000A000B).at(0).number;
    // The group's handle leads to the same object as the module, so the module is itself the
    // item's group here.
    EXPECT_EQ(listed(face_->groupController(), group), static_cast<void*>(module_));
    EXPECT_EQ(onItem(0x000A001A), std::vector<Result>{ulong(1)});

    // Results come last pushed first: the count is on top and the status below it.
    fake_.answer = 4;
    EXPECT_EQ(onItem(0x000A0003), (std::vector<Result>{ulong(4), ulong(0)}));
    // The answer is still 4, so a count of 0 shows that the function pushes its own zero when the
    // call fails.
    fake_.status = 5;  // the library leaves the count unwritten
    EXPECT_EQ(onItem(0x000A0004), (std::vector<Result>{ulong(0), ulong(5)}));
}

TEST_F(GorvinObjectsItems, ValuesAreResetBeforeTheItemWritesThem) {
    const uint32_t value = runWith(0x00020002, {}).at(0).number;
    // Fills the value with text first, so that a number read back afterwards proves the old
    // content is gone.
    runWith(0x00020035, {0xFFFFu, "some long text"s, value});
    fake_.take();
    EXPECT_EQ(onItem(0x000A0015, {value}), std::vector<Result>{ulong(0)});
    EXPECT_EQ(runWith(0x00020025, {value}), (std::vector<Result>{ulong(1002), ulong(0)}));
    EXPECT_EQ(runWith(0x00020013, {value}), (std::vector<Result>{ulong(4), ulong(4)}));

    fake_.status = 8;  // a failing read leaves the reset value untyped
    runWith(0x00020035, {0xFFFFu, "text"s, value});
    EXPECT_EQ(onItem(0x000A0008, {value}), std::vector<Result>{ulong(8)});
    EXPECT_EQ(runWith(0x00020014, {value}), std::vector<Result>{ulong(0)});

    // The status applies to every later call of the fake, so it has to be back at 0 before the
    // desired value is set.
    fake_.status = 0;
    runWith(0x0002002F, {123456u, value});
    fake_.take();
    EXPECT_EQ(onItem(0x000A001F, {value}), std::vector<Result>{ulong(0)});
    EXPECT_EQ(fake_.take(), std::vector<std::string>{"tvlItem::setDesiredValue 123456"});
    EXPECT_EQ(runWith(0x00020022, {value}).at(0), ulong(123456));  // not reset
    // The item's handle is good and the value's is not, so the message names the value controller.
    EXPECT_EQ(failing(0x000A0015, {0x4242u, item_}),
              std::make_pair(73, "Exception (CTvlValueController::getObject): Object not found"s));
}

TEST_F(GorvinObjectsItems, DependenciesAreListedAsTheyAreHandedOut) {
    // The rebuild in SetUp has listed the dependency already; with the list emptied, whatever it
    // holds later was put there by the function under test.
    face_->dependencyController().clear();
    EXPECT_EQ(onItem(0x000A0006, {1u}), std::vector<Result>{ulong(0)});  // past the end
    EXPECT_EQ(face_->dependencyController().size(), 0u);
    // The index is cut to 16 bits, so 0x10000 asks for dependency 0, the only one the item has.
    const uint32_t dependency = onItem(0x000A0006, {0x10000u}).at(0).number;
    ASSERT_NE(dependency, 0u);
    EXPECT_EQ(runWith(0x000B0001, {dependency}), std::vector<Result>{ulong(0)});
}

TEST_F(GorvinObjectsItems, UnknownHandlesAndMethods) {
    const std::string invalid = "Exception (CTvlItemController::dispatch): Invalid function";
    for (uint32_t id : {0x000A0000u, 0x000A0010u, 0x000A0022u})
        EXPECT_EQ(failing(id, {item_}), std::make_pair(76, invalid)) << std::hex << id;
    // Once the item's group has lost its items, every function refuses the handle.
    const uint32_t group = onItem(0x000A000B).at(0).number;
    // The group's handle is fetched through the item beforehand, because after this Run the item's
    // handle no longer resolves.
    runWith(0x00070008, {group});
    for (uint32_t id : {0x000A0001u, 0x000A0012u, 0x000A0021u})
        EXPECT_EQ(failing(id, {item_}),
                  std::make_pair(73, "Exception (CTvlItemController::getObject): Object not found"s))
            << std::hex << id;
}

TEST_F(GorvinObjectsItems, ItemTraceLines) {
    // The value is made before the trace is skipped, which keeps its own lines out of the
    // comparison.
    const uint32_t value = runWith(0x00020002, {}).at(0).number;
    skipTrace();
    onItem(0x000A0015, {value});
    onItem(0x000A0001);
    const std::string i = std::to_string(item_), v = std::to_string(value);
    EXPECT_EQ(callTrace(), (std::vector<std::string>{
                               "Run FUNCID_TVLITEM_GETVALUE (Controller::dispatch)",
                               "==> tvlValue(" + v + ")::reset",
                               "<== tvlValue::reset",
                               "==> tvlItem(" + i + ")::getValue",
                               "<== tvlItem::getValue",
                               "Run FUNCID_TVLITEM_CANREAD (Controller::dispatch)",
                               "==> tvlItem(" + i + ")::canRead",
                               "<== tvlItem::canRead",
                           }));
}

TEST_F(GorvinObjectsItems, TheItemRebuildTracesEachItemsDependencies) {
    skipTrace();
    face_->rebuildItems(false);
    std::vector<std::string> lines;
    for (const std::string& line : traceLines())
        if (line.find("\xA7:tvlItem") != std::string::npos) lines.push_back(line);
    const std::string i = std::to_string(item_);
    // Looked up after the rebuild, so that it is the number the rebuilt list goes by.
    const std::string d =
        std::to_string(face_->handles().idOf(fake_.dependenciesOf(module_).at(0)));
    // Stops the test when there are fewer than four lines, since begin() + 4 would then run past
    // the end. Lines after the fourth are not compared.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{
                  "==> \xA7:tvlItem(" + i + ")::numDependencies()",
                  "<== \xA7:tvlItem::numDependencies() = 1",
                  "==> \xA7:tvlItem(" + i + ")::dependency(0)",
                  "<== \xA7:tvlItem::dependency(i) = " + d,
              }));
}

}  // namespace
}  // namespace gorvin_test
