// One simulated USB interface inside the server: its names, the driver's answers to the I/O
// controls, the USB telegrams written to its pipes and the emulator core behind them. No I/O
// and no lock of its own: the server serialises every call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usbsim/usb_sim.h"
#include "vci/emulator_core.h"
#include "vci/firmware.h"

namespace usbsim {

inline constexpr int32_t kControlFile = -1;
inline constexpr int32_t kPipes = 4;

class SimDevice {
  public:
    SimDevice(SimDeviceOptions options, uint32_t number, uint64_t now);

    const std::string& path() const { return path_; }
    const std::string& instanceId() const { return instanceId_; }
    const char* interfaceClass() const;
    bool instanceIdFails() const { return options_.instanceIdFails; }

    // The file a name opens: kControlFile, a pipe number, or none.
    std::optional<int32_t> fileOf(const std::string& name) const;

    // One I/O control on a file; the output, or none when the driver refuses it.
    std::optional<std::vector<uint8_t>> ioControl(int32_t file, uint32_t code);
    // Bytes written to a pipe: one or more USB telegrams, each behind its header. False when
    // the bytes do not hold whole telegrams (what came whole is still taken).
    bool write(int32_t pipe, const std::vector<uint8_t>& bytes, uint64_t now);
    // A telegram the interface sends by itself.
    void send(uint8_t channel, std::vector<uint8_t> telegram, uint64_t now);

    // The telegrams for the PC due at `now`: {channel, telegram}.
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> takeDue(uint64_t now);
    std::optional<uint64_t> nextDue() const { return core_.nextDue(); }

    vci::Firmware& firmware() { return firmware_; }
    const std::vector<IoctlSeen>& ioctls() const { return ioctls_; }
    const std::vector<WriteSeen>& writes() const { return writes_; }
    bool powered() const { return powered_; }
    uint32_t openFiles = 0;
    bool plugged = true;  // unplugged: neither listed nor opened; its files are gone

  private:
    SimDeviceOptions options_;
    std::string path_;
    std::string instanceId_;
    vci::Firmware firmware_;
    vci::EmulatorCore core_;
    vci::FrameReader fromCore_;
    uint8_t linkSequence_ = 0;
    bool powered_ = false;
    std::vector<IoctlSeen> ioctls_;
    std::vector<WriteSeen> writes_;
};

}  // namespace usbsim
