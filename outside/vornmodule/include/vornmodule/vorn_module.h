// VornModule: a simulated secured module for the tests of the secured session. It opens a J1939
// device of its own through libwnx.so on a PEAK net (the CanApi2 stand-in's bus in memory
// carries frames between its client and the tool's), takes the Proprietary A messages (PDU
// format 0xEF) the tool sends it through a receive mailbox and answers through a transmit
// mailbox, as the test scripts it (script.h):
//   - transport opens accepted, refused or ignored;
//   - the seed and context handshake at levels 0 and 1, with the session cipher and the same
//     cipher setting as the tool (read from the install root when the module is made);
//   - its own context, with or without the maximum-size key;
//   - instructions answered with interim, final, negative and split replies, delayed or not
//     at all;
//   - the new protocol's read of name 0 (the ECM_ID request) answered "XX", as a secured
//     module answers it.
//
// Limits: one device, one tool address; the module keeps no timers (no keep-alive of its own,
// no close of a silent connection) and ignores the credit the tool grants it; it answers a
// keep-alive with one. Levels other than 0 and 1 are announced as scripted and then used as
// plain bytes. Destroying the module closes nothing on the wire: the tool finds out by its
// own time-outs. Frames are handled on the module's own thread, never inside the library's
// callbacks; delays run on base::clock(), so a test's manual clock moves them.
//
// Time must pass for the bus itself: opening the device claims its address (250 ms of the
// clock), and the library built as libwnx.so keeps one transfer at a time between two nodes,
// so a frame that meets one going the other way is retried after 1.25 to 1.5 s of the clock.
// A test on a manual clock keeps it moving while frames travel.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vornmodule/observed.h"
#include "vornmodule/script.h"

namespace vornmodule {

struct ModuleOptions {
    std::string netName;           // the PEAK net the tool's device is on
    uint8_t moduleAddress = 0x00;  // claimed by the module's device
    uint8_t toolAddress = 0xF9;
    int32_t dlaBaud = 5;
};

class VornModule {
  public:
    // Opens the device and its mailboxes; throws std::runtime_error with the failing step and
    // library status.
    explicit VornModule(const ModuleOptions& options);
    ~VornModule();
    VornModule(const VornModule&) = delete;
    VornModule& operator=(const VornModule&) = delete;

    // For the opens and sessions that start after the call.
    void setHandshake(const Handshake& handshake);
    void expect(const Expectation& expectation);
    // Sends a close message on every open connection and forgets them.
    void closeAll();

    Observed observed() const;
    size_t openConnections() const;
    // Blocks until `done` holds for what was observed (asked after every frame the module
    // handles); false when `bound` of real time passed first, a safety net for a broken test.
    bool waitFor(const std::function<bool(const Observed&)>& done,
                 std::chrono::milliseconds bound = std::chrono::seconds(60));
    // Blocks until the module holds no open connection (the tool's closes have arrived, or
    // the module closed or dropped them); false when `bound` of real time passed first.
    bool waitUntilNoConnections(std::chrono::milliseconds bound = std::chrono::seconds(60));

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornmodule
