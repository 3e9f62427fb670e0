// Token values as the scripted communications library plays them, and the tokens of a data
// plate in the order they are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download/tvl_api.h"

namespace download::test {

inline TvlApi::Value textValue(const std::string& text) {
    TvlApi::Value value;
    value.type = 8;
    value.text = text;
    return value;
}

inline TvlApi::Value numberValue(uint32_t number) {
    TvlApi::Value value;
    value.type = 4;
    value.integer = true;
    value.signedValue = number;
    value.unsignedValue = number;
    return value;
}

inline const std::vector<uint32_t> kPlateTokens = {3003, 3004, 1001, 1003, 1005,
                                                   1006, 1009, 1010, 1011};

}  // namespace download::test
