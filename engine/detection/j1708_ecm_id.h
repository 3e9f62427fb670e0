// What the J1708 network and device share about a module's ECM_ID: the link statuses of a read,
// the swapped form, the read through the identifier's location, and the choice among the
// forms the product database knows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "byte_order.h"
#include "product_cache.h"

namespace detection::j1708 {

constexpr int32_t kStatusNotSent = 22, kStatusNoResponse = 23, kStatusNotCompleted = 24;

// The two characters in the other order; shorter texts stay as they are.
inline std::string SwappedEcmId(const std::string& text) {
    if (text.size() < 2) return text;
    const uint32_t value = uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8;
    const uint32_t swapped = ConvertByteOrder(value, 2, 1, 0, 2);
    return std::string{char(swapped & 0xFF), char(swapped >> 8 & 0xFF)};
}

// The identifier read through its location: the first read gives a pointer 9 bytes past the
// identifier, the second the identifier. `read` (location, parameter) returns the reply's
// bytes. A reply fills at most the four bytes of a module pointer, so at most four are kept.
template <class Read>
std::string ReadEcmIdThroughPointer(const PARAMETER& p, Read&& read) {
    constexpr uint32_t kPointerBias = 9;
    int32_t location = p.location;
    uint32_t value = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<uint8_t> bytes = read(location, p);
        value = 0;
        std::memcpy(&value, bytes.data(), std::min<size_t>(bytes.size(), 4));
        if (pass == 0) location = int32_t(value - kPointerBias);
    }
    std::string text;
    for (int32_t i = 0; i < std::clamp(p.length, 0, 4); ++i)
        text.push_back(char(value >> (8 * i) & 0xFF));
    return text;
}

// The first of the read text, its swapped form, the located text (`locate` is only called when
// the first two are unknown) and its swapped form that a product lists; empty when none.
template <class Locate>
std::string AcceptKnownEcmId(const std::string& read, Locate&& locate) {
    int32_t index = 0;
    for (const std::string& form : {read, SwappedEcmId(read)})
        if (FindProductByEcmId(form, index)) return form;
    const std::string located = locate();
    for (const std::string& form : {located, SwappedEcmId(located)})
        if (FindProductByEcmId(form, index)) return form;
    return std::string();
}

}  // namespace detection::j1708
