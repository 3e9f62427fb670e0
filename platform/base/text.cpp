#include "base/text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace base {
namespace {

// 0x80..0x9F of Windows-1252; the five unassigned bytes map to the C1 control of the same
// value, which is what the platform's own conversion does and keeps every byte round-trip.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t byteToUnit(uint8_t b) {
    return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
}

char codePointToAnsi(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return char(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp) return char(0x80 + i);
    return '?';
}

// Writes the UTF-8 bytes of `cp` at `out` and gives the end.
char* putUtf8(char* out, char32_t cp) {
    if (cp < 0x80) {
        *out++ = char(cp);
    } else if (cp < 0x800) {
        *out++ = char(0xC0 | (cp >> 6));
        *out++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = char(0xE0 | (cp >> 12));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    } else {
        *out++ = char(0xF0 | (cp >> 18));
        *out++ = char(0x80 | ((cp >> 12) & 0x3F));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, std::size_t(putUtf8(bytes, cp) - bytes));
}

// Writes one code point at `at` and returns the unit after it.
char16_t* putUtf16(char16_t* at, char32_t cp) {
    if (cp < 0x10000) {
        *at++ = char16_t(cp);
    } else {
        cp -= 0x10000;
        *at++ = char16_t(0xD800 + (cp >> 10));
        *at++ = char16_t(0xDC00 + (cp & 0x3FF));
    }
    return at;
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from UTF-8 at `i`, advancing it; malformed input yields U+FFFD.
char32_t nextUtf8(std::string_view s, std::size_t& i) {
    uint8_t b = uint8_t(s[i++]);
    if (b < 0x80) return b;
    int extra;
    char32_t cp;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        cp = b & 0x07;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (uint8_t(s[i]) & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (uint8_t(s[i++]) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

// Decodes one code point from UTF-16 at `i`, advancing it; a lone surrogate yields U+FFFD.
char32_t nextUtf16(std::u16string_view s, std::size_t& i) {
    char16_t u = s[i++];
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            char32_t lo = s[i++];
            return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (lo - 0xDC00);
        }
        return kReplacement;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return kReplacement;
    return u;
}

}  // namespace

std::u16string ansiToUtf16(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    for (char c : ansi) out += byteToUnit(uint8_t(c));
    return out;
}

std::string utf16ToAnsi(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size();) out += codePointToAnsi(nextUtf16(wide, i));
    return out;
}

std::string ansiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi) appendUtf8(out, byteToUnit(uint8_t(c)));
    return out;
}

std::string utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) out += codePointToAnsi(nextUtf8(utf8, i));
    return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    utf8ToUtf16(utf8, out);
    return out;
}

void utf8ToUtf16(std::string_view utf8, std::u16string& out) {
    // UTF-16 never needs more units than UTF-8 has bytes, so one resize covers the text and
    // a buffer that is used again keeps its storage.
    out.resize(utf8.size());
    char16_t* const begin = out.data();
    char16_t* at = begin;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = uint8_t(utf8[i]);
        if (b < 0x80) {
            *at++ = char16_t(b);
            ++i;
            continue;
        }
        at = putUtf16(at, nextUtf8(utf8, i));
    }
    out.resize(std::size_t(at - begin));
}

namespace {

// Runs of ASCII go four units at a time: a word of four units all below 0x80 narrows to four
// bytes without looking at each unit.
constexpr std::size_t kQuad = 4;
constexpr uint64_t kAboveAscii = 0xFF80FF80FF80FF80ull;

uint64_t quadAt(const char16_t* units) {
    uint64_t word = 0;
    std::memcpy(&word, units, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        // Unit k in bits 16k..16k+15, as on a little-endian machine.
        word = ((word & 0xFFFF) << 48) | ((word & 0xFFFF0000ull) << 16) |
               ((word >> 16) & 0xFFFF0000ull) | (word >> 48);
    }
    return word;
}

// The four ASCII units of `word` as four bytes at `out`.
void putAsciiQuad(char* out, uint64_t word) {
    for (std::size_t k = 0; k < kQuad; ++k) out[k] = char((word >> (16 * k)) & 0x7F);
}

std::size_t utf8Size(char16_t u) {
    return 1 + std::size_t(u >= 0x80) + std::size_t(u >= 0x800);
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view wide) {
    // Sized first, then written in place: texts of megabytes (whole documents) pass here, and
    // appending byte by byte costs several times the decoding. Any unit from 0x800 up takes 3
    // bytes, a surrogate pair 4 for its two and a lone surrogate the 3 of U+FFFD; surrogates
    // are only looked for in a text that has units that high.
    const char16_t* units = wide.data();
    const std::size_t count = wide.size();
    std::size_t size = 0, i = 0;
    bool surrogates = false;
    while (i < count) {
        if (i + kQuad <= count && (quadAt(units + i) & kAboveAscii) == 0) {
            size += kQuad;
            i += kQuad;
            continue;
        }
        size += utf8Size(units[i]);
        surrogates |= units[i] >= 0xD800 && units[i] <= 0xDFFF;
        ++i;
    }
    if (surrogates) {
        for (std::size_t k = 0; k + 1 < count; ++k)
            if (wide[k] >= 0xD800 && wide[k] <= 0xDBFF && wide[k + 1] >= 0xDC00 &&
                wide[k + 1] <= 0xDFFF)
                size -= 2, ++k;
    }
    std::string out(size, '\0');
    char* at = out.data();
    for (i = 0; i < count;) {
        if (i + kQuad <= count) {
            const uint64_t word = quadAt(units + i);
            if ((word & kAboveAscii) == 0) {
                putAsciiQuad(at, word);
                at += kQuad;
                i += kQuad;
                continue;
            }
        }
        if (wide[i] < 0x80)
            *at++ = char(wide[i++]);
        else
            at = putUtf8(at, nextUtf16(wide, i));
    }
    return out;
}

char ansiToUpper(char c) {
    uint8_t b = uint8_t(c);
    if (b >= 'a' && b <= 'z') return char(b - 32);
    if ((b >= 0xE0 && b <= 0xFE && b != 0xF7)) return char(b - 32);
    if (b == 0x9A || b == 0x9C || b == 0x9E) return char(b - 0x10);  // š œ ž
    if (b == 0xFF) return char(0x9F);                                // ÿ
    return c;
}

char ansiToLower(char c) {
    uint8_t b = uint8_t(c);
    if (b >= 'A' && b <= 'Z') return char(b + 32);
    if ((b >= 0xC0 && b <= 0xDE && b != 0xD7)) return char(b + 32);
    if (b == 0x8A || b == 0x8C || b == 0x8E) return char(b + 0x10);  // Š Œ Ž
    if (b == 0x9F) return char(0xFF);                                // Ÿ
    return c;
}

std::string ansiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ansiToUpper(c);
    return out;
}

std::string ansiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ansiToLower(c);
    return out;
}

int ansiCompareNoCase(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t x = uint8_t(ansiToLower(a[i])), y = uint8_t(ansiToLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool ansiEqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ansiCompareNoCase(a, b) == 0;
}

}  // namespace base
