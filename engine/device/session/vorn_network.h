// VornNetwork: frames each transport message for the data link. A frame is 0x81, the pad
// count, the message and pad bytes (zero) up to at least 9 bytes, so that the library always
// carries it with the J1939 transport protocol; the largest message is 1783 bytes (a 1785-byte
// frame). Received frames are unframed and passed to the transport.
//
// Sending nothing (length 0 or less) sends nothing; without a data link nothing is sent. A
// longer message than the largest is refused (E_INVALIDARG), a received frame longer than the
// largest is dropped, as is one whose first byte is not 0x81. A received frame with no message
// in it raises E_FAIL "VornNetwork::DataReceived() DataReceived failed No data.".
#pragma once
#include <cstdint>
#include "layer_interfaces.h"

namespace brastle {

class VornNetwork : public NetworkService, public DataLinkListener {
  public:
    static constexpr uint8_t kFrameMark = 0x81;
    static constexpr uint32_t kMaxPayload = 1783;
    static constexpr uint32_t kMinFrame = 9;

    explicit VornNetwork(DataLinkService* dataLink);

    void sendGuaranteed(const uint8_t* data, int32_t length) override;
    void DataReceived(const uint8_t* frame, uint16_t length, uint32_t timestamp,
                      int32_t status) override;
};

}  // namespace brastle
