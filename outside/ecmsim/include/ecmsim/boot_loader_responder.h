// The new protocol's answers of a module while its boot loader runs. It serves the model as
// answerMfp does, with two differences a tool's module detection relies on:
//   - a name the module does not know is refused as one that cannot be cross-referenced
//     (NAK 8), the refusal detection takes for "the module keeps no such parameter", so it goes
//     on to ask the run location and names the boot loader's product;
//   - the boot loader's identification values (serial and part numbers ...) answer a read by
//     address at the locations the product database's boot group gives them. Those locations
//     are identifiers one apart, each holding several bytes, so they are looked up as such and
//     never in the model's memory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "ecmsim/mfp_responder.h"

namespace ecmsim {

// Boot-loader values by the location a read by address asks for.
using BootLoaderValues = std::map<uint32_t, Bytes>;

// The answer to one new-protocol message while the boot loader runs; none when the message is
// no request it serves. A value shorter than the read is padded with zero bytes, a longer one
// cut.
std::optional<Bytes> answerBootLoaderMfp(moduledouble::ModuleDouble& model,
                                         const BootLoaderValues& values, const Bytes& message);

}  // namespace ecmsim
