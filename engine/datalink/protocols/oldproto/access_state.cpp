#include "protocols/oldproto/access_state.h"

#include <cstring>

#include "base/clock.h"
#include "datalink/old_mfp_codes.h"

namespace datalink {

OldMfpAccessState::OldMfpAccessState()
    : seedTime(base::tickCount() - omfp::kSeedStaleMs), keys_(mfp::loadAccessKeys()) {}

void OldMfpAccessState::makeStale() {
    seedTime = base::tickCount() - omfp::kSeedStaleMs;
}

bool OldMfpAccessState::seedIsFresh() const {
    return base::tickCount() - seedTime <= omfp::kSeedReuseMs;
}

void OldMfpAccessState::respond(const uint8_t* seedBytes, uint8_t* response) const {
    if (!restricted) {
        std::memset(response, 0, omfp::kResponseBytes);
        return;
    }
    // A password shorter than six bytes ends at its terminator: nothing past it is read.
    uint8_t input[omfp::kPasswordBytes + omfp::kSeedBytes] = {};
    if (password) std::memcpy(input, password, strnlen(password, omfp::kPasswordBytes));
    std::memcpy(input + omfp::kPasswordBytes, seedBytes, omfp::kSeedBytes);
    mfp::scrambleAccessKey(input, response, keyTable(), keys_);
}

}  // namespace datalink
