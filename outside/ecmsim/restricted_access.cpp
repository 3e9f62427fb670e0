/*
 * Screens requests for restricted codes before they are carried out. It answers seed reads itself
 * and checks the response that must follow a restricted request's own fields, refusing with a NAK
 * when it is absent or wrong. An empty result means it has no answer of its own, either because
 * the request passed or because it could not be judged here.
 */
#include "ecmsim/restricted_access.h"

#include <algorithm>

#include "datalink/access_key.h"

namespace ecmsim {
namespace {

namespace mfp = datalink::mfp;

constexpr uint8_t kRequestAckCode = 16;
// Each seed differs from the one before; a module's seeds need only not repeat.
constexpr uint32_t kFirstSeed = 0x5EED0001, kSeedStep = 0x01030507;

}  // namespace

RestrictedAccess::RestrictedAccess() {
    restricted_.insert(kRequestAckCode);
}

void RestrictedAccess::setPassword(const std::string& password) {
    // Clearing first keeps the tail of a longer earlier password from surviving; extra characters
    // are dropped.
    password_.fill(0);
    std::copy_n(password.begin(), std::min(password.size(), password_.size()), password_.begin());
}

// Finds where the access response would begin, or gives 0 for a message too short for its fields.
// A write with a 3-byte head and a 2-byte length field saying 8 ends at 3 + 8 + 2 = 13.
size_t RestrictedAccess::fieldsEnd(const Bytes& message) {
    const uint8_t code = message[0];
    size_t end = mfp::headSize(code);
    if (mfp::isReadCode(code) || mfp::isWriteCode(code)) {
        const uint8_t field = mfp::lengthFieldSize(code);
        if (message.size() < end + field) return 0;
        if (mfp::isWriteCode(code))
            end += code == mfp::kWriteValue ? 4 : mfp::getBig(message.data() + end, field);
        // Added last, because the length above is read at `end` while that still points at the
        // length field.
        end += field;
    }
    return message.size() < end ? 0 : end;
}

std::optional<Bytes> RestrictedAccess::screen(const Bytes& message, bool bootLoader) {
    if (message.empty() || mfp::headSize(message[0]) == 0) return std::nullopt;
    if (message[0] == mfp::kReadName && message.size() >= 7 &&
        mfp::getBig(message.data() + 1, 2) == mfp::kSeedName &&
        mfp::getBig(message.data() + 3, 4) == mfp::kSeedBytes) {
        // With the count at 0 the seed is 0x5EED0001, and the next is 0x5FF00508.
        const uint32_t value = kFirstSeed + kSeedStep * seedsGiven_++;
        seed_ = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        return mfpDataAnswer(message, Bytes(seed_->begin(), seed_->end()));
    }
    if (!restricted_.count(message[0])) return std::nullopt;
    const size_t end = fieldsEnd(message);
    if (end == 0) return std::nullopt;
    // A missing response and a wrong one get different NAK codes, so a tool can tell that access
    // is needed at all.
    if (message.size() < end + mfp::kAccessResponseBytes)
        return mfpNakAnswer(message, kNakAccessRequired);
    if (!seed_) return mfpNakAnswer(message, kNakAccessNotValidated);
    // The response the tool's library computes, from the same settings.
    const mfp::AccessKeys keys = mfp::loadAccessKeys();
    // Password first, then the seed most significant byte first, as it was sent.
    uint8_t input[mfp::kPasswordBytes + mfp::kSeedBytes];
    std::copy(password_.begin(), password_.end(), input);
    std::copy(seed_->begin(), seed_->end(), input + mfp::kPasswordBytes);
    mfp::AccessBytes expected{};
    // The boot loader and the application check against different keys, so `bootLoader` must match
    // what the module is running.
    mfp::scrambleAccessKey(input, expected.data(),
                           bootLoader ? keys.boot.data() : keys.application.data(), keys);
    if (!std::equal(expected.begin(), expected.end(), message.begin() + long(end)))
        return mfpNakAnswer(message, kNakAccessNotValidated);
    return std::nullopt;
}

}  // namespace ecmsim
