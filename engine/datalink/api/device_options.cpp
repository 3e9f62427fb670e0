// The version record, the default device options and the per-protocol options of an open.
#include <cstdio>
#include <cstring>

#include "api/device.h"
#include "datalink/wnx.h"
#include "datalink/wnx_status.h"

namespace datalink {
namespace {

constexpr int32_t kVersion[4] = {4, 3, 0, 0};
constexpr uint32_t kOptionCheckAdapter = 1;
constexpr uint16_t kUsbAnyDevice = 255;
constexpr uint16_t kUsbByName = 254;
constexpr uint16_t kUsbLastDevice = 126;
constexpr size_t kUsbNameLimit = 140;

}  // namespace

// Stores the open's arguments where each link protocol looks for them. Protocols without a case
// take only the port and memory address. The fields are written before the USB checks, so a
// refused call still leaves them changed.
wnxStatus devApplyProtocolOptions(wnxDeviceOptions& options, int32_t linkProtocol,
                                  uint16_t pcPortAddr, uint32_t pcMemAddr, uint16_t piggyback,
                                  uint8_t localAddress, uint8_t remoteAddress) {
    options.pcPortAddr = pcPortAddr;
    options.pcMemAddr = pcMemAddr;
    switch (linkProtocol) {
        case WNX_J1939_11:
            options.piggyback = piggyback;
            options.piggybackLink = 0;
            options.localAddress = localAddress;
            options.remoteAddress = remoteAddress;
            break;
        case WNX_J1708:
            options.j1708.localMid = localAddress;
            options.j1708.remoteMid = remoteAddress;
            break;
        case WNX_USB_11:
            options.usbLocalAddress = localAddress;
            // Port 254 selects the device by name, but only with a non-empty name. Without one,
            // 254 falls to the number check below and is refused.
            if (options.name && options.name[0] && pcPortAddr == kUsbByName) {
                // The scan stops after 140 bytes, so an unterminated name is not read further. A
                // name of 139 characters passes and one of 140 is refused.
                if (strnlen(options.name, kUsbNameLimit) >= kUsbNameLimit)
                    return wnx::kInvalidOption;
            } else {
                // Numbers 0 to 126 and the special 255 pass; 127 gives kTooManyDevices.
                if (pcPortAddr > kUsbLastDevice && pcPortAddr != kUsbAnyDevice)
                    return wnx::kTooManyDevices;
                // A name left in the options is dropped when the device is chosen by number.
                options.name = nullptr;
            }
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace datalink

using namespace datalink;

extern "C" {

WNX_EXPORT wnxStatus wnxGetVersion(wnxVersionInfo* info) {
    if (!info) return wnx::kNullData;
    std::memset(info, 0, sizeof *info);
    std::snprintf(info->version, sizeof info->version, "%d.%d.%d.%d", kVersion[0], kVersion[1],
                  kVersion[2], kVersion[3]);
    std::snprintf(info->operatingSystem, sizeof info->operatingSystem, "%s", "Windows NT");
    std::snprintf(info->year, sizeof info->year, "%s", "1996");
    return 0;
}

WNX_EXPORT wnxStatus wnxSetDefaultDeviceOptions(int32_t linkProtocol, int32_t dlaType,
                                                wnxDeviceOptions* options) {
    if (!options) return wnx::kNullData;
    if (uint32_t(linkProtocol) > uint32_t(WNX_USB_11)) return wnx::kInvalidLinkProtocol;
    if (uint32_t(dlaType) > uint32_t(WNX_PEAK)) return wnx::kAdapterTypeOutOfRange;
    // The arguments are checked before this, so a refused call leaves the caller's structure as it
    // was. On success all earlier settings are lost.
    std::memset(options, 0, sizeof *options);
    options->dlaType = dlaType;
    options->linkProtocol = linkProtocol;
    options->optionFlags = kOptionCheckAdapter;
    if (linkProtocol == WNX_J1939_11) options->localAddress = kDefaultJ1939Address;
    return 0;
}

}  // extern "C"
