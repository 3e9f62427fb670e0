// Whether the other threads of the test process are all blocked, for tests that move a manual
// clock on while the system under test runs threads of its own. A clock moved only when no
// other thread is running or ready to run never overtakes work that is still to be done, on a
// loaded machine as on an idle one, and needs no hook in the code under test.
#pragma once

namespace testsupport {

// True when no thread of the process but the calling one is running or runnable (Linux thread
// state R). A thread woken by a signal, a timer or a released lock is runnable until it has
// done its work and blocks again. False when the threads cannot be read.
bool otherThreadsBlocked();

}  // namespace testsupport
