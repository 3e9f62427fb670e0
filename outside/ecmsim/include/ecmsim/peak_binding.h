// PeakBinding: runs an EcmNode on the PEAK stand-in's in-memory net. It opens the node's own
// J1939 device through libwnx.so (vornmodule::J1939Port: the device claims the node's address),
// so a tool-side WnxDevice on the same net reaches the node through the real device control
// and data-link library. The node is served on a port thread of its own (port_thread.h); the
// clock must keep moving while frames travel (see j1939_port.h).
//
// Destroying the binding closes the device and sends nothing: the tool finds out by its own
// time-outs.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "ecmsim/ecm_node.h"
#include "vornmodule/port_thread.h"

namespace ecmsim {

class PeakBinding {
  public:
    // Throws std::runtime_error when the device or its mailboxes cannot be opened.
    PeakBinding(EcmNode& node, const std::string& netName, int32_t dlaBaud = 5)
        : node_(node),
          thread_(node, vornmodule::PortOptions{netName, node.options().address,
                                                node.options().toolAddress, dlaBaud}) {}

    // Calls `f` with the node while no frame is being handled; for setting the node up and
    // reading what it did.
    template <class F>
    auto withNode(F&& f) {
        return thread_.locked([&] { return f(node_); });
    }
    // Blocks until `done` holds for the node (asked after every frame it handles); false when
    // `bound` of real time passed first, a safety net for a broken test.
    bool waitFor(const std::function<bool(EcmNode&)>& done,
                 std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        return thread_.waitFor([&] { return done(node_); }, bound);
    }

  private:
    EcmNode& node_;
    vornmodule::PortThread thread_;
};

}  // namespace ecmsim
