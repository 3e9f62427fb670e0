/*
 * Plays a module's side of the older protocol for a ModuleDouble. The first byte of a message
 * sorts it into a data request, a plain command or a restricted command. Data requests read or
 * write the model by name, by address or, for reads, by the address a name stands at. A restricted
 * command runs only when it carries the response computed from the password and the last seed
 * read, so the seed must be read first. Messages with the wrong shape get no answer at all, while
 * well-formed ones that can't be served get a status letter.
 */
#include "ecmsim/old_mfp_responder.h"

#include <cctype>
#include <cstring>

#include "datalink/old_mfp_codes.h"

namespace ecmsim {
namespace {

namespace omfp = datalink::omfp;

// The values of these three entries are read when a copy command runs: two addresses and a count
// of 16-bit words.
constexpr uint32_t kOldTargetEntry = 0x404C;
constexpr uint32_t kOldBufferEntry = 0x404E;
constexpr uint32_t kOldWordCountEntry = 0x4050;
constexpr uint8_t kOldCommandScratchPadByte = 0x51;
constexpr int32_t kOldHighestCommand = 63;
// Head byte, access response, then the command byte last.
constexpr size_t kOldRestrictedSize = 1 + omfp::kResponseBytes + 1;

Bytes oldStatus(uint8_t letter) {
    return {omfp::kStatusAnswer, letter};
}

// Least significant byte first, so it folds from the last byte down: 34 12 gives 0x1234.
uint32_t oldLe(const uint8_t* p, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = bytes; i-- > 0;) value = value << 8 | p[i];
    return value;
}

// The inverse of oldLe: 0x1234 in 2 bytes goes out as 34 12.
void putOldLe(Bytes& into, uint32_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) into.push_back(uint8_t(value >> (8 * i)));
}

bool isOldRead(uint8_t high) {
    return high == omfp::kReadItem || high == omfp::kReadItemAddress || high == omfp::kReadAddress;
}

bool isOldWrite(uint8_t high) {
    return high == omfp::kWriteItem || high == omfp::kWriteItemAddress ||
           high == omfp::kWriteAddress;
}

// Only these forms carry an address as their key, which is 4 bytes with wide addresses. Name forms
// keep a 2-byte key under either option.
bool isOldAddressForm(uint8_t high) {
    return high == omfp::kReadAddress || high == omfp::kWriteAddress;
}

// The device's command of a command byte: the highest library number that sends it, plus one;
// -1 for a byte the protocol does not know.
int32_t oldCommandOf(uint8_t byte, bool& restricted) {
    if (byte == kOldCommandScratchPadByte) {
        restricted = true;
        return MFP_WRITE_SCRATCH_PAD;
    }
    // Searching from the top makes the highest number win where several share one byte.
    // `restricted` is set only on a match, so callers must check for -1 first.
    for (int32_t number = kOldHighestCommand; number >= 0; --number) {
        const omfp::CommandInfo* info = omfp::findCommand(number);
        if (info && info->byte == byte) {
            restricted = info->restricted;
            return number + 1;
        }
    }
    return -1;
}

// Copies between the addresses the two entries hold, not between the entries themselves. The count
// is in words, so a count of 8 moves 16 bytes.
void copyWords(moduledouble::ModuleDouble& model, uint32_t fromEntry, uint32_t toEntry) {
    const uint32_t words = model.namedValue(kOldWordCountEntry, 2);
    const uint32_t from = model.namedValue(fromEntry, 2);
    const uint32_t to = model.namedValue(toEntry, 2);
    model.write(to, model.memory(from, 2 * words));
}

}  // namespace

// Cuts or pads with spaces to six characters, then stores each as upper case shifted left one bit:
// 'a' becomes 'A' (0x41) and then 0x82, a space (0x20) becomes 0x40. The cast to uint8_t comes
// before toupper because a negative char is not a valid argument to it.
std::string oldProtocolPassword(std::string password) {
    password.resize(6, ' ');
    for (char& c : password) c = char(uint8_t(std::toupper(uint8_t(c))) << 1);
    return password;
}

