// What the network services read from a WirelessProfile document: its SSID, the kind of
// network, the authentication and the WEP key. The document is the set-up tool's own template
// with its texts filled in; the reader looks for each element by its tag, as the template
// writes it, and reads the five predefined entities.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win {

struct WirelessProfile {
    std::string ssid;
    bool adHoc = false;      // connectionType IBSS (ESS: an access point's network)
    bool sharedKey = false;  // authentication Shared (else Open)
    bool wep = false;        // encryption WEP (else none)
    std::string networkKey;  // never logged
};

// Nothing for a document without an SSID.
std::optional<WirelessProfile> readWirelessProfile(std::string_view document);

}  // namespace win
