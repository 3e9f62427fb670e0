// NodeBinding: what every binding of an EcmNode to a bus shares: the node served on a port
// thread of its own (vornmodule/port_thread.h), reached by a test only between frames.
#pragma once

#include <chrono>
#include <functional>

#include "ecmsim/ecm_node.h"
#include "vornmodule/port_thread.h"

namespace ecmsim {

class NodeBinding {
  public:
    NodeBinding(const NodeBinding&) = delete;
    NodeBinding& operator=(const NodeBinding&) = delete;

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

  protected:
    template <class PortSource>
    NodeBinding(EcmNode& node, const PortSource& port) : node_(node), thread_(node, port) {}

  private:
    EcmNode& node_;
    vornmodule::PortThread thread_;
};

}  // namespace ecmsim
