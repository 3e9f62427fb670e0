// ConvertForSetEcuCom: the two-phase conversion of an application's ECU parameter block
// (contract in gaskil/gaskil.h). Both outputs carry the block as given; the checks keep the
// interpreter from ever receiving an empty or oversized parameter area.
#include <cstring>

#include "gaskil/gaskil.h"

namespace {

// Internal error numbers of the interface API.
constexpr int32_t kIllegalParameters = 42;
constexpr int32_t kInvalidEcuParametersFormat = 62;
constexpr int32_t kBadEcuParametersBuffer = 63;

constexpr int32_t kMaxParameters = 1024;  // the API's program input buffer

}  // namespace

extern "C" int32_t ConvertForSetEcuCom(int32_t /*interfaceClass*/, int32_t conceptNumber,
                                       const uint8_t* parameters, int32_t length, uint8_t* telegram,
                                       uint16_t* telegramLength, uint8_t* stored,
                                       uint16_t* storedLength) {
    if (telegramLength == nullptr || storedLength == nullptr) return kIllegalParameters;
    if ((telegram == nullptr) != (stored == nullptr)) return kIllegalParameters;
    if (parameters == nullptr || length < 1 || length > kMaxParameters ||
        conceptNumber != parameters[0])
        return kInvalidEcuParametersFormat;

    auto needed = static_cast<uint16_t>(length);
    if (telegram == nullptr) {  // first phase: the sizes only
        *telegramLength = needed;
        *storedLength = needed;
        return 0;
    }
    if (*telegramLength < needed || *storedLength < needed) return kBadEcuParametersBuffer;
    std::memcpy(telegram, parameters, needed);
    std::memcpy(stored, parameters, needed);
    *telegramLength = needed;
    *storedLength = needed;
    return 0;
}
