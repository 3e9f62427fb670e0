// The status answer that ends the old protocol's writes and commands (and refusals of reads):
// head 6 and one letter, 'd' done, 'u' refused (24), 't' checksum error at the ECU (the request
// goes again, 25 once the re-sends are used up). Nothing else, and no byte more, is one.
#pragma once

#include <cstdint>

namespace datalink {

class GenericRequest;

// 1 when the message was such an answer and the request took it; a read does not take 'd'.
int16_t takeStatusAnswer(GenericRequest& request, const uint8_t* data, uint16_t length,
                         bool doneCounts);

}  // namespace datalink
