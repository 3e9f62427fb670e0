// vStackMgr: builds the layered session stack for a device's secured session and tears it down,
// and lets sessions on the same library device share the lower three layers (transport,
// network, data link). The shared layers are kept in a process-wide registry keyed by the
// library device handle and the link's address pair; a stack is joined only when all three
// match, so a session never lands on another device's bus.
//
// createWend45Stack answers false, without a stack, when the device has no link or a library
// call fails (logged as "createWend45Stack Failed, WNX Status = %d,%s") or building throws.
// destroyWend45Stack lowers the share count of the device's entry, or destroys its layers when
// it was the last user, waiting up to 6 x 150 ms for the data link's mailboxes to end (the data
// link first stops sending, and a frame being delivered up into the network is waited for,
// before the network and transport go); the session and instruction layers of the record are
// always destroyed: at once, or, when the dispatcher or a closing timer is inside them, by that
// thread as it leaves them.
//
// Both run on the thread of a device's Connect or teardown under that device's locks; the
// registry has a lock of its own, since several devices may do this at once. A teardown may be
// asked for from inside a delivery (an event sink that disconnects, on the dispatcher's thread):
// the last user's shared layers then go on a thread of the registry's, after that delivery has
// returned; the registry joins those threads as they end, and at the process's end. The
// registry lock and the teardown lock are never held together, and no layer call is made
// under either.
#pragma once
#include <cstdint>
#include <memory>

namespace brastle {

class VornInstruction;
class VornSession;
class VornTransport;
class VornNetwork;
class VornDataLink;

// The five layers of one session stack; the lower three may be shared with other stacks.
struct VornStack {
    VornInstruction* instruction = nullptr;
    VornSession* session = nullptr;
    VornTransport* transport = nullptr;
    VornNetwork* network = nullptr;
    VornDataLink* dataLink = nullptr;
};

class vStackMgr {
  public:
    static bool createWend45Stack(uint16_t deviceHandle, VornStack& stack);
    static bool destroyWend45Stack(uint16_t deviceHandle, VornStack& stack);
    // The number of shared stacks in the registry (taking no lock), and the users of the one
    // built for a handle (0 when none), for tests.
    static size_t registrySize();
    static int32_t usersOf(uint16_t deviceHandle);
    // Waits for the teardowns handed off from dispatcher threads to end.
    static void finishTeardowns();

    static constexpr uint32_t kMailboxPolls = 6;
    static constexpr uint32_t kMailboxPollMs = 150;
};

}  // namespace brastle
