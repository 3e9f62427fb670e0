// Glimmet's transport: the channel link protocol over the serial port the Bluetooth stack
// offers for the interface.
//
// Opening a port runs up to three passes: open the port (an opening that fails or takes longer
// than CONNECT_RETRY_TIMEOUT counts as a failed attempt; three of them end the open), set
// 115200 8N1 with CTS flow control and the read/write time-outs, wait, and look at the carrier.
// A pass without carrier closes the port and pauses before the next one. While the link runs,
// a read that brings no byte while the carrier is off breaks the link (carrier lost).
//
// The port lock is taken for each port read and write (the link's receive thread reads, the
// callers write), so a write never waits for more than one read time-out.
#pragma once

#include <cstdint>
#include <memory>

#include "layers/link_connection.h"
#include "layers/link_port.h"
#include "layers/serial_port.h"
#include "layers/transport.h"
#include "win/sync.h"

namespace layers {

class TraceWriter;

namespace link {

// Settings of section BLUECON, handed to every new connection.
struct BluetoothSettings {
    uint32_t syncResponseTimeoutMs = kBluetoothSyncResponseTimeout;  // SYNC_RESPONSE_TIMEOUT
    uint32_t connectRetryTimeoutMs = kBluetoothConnectRetryTimeout;  // CONNECT_RETRY_TIMEOUT
    uint32_t sysmodePauseMs = kSysmodePause;                    // SYNC_AFTER_ENTER_SYSMODE_PAUSE
    uint32_t closeOpenWaitMs = kCloseOpenWait;                  // CLOSE_OPEN_WAIT
    uint32_t waitBeforeModemStatusMs = kWaitBeforeModemStatus;  // WAIT_BEFORE_GET_MODEM_STATUS
    uint32_t waitAfterModemStatusMs = kWaitAfterModemStatus;    // WAIT_AFTER_GET_MODEM_STATUS
    uint32_t waitModemStatusErrorMs = kWaitModemStatusError;    // WAIT_GET_MODEM_STATUS_ERROR
    serial::PortTimeouts timeouts{kReadIntervalTimeout, kReadTotalMultiplier, kReadTotalConstant,
                                  kWriteTotalMultiplier, kWriteTotalConstant};

    static BluetoothSettings read(const win::IniFile& ini);
};

// The serial port under a Bluetooth link connection.
class BluetoothPort final : public LinkPort {
  public:
    BluetoothPort(BluetoothSettings settings, std::shared_ptr<serial::SerialPortOpener> opener,
                  TraceWriter& trace);
    ~BluetoothPort() override;

    // Opens COM<address> in up to three passes (see the top of this file).
    bool open(uint16_t type, uint32_t address) override;
    void close() override;
    bool isOpen() const override;
    int32_t read(uint8_t* into, size_t n, bool inTelegram, ReadFault& fault) override;
    bool write(std::span<const uint8_t> bytes) override;
    bool purge() override;

  private:
    void closeLocked();
    bool configureLocked();

    const BluetoothSettings settings_;
    std::shared_ptr<serial::SerialPortOpener> opener_;
    TraceWriter& trace_;
    mutable win::CriticalSection portLock_;
    std::unique_ptr<serial::SerialPort> port_;
    uint32_t lastCloseTick_ = 0;  // 0 = never closed
};

class BluetoothTransport final : public Transport {
  public:
    explicit BluetoothTransport(
        std::shared_ptr<serial::SerialPortOpener> opener = serial::systemSerialPorts());
    void readSettings(const win::IniFile& ini) override;
    std::unique_ptr<Connection> createConnection(TraceWriter& trace) override;
    const BluetoothSettings& settings() const { return settings_; }

  private:
    std::shared_ptr<serial::SerialPortOpener> opener_;
    BluetoothSettings settings_;
};

}  // namespace link
}  // namespace layers
