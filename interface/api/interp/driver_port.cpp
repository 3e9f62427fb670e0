// The default driver port: the answers of the driver layer for a context whose driver type
// is unknown. Every operation that needs a driver sets the status word to 1024 (configuration
// error) and fails, so a program on such a context ends with error 36 instead of waiting.
#include "interp/driver_port.h"

#include <atomic>

namespace kavolib::interp {
namespace {

class NoDriver final : public DriverPort {
  public:
    int32_t isDeviceOpen() override { return mark(0); }
    int32_t openDevice() override { return mark(-1); }
    int32_t closeDevice() override { return 0; }
    uint16_t getDriverError() override { return word_; }
    const uint8_t* getDriverStatus() override { return nullptr; }
    int32_t changeMode(uint8_t) override { return mark(-1); }
    int32_t resetDriver() override { return mark(-1); }
    int32_t setTimeout(int32_t) override { return mark(-1); }
    int32_t triggerTimeout(int32_t) override { return mark(-1); }
    int32_t clearBuffer() override { return mark(0); }
    int32_t putBuffer(const uint8_t*, uint16_t) override { return mark(0); }
    int32_t getBuffer(uint8_t*, uint16_t, int32_t, int32_t) override { return mark(0); }
    int32_t sendBuffer() override { return mark(3); }
    int32_t receiveBuffer(int32_t) override { return mark(3); }

  private:
    int32_t mark(int32_t result) {
        word_ = 1024;
        return result;
    }
    uint16_t word_ = 1024;
};

NoDriver& noDriver() {
    static NoDriver port;
    return port;
}

std::atomic<DriverPort*> installed{nullptr};

}  // namespace

DriverPort& driverPort() {
    DriverPort* port = installed.load();
    return port ? *port : noDriver();
}

void setDriverPort(DriverPort* port) {
    installed.store(port);
}

void setDriverPortIfNone(DriverPort* port) {
    DriverPort* none = nullptr;
    installed.compare_exchange_strong(none, port);
}

}  // namespace kavolib::interp
