// The text tables of the interface API: internal error numbers, the enhanced states of the
// interface (a general table and two per-concept tables for codes 100..199) and the
// communication trace's status lines. Each table ends in the entry {-1, "Undefined Error"},
// which answers every number it does not hold.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavolib {

struct TextEntry {
    int16_t code;
    std::string_view text;
};

// The text of an internal error number ("Undefined Error" for an unknown one).
std::string_view errorText(int16_t internal);
// The text of an enhanced-state code for a concept; both compared as signed 16-bit values.
std::string_view enhancedStateText(int16_t conceptNumber, int16_t code);
// "   Status    : COMTRC_READY\r\n" ... for the trace status 0..5; "   Status    : ???\r\n"
// for any other value.
std::string_view comTraceStatusLine(int32_t status);

// Copies a text the way the text exports do: nothing without a buffer; the text and its zero
// when they fit in length bytes; otherwise "Errortext not available" cut to length
// characters, without a terminator when it is cut.
void copyErrorText(std::string_view text, char* buffer, int32_t length);

}  // namespace kavolib
