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
#include "win/install_root.h"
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
        win::setInstallRoot(KAVO_TEST_BUILD_ROOT);
        SetErrorInfo(0, nullptr);  // nothing left over from an earlier test on this thread
    }

    com::Ptr<IQzErrorMessageSet> newSet() {
        com::Ptr<IQzErrorMessageSet> set;
        EXPECT_EQ(com::createInstance(CLSID_ErrorMessageSet, set), S_OK);
        return set;
    }
    // The calling thread's id as a record writes it.
    static std::string threadId() { return std::to_string(win::currentThreadId()); }

    base::ManualClock clock_{0, stampUtcMs(), 60};
    base::ScopedClock scoped_{clock_};
};

// The thread's error information, taken off the thread.
struct ThreadError {
    GUID guid{};
    std::string source;
    std::string description;
    bool present = false;
};
inline ThreadError takeThreadError() {
    ThreadError out;
    com::Ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return out;
    com::ErrorInfoFields fields = com::readErrorInfo(info);
    out.guid = fields.guid;
    out.source = fields.source.ansi();
    out.description = fields.description.ansi();
    out.present = true;
    return out;
}

}  // namespace kernel::test
