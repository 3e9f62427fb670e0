// What the kernel tests share: the build tree's registry store (where the build registered
// Gaffel and the XML classes), a manual clock standing at a known local time, and short ways
// to read the thread's error information.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "com/activation.h"
#include "com/error_info.h"
#include "kernel/error_message_set.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"
#include "win/thread.h"

namespace kernel::test {

// Local time 2007-01-12T10:15:59 (UTC 09:15:59, one hour ahead).
inline int64_t stampUtcMs() {
    base::CalendarTime t;
    t.year = 2007;
    t.month = 1;
    t.day = 12;
    t.hour = 9;
    t.minute = 15;
    t.second = 59;
    return base::fromCalendarUtc(t);
}
inline constexpr char kStamp[] = "2007-01-12T10:15:59";

class KernelTest : public ::testing::Test {
  protected:
    KernelTest() {
        SetErrorInfo(0, nullptr);  // nothing left over from an earlier test on this thread
    }

    com::Ptr<IQzErrorMessageSet> newSet() {
        com::Ptr<IQzErrorMessageSet> set;
        EXPECT_EQ(com::createInstance(CLSID_ErrorMessageSet, set), S_OK);
        return set;
    }
    // The calling thread's id as a record writes it.
    static std::string threadId() { return std::to_string(win::currentThreadId()); }

    testsupport::BuildRootScope buildRoot_;
    testsupport::ManualClockScope clock_{0, stampUtcMs(), 60};
};

// The thread's error information, taken off the thread.
using testsupport::takeThreadError;
using testsupport::ThreadError;

}  // namespace kernel::test
