// Glimmet's transport: BLUECON settings, the port-opening passes, reads that watch the carrier.
#include "layers/bluetooth_transport.h"

#include <mutex>

#include "base/clock.h"
#include "layers/link_trace_levels.h"
#include "layers/trace_writer.h"
#include "win/ini_file.h"

namespace layers::link {

// Runs a link over a serial port whose carrier signal tells whether the far side is connected. The
// settings come from the BLUECON section, where a missing key keeps the default, and are copied
// into each port when createConnection makes it, so readSettings has to run before that. Opening
// repeats open, configure and carrier check until the carrier is on or a limit is reached; reading
// asks for the carrier again whenever no bytes came. The port's public operations hold portLock_
// throughout, so a read or close from another thread waits until a running open, with its pauses,
// has ended.
BluetoothSettings BluetoothSettings::read(const win::IniFile& ini) {
    BluetoothSettings s;
    auto ms = [&](const char* key, uint32_t fallback) {
        return uint32_t(ini.getInt("BLUECON", key, int32_t(fallback)));
    };
    s.syncResponseTimeoutMs = ms("SYNC_RESPONSE_TIMEOUT", s.syncResponseTimeoutMs);
    s.connectRetryTimeoutMs = ms("CONNECT_RETRY_TIMEOUT", s.connectRetryTimeoutMs);
    s.sysmodePauseMs = ms("SYNC_AFTER_ENTER_SYSMODE_PAUSE", s.sysmodePauseMs);
    s.closeOpenWaitMs = ms("CLOSE_OPEN_WAIT", s.closeOpenWaitMs);
    s.waitBeforeModemStatusMs = ms("WAIT_BEFORE_GET_MODEM_STATUS", s.waitBeforeModemStatusMs);
    s.waitAfterModemStatusMs = ms("WAIT_AFTER_GET_MODEM_STATUS", s.waitAfterModemStatusMs);
    s.waitModemStatusErrorMs = ms("WAIT_GET_MODEM_STATUS_ERROR", s.waitModemStatusErrorMs);
    s.timeouts.readInterval = ms("READ_INTERVAL_TIMEOUT", s.timeouts.readInterval);
    s.timeouts.readMultiplier = ms("READ_TOTALTIMEOUT_MULTIPLIER", s.timeouts.readMultiplier);
    s.timeouts.readConstant = ms("READ_TOTALTIMEOUT_CONSTANT", s.timeouts.readConstant);
    s.timeouts.writeMultiplier = ms("WRITE_TOTALTIMEOUT_MULTIPLIER", s.timeouts.writeMultiplier);
    s.timeouts.writeConstant = ms("WRITE_TOTALTIMEOUT_CONSTANT", s.timeouts.writeConstant);
    return s;
}

BluetoothPort::BluetoothPort(BluetoothSettings settings,
                             std::shared_ptr<serial::SerialPortOpener> opener, TraceWriter& trace)
    : settings_(settings), opener_(std::move(opener)), trace_(trace) {}

BluetoothPort::~BluetoothPort() {
    close();
}

bool BluetoothPort::isOpen() const {
    std::lock_guard g(portLock_);
    return port_ != nullptr;
}

// Needs portLock_ held. Without a port it leaves lastCloseTick_ alone, so the wait in open()
// counts from the last real close.
void BluetoothPort::closeLocked() {
    if (!port_) return;
    port_.reset();
    lastCloseTick_ = base::tickCount();
    // Zero means "never closed" to open(), so a close that falls on tick 0 is stored as 1 and
    // still causes the wait.
    if (lastCloseTick_ == 0) lastCloseTick_ = 1;
}

void BluetoothPort::close() {
    std::lock_guard g(portLock_);
    closeLocked();
}

// Starts from the state the port reports and overwrites only the fields below, so the remaining
// ones keep their values. The first step that fails ends it with false and leaves the port open.
bool BluetoothPort::configureLocked() {
    serial::PortState state;
    if (!port_->getState(state)) {
        trace_.writeLine(kTraceError, "Glimmet.dll: GetCommState liefer Error\n");
        return false;
    }
    state.baudRate = kSerialBaudRate;
    state.byteSize = 8;
    state.parity = serial::Parity::none;
    state.stopBits = serial::StopBits::one;
    state.binary = true;
    state.ctsFlow = true;
    state.dsrFlow = false;
    state.dtr = serial::LineControl::disabled;
    state.dsrSensitivity = false;
    // With XON/XOFF and null stripping off, the bytes 0x11, 0x13 and 0x00 pass as ordinary data,
    // which a binary protocol needs.
    state.xonXoffOut = false;
    state.xonXoffIn = false;
    state.nullStrip = false;
    state.rts = serial::LineControl::disabled;
    state.abortOnError = true;
    port_->setTimeouts(settings_.timeouts);
    if (!port_->setupQueues(kSerialQueueSize, kSerialQueueSize)) {
        trace_.writeLine(kTraceError, "Glimmet.dll: SetupComm liefert Error\n");
        return false;
    }
    if (!port_->setState(state)) {
        trace_.writeLine(kTraceError, "Glimmet.dll: SetCommState failed\n");
        return false;
    }
    return true;
}

// Succeeds only with the carrier on; a port that is already open makes it fail without being
// touched. Failed openings and missing carriers have separate limits, and neither counter is reset
// during the call.
bool BluetoothPort::open(uint16_t, uint32_t address) {
    trace_.writeLine(kTracePort, "Glimmet.dll: OpenConn\n");
    std::lock_guard g(portLock_);
    if (port_) return false;
    // Keeps a minimum gap since the last close: with closeOpenWaitMs at 500 and a close 200 ms
    // ago, it sleeps in small steps for about 300 ms more. A port that was never closed does not
    // wait.
    if (lastCloseTick_ != 0)
        while (base::ticksSince(lastCloseTick_, base::tickCount()) < settings_.closeOpenWaitMs)
            base::sleepMs(kCloseOpenWaitStep);

    uint32_t failedOpenings = 0;
    uint32_t passes = 0;
    while (true) {
        const uint32_t started = base::tickCount();
        port_ = opener_->open(int32_t(address));
        const uint32_t took = base::ticksSince(started, base::tickCount());
        // An opening that worked but took too long counts as failed too: with a limit of 5000 ms,
        // one that took 5200 ms is closed again below. When no port came back, closeLocked() does
        // nothing.
        if (!port_ || took > settings_.connectRetryTimeoutMs) {
            trace_.tracePrintf(kTraceError, "Glimmet.dll: OpenConn ->CreateFailed Time: %d\n",
                               int32_t(took));
            closeLocked();
            if (++failedOpenings >= kSerialOpenAttempts) {
                trace_.writeLine(kTracePort, "Glimmet.dll: LoopCount >3\n");
                return false;
            }
            base::sleepMs(settings_.connectRetryTimeoutMs);
            continue;
        }
        // After a failure from here on the port stays open until the connection goes away.
        if (!configureLocked()) return false;
        base::sleepMs(settings_.waitBeforeModemStatusMs);
        uint32_t status = 0;
        if (!port_->modemStatus(status)) {
            trace_.writeLine(kTraceError, "Glimmet.dll: GetModemState failed\n");
            trace_.writeLine(kTraceError,
                             "BlueConnection::OpenConn Error -> GetCommModemStatus Timeout \n");
            return false;
        }
        if (status & serial::kCarrierOn) {
            base::sleepMs(settings_.waitAfterModemStatusMs);
            return true;
        }
        trace_.writeLine(kTraceError, "Glimmet.dll: GetCommModemStatus -> Fehler   \n");
        // A missing carrier costs a full close and reopen. The gap before that reopening is
        // waitModemStatusErrorMs, since the closeOpenWaitMs wait stands ahead of the loop and is
        // not repeated.
        closeLocked();
        base::sleepMs(settings_.waitModemStatusErrorMs);
        trace_.writeLine(kTraceError, "Glimmet.dll: try it again !\n");
        if (++passes >= kCarrierPasses) {
            trace_.writeLine(kTraceError,
                             "BlueConnection::OpenConn Error -> GetCommModemStatus Timeout \n");
            return false;
        }
    }
}

// Returns the number of bytes, 0 when nothing came, or -1 with the reason in fault. The value of
// fault means something only with -1, because it is preset to failed before the port is tried.
int32_t BluetoothPort::read(uint8_t* into, size_t n, bool inTelegram, ReadFault& fault) {
    std::lock_guard g(portLock_);
    fault = ReadFault::failed;
    if (!port_) return -1;
    const int32_t got = port_->read(into, n);
    if (got < 0) {
        trace_.writeLine(kTracePort, "Error Read File \n");
        if (inTelegram)
            trace_.tracePrintf(kTraceError,
                               "BlueConnection::ReceiveComData Error -> ComError: %d \n",
                               port_->lastError());
        return -1;
    }
    if (got > 0) return got;
    uint32_t status = 0;
    // Only a status that was really obtained and shows no carrier counts as a lost connection; if
    // the query itself fails, the read ends as an empty one with 0.
    if (port_->modemStatus(status) && !(status & serial::kCarrierOn)) {
        trace_.writeLine(kTracePort, "Glimmet.dll: GetCommModemStatus -> Connection Lost\n");
        fault = ReadFault::carrierLost;
        return -1;
    }
    return 0;
}

// A partial write counts as a failure: if the port takes 8 of 10 bytes the result is false, and
// the caller does not learn how many went out.
bool BluetoothPort::write(std::span<const uint8_t> bytes) {
    std::lock_guard g(portLock_);
    return port_ && port_->write(bytes.data(), bytes.size()) == int32_t(bytes.size());
}

bool BluetoothPort::purge() {
    std::lock_guard g(portLock_);
    return port_ && port_->purge();
}

BluetoothTransport::BluetoothTransport(std::shared_ptr<serial::SerialPortOpener> opener)
    : opener_(opener ? std::move(opener) : serial::systemSerialPorts()) {}

void BluetoothTransport::readSettings(const win::IniFile& ini) {
    settings_ = BluetoothSettings::read(ini);
}

// The port takes a copy of the settings as they are now, so a later readSettings() changes only
// connections created after it. The link layer gets just the two protocol times; the remaining
// settings stay with the port.
std::unique_ptr<Connection> BluetoothTransport::createConnection(TraceWriter& trace) {
    auto port = std::make_shared<BluetoothPort>(settings_, opener_, trace);
    return std::make_unique<LinkConnection>(
        Dialect::bluetooth, port, trace,
        LinkSettings{settings_.syncResponseTimeoutMs, settings_.sysmodePauseMs});
}

}  // namespace layers::link
