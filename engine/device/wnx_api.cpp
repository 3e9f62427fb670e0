// The library behind the seam: each call forwards to the flat API of the data-link library's
// build inside Brastle.
#include "wnx_api.h"

#include <atomic>

namespace brastle {
namespace {

class LibraryWnxApi final : public WnxApi {
  public:
    wnxStatus initialize() override { return wnxInitialize(); }
    void terminate() override { wnxTerminate(); }
    wnxStatus openDevice(WNX_DEVICE* device, int32_t port, uint16_t irq, uint16_t pcPortAddr,
                         uint32_t pcMemAddr, int32_t dlaType, int32_t linkProtocol,
                         uint16_t dlaChannel, int32_t pcBaud, int32_t dlaBaud,
                         const char* password, uint16_t piggyback, uint8_t* localAddress,
                         uint8_t remoteAddress, wnxDeviceOptions* options) override {
        return wnxOpenDevice(device, port, irq, pcPortAddr, pcMemAddr, dlaType, linkProtocol,
                             dlaChannel, pcBaud, dlaBaud, password, piggyback, localAddress,
                             remoteAddress, options);
    }
    wnxStatus closeDevice(WNX_DEVICE device) override { return wnxCloseDevice(device); }
    wnxStatus getDeviceInfo(WNX_DEVICE device, wnxDeviceInfoRecord* info) override {
        return wnxGetDeviceInfo(device, info);
    }
    wnxStatus changeSingleInstOpt(WNX_DEVICE device, uint32_t options) override {
        return wnxChangeSingleInstOpt(device, options);
    }
    wnxStatus setDefaultDeviceOptions(int32_t linkProtocol, int32_t dlaType,
                                      wnxDeviceOptions* options) override {
        return wnxSetDefaultDeviceOptions(linkProtocol, dlaType, options);
    }
    wnxStatus read(const WNX_DATA_LINK* link, const WNX_READ_PARAMS* params, void* buffer,
                   uint32_t* length, WNX_SET set, WNX_TAG* tag) override {
        return wnxRead(link, params, buffer, length, set, tag);
    }
    wnxStatus write(const WNX_DATA_LINK* link, const WNX_WRITE_PARAMS* params, const void* data,
                    WNX_SET set, WNX_TAG* tag) override {
        return wnxWrite(link, params, data, set, tag);
    }
    wnxStatus command(const WNX_DATA_LINK* link, int32_t command, const void* data,
                      uint16_t length, WNX_SET set, WNX_TAG* tag) override {
        return wnxCommand(link, command, data, length, set, tag);
    }
    wnxStatus createSet(WNX_SET* set) override { return wnxCreateSet(set); }
    wnxStatus deleteSet(WNX_SET set) override { return wnxDeleteSet(set); }
    wnxStatus setMaxPendingReplies(WNX_SET set, uint16_t limit) override {
        return wnxSetMaxPendingReplies(set, limit);
    }
    wnxStatus processSet(WNX_SET set, const wnxProcessOptions* options) override {
        return wnxProcessSet(set, options);
    }
    wnxStatus getSetError(WNX_SET set, WNX_TAG* tag, int32_t mode) override {
        return wnxGetSetError(set, tag, mode);
    }
};

LibraryWnxApi& library() {
    static LibraryWnxApi api;
    return api;
}

// The process's choice; read by every call, written only by overrides.
std::atomic<WnxApi*>& selected() {
    static std::atomic<WnxApi*> api{&library()};
    return api;
}

}  // namespace

WnxApi& currentWnxApi() { return *selected().load(std::memory_order_acquire); }

WnxApiOverride::WnxApiOverride(WnxApi& api)
    : previous_(selected().exchange(&api, std::memory_order_acq_rel)) {}

WnxApiOverride::~WnxApiOverride() { selected().store(previous_, std::memory_order_release); }

}  // namespace brastle