OldMfpResponder::OldMfpResponder(OldMfpOptions options)
    : options_(std::move(options)), keys_(datalink::mfp::loadAccessKeys()) {}

std::optional<Bytes> OldMfpResponder::answer(moduledouble::ModuleDouble& model,
                                             const Bytes& message) {
    if (message.size() < 2) return std::nullopt;
    switch (message[0]) {
        case omfp::kDataHead:
            return answerData(model, message);
        case omfp::kCommandHead:
            if (message.size() != 2) return std::nullopt;
            return answerCommand(model, message[1], false, nullptr);
        case omfp::kRestrictedHead:
            if (message.size() != kOldRestrictedSize) return std::nullopt;
            return answerCommand(model, message.back(), true, message.data() + 1);
        default:
            return std::nullopt;
    }
}

// The opcode's high half picks the kind of access and its low half the length of each item. A low
// half of 0 means a single item with its own length byte and, optionally, a checksum.
std::optional<Bytes> OldMfpResponder::answerData(moduledouble::ModuleDouble& model,
                                                 const Bytes& message) {
    const uint8_t opcode = message[1];
    const uint8_t high = opcode & 0xF0, nibble = opcode & 0x0F;
    const bool read = isOldRead(high);
    if (!read && !isOldWrite(high)) return std::nullopt;
    const size_t keyBytes = isOldAddressForm(high) && options_.wideAddresses ? 4 : 2;
    const size_t size = message.size();

    // The items: their key fields, lengths and (writes) data.
    struct OldItem {
        uint32_t key;
        uint32_t length;
        size_t dataAt;
    };
    std::vector<OldItem> items;
    bool crc = false;
    if (nibble != 0) {
        // A write of 2-byte items with 2-byte keys takes 4 bytes an item, so a 10-byte message
        // holds two. A size that leaves a remainder gets no answer.
        const size_t each = keyBytes + (read ? 0 : nibble);
        if ((size - 2) % each != 0 || size == 2) return std::nullopt;
        for (size_t at = 2; at < size; at += each)
            items.push_back({oldLe(&message[at], keyBytes), nibble, at + keyBytes});
    } else {
        if (size < 2 + keyBytes + 1) return std::nullopt;
        const uint32_t length = message[2 + keyBytes];
        // The size alone tells whether a checksum follows: a 4-byte write by name is 9 bytes
        // without it and 11 with it. The checksum covers everything after the head and opcode.
        const size_t body = 2 + keyBytes + 1 + (read ? 0 : length);
        if (size != body && size != body + 2) return std::nullopt;
        crc = size == body + 2;
        if (crc && omfp::crcKermit(&message[2], body - 2) != oldLe(&message[body], 2))
            return oldStatus(omfp::kChecksumError);
        items.push_back({oldLe(&message[2], keyBytes), length, 2 + keyBytes + 1});
    }

    if (!read) {
        // A name's address can be read but not set.
        if (high == omfp::kWriteItemAddress) return oldStatus(omfp::kRefused);
        for (const OldItem& item : items) {
            std::optional<uint32_t> at = item.key;
            // Address writes use the key as it stands; name writes must find the name in the model
            // first.
            if (high == omfp::kWriteItem) at = model.nameAddress(int32_t(item.key));
            if (!at) return oldStatus(omfp::kRefused);
            model.write(*at, Bytes(message.begin() + long(item.dataAt),
                                   message.begin() + long(item.dataAt + item.length)));
        }
        return oldStatus(omfp::kDone);
    }

    // Each item goes back with its key ahead of the data, in request order. One name that can't be
    // found turns the whole answer into a refusal.
    Bytes answer{omfp::kReadAnswer, uint8_t(opcode - omfp::kAnswerOffset)};
    for (const OldItem& item : items) {
        const std::optional<Bytes> data = readItem(model, high, item.key, item.length);
        if (!data) return oldStatus(omfp::kRefused);
        putOldLe(answer, item.key, keyBytes);
        if (nibble == 0) answer.push_back(uint8_t(item.length));
        answer.insert(answer.end(), data->begin(), data->end());
    }
    // The answer carries a checksum only if the request did, again leaving out the first two
    // bytes.
    if (crc) putOldLe(answer, omfp::crcKermit(&answer[2], answer.size() - 2), 2);
    return answer;
}

