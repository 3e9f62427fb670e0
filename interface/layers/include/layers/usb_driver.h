// The USB library's view of the interface's kernel driver: device interfaces listed by their
// interface class, files opened below a device path (the control file "<path>\KAVO" and the
// channel pipes "<path>\CHAN%02d") and the driver's I/O control codes.
//
// The driver is not part of the system; the transport only relies on what is written here.
// Our stand-in is the simulated USB driver: a server process (or a thread of a test) that owns
// the simulated interfaces and listens on a Unix socket at usbDriverSocketPath(); the default
// driver below is its client. With no server running, no interface is present.
//
// A file answers from any thread. A pipe read blocks until data came, the channel is stopped
// or reset, the file is closed or the device went away; a started pipe signals the caller's
// data event for every transfer that arrives, again after a read that leaves data to read, and
// its second event when the device goes away.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace layers::usb {

// The two interface classes, searched in this order.
inline constexpr const char* kPrimaryClass = "{62DCA25A-B97C-4526-9C25-8EEC3DCA8A42}";
inline constexpr const char* kSecondaryClass = "{47D7D34F-C577-4F65-BB73-1F7867079CCA}";

// Driver I/O control codes.
enum : uint32_t {
    IOCTL_PIPE_RESET = 0x222008,     // pipe
    IOCTL_ENTER_SYSMODE = 0x222030,  // control file
    IOCTL_START_CHANNEL = 0x222034,  // pipe; input: data event, second event (u32 le each)
    IOCTL_STOP_CHANNEL = 0x222038,   // pipe
    IOCTL_POWER_DOWN = 0x22203C,     // control file
    IOCTL_POWER_UP = 0x222040,       // control file
    IOCTL_READ_SERIAL = 0x222044,    // control file; output: the 18-byte serial answer
};
inline constexpr size_t kSerialAnswerSize = 18;
inline constexpr size_t kStartInputSize = 8;

// The file names below a device path.
inline constexpr const char* kControlFileSuffix = "\\KAVO";
std::string pipeSuffix(int32_t channel);  // "\CHAN%02d"

// One present device interface: its device path and its device instance id (none when the
// instance-id query failed).
struct DeviceInterface {
    std::string path;
    std::optional<std::string> instanceId;
};

class UsbFile {
  public:
    virtual ~UsbFile() = default;
    // One synchronous I/O control; the bytes the driver wrote into `output`, or none when the
    // call failed.
    virtual std::optional<size_t> ioControl(uint32_t code, std::span<const uint8_t> input,
                                            std::span<uint8_t> output) = 0;
    // One synchronous read of at most `size` bytes: the bytes read, or -1 when it failed.
    virtual int32_t read(uint8_t* buffer, int32_t size) = 0;
    // One synchronous write of all the bytes; false when it failed.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
};

class UsbDriver {
  public:
    virtual ~UsbDriver() = default;
    // The present device interfaces of a class in index order; none when the class cannot be
    // queried.
    virtual std::optional<std::vector<DeviceInterface>> interfaces(
        const std::string& classGuid) = 0;
    // Opens a file below a device path (read/write, shared, existing); null when it cannot.
    virtual std::unique_ptr<UsbFile> open(const std::string& path) = 0;
};

// Where the simulated USB driver listens: "usb-driver.sock" in the runtime folder of the
// install root.
std::filesystem::path usbDriverSocketPath();

// The driver Travet uses: the client of the simulated driver at `socket` (empty: at
// usbDriverSocketPath() of the install root in force at each call).
std::shared_ptr<UsbDriver> socketUsbDriver(std::filesystem::path socket = {});

}  // namespace layers::usb
