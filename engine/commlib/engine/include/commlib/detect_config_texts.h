// The three configuration texts a system hands the module-detection component and the
// device-control component: the data-link text (which adapter, on which port, talking to
// which address), the detection text and the secured session's text.
//
// The session text carries the session's password, as the detection component reads it: it is
// handed to the component only and never logged.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commlib/session_types.h"

// Thrown for an adapter the data-link texts do not describe; what() is the report's text.
class tvlDetectConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the data-link texts need of the port.
struct tvlDataLinkPortInfo {
    int32_t adapterType = 0;
    uint8_t portNumber = 0;          // 0 for the first port; the texts count from 1
    std::string_view rp1210Library;  // the RP1210A library's name (the port's second text)
    uint8_t deviceId = 0;
};

// The data-link text the detection starts with: Tesk II at 115K baud (adapter types 1 and 8)
// or RP1210A (11). Throws tvlDetectConfigError for any other adapter.
std::string tvlDataLinkConfigText(const tvlDataLinkPortInfo& port);
// The data-link text once a module's address is known: Tesk II block mode to that address
// (adapter types 1, 4 and 8) or RP1210A (11). Throws tvlDetectConfigError for any other.
std::string tvlBlockModeConfigText(const tvlDataLinkPortInfo& port, uint32_t moduleAddress);
// The detection text: every kind of module.
std::string tvlDetectConfigText();
// The session text of a system's session settings.
std::string tvlSessionConfigText(const _SessionInitStruct& session);
// The session text's security part for a level: encryption unless the level is 0.
std::string tvlVornSessionConfigText(uint16_t securityLevel);
