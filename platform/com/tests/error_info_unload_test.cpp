// The thread's error information set by a worker while a library unloads on another thread.
#include "com/error_info.h"

#include <gtest/gtest.h>

#include "com/ptr.h"
#include "testsupport/unload_while.h"

namespace {

using com::Ptr;

// A worker that sets its thread's first error information while it holds a lock must not wait
// for the loader: another thread may be unloading a library whose destructors wait for that
// lock, as a plug-in's do when they close a secured session whose receiving thread is raising
// an error under the session's lock.
TEST(ErrorInfoUnload, AThreadsFirstErrorIsSetWhileALibraryUnloadsWaitingForThatThread) {
    EXPECT_TRUE(testsupport::unloadWhileAWorkerHoldsTheLockItsDestructorWaitsFor([] {
        Ptr<ICreateErrorInfo> create;
        ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
        Ptr<IErrorInfo> info = create.as<IErrorInfo>();
        ASSERT_EQ(SetErrorInfo(0, info.get()), S_OK);
        Ptr<IErrorInfo> taken;
        EXPECT_EQ(GetErrorInfo(0, taken.put()), S_OK);
        EXPECT_EQ(taken.get(), info.get());
    }));
}

}  // namespace
