// Byte order and hex text of device control; see byte_array_variant.h.
#include "byte_array_variant.h"

#include <cstring>
#include <new>
#include <vector>

#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "util/byte_order.h"

namespace brastle {

// The conversion itself is util's; this wrapper only changes the form of the error, from
// ByteCountError to the bare HRESULT that callers here catch.
uint32_t ConvertByteOrder(uint32_t value, uint32_t size, uint32_t hostOrder, uint32_t sourceOrder,
                          uint32_t targetOrder) {
    try {
        return util::ConvertByteOrder(value, size, hostOrder, sourceOrder, targetOrder);
    } catch (const util::ByteCountError& error) {
        throw error.hresult();
    }
}

// False means memory ran out, and the caller's text is then unchanged, because the digits are
// built in a local string first.
bool BytesToHexText(const uint8_t* bytes, uint32_t length, std::string& text) {
    try {
        if (length >= 2 && bytes[0] == '0' && bytes[1] == 'x') {
            // The search is bounded by length, so text without a zero byte is taken whole. For
            // example, the bytes 30 78 31 00 35 give "0x1".
            const void* end = std::memchr(bytes, 0, length);
            const uint32_t n =
                end ? uint32_t(static_cast<const uint8_t*>(end) - bytes) : length;
            text.assign(reinterpret_cast<const char*>(bytes), n);
            return true;
        }
        std::string out(std::size_t(length) * 2, '\0');
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (uint32_t i = 0; i < length; ++i) {
            // The high half comes first: byte A7 becomes 'A', then '7'.
            out[2 * i] = kDigits[bytes[i] >> 4];
            out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
        }
        text = std::move(out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool SafeArrayToHexText(SAFEARRAY* array, std::string& text) {
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return false;
    // Starting at -1 makes the length 0 when the bound cannot be read, the same as for an empty
    // array.
    int32_t upper = -1;
    SafeArrayGetUBound(array, 1, &upper);
    const bool ok = BytesToHexText(static_cast<const uint8_t*>(data), uint32_t(upper + 1), text);
    SafeArrayUnaccessData(array);
    return ok;
}

uint32_t BytesToVariant(const uint8_t* bytes, uint32_t length, VARIANT* value) {
    // This frees what the value held, so bytes must not point into the value's own old array. If
    // making the array fails below, the value stays empty.
    com::check(VariantClear(value));
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, length);
    if (!array) return 0;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        return 0;
    }
    // An empty source may come with a null pointer, which memcpy must not be given.
    if (length) std::memcpy(data, bytes, length);
    SafeArrayUnaccessData(array);
    // From here the value owns the array, and clearing the value destroys it.
    value->vt = VT_ARRAY | VT_UI1;
    value->parray = array;
    return length;
}

namespace {
// The value of a hexadecimal digit, -1 for another character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

uint32_t HexTextToBytes(const char* text, uint32_t length, VARIANT* value) {
    // Empty text passes this test and makes an empty array, so a result of 0 does not by itself
    // mean that the value was left alone.
    if (length % 2 != 0) return 0;
    std::vector<uint8_t> bytes(length / 2);
    for (uint32_t i = 0; i < bytes.size(); ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        // "4F" gives 79, "4x" gives 4 and "x4" gives 0; a bad character never stops the
        // conversion.
        bytes[i] = high < 0 ? 0 : low < 0 ? uint8_t(high) : uint8_t(high * 16 + low);
    }
    return BytesToVariant(bytes.data(), uint32_t(bytes.size()), value);
}

uint32_t HexTextToVariant(const std::string& text, VARIANT* value) {
    return HexTextToBytes(text.data(), uint32_t(text.size()), value);
}

}  // namespace brastle
