/*
 * Answers an MFP message as a module that runs its boot loader. A read of an address listed in the
 * given values gets that value; everything else goes to the ordinary responder, whose "not
 * supported" refusal is turned into "no cross reference".
 */
#include "ecmsim/boot_loader_responder.h"

#include "datalink/mfp_codes.h"

namespace ecmsim {

std::optional<Bytes> answerBootLoaderMfp(moduledouble::ModuleDouble& model,
                                         const BootLoaderValues& values, const Bytes& message) {
    namespace mfp = datalink::mfp;
    if (!message.empty() &&
        (message[0] == mfp::kReadAddressShort || message[0] == mfp::kReadAddressLong)) {
        const uint8_t head = mfp::headSize(message[0]);
        const uint8_t field = mfp::lengthFieldSize(message[0]);
        if (message.size() >= size_t(head) + field) {
            const auto value = values.find(mfp::getBig(message.data() + 1, 4));
            if (value != values.end()) {
                Bytes data = value->second;
                // Fits the value to the length asked for: a 2-byte value read with length 4 gains
                // two zero bytes, and with length 1 keeps only its first byte.
                data.resize(mfp::getBig(message.data() + head, field), 0);
                return mfpDataAnswer(message, data);
            }
        }
    }
    std::optional<Bytes> answer = answerMfp(model, message);
    if (answer && answer->size() > 1 && (*answer)[0] == mfp::kNak &&
        (*answer)[1] == kNakNotSupported)
        (*answer)[1] = kNakNoCrossReference;
    return answer;
}

}  // namespace ecmsim
