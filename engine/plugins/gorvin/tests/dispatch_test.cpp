// Decoding Run ids and the host-language extensions of class 0, on the fake library.
#include "interface_fixture.h"

namespace gorvin_test {
namespace {

class GorvinCoreDispatch : public InterfaceOnFake {
  protected:
    void SetUp() override { start(); }

    // Runs an id that must fail with 73 and returns its error text. The text is the last trace
    // line indented by seven spaces, without the indent, or an empty string if there is none. The
    // element count must be 0 too, so arguments left by the caller have to be dropped.
    std::string failureOf(uint32_t id) {
        skipTrace();
        EXPECT_EQ(run(id), 73) << std::hex << id;
        EXPECT_EQ(face_->elementCount(), 0);
        std::string message;
        for (const std::string& line : traceLines())
            if (line.rfind("       ", 0) == 0) message = line.substr(7);
        return message;
    }
};

TEST_F(GorvinCoreDispatch, ClassesWithoutAControllerAnswer73) {
    // The upper half of an id is the class and the lower half the method: 0x000C0001 is class 12,
    // method 1. The pushed number is an argument nobody takes, which failureOf() expects to be
    // gone.
    for (uint32_t id : {0x00040001u, 0x000C0001u, 0xFFFF0001u}) {
        pushLong(1);
        EXPECT_EQ(failureOf(id), "Exception (CTvlInterface::onRun): Invalid Object ID");
    }
    for (uint32_t id : {0x00000006u, 0x00000000u, 0x0000FFFFu})
        EXPECT_EQ(failureOf(id),
                  "Exception (CTvlInterface::dispatchQUILLETExtensions): Invalid function");
    EXPECT_EQ(fake_.take(), std::vector<std::string>{});
}

TEST_F(GorvinCoreDispatch, SavedValuesAndHandlesComeBackWithTheirKinds) {
    // The value is pushed first and its key last. Method 3 saves, method 4 reads back, and the
    // result keeps the signed kind.
    pushLong(0xFFFFFFFE);  // -2
    pushLong(5);
    ASSERT_EQ(run(0x00000003), 0);
    pushLong(5);
    ASSERT_EQ(run(0x00000004), 0);
    EXPECT_EQ(results(), (std::vector<Result>{{frame::VALUE_TYPE_LONG, 0xFFFFFFFE, {}}}));
    // Key 6 was not saved, so the answer is 0, still of the signed kind.
    pushLong(6);
    ASSERT_EQ(run(0x00000004), 0);
    EXPECT_EQ(results(), (std::vector<Result>{{frame::VALUE_TYPE_LONG, 0, {}}}));

    pushLong(0x1234);
    pushLong(5);  // the same key in the other map
    ASSERT_EQ(run(0x00000001), 0);
    pushLong(0x4321);
    pushLong(5);  // overwritten
    ASSERT_EQ(run(0x00000001), 0);
    pushLong(5);
    ASSERT_EQ(run(0x00000002), 0);
    EXPECT_EQ(results(), std::vector<Result>{ulong(0x4321)});
    pushLong(7);
    ASSERT_EQ(run(0x00000002), 0);
    EXPECT_EQ(results(), std::vector<Result>{ulong(0)});
    // Key 5 still gives -2 here, so saving 0x4321 under the same key with method 1 did not touch
    // this map, and the earlier read did not remove the entry.
    pushLong(5);
    ASSERT_EQ(run(0x00000004), 0);
    EXPECT_EQ(results(), (std::vector<Result>{{frame::VALUE_TYPE_LONG, 0xFFFFFFFE, {}}}));
}

TEST_F(GorvinCoreDispatch, ATraceEntryIsWrittenAtEveryLevel) {
    // The entry must be the one line written even with the mask cut down to this single bit.
    trace_->setLevelMask(0x8000);
    skipTrace();
    pushText("step 4 done");
    ASSERT_EQ(run(0x00000005), 0);
    EXPECT_EQ(traceLines(), std::vector<std::string>{"EXTERNAL ENTRY: step 4 done"});
    pushLong(4);
    EXPECT_EQ(run(0x00000005), 73);  // a text is wanted
}

TEST_F(GorvinCoreDispatch, GroupAndModuleGapsAnswer76) {
    const struct {
        uint32_t id;
        const char* text;
    } cases[] = {{0x00070006, "CTvlGroupController"}, {0x00070009, "CTvlGroupController"},
                 {0x00080009, "CTvlModuleController"}, {0x0008001B, "CTvlModuleController"}};
    for (const auto& c : cases) {
        skipTrace();
        // Nothing was pushed, so the unused method number has to be reported without a handle
        // being looked up.
        EXPECT_EQ(run(c.id), 76) << std::hex << c.id;
        bool seen = false;
        // The error text may stand anywhere among the trace lines, so all of them are searched.
        for (const std::string& line : traceLines())
            seen = seen || line == "       Exception (" + std::string(c.text) +
                                       "::dispatch): Invalid function";
        EXPECT_TRUE(seen) << std::hex << c.id;
    }
}

}  // namespace
}  // namespace gorvin_test
