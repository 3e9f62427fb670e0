// The header items that every calibration file of levels 3.8 and 4.5 carries: fifteen pairs
// of an ASCII header name (level 3.8, "Name=value" lines) and a compatibility element name
// (level 4.5, children of `compatibility_header`), at the same position, with the conversion
// of the value between the two forms:
//
//   version    3.8 "c1c2c3c4c5c6c7c8"  <->  4.5 "c1c2.c3c4.c5c6.c7c8"
//   interface  3.8 "c1c2"              <->  4.5 "c1.c2.0.0"
//   date       3.8 "MMDDYY"            <->  4.5 "YYYY-MM-DD" (century 20 below YY 90, else 19)
//   plain      unchanged
//
// The conversions take characters by position and check neither lengths nor digits; a value
// shorter than its form gives only the characters it has (it is never read past its end).
//
// Also here: the split of an ASCII header line and the configuration template that the
// level 3.8 configuration is built on.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace image {

enum class HeaderValueForm { Plain, Version, Interface, Date };

struct HeaderNamePair {
    std::string_view ascii;
    std::string_view compatibility;
    HeaderValueForm form;
};

inline constexpr std::size_t kHeaderNameCount = 15;
extern const std::array<HeaderNamePair, kHeaderNameCount> kHeaderNames;

// The position of a name in the table (exact, case-sensitive comparison).
std::optional<std::size_t> AsciiHeaderPosition(std::string_view name);
std::optional<std::size_t> CompatibilityPosition(std::string_view name);

std::string ToCompatibilityValue(HeaderValueForm form, std::string_view value);
std::string ToAsciiValue(HeaderValueForm form, std::string_view value);

// The longest name or value an ASCII header line may carry.
inline constexpr std::size_t kMaxAsciiHeaderPart = 1023;

// Splits "Name=value" at the first "="; false when there is no "=", the name or the value is
// empty, or either is longer than kMaxAsciiHeaderPart.
bool SplitAsciiHeader(std::string_view line, std::string& name, std::string& value);

// <Configuration><Wend_Level/><compatibility_header> with the fifteen compatibility elements,
// empty and in table order.
const std::string& ConfigurationTemplate();

}  // namespace image
