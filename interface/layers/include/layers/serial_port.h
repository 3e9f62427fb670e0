// The serial-port seam of the Bluetooth library: the port the Bluetooth stack offers for the
// interface, opened, configured (115200 8N1, CTS flow control), read and written within the
// configured time-outs, asked for its modem lines (carrier detect) and purged.
//
// Port "\\.\COMn" is the file <install root>/dev/COMn: a device node or a link to one (a
// Bluetooth serial device, a USB serial adapter, or the pseudo-terminal of the interface
// emulator). A pseudo-terminal has no modem lines: its carrier is read from the file
// "<link>.carrier" beside the link ("1" on, "0" off), and without that file it is on while
// the other side holds the terminal open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace layers::serial {

// Modem status bits, the platform's MS_*_ON values.
enum : uint32_t { kCtsOn = 0x10, kDsrOn = 0x20, kRingOn = 0x40, kCarrierOn = 0x80 };

enum class Parity : uint8_t { none, odd, even };
enum class StopBits : uint8_t { one, two };
enum class LineControl : uint8_t { disabled, enabled, handshake };

// The port state fields the Bluetooth library reads and sets.
struct PortState {
    uint32_t baudRate = 9600;
    uint8_t byteSize = 8;
    Parity parity = Parity::none;
    StopBits stopBits = StopBits::one;
    bool binary = true;
    bool ctsFlow = false;  // CTS output flow control
    bool dsrFlow = false;  // DSR output flow control
    LineControl dtr = LineControl::enabled;
    bool dsrSensitivity = false;
    bool xonXoffOut = false;
    bool xonXoffIn = false;
    bool nullStrip = false;
    LineControl rts = LineControl::enabled;
    bool abortOnError = false;
};

// Read and write time-outs (ms), with the platform's meaning: a read of n bytes returns when
// they are in or after multiplier * n + constant ms with what it got.
struct PortTimeouts {
    uint32_t readInterval = 0;
    uint32_t readMultiplier = 0;
    uint32_t readConstant = 0;
    uint32_t writeMultiplier = 0;
    uint32_t writeConstant = 0;
};

class SerialPort {
  public:
    virtual ~SerialPort() = default;
    virtual bool getState(PortState& state) = 0;
    virtual bool setState(const PortState& state) = 0;
    virtual bool setTimeouts(const PortTimeouts& timeouts) = 0;
    virtual bool setupQueues(uint32_t inBytes, uint32_t outBytes) = 0;
    // False when the modem status cannot be read.
    virtual bool modemStatus(uint32_t& status) = 0;
    // Bytes read within the read time-outs (0 when none came), -1 when the read failed.
    virtual int32_t read(uint8_t* into, size_t n) = 0;
    // Bytes written, -1 when the write failed.
    virtual int32_t write(const uint8_t* bytes, size_t n) = 0;
    // Discards both queues and aborts pending transfers.
    virtual bool purge() = 0;
    // The system error of the last failed call.
    virtual int32_t lastError() const = 0;
};

class SerialPortOpener {
  public:
    virtual ~SerialPortOpener() = default;
    // Opens port COMn read/write, not shared, existing only; null when it cannot be opened.
    virtual std::unique_ptr<SerialPort> open(int32_t portNumber) = 0;
};

std::filesystem::path serialDevicePath(int32_t portNumber);
std::filesystem::path carrierFilePath(const std::filesystem::path& device);

// Ports as the system has them (termios; pseudo-terminals with the carrier file).
std::shared_ptr<SerialPortOpener> systemSerialPorts();

}  // namespace layers::serial
