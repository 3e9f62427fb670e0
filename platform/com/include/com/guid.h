// 128-bit interface and class identifiers, with their "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
// text form. Layout and byte order of the fields follow the platform's definition because
// identifiers are also compared and stored as 16 raw bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
    friend bool operator<(const GUID& a, const GUID& b);
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

inline constexpr GUID GUID_NULL{};

namespace com {

// "{6B29FC40-CA47-1067-B31D-00DD010662DA}" (upper case hex, with braces).
std::string guidToString(const GUID& g);
// Accepts the text form with or without braces, any case; nullopt when malformed.
std::optional<GUID> guidFromString(std::string_view text);
// A compile-time GUID from its text form without braces; malformed text fails to compile.
consteval GUID makeGuid(const char (&t)[37]);

namespace detail {
consteval uint8_t hexDigit(char c) {
    if (c >= '0' && c <= '9') return uint8_t(c - '0');
    if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
    throw "bad hex digit in GUID";
}
consteval uint64_t hexField(const char* t, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 4) | hexDigit(t[i]);
    return v;
}
}  // namespace detail

consteval GUID makeGuid(const char (&t)[37]) {
    if (t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') throw "bad GUID layout";
    GUID g;
    g.Data1 = uint32_t(detail::hexField(t, 8));
    g.Data2 = uint16_t(detail::hexField(t + 9, 4));
    g.Data3 = uint16_t(detail::hexField(t + 14, 4));
    g.Data4[0] = uint8_t(detail::hexField(t + 19, 2));
    g.Data4[1] = uint8_t(detail::hexField(t + 21, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = uint8_t(detail::hexField(t + 24 + 2 * i, 2));
    return g;
}

}  // namespace com

// Gives an interface type its IID, so templates can ask `__uuidof`-style for it:
//   struct IFoo : IUnknown { ... };  KAVO_DECLARE_IID(IFoo, "....-....");
template <class Interface>
struct InterfaceId;
#define KAVO_DECLARE_IID(Interface, text)                         \
    template <>                                                   \
    struct InterfaceId<Interface> {                               \
        static constexpr GUID value = com::makeGuid(text);        \
    }
template <class Interface>
constexpr const GUID& iidOf() {
    return InterfaceId<Interface>::value;
}
