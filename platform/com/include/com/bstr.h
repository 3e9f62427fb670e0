// BSTR allocation and the RAII owner com::Bstr.
//
// A BSTR points at the first UTF-16 character of a block laid out as
//   [uint32_t byte length][characters][U+0000]
// SysFreeString frees from the prefix. A null BSTR reads as "" everywhere but stays distinct
// from an allocated empty string (SysStringLen is 0 for both). Characters may include U+0000;
// the length prefix, not a terminator, says where the text ends.
//
// The C-style functions keep the platform's names because ported code calls them by name.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "com/automation.h"

// A copy of a U+0000-terminated string; null in gives null out.
BSTR SysAllocString(const OLECHAR* psz);
// `len` characters from `pch` (which may be null: the characters are then left zero).
BSTR SysAllocStringLen(const OLECHAR* pch, uint32_t len);
// `len` bytes from `psz` (null: left zero); the byte length may be odd.
BSTR SysAllocStringByteLen(const char* psz, uint32_t len);
// Replace *pbstr with a new copy; TRUE (1) on success, FALSE (0) when out of memory or pbstr
// is null. `psz` may point into the old string.
int SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
int SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, uint32_t len);
void SysFreeString(BSTR bstr);
uint32_t SysStringLen(BSTR bstr);      // characters; 0 for null
uint32_t SysStringByteLen(BSTR bstr);  // bytes; 0 for null

namespace com {

// The characters of a BSTR as a view (empty for null).
std::u16string_view bstrView(BSTR b);
// A BSTR of the ANSI (Windows-1252) text; never null (the empty text gives an empty BSTR).
BSTR bstrFromAnsi(std::string_view ansi);
BSTR bstrFromUtf16(std::u16string_view text);
BSTR bstrFromUtf8(std::string_view utf8);
// Windows-1252 text of a BSTR; "" for null. Characters outside 1252 become '?'.
std::string bstrToAnsi(BSTR b);
std::string bstrToUtf8(BSTR b);

// Owns one BSTR. Null by default; copies allocate, moves transfer.
class Bstr {
  public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text);
    explicit Bstr(const char16_t* text);  // U+0000-terminated; null gives a null Bstr
    // ANSI (Windows-1252) text.
    explicit Bstr(std::string_view ansi);
    explicit Bstr(const char* ansi);  // null gives a null Bstr
    static Bstr fromUtf8(std::string_view utf8);
    // Takes a copy of `b` (null stays null).
    static Bstr copyOf(BSTR b);

    Bstr(const Bstr& other);
    Bstr(Bstr&& other) noexcept;
    Bstr& operator=(const Bstr& other);
    Bstr& operator=(Bstr&& other) noexcept;
    ~Bstr();

    // Takes ownership of `b`, freeing the current value.
    void attach(BSTR b);
    // Gives up ownership; the caller frees the result.
    [[nodiscard]] BSTR detach();
    // Frees the current value and hands out its slot for an out-parameter.
    BSTR* out();
    void reset();
    // A new BSTR copy for returning through an out-parameter ([out, retval] BSTR*).
    [[nodiscard]] BSTR copy() const;

    BSTR get() const { return b_; }
    operator BSTR() const { return b_; }  // NOLINT: passes as [in] BSTR like the original
    bool isNull() const { return b_ == nullptr; }
    bool empty() const { return SysStringLen(b_) == 0; }
    uint32_t length() const { return SysStringLen(b_); }

    std::u16string_view view() const { return bstrView(b_); }
    std::u16string str() const { return std::u16string(view()); }
    std::string ansi() const { return bstrToAnsi(b_); }
    std::string utf8() const { return bstrToUtf8(b_); }

    // Ordinal comparison of the characters; a null Bstr equals an empty one, as readers see it.
    friend bool operator==(const Bstr& a, const Bstr& b) { return a.view() == b.view(); }
    friend std::strong_ordering operator<=>(const Bstr& a, const Bstr& b) {
        return a.view() <=> b.view();
    }
    friend bool operator==(const Bstr& a, std::u16string_view b) { return a.view() == b; }
    // Text, not pointer, comparison with a literal (the BSTR conversion would compare pointers).
    friend bool operator==(const Bstr& a, const char16_t* b) {
        return a.view() == (b == nullptr ? std::u16string_view() : std::u16string_view(b));
    }

  private:
    BSTR b_ = nullptr;
};

}  // namespace com
