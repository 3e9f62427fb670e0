// The FramePort an Rp1210Binding serves its node on (rp1210_binding.h).
#pragma once

#include <memory>

#include "ecmsim/rp1210_binding.h"

namespace ecmsim {

// Throws std::runtime_error with the failing step.
std::unique_ptr<vornmodule::FramePort> openRp1210Port(const Rp1210PortOptions& options,
                                                      vornmodule::FramePort::FrameSink sink);

}  // namespace ecmsim
