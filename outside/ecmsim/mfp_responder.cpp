#include "ecmsim/mfp_responder.h"

#include "datalink/mfp_codes.h"

namespace ecmsim {
namespace {

namespace mfp = datalink::mfp;

// Where a request's fields put its bytes: a name's entry (plus an offset) or an address.
struct MfpTarget {
    uint32_t address = 0;
    uint32_t length = 0;
    size_t dataAt = 0;  // where a write's data starts
};

Bytes mfpAck(const Bytes& message, uint8_t head) {
    Bytes answer{mfp::kAck};
    answer.insert(answer.end(), message.begin(), message.begin() + head);
    return answer;
}

// The device's command (tagMfpCommandEnum) of a service code; -1 for none. The library numbers
// commands from 0 (the device's number less one) and codes them with mfp::commandCode.
int32_t mfpCommandOf(uint8_t code) {
    if (code >= 1 && code <= 11) return code - 1 + 1;
    if (code >= 15 && code <= 26) return code - 4 + 1;
    return -1;
}

bool isAddressCode(uint8_t code) {
    return code == mfp::kReadAddressShort || code == mfp::kWriteAddressShort ||
           code == mfp::kReadAddressLong || code == mfp::kWriteAddressLong;
}

uint32_t offsetFieldSize(uint8_t code) {
    switch (code) {
        case mfp::kReadOffsetShort:
        case mfp::kWriteOffsetShort:
            return 2;
        case mfp::kReadOffsetLong:
        case mfp::kWriteOffsetLong:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

// The data answer to a read: its code, the request's head fields, a length field of the
// answer code's size, the bytes. A read of a name answers with the short form below 256 bytes.
Bytes mfpDataAnswer(const Bytes& message, const Bytes& data) {
    const uint8_t head = mfp::headSize(message[0]);
    uint8_t code = uint8_t(message[0] + 1);
    if (message[0] == mfp::kReadName && data.size() >= 256) code = mfp::kWriteNameLong;
    if (message[0] == mfp::kReadName && data.size() < 256) code = mfp::kWriteNameShort;
    Bytes answer{code};
    answer.insert(answer.end(), message.begin() + 1, message.begin() + head);
    const uint8_t field = mfp::lengthFieldSize(code);
    for (int shift = 8 * (field - 1); shift >= 0; shift -= 8)
        answer.push_back(uint8_t(data.size() >> shift));
    answer.insert(answer.end(), data.begin(), data.end());
    return answer;
}

Bytes mfpNakAnswer(const Bytes& message, uint8_t code) {
    Bytes answer{mfp::kNak, code};
    answer.insert(answer.end(), message.begin(), message.begin() + mfp::headSize(message[0]));
    return answer;
}

std::optional<Bytes> answerMfp(moduledouble::ModuleDouble& model, const Bytes& message) {
    if (message.empty()) return std::nullopt;
    const uint8_t code = message[0];
    const uint8_t head = mfp::headSize(code);
    if (head == 0 || message.size() < head) return std::nullopt;

    if (const int32_t command = mfpCommandOf(code); command >= 0) {
        model.runCommand(tagMfpCommandEnum(command));
        return mfpAck(message, head);
    }
    const bool read = mfp::isReadCode(code), write = mfp::isWriteCode(code);
    if ((!read && !write) || code == mfp::kReadVariable || code == mfp::kWriteVariable)
        return std::nullopt;

    MfpTarget target;
    if (isAddressCode(code)) {
        target.address = mfp::getBig(message.data() + 1, 4);
    } else {
        const auto name = model.nameAddress(int32_t(mfp::getBig(message.data() + 1, 2)));
        if (!name) return mfpNakAnswer(message, kNakNotSupported);
        target.address = *name;
        if (const uint32_t field = offsetFieldSize(code); field != 0)
            target.address += mfp::getBig(message.data() + 3, field);
    }
    if (code == mfp::kReadValue) {
        // A name's value is where the module keeps it.
        const uint32_t at = target.address;
        return mfpDataAnswer(message,
                             {uint8_t(at >> 24), uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at)});
    }
    const uint8_t field = mfp::lengthFieldSize(code);
    if (message.size() < size_t(head) + field) return std::nullopt;
    target.length = code == mfp::kWriteValue ? 4 : mfp::getBig(message.data() + head, field);
    target.dataAt = size_t(head) + field;
    if (read) return mfpDataAnswer(message, model.memory(target.address, target.length));
    if (message.size() < target.dataAt + target.length) return std::nullopt;
    model.write(target.address, Bytes(message.begin() + long(target.dataAt),
                                      message.begin() + long(target.dataAt + target.length)));
    return mfpAck(message, head);
}

}  // namespace ecmsim
