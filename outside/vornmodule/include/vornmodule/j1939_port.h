// J1939Port: a simulated node's own J1939 device on a PEAK net (the CanApi2 stand-in's bus in
// memory), opened through libwnx.so, with a receive mailbox for the Proprietary A messages
// (PDU format 0xEF) the tool sends the node and a transmit mailbox for the node's answers.
// Opening the device claims the node's address with the library's own NAME, which then
// answers requests for the address-claimed message as any node of the library does.
//
// The library is loaded by name rather than linked, so that a process which also holds its
// statically built copy (Brastle's, in a test) still reaches the shared one: each copy has its
// own devices and its own client on the PEAK net.
//
// Received frames are handed to the sink on a library thread, one call per frame; the sink
// must not send from there. send() blocks until the library confirms the frame, so it runs on
// the node's own thread. Time must pass for the bus itself (the address claim takes 250 ms of
// base::clock(), a transfer that meets one going the other way is retried after 1.25 to 1.5 s):
// a test on a manual clock keeps it moving while frames travel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornmodule {

// A node's way onto a bus: it hands received frames to a sink (on a thread of its own; the
// sink must not send from there) and sends the node's frames, blocking until the bus took them.
class FramePort {
  public:
    using FrameSink = std::function<void(std::vector<uint8_t> frame)>;
    virtual ~FramePort() = default;
    // What went wrong, if anything.
    virtual std::optional<std::string> send(const std::vector<uint8_t>& frame) = 0;
    // Ends a send under way and refuses later ones (before the node's thread is joined).
    virtual void stop() = 0;
};

struct PortOptions {
    std::string netName;          // the PEAK net the tool's device is on
    uint8_t localAddress = 0x00;  // claimed by the node's device
    uint8_t toolAddress = 0xF9;   // the only sender the node listens to
    int32_t dlaBaud = 5;
    uint16_t minimumFrame = 1;  // shorter frames are not received
};

class J1939Port : public FramePort {
  public:
    // Opens the device and its mailboxes; throws std::runtime_error with the failing step and
    // library status.
    J1939Port(const PortOptions& options, FrameSink sink);
    ~J1939Port() override;
    J1939Port(const J1939Port&) = delete;
    J1939Port& operator=(const J1939Port&) = delete;

    // Sends the frame to the tool as it stands and waits for the library's confirmation; what
    // went wrong, if anything.
    std::optional<std::string> send(const std::vector<uint8_t>& frame) override;
    // Ends a send waiting for its confirmation and refuses later ones (before the node's
    // thread is joined).
    void stop() override;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornmodule
