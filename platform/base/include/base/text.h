// Text conversions between the three encodings the system meets: the "ANSI code page"
// (fixed here as Windows-1252) in which narrow strings, INI files and wire texts are kept,
// UTF-16 (char16_t) as BSTRs carry it, and UTF-8 for people-facing output on this platform.
//
// Conversions never fail: a character that the target cannot represent becomes '?', as the
// platform's best-fit-free conversion does; malformed UTF-8 or lone surrogates become U+FFFD
// (or '?' when the target is 1252). Embedded U+0000 is kept.
#pragma once

#include <string>
#include <string_view>

namespace base {

std::u16string ansiToUtf16(std::string_view ansi);
std::string utf16ToAnsi(std::u16string_view wide);

std::string ansiToUtf8(std::string_view ansi);
std::string utf8ToAnsi(std::string_view utf8);

std::u16string utf8ToUtf16(std::string_view utf8);
// The same into `out`, replacing its text but keeping its storage: for a caller that converts
// many short texts one after another.
void utf8ToUtf16(std::string_view utf8, std::u16string& out);
std::string utf16ToUtf8(std::u16string_view wide);

// Case folding as the platform's case-insensitive comparisons of ANSI text do it
// (ASCII and the Latin-1 letters of 1252).
char ansiToUpper(char c);
char ansiToLower(char c);
std::string ansiUpper(std::string_view s);
std::string ansiLower(std::string_view s);
bool ansiEqualNoCase(std::string_view a, std::string_view b);
int ansiCompareNoCase(std::string_view a, std::string_view b);

}  // namespace base
