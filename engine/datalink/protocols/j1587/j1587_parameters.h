// J1587 parameter identifiers (PID) and how the parameters of a message are laid out.
//
// PIDs run from 0 to 511; 256-511 are page 2, sent as the escape byte 255 right after the MID
// and then the low byte. The low byte gives a parameter's length class: below 128 one data
// byte, 128-191 two, 192-253 a count byte and that many bytes, 254 and 255 the rest of the
// message. A message is the sender's MID, the page byte when on page 2, then parameters.
#pragma once

#include <cstdint>

namespace datalink {

inline constexpr uint16_t kJ1587LastPid = 511;
inline constexpr uint8_t kJ1587PageEscape = 255;
inline constexpr uint16_t kJ1587PageTwo = 256;
inline constexpr uint8_t kJ1587GlobalMid = 255;
// What one J1708 message carries; requests joined into one message stay within it.
inline constexpr uint16_t kJ1587JoinedLength = 20;

// The fixed data length of a PID: 1, 2, or 0 for a variable one.
inline uint16_t pidDataLength(uint16_t pid) {
    const uint16_t low = pid & 0xFF;
    if (low < 128) return 1;
    if (low < 192) return 2;
    return 0;
}

// A count byte follows the identifier.
inline bool pidHasCount(uint16_t pid) {
    const uint16_t low = pid & 0xFF;
    return low >= 192 && low <= 253;
}

// Takes the rest of the message.
inline bool pidTakesRest(uint16_t pid) {
    return (pid & 0xFF) >= 254;
}

// The bytes the parameter at `at` occupies, its identifier included; 0 when it would run past
// `end` (nothing is read past it).
inline uint16_t j1587ParameterLength(const uint8_t* at, const uint8_t* end) {
    const auto left = uint32_t(end - at);
    if (left == 0) return 0;
    uint32_t length = 0;
    if (pidTakesRest(at[0]))
        length = left;
    else if (pidHasCount(at[0]))
        length = left >= 2 ? uint32_t(at[1]) + 2 : left + 1;
    else
        length = uint32_t(pidDataLength(at[0])) + 1;
    return length <= left ? uint16_t(length) : 0;
}

// A received message's layout: where its parameters start and their page.
struct J1587Layout {
    uint16_t start = 1;       // the first parameter, after the MID (and the page byte)
    uint16_t pidBase = 0;     // 256 on page 2
    bool wellFormed = false;  // the parameters end exactly at the message end
};

inline J1587Layout j1587Layout(const uint8_t* message, uint16_t length) {
    J1587Layout layout;
    if (length < 1) return layout;
    if (length > 1 && message[1] == kJ1587PageEscape) {
        layout.start = 2;
        layout.pidBase = kJ1587PageTwo;
    }
    const uint8_t* end = message + length;
    for (const uint8_t* at = message + layout.start; at < end;) {
        const uint16_t step = j1587ParameterLength(at, end);
        if (step == 0) return layout;
        at += step;
    }
    layout.wellFormed = true;
    return layout;
}

}  // namespace datalink
