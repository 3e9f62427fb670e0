// WnxApi: the data-link library calls that device control makes, behind one interface, so that
// the device objects can be run against a recording double as well as against the library.
//
// The library is process-wide (one set of lock objects, devices and sets per process), and so
// is the seam: currentWnxApi() gives the library itself unless a WnxApiOverride is alive, which
// puts another implementation in its place for the lifetime of the override. Overrides are made
// by tests before any device object exists and are not nested across threads.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"

namespace brastle {

class WnxApi {
  public:
    virtual ~WnxApi() = default;

    virtual wnxStatus initialize() = 0;
    virtual void terminate() = 0;
    virtual wnxStatus openDevice(WNX_DEVICE* device, int32_t port, uint16_t irq,
                                 uint16_t pcPortAddr, uint32_t pcMemAddr, int32_t dlaType,
                                 int32_t linkProtocol, uint16_t dlaChannel, int32_t pcBaud,
                                 int32_t dlaBaud, const char* password, uint16_t piggyback,
                                 uint8_t* localAddress, uint8_t remoteAddress,
                                 wnxDeviceOptions* options) = 0;
    virtual wnxStatus closeDevice(WNX_DEVICE device) = 0;
    virtual wnxStatus getDeviceInfo(WNX_DEVICE device, wnxDeviceInfoRecord* info) = 0;
    virtual wnxStatus changeSingleInstOpt(WNX_DEVICE device, uint32_t options) = 0;
    virtual wnxStatus setDefaultDeviceOptions(int32_t linkProtocol, int32_t dlaType,
                                              wnxDeviceOptions* options) = 0;

    virtual wnxStatus read(const WNX_DATA_LINK* link, const WNX_READ_PARAMS* params,
                           void* buffer, uint32_t* length, WNX_SET set, WNX_TAG* tag) = 0;
    virtual wnxStatus write(const WNX_DATA_LINK* link, const WNX_WRITE_PARAMS* params,
                            const void* data, WNX_SET set, WNX_TAG* tag) = 0;
    virtual wnxStatus command(const WNX_DATA_LINK* link, int32_t command, const void* data,
                              uint16_t length, WNX_SET set, WNX_TAG* tag) = 0;

    virtual wnxStatus createSet(WNX_SET* set) = 0;
    virtual wnxStatus deleteSet(WNX_SET set) = 0;
    virtual wnxStatus setMaxPendingReplies(WNX_SET set, uint16_t limit) = 0;
    virtual wnxStatus processSet(WNX_SET set, const wnxProcessOptions* options) = 0;
    virtual wnxStatus getSetError(WNX_SET set, WNX_TAG* tag, int32_t mode) = 0;
};

// The seam in use by this process: the library unless an override is alive.
WnxApi& currentWnxApi();

// Puts `api` in the library's place until destroyed; the previous one comes back then.
class WnxApiOverride {
  public:
    explicit WnxApiOverride(WnxApi& api);
    ~WnxApiOverride();
    WnxApiOverride(const WnxApiOverride&) = delete;
    WnxApiOverride& operator=(const WnxApiOverride&) = delete;

  private:
    WnxApi* previous_;
};

}  // namespace brastle
