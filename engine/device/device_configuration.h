// ParseDeviceConfiguration: reads a device configuration (the XML of an Open) into the device's
// settings, element by element, as the configuration grammar lists them. Elements are found by
// name under their parent (the first of that name counts; order does not matter); a missing
// container is no error, a missing required value element is.
//
// It writes the settings as it goes and rolls nothing back: a reader that finds an invalid value
// raises at once (E_FAIL with its own text) and what the elements before it set stays. After the
// walk a missing required element, or no protocol, link or adapter, raises "Fail to read xml
// configuration file correctly.". The default instruction protocol is decided once per device:
// by InstructionProtocol, or at the end of the first parse that saw a link.
//
// The caller holds the device lock. `hooks.registerAutoReconnect` is called when AutoReconnect
// is "true" and the device holds no registration yet; when it is empty the parse raises
// "Failed to subscribe with AutoReconnect". `hooks.log` receives the readers' trace lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "device_settings.h"
#include "device/wnx_api.h"
#include "xml/dom.h"

namespace brastle {

struct ParseHooks {
    std::function<void(std::string_view)> log;
    std::function<void()> registerAutoReconnect;
    bool hasAutoReconnectRegistration = false;
};

// Parse bookkeeping: 0 none; 1 no protocol or a bad port; 2 no link; 3 no adapter; 4 a required
// element missing; 6 bad baud; 7 bad library name or service id; 8 another bad value; 9 a bad
// AutoReconnect. Only zero versus non-zero matters outside.
struct ParseBookkeeping {
    int32_t errorCode = 0;
    int32_t protocolSeen = 0;
    int32_t linkRow = 0;
    int32_t adapterRow = 0;
};

ParseBookkeeping ParseDeviceConfiguration(IXMLDOMNode* root, DeviceSettings& settings,
                                          WnxApi& api, const ParseHooks& hooks);

}  // namespace brastle
