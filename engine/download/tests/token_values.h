// Token values as the scripted communications library plays them, and the tokens of a data
// plate in the order they are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download/tvl_api.h"
#include "tvlfake/scripted_tvl.h"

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

// "token = value" of each write of these tokens the library took, in order.
inline std::vector<std::string> tokenWrites(const tvlfake::ScriptedTvl& tvl,
                                            const std::vector<uint32_t>& tokens) {
    std::vector<std::string> found;
    const std::string prefix = "write 0x0 token ";
    for (const auto& line : tvl.logOf(prefix)) {
        const std::string rest = line.substr(prefix.size());
        for (uint32_t token : tokens)
            if (rest.rfind(std::to_string(token) + " ", 0) == 0) found.push_back(rest);
    }
    return found;
}

}  // namespace download::test
