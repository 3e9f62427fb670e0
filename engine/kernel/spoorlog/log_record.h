// The log message block: the text of one logger record, as kernel/logger.h shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace spoorlog {

struct RecordFields {
    std::u16string_view text;  // the caller's text, as given (nothing is escaped)
    int32_t level = 0;
    uint32_t categories = 0;  // every bit set here gets a category line
    std::u16string_view file;
    uint32_t line = 0;
    uint32_t thread = 0;
};

// The record in the ANSI code page, stamped with `localTime`.
std::string formRecord(const RecordFields& fields, const base::CalendarTime& localTime);

// "QzLowLevel" for 0 and for any value other than 1 and 2.
std::string_view levelName(int32_t level);
// The name printed for category bit 0..31.
std::string_view categoryName(int bit);

}  // namespace spoorlog
