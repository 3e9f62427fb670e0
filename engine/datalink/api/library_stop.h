// What the Brastle build's stop releases before the library stops.
#pragma once

namespace datalink {

// Deletes every set, closes every device, destroys every mailbox and releases every link attachment a caller left
// open. The stop destroys every lock and ends every thread: a record left behind would keep a
// freed lock and a link stack without its threads, and the library started again would find it
// (latConnect shares a link entry it finds on the same adapter).
void releaseLeftovers();

}  // namespace datalink
