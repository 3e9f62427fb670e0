// Rp1210Binding: runs an EcmNode as a client of an RP1210A vendor library (the vendor stand-in,
// outside/rp1210vendor, by default), whose clients share one bus per protocol. A tool-side
// WnxDevice configured for the same library (RP1210a, and on J1939 WnxTransportLevel 0: the
// vendor carries whole messages and keeps the addresses) reaches the node through the real
// device control and data-link library.
//   J1939: the node protects its address with the vendor and receives the Proprietary A
//     messages (PDU format 0xEF) the tool sends it; its answers go back the same way, priority 6.
//   J1708: the node receives every message on the bus, its MID first (the old protocol's head);
//     its answers go out at priority 8.
// The library is loaded by name, as the data-link library's driver loads it, so both reach the
// same copy.
//
// Destroying the binding disconnects the client and sends nothing.
#pragma once

#include <string>

#include "ecmsim/node_binding.h"

namespace ecmsim {

inline constexpr char kVendorLibrary[] = "RP1210VENDOR.DLL";

struct Rp1210PortOptions {
    std::string library = kVendorLibrary;
    moduledouble::Link link = moduledouble::Link::J1939;
    uint8_t localAddress = 0x00;
    uint8_t toolAddress = 0xF9;
};

class Rp1210Binding : public NodeBinding {
  public:
    // Throws std::runtime_error when the library cannot be loaded or the client connected.
    explicit Rp1210Binding(EcmNode& node, const std::string& library = kVendorLibrary);
};

}  // namespace ecmsim
