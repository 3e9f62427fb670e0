// The library's stop with what callers left open released first: the Brastle build's stop and
// the Wnx library's unload.
#pragma once

namespace datalink {

// Deletes every set, closes every device, destroys every mailbox and releases every link attachment a caller left
// open. The stop destroys every lock and ends every thread: a record left behind would keep a
// freed lock and a link stack without its threads, and the library started again would find it
// (latConnect shares a link entry it finds on the same adapter).
void releaseLeftovers();

// The stop of wnxTerminate and of the Wnx library's unload: releaseLeftovers, then libraryStop.
// Released only by a library that started and has not failed (a failed library destroyed its
// locks, through which a release goes).
void libraryStopReleasingLeftovers();

// Builds every process-wide record a release walks that is otherwise built on its first use:
// the handle tables, the device links' lists, the transport session tables and the drivers'
// shared records. The process's exit destroys such a record before the exit handlers registered
// earlier run, so the Wnx build builds them all before it registers its exit mark (see
// watchProcessExit); one built later would be gone before the mark while an unload from an
// earlier handler of the program's still walked it.
void buildWhatTheReleaseWalks();

}  // namespace datalink
