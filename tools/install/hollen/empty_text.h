// The empty test of the C texts in Hollen's records, where a missing text and "" mean the same.
#pragma once

namespace hollen {

inline bool isEmpty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

}  // namespace hollen
