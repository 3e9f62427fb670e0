// How the device configuration and the configuration component read a value's word: the value
// counts as the word when it begins with it ("ENABLED" reads as ENABLE).
#pragma once

#include <string_view>

namespace brastle {

inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace brastle
