// The ECU's side of the new protocol's restricted access: the access response an ECU expects
// behind a restricted request, from the seed it handed out, the first six bytes of its password
// and the access key of the code it runs (its application or its boot loader), under the same
// access-key settings the library reads on the tool's side. For simulated ECUs: one
// computation serves both ends.
#pragma once

#include <array>
#include <cstdint>

#include "datalink/mfp_codes.h"

namespace datalink::mfp {

using AccessResponse = std::array<uint8_t, kAccessResponseBytes>;

AccessResponse ecuAccessResponse(const std::array<uint8_t, kPasswordBytes>& password,
                                 const std::array<uint8_t, kSeedBytes>& seed, bool bootLoader);

}  // namespace datalink::mfp
