// RestrictedAccess: the module side of the new protocol's restricted access. A read of name 4
// (4 bytes) gets a fresh seed; a request whose service code the module restricts is taken only
// with the 10-byte access response behind its fields that the last seed, the module's password
// and the access key of the code it runs (its application's, or its boot loader's while that
// runs) give (datalink/access_key.h). Without a response it is refused with NAK 26 (access code
// required), with a wrong one, or before any seed, with NAK 3 (access code not validated). The
// tool's library then asks for a seed and sends the request again with the response.
//
// Restricted at first: the request-acknowledge command (service code 16), which the library
// always sends restricted. Requests the module does not restrict pass, a response behind them
// or not.
//
// Not thread-safe: the node's binding serialises every call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "datalink/mfp_codes.h"
#include "ecmsim/mfp_responder.h"

namespace ecmsim {

// The NAK codes of a refused access.
inline constexpr uint8_t kNakAccessNotValidated = 3;
inline constexpr uint8_t kNakAccessRequired = 26;

class RestrictedAccess {
  public:
    RestrictedAccess();

    // The first six bytes count (a shorter password ends in zero bytes, as the tool's).
    void setPassword(const std::string& password);
    void restrict(uint8_t serviceCode) { restricted_.insert(serviceCode); }

    // The module's own answer to `message` (the seed, or a refusal); none when the request goes
    // on to be served.
    std::optional<Bytes> screen(const Bytes& message, bool bootLoader);

    uint32_t seedsGiven() const { return seedsGiven_; }

  private:
    // Where a request's fields end and an access response would start; 0 for a message too
    // short for its fields.
    static size_t fieldsEnd(const Bytes& message);

    std::array<uint8_t, datalink::mfp::kPasswordBytes> password_{};
    std::set<uint8_t> restricted_;
    std::optional<std::array<uint8_t, datalink::mfp::kSeedBytes>> seed_;
    uint32_t seedsGiven_ = 0;
};

}  // namespace ecmsim
