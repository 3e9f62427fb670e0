/*
 * Orders GUIDs and converts them to braced upper-case text and back. The comparison weighs the
 * fields in the order they are printed, so two GUIDs sort just as their texts do.
 */
#include "com/guid.h"

#include <cstdio>
#include <tuple>

bool operator<(const GUID& a, const GUID& b) {
    auto key = [](const GUID& g) {
        uint64_t tail = 0;
        // Data4[0] ends up in the highest byte, so comparing tails compares the bytes from first
        // to last.
        for (int i = 0; i < 8; ++i) tail = (tail << 8) | g.Data4[i];
        return std::tuple(g.Data1, g.Data2, g.Data3, tail);
    };
    return key(a) < key(b);
}

namespace com {

std::string guidToString(const GUID& g) {
    char text[40];
    // The text is 38 characters plus the terminator, which fits the 40 bytes.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::optional<GUID> guidFromString(std::string_view t) {
    // Braces are dropped only as a pair; a lone one fails the length check below.
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
        return std::nullopt;
    // Reads n digits of either case and fails at the first other character: "1F" gives 1, then 31.
    auto hex = [&](std::size_t pos, int n, uint64_t& out) {
        out = 0;
        for (int i = 0; i < n; ++i) {
            char c = t[pos + i];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return false;
            out = (out << 4) | uint64_t(d);
        }
        return true;
    };
    GUID g;
    uint64_t v;
    if (!hex(0, 8, v)) return std::nullopt;
    g.Data1 = uint32_t(v);
    if (!hex(9, 4, v)) return std::nullopt;
    g.Data2 = uint16_t(v);
    if (!hex(14, 4, v)) return std::nullopt;
    g.Data3 = uint16_t(v);
    // Offsets of the byte pairs, stepping over the dash at 23.
    static constexpr std::size_t kTail[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!hex(kTail[i], 2, v)) return std::nullopt;
        g.Data4[i] = uint8_t(v);
    }
    return g;
}

}  // namespace com
