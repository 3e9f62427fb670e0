// PeakBinding: runs an EcmNode on the PEAK stand-in's in-memory net. It opens the node's own
// J1939 device through libwnx.so (vornmodule::J1939Port: the device claims the node's address),
// so a tool-side WnxDevice on the same net reaches the node through the real device control
// and data-link library. The clock must keep moving while frames travel (see j1939_port.h).
//
// Destroying the binding closes the device and sends nothing: the tool finds out by its own
// time-outs.
#pragma once

#include <string>

#include "ecmsim/node_binding.h"

namespace ecmsim {

class PeakBinding : public NodeBinding {
  public:
    // Throws std::runtime_error when the device or its mailboxes cannot be opened.
    PeakBinding(EcmNode& node, const std::string& netName, int32_t dlaBaud = 5)
        : NodeBinding(node, vornmodule::PortOptions{netName, node.options().address,
                                                    node.options().toolAddress, dlaBaud}) {}
};

}  // namespace ecmsim
