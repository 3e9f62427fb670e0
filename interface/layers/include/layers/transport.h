// The seam between the device-layer exports and connection manager on one side and a
// transport (USB pipes, Bluetooth serial port, TCP socket) on the other.
//
// A Transport is one per loaded library: it reads its own INI section, makes a Connection for
// each interface the connection manager opens, and (USB only) lists the present interfaces.
// A Connection is one open interface. The connection manager owns it: it opens it, stops its
// communication when the caller closes it, and destroys it (the destructor stops every channel
// and closes the device) when it drops it. The exports reach it through the manager and call
// the operations below; each returns the export's own result convention. Operations are
// called from any of the caller's threads: a transport guards its own state (busy flags,
// per-channel locks) as its byte stream needs.
//
// Until a library's transport is in place it answers with AbsentTransport: every open fails,
// as when no interface is present.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "layers/layer_types.h"

namespace win {
class IniFile;
}

namespace layers {

class TraceWriter;

class Connection {
  public:
    virtual ~Connection() = default;

    // Opens the interface named by the connection key: type code (16 bits) and address
    // (serial number, COM port number or IPv4 address). True when it is open.
    virtual bool open(uint16_t type, uint32_t address) = 0;

    // 1 when every requested channel runs, else 0 (nothing left running).
    virtual int32_t startCommunication(const CommEventSet& events) = 0;
    // 1, or 0 while another start or stop runs.
    virtual int32_t stopCommunication() = 0;
    // One channel at a time (USB only): 1 when the channel runs / was stopped, else 0.
    virtual int32_t startChannel(int32_t channel, win::Handle dataEvent, win::Handle secondEvent);
    virtual int32_t stopChannel(int32_t channel);

    // Bytes copied (0 when nothing waits), -1 for a channel that is not running.
    virtual int32_t read(int32_t channel, uint8_t* buffer, int32_t size) = 0;
    // One part of a telegram as WriteData's flags say (PendingWrite below): 1 accepted or
    // sent, 0 refused or failed.
    virtual int32_t write(int32_t channel, int32_t total, const uint8_t* data, int32_t length,
                          uint32_t flags) = 0;

    // Control steps behind ControlCommand; 1 done, 0 failed. The USB library uses the first
    // four, the Bluetooth and TCP libraries synchronise and enterSystemMode.
    virtual int32_t resetPipe(int32_t channel);
    virtual int32_t enterSystemMode() = 0;
    virtual int32_t powerDown();
    virtual int32_t powerUp();
    virtual int32_t synchronise();

    // The receive side of the link broke (its receive thread has ended); reads and writes then
    // answer -1. USB connections never report it.
    virtual bool linkBroken() const { return false; }
    // Any error that forbids keeping the connection open after a close: the link error, or a
    // failed send on TCP.
    virtual bool faulted() const { return linkBroken(); }
};

class Transport {
  public:
    virtual ~Transport() = default;

    // Reads the transport's own settings from the library's INI file (called once, when the
    // connection manager starts; the settings are handed to every new connection).
    virtual void readSettings(const win::IniFile& ini);
    // Process-wide start and end of what the transport needs (e.g. a socket library); a
    // failed startup stops the connection manager.
    virtual bool startup() { return true; }
    virtual void shutdown() {}

    // A new, closed connection. `trace` is the library's trace writer and outlives it.
    virtual std::unique_ptr<Connection> createConnection(TraceWriter& trace) = 0;

    // USB discovery: the number of present interfaces, and their 66-byte entries (at most
    // four) written into `buffer` with the count in `count`; 1 when an entry was written and
    // no step failed, else 0.
    virtual int32_t countInterfaces();
    virtual int32_t listInterfaces(uint8_t* buffer, int32_t* count);
};

// The transport of a library whose interfaces cannot be reached: every open fails.
class AbsentTransport : public Transport {
  public:
    std::unique_ptr<Connection> createConnection(TraceWriter& trace) override;
};

// The pending buffer of one telegram, shared by the transports' write: parts are collected as
// WriteData's flags say and the whole telegram goes out in one write (writeSendsNow).
// It holds one header and up to 65,535 telegram bytes; a part that would pass that is
// refused and the telegram collected so far is dropped.
class PendingWrite {
  public:
    static constexpr size_t kMaxTelegram = 0xFFFF;

    explicit PendingWrite(size_t headerSize) : capacity_(headerSize + kMaxTelegram) {
        bytes_.reserve(capacity_);
    }
    // Appends the header (when given) and the part; false when they do not fit or the part is
    // malformed (negative length, missing data); the pending telegram is then dropped.
    bool append(std::span<const uint8_t> header, const uint8_t* data, int32_t length);
    std::span<const uint8_t> bytes() const { return bytes_; }
    void clear() { bytes_.clear(); }

  private:
    size_t capacity_;
    std::vector<uint8_t> bytes_;
};

}  // namespace layers
