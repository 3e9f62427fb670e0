// The interface emulator: the box's firmware and its side of the channel link protocol
// (EmulatorCore), served over loopback TCP (the LAN/WLAN interface) or over a pseudo-terminal
// (the Bluetooth serial port, with a scripted carrier). Tests run it in process; the program
// kavo_vci_emulator runs the same for the demo and for tests in other processes.
//
// TCP listens on 127.0.0.1 only and serves one PC at a time (a new connection replaces the
// old one), as the box does; the link has no authentication, so nothing else may reach it.
// The pseudo-terminal is linked where the Bluetooth library looks for a COM port
// (<install root>/dev/COMn) and the carrier is published in "<link>.carrier" ("1"/"0"); while
// the carrier is off the box neither reads nor sends.
//
// One thread serves the link; every call here is thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vci/emulator_core.h"
#include "vci/firmware.h"

namespace vci {

struct EmulatorOptions {
    LinkOptions link;
    FirmwareScript script;
    bool carrier = true;  // pseudo-terminal: carrier at start
};

class Emulator {
  public:
    explicit Emulator(EmulatorOptions options = {});
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // TCP on 127.0.0.1: binds `port` (0: a free port) and answers the bound port, 0 on
    // failure. Until listen() the port refuses connects.
    uint16_t bindTcp(uint16_t port = 0);
    bool listen();
    // bindTcp + listen.
    uint16_t serveTcp(uint16_t port = 0);

    // Opens a pseudo-terminal and answers the path of its terminal side, empty on failure.
    std::string servePty();
    // Links `link` to the terminal side and writes the carrier file beside it.
    bool linkPty(const std::filesystem::path& link);
    void setCarrier(bool on);
    bool carrier() const;

    // Faults and traffic.
    void closePeer();     // TCP: close the connection now; pseudo-terminal: carrier off
    void cutNextFrame();  // the next frame goes out cut in the middle, then the link closes
    void flood(uint8_t channel, size_t bytes);
    void send(uint8_t channel, std::vector<uint8_t> telegram);
    // Telegrams that go out one after the other as fast as the link takes them, handed over
    // at once (a stream of trace items: one wake-up of the serving thread for all of them).
    void stream(uint8_t channel, std::vector<std::vector<uint8_t>> telegrams);
    // Changes options, faults or firmware script under the emulator's lock.
    void update(const std::function<void(LinkOptions&, Firmware&)>& change);

    LinkStats stats() const;
    std::vector<std::vector<uint8_t>> received(uint8_t channel) const;
    uint32_t connections() const;
    // Waits up to `timeoutMs` (real time) until `done` holds for the statistics.
    bool waitUntil(const std::function<bool(const LinkStats&)>& done, uint32_t timeoutMs) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vci
