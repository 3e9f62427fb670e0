// OldMfpAccessState: what the requests of one old-protocol set share for restricted access: the
// device password, the last seed and when it was read, the seed item that last answered, the
// key table in use and the two switches the set's option word gives (seed buffering,
// restricted access). The keys come from the access-key settings when the state is made.
//
// Locks nothing: used under the set's lock and on the service pass.
#pragma once

#include <cstdint>

#include "datalink/access_key.h"

namespace datalink {

class OldMfpAccessState {
  public:
    OldMfpAccessState();

    // Kept from the device at the first prepare; its first six bytes are used.
    const char* password = nullptr;
    uint8_t seed[4] = {};
    uint32_t seedTime;
    int16_t buffered = 0;
    int16_t restricted = 0;
    int32_t seedItem = -1;

    // The seed must be read again.
    void makeStale();
    // The stored seed is young enough to be used again.
    bool seedIsFresh() const;
    const uint8_t* keyTable() const {
        return secondTable_ ? keys_.oldSecond.data() : keys_.oldFirst.data();
    }
    void switchKeyTable() { secondTable_ = !secondTable_; }
    bool usesSecondTable() const { return secondTable_; }
    // The 10-byte response to a seed: from the password and the seed under the key table in
    // use, or zeros while restricted access is off.
    void respond(const uint8_t* seedBytes, uint8_t* response) const;

  private:
    bool secondTable_ = false;
    mfp::AccessKeys keys_;
};

}  // namespace datalink
