// The library's life in a process: loaded, started and ended again and again, and left by a
// program that never ends it.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "api_fixture.h"
#include "testsupport/child_process.h"

namespace api_test {
namespace {

class LibraryLifetimeTest : public ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        writeConfig(configText({{"A", {{"DEMO", "Simulation=1\n"}}}}));
    }
};

// Starting and ending the library loads and unloads its sibling libraries each time; none of
// them may leave anything behind (LeakSanitizer counts what is no longer reachable).
TEST_F(LibraryLifetimeTest, StartAndEndCyclesLeaveNothingBehind) {
#if defined(__SANITIZE_ADDRESS__)
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, KavoAdmInit());
        ASSERT_EQ(0, KavoAdmEnd());
    }
    EXPECT_EQ(0, __lsan_do_recoverable_leak_check());
#else
    GTEST_SKIP() << "needs LeakSanitizer";
#endif
}

// A program that binds a context and returns from main without KavoEnd or KavoAdmEnd: the
// library ends itself at exit, while the driver layer it ends still exists.
TEST_F(LibraryLifetimeTest, AProgramThatNeverEndsTheLibraryExitsCleanly) {
    testsupport::ChildProcess probe({testsupport::buildProgram("api_exit_probe").string()});
    ASSERT_TRUE(probe.started());
    EXPECT_EQ(0, probe.wait());
}

}  // namespace
}  // namespace api_test
