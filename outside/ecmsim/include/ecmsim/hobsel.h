// The engine controller with two program processors, at data-link addresses 1 and 0, on one
// J1708 EcmNode. Each processor is the heavy-duty module (heavy_duty.h) with the controller's
// identifier "TQ": the same names, commands and module checks, a memory of its own.
//
// The old protocol carries no address, so the controller hands every request to the processor
// whose turn it is: processor 1 until it has started a new program (command 105 turning its word
// to 0x600D), then processor 0. The node's model holds the serving processor's names and
// calibration area; the other's wait aside until it serves. Both start out alike. The node's log
// notes "processor 0" when the turn passes.
//
// Not thread-safe: use it, as the node, only between frames (NodeBinding::withNode).
#pragma once

#include <cstdint>
#include <memory>

#include "ecmsim/heavy_duty.h"

namespace ecmsim {

class HobselController {
  public:
    // Makes `node` the controller; `options` are each processor's ("TQ" unless given).
    explicit HobselController(EcmNode& node, HeavyDutyOptions options = hobselProcessor());
    // The heavy-duty options of a controller processor.
    static HeavyDutyOptions hobselProcessor();

    // The processor that answers now: 1 or 0.
    int serving() const;
    // `length` bytes of processor `processor`'s memory from `address`.
    Bytes memory(int processor, uint32_t address, uint32_t length) const;

    struct State;

  private:
    EcmNode& node_;
    std::shared_ptr<State> state_;
};

}  // namespace ecmsim
