// The library behind the seam: each call forwards to the data-link library's flat API (the
// library built into Brastle or libwnx.so, as wnx_api_library.h says).
#include "device/wnx_api.h"
#include "wnx_api_library.h"

#include <atomic>

namespace brastle {
namespace {

// Gives the engine one replaceable entry point to the data-link library. Callers ask currentWnxApi
// for the selected object, by default the single LibraryWnxApi, whose methods pass arguments and
// status codes through unchanged. A WnxApiOverride puts another object in the process-wide pointer
// for as long as it lives and then restores the one before.
class LibraryWnxApi final : public WnxApi {
  public:
    // The effect depends on the linked build: the built-in library is initialised here, while the
    // shared one has started on loading and just returns 1.
    wnxStatus initialize() override { return libraryStart(); }
    void terminate() override { libraryStop(); }
    // The device and localAddress pointers go to the library as they are, so what it writes lands
    // in the caller's variables.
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
    // The shared build ignores the limit and returns 0.
    wnxStatus setMaxPendingReplies(WNX_SET set, uint16_t limit) override {
        return librarySetMaxPendingReplies(set, limit);
    }
    wnxStatus processSet(WNX_SET set, const wnxProcessOptions* options) override {
        return wnxProcessSet(set, options);
    }
    wnxStatus getSetError(WNX_SET set, WNX_TAG* tag, int32_t mode) override {
        return wnxGetSetError(set, tag, mode);
    }
};

LibraryWnxApi& libraryWnxApi() {
    // Built on first use, which C++ makes thread-safe, so it exists before the pointer below is
    // set to it.
    static LibraryWnxApi api;
    return api;
}

// The process's choice; read by every call, written only by overrides.
std::atomic<WnxApi*>& selectedWnxApi() {
    static std::atomic<WnxApi*> api{&libraryWnxApi()};
    return api;
}

}  // namespace

// The acquire load pairs with the release in the override, so a replacement is seen fully built.
// The reference must not be kept past the override's end.
WnxApi& currentWnxApi() { return *selectedWnxApi().load(std::memory_order_acquire); }

// The exchange installs the new object and fetches the old one in a single step. The api must
// outlive the override.
WnxApiOverride::WnxApiOverride(WnxApi& api)
    : previous_(selectedWnxApi().exchange(&api, std::memory_order_acq_rel)) {}

// Overrides must end in reverse order. With A set first and B second, ending B restores A and
// ending A restores the library; ending A first would let B's end select A again.
WnxApiOverride::~WnxApiOverride() { selectedWnxApi().store(previous_, std::memory_order_release); }

}  // namespace brastle
