// The simulated USB driver: the interfaces a PC would see on USB, served to the USB library's
// driver client (layers/usb_driver.h) over a Unix socket, so that every process of a test or
// the demo that loads the library sees the same interfaces.
//
// Each simulated interface is a device interface of one of the two interface classes, with a
// device path, an instance id ("USB\VID_0B5A&PID_%04X\%09u"; a 0x230 model's id carries no
// serial, which it gives in its serial answer), a control file and four channel pipes. The
// telegrams written to a pipe carry the USB write header {u16 sequence, channel & 1, 0, u16
// length}; the server notes each header, frames the telegram into the interface emulator's core
// on the pipe's channel (channels above 2 go to 2), and passes the core's telegrams back as
// transfers of the started pipes of their channel (every process that started it). The
// answers a write gets at once go out before the write is confirmed, so the writer has them
// (and its data event is signalled) when its write returns.
//
// The server runs one thread; every call here is thread-safe. It listens only on its socket
// file, in the install root's runtime folder unless told otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vci/firmware.h"

namespace usbsim {

struct SimDeviceOptions {
    uint16_t productId = 0x150;
    uint32_t serial = 1;
    bool secondClass = false;      // listed under the second interface class
    bool instanceIdFails = false;  // its instance-id query fails
    // The serial answer's text; empty: the serial number in decimal, without padding.
    std::string serialText;
    vci::FirmwareScript script;
};

// One I/O control the driver received: the file ("KAVO" or "CHAN00".."CHAN03") and the code.
struct IoctlSeen {
    std::string file;
    uint32_t code = 0;
    bool operator==(const IoctlSeen&) const = default;
};

// One telegram written to a pipe, with its USB header as written.
struct WriteSeen {
    int32_t pipe = 0;
    uint16_t sequence = 0;
    uint8_t channelBit = 0;
    uint8_t reserved = 0;
    uint16_t length = 0;
    std::vector<uint8_t> telegram;
};

class UsbSimServer {
  public:
    explicit UsbSimServer(std::filesystem::path socket = {});  // empty: usbDriverSocketPath()
    ~UsbSimServer();
    UsbSimServer(const UsbSimServer&) = delete;
    UsbSimServer& operator=(const UsbSimServer&) = delete;

    // Binds the socket (a stale file from a server that is gone is replaced; a live server keeps
    // it and this start fails) and runs the server thread.
    bool start();
    const std::filesystem::path& socketPath() const;

    // Plugs in an interface; answers its index. Interfaces are listed in the order plugged.
    size_t addDevice(SimDeviceOptions options);
    std::string devicePath(size_t device) const;
    std::string instanceId(size_t device) const;

    std::vector<IoctlSeen> ioctls(size_t device) const;
    std::vector<WriteSeen> writes(size_t device) const;
    bool powered(size_t device) const;
    uint32_t openFiles(size_t device) const;
    // Pulls an interface out: it is no longer listed or opened, and its open files break.
    void unplug(size_t device);
    // A telegram the interface sends by itself on a channel.
    void send(size_t device, uint8_t channel, std::vector<uint8_t> telegram);
    // Changes the firmware script of an interface.
    void update(size_t device, const std::function<void(vci::Firmware&)>& change);

    // Waits up to `timeoutMs` of real time until `done` holds (checked every few ms).
    static bool waitUntil(const std::function<bool()>& done, uint32_t timeoutMs);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace usbsim
