// What the parsers' state tables share: the stop state and the character tests more than one
// parser uses.
#pragma once

#include <cctype>

// The next state of a row that ends the run (see tvlStateMachine::Row).
inline constexpr int kStop = -1;

inline int isSpace(int c) {
    return std::isspace(static_cast<unsigned char>(c));
}
inline int isDigit(int c) {
    return std::isdigit(static_cast<unsigned char>(c));
}
inline int isComma(int c) {
    return c == ',';
}