std::optional<Bytes> OldMfpResponder::readItem(moduledouble::ModuleDouble& model, uint8_t high,
                                               uint32_t key, uint32_t length) {
    if (high == omfp::kReadAddress) return model.memory(key, length);
    const uint32_t seedItem = options_.wideAddresses ? omfp::kSeedItemWide : omfp::kSeedItemNarrow;
    // Only a read by name of exactly the seed's size makes a new seed; another length falls
    // through to the ordinary name lookup. The new seed replaces the one before, so a response
    // worked out from the earlier seed no longer fits.
    if (high == omfp::kReadItem && key == seedItem && length == omfp::kSeedBytes) {
        // A seed no tool can guess ahead, the same for every run of a test.
        seed_ = 0x5EED0000u ^ (++seedsGiven_ * 0x9E3779B1u);
        Bytes seed;
        putOldLe(seed, *seed_, omfp::kSeedBytes);
        return seed;
    }
    const std::optional<uint32_t> at = model.nameAddress(int32_t(key));
    if (!at) return std::nullopt;
    if (high == omfp::kReadItem) return model.memory(*at, length);
    Bytes address;
    // The item's length sets how many low bytes of the address are returned, so a length of 2
    // gives its lower 16 bits.
    putOldLe(address, *at, length);
    return address;
}

Bytes OldMfpResponder::answerCommand(moduledouble::ModuleDouble& model, uint8_t byte,
                                     bool restrictedHead, const uint8_t* response) {
    bool restricted = false;
    const int32_t command = oldCommandOf(byte, restricted);
    // The head must suit the command both ways: a restricted command under the plain head is
    // refused, and so is a plain one under the restricted head. This also keeps the null response
    // of the plain path from reaching responseMatches.
    if (command < 0 || restricted != restrictedHead) return oldStatus(omfp::kRefused);
    if (restricted && !responseMatches(response)) return oldStatus(omfp::kRefused);
    model.runCommand(tagMfpCommandEnum(command));
    return oldStatus(omfp::kDone);
}

bool OldMfpResponder::responseMatches(const uint8_t* response) const {
    if (!seed_) return false;
    // The buffer starts as zeros, so a short password is followed by zeros. The seed goes in least
    // significant byte first, the order in which readItem sent it.
    uint8_t input[omfp::kPasswordBytes + omfp::kSeedBytes] = {};
    std::memcpy(input, options_.password.data(),
                std::min<size_t>(options_.password.size(), omfp::kPasswordBytes));
    for (size_t i = 0; i < omfp::kSeedBytes; ++i)
        input[omfp::kPasswordBytes + i] = uint8_t(*seed_ >> (8 * i));
    uint8_t expected[omfp::kResponseBytes];
    datalink::mfp::scrambleAccessKey(input, expected, keys_.oldFirst.data(), keys_);
    return std::memcmp(expected, response, omfp::kResponseBytes) == 0;
}

// Installs both halves of a buffered write: the first command fills the buffer from the target,
// and the scratch-pad command, which needs the restricted head, copies the buffer back over the
// target. A tool changes the buffer between the two.
void addSecureWriteCopies(moduledouble::ModuleDouble& model) {
    model.setCommandHook(MFP_CPY_DEV_COD_AND_DATA_FROM_DEF, [](moduledouble::ModuleDouble& m) {
        copyWords(m, kOldTargetEntry, kOldBufferEntry);
    });
    model.setCommandHook(MFP_WRITE_SCRATCH_PAD, [](moduledouble::ModuleDouble& m) {
        copyWords(m, kOldBufferEntry, kOldTargetEntry);
    });
}

}  // namespace ecmsim
