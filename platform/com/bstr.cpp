// BSTR allocation: one heap block per string, [uint32_t byte length][bytes][two zero bytes].
// The characters are followed by U+0000 so that a BSTR may be read as a terminated string,
// but the prefix, not the terminator, gives the length.
#include "com/bstr.h"

#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace {

// Allocates, replaces, measures and frees BSTRs, and wraps them in the owning class Bstr.
// Allocation ends in allocBytes, which writes the prefix that the length functions read back and
// that SysFreeString steps over to reach the heap block. Text conversions pass through
// bstrFromUtf16 on the way in and bstrView on the way out. A Bstr owns at most one string, and the
// length functions count a null BSTR as zero.
constexpr uint32_t kPrefix = sizeof(uint32_t);
constexpr uint32_t kMaxBytes = 0x7FFFFFF0u;  // keeps prefix + bytes + terminator in range

// `b` must be non-null and come from allocBytes: the result is the start of the malloc block, the
// address that free needs.
uint32_t* prefixOf(BSTR b) {
    return reinterpret_cast<uint32_t*>(b) - 1;
}

// A block holding `bytes` bytes copied from `src` (zero when src is null).
BSTR allocBytes(const void* src, uint32_t bytes) {
    if (bytes > kMaxBytes) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size_t(kPrefix) + bytes + 2));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &bytes, kPrefix);
    unsigned char* text = block + kPrefix;
    // A null `src` with a length gives a zeroed buffer for the caller to fill.
    if (src != nullptr && bytes != 0)
        std::memcpy(text, src, bytes);
    else
        std::memset(text, 0, bytes);
    text[bytes] = 0;
    text[bytes + 1] = 0;
    return reinterpret_cast<BSTR>(text);
}

uint32_t terminatedLength(const OLECHAR* psz) {
    uint32_t n = 0;
    while (psz[n] != 0) ++n;
    return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr) return nullptr;
    return SysAllocStringLen(psz, terminatedLength(psz));
}

BSTR SysAllocStringLen(const OLECHAR* pch, uint32_t len) {
    // Tested before doubling, since len * 2 can wrap in 32 bits: 0x80000001 would become 2.
    if (len > kMaxBytes / 2) return nullptr;
    return allocBytes(pch, len * 2);
}

BSTR SysAllocStringByteLen(const char* psz, uint32_t len) {
    return allocBytes(psz, len);
}

int SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (pbstr == nullptr) return 0;
    // A null `psz` leaves an empty string in *pbstr, not a null one.
    return SysReAllocStringLen(pbstr, psz, psz == nullptr ? 0 : terminatedLength(psz));
}

int SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, uint32_t len) {
    if (pbstr == nullptr) return 0;
    // The new copy is made before the old block goes: psz may point into it.
    BSTR fresh = SysAllocStringLen(psz, len);
    // On failure the old string stays in *pbstr, still owned by the caller.
    if (fresh == nullptr) return 0;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return 1;
}

void SysFreeString(BSTR bstr) {
    if (bstr != nullptr) std::free(prefixOf(bstr));
}

uint32_t SysStringByteLen(BSTR bstr) {
    if (bstr == nullptr) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, prefixOf(bstr), kPrefix);
    return bytes;
}

// An odd byte length rounds down: 5 bytes count as 2 characters.
uint32_t SysStringLen(BSTR bstr) {
    return SysStringByteLen(bstr) / 2;
}

namespace com {

std::u16string_view bstrView(BSTR b) {
    if (b == nullptr) return {};
    return {b, SysStringLen(b)};
}

BSTR bstrFromUtf16(std::u16string_view text) {
    if (text.size() > kMaxBytes / 2) return nullptr;
    return SysAllocStringLen(text.data(), uint32_t(text.size()));
}

BSTR bstrFromAnsi(std::string_view ansi) {
    return bstrFromUtf16(base::ansiToUtf16(ansi));
}
BSTR bstrFromUtf8(std::string_view utf8) {
    return bstrFromUtf16(base::utf8ToUtf16(utf8));
}
std::string bstrToAnsi(BSTR b) {
    return base::utf16ToAnsi(bstrView(b));
}
std::string bstrToUtf8(BSTR b) {
    return base::utf16ToUtf8(bstrView(b));
}

Bstr::Bstr(std::u16string_view text) : b_(bstrFromUtf16(text)) {}
Bstr::Bstr(const char16_t* text) : b_(SysAllocString(text)) {}
Bstr::Bstr(std::string_view ansi) : b_(bstrFromAnsi(ansi)) {}
Bstr::Bstr(const char* ansi) : b_(ansi == nullptr ? nullptr : bstrFromAnsi(ansi)) {}

Bstr Bstr::fromUtf8(std::string_view utf8) {
    Bstr b;
    b.b_ = bstrFromUtf8(utf8);
    return b;
}

// Copies by byte count, so embedded zeros and an odd last byte survive; null stays null.
Bstr Bstr::copyOf(BSTR src) {
    Bstr b;
    if (src != nullptr)
        b.b_ = SysAllocStringByteLen(reinterpret_cast<const char*>(src), SysStringByteLen(src));
    return b;
}

Bstr::Bstr(const Bstr& other) : Bstr(copyOf(other.b_)) {}
Bstr::Bstr(Bstr&& other) noexcept : b_(other.b_) {
    other.b_ = nullptr;
}

Bstr& Bstr::operator=(const Bstr& other) {
    if (this != &other) {
        Bstr copy(other);
        std::swap(b_, copy.b_);
    }
    return *this;
}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
    if (this != &other) {
        SysFreeString(b_);
        b_ = other.b_;
        other.b_ = nullptr;
    }
    return *this;
}

Bstr::~Bstr() {
    SysFreeString(b_);
}

void Bstr::attach(BSTR b) {
    // Attaching the string already held must not free it.
    if (b == b_) return;
    SysFreeString(b_);
    b_ = b;
}

BSTR Bstr::detach() {
    BSTR b = b_;
    b_ = nullptr;
    return b;
}

// Frees the held string first, because the callee will overwrite the pointer without releasing
// what was there.
BSTR* Bstr::out() {
    reset();
    return &b_;
}

void Bstr::reset() {
    SysFreeString(b_);
    b_ = nullptr;
}

BSTR Bstr::copy() const {
    return copyOf(b_).detach();
}

}  // namespace com
