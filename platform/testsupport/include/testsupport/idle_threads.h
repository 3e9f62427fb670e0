// Whether the other threads of the test process are all blocked, for tests that move a manual
// clock on while the system under test runs threads of its own. A clock moved only when no
// other thread is running or ready to run never overtakes work that is still to be done, on a
// loaded machine as on an idle one, and needs no hook in the code under test.
#pragma once

namespace testsupport {

// True when no thread of the process but the calling one is running, runnable (Linux thread
// state R) or in an uninterruptible wait (D, such as a page read from disk). A thread woken by
// a signal, a timer or a released lock is runnable until it has done its work and blocks
// again. False when the threads cannot be read. The threads are read one after the other: a
// thread seen blocked may have run before the last one was read. Enough for a clock moved a
// millisecond at a time, whose waiters wake every real millisecond to look at it.
bool otherThreadsBlocked();

// As otherThreadsBlocked, but true only for a moment at which every other thread was blocked
// at once: looked at twice, none of them scheduled in between. For a test that moves the clock
// by a large step and counts the clock time the work took, which a step taken while one thread
// was handing work to another would lengthen. Threads that wake every real millisecond to look
// at a manual clock rarely stay still for both looks.
bool otherThreadsBlockedAtOnce();

}  // namespace testsupport
