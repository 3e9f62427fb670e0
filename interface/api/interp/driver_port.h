// The driver operations the interpreter and its operations call for a context whose device
// is not simulated: open and close, the driver status word and state bytes, reset, mode,
// time-outs, and the context's telegram buffer (clear, put, get, send, receive).
//
// Results follow the driver layer: openDevice/resetDriver 0 or -1; sendBuffer 2 sent, 3
// failed; receiveBuffer 1 answer complete, 2 pending, 3 failed; getDriverStatus the four
// driver state bytes {state, sub-code, third, fourth} or nullptr while the device is not
// open; getDriverError the 16-bit driver status word (1024: no known driver).
//
// One port serves the process. Until the transports are built the default port is the one
// for a context without a known driver; the driver layer installs its dispatch with
// setDriverPort, tests install a scripted driver the same way. Called under the API lock on
// the current context.
#pragma once

#include <cstdint>

namespace kavolib::interp {

class DriverPort {
  public:
    virtual ~DriverPort() = default;
    virtual int32_t isDeviceOpen() = 0;
    virtual int32_t openDevice() = 0;
    virtual int32_t closeDevice() = 0;
    virtual uint16_t getDriverError() = 0;
    virtual const uint8_t* getDriverStatus() = 0;
    virtual int32_t changeMode(uint8_t mode) = 0;
    virtual int32_t resetDriver() = 0;
    virtual int32_t setTimeout(int32_t value) = 0;
    virtual int32_t triggerTimeout(int32_t value) = 0;
    virtual int32_t clearBuffer() = 0;
    virtual int32_t putBuffer(const uint8_t* data, uint16_t length) = 0;
    // mode 1 copies up to `length` bytes from `offset` of the answer into `data`; returns
    // the count given.
    virtual int32_t getBuffer(uint8_t* data, uint16_t length, int32_t mode, int32_t offset) = 0;
    virtual int32_t sendBuffer() = 0;
    virtual int32_t receiveBuffer(int32_t argument) = 0;
};

// The installed port (never null). setDriverPort(nullptr) restores the default.
DriverPort& driverPort();
void setDriverPort(DriverPort* port);
// Installs `port` only when no port is installed yet (a test's own port stays).
void setDriverPortIfNone(DriverPort* port);

// Installs a port for one scope (tests, the driver layer's own start).
class ScopedDriverPort {
  public:
    explicit ScopedDriverPort(DriverPort& port) { setDriverPort(&port); }
    ~ScopedDriverPort() { setDriverPort(nullptr); }
    ScopedDriverPort(const ScopedDriverPort&) = delete;
    ScopedDriverPort& operator=(const ScopedDriverPort&) = delete;
};

}  // namespace kavolib::interp
