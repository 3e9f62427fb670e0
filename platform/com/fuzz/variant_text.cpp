// Variant conversions read text and DECIMAL bytes that come from files and callers: any text
// converts to every scalar type or is refused, any 16 DECIMAL bytes (a scale above 28 among
// them) convert and compare or are refused, and what converts back to text reads again.
//
// Input: byte 0 picks the target type, byte 1 bit 0 the source (0: the rest as UTF-16 text,
// 1: a DECIMAL from the next 16 bytes), bit 1 the VARIANT_ALPHABOOL flag.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/bstr.h"
#include "com/decimal.h"
#include "com/variant.h"

namespace {

constexpr VARTYPE kTargets[] = {VT_I1,  VT_UI1, VT_I2,   VT_UI2,  VT_I4,      VT_UI4,
                                VT_I8,  VT_UI8, VT_INT,  VT_UINT, VT_R4,      VT_R8,
                                VT_CY,  VT_DATE, VT_BOOL, VT_DECIMAL, VT_BSTR, VT_ERROR};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const VARTYPE target = kTargets[data[0] % std::size(kTargets)];
    const bool fromDecimal = data[1] & 1;
    const uint16_t flags = (data[1] & 2) ? VARIANT_ALPHABOOL : 0;
    data += 2;
    size -= 2;

    com::Variant source;
    if (fromDecimal) {
        if (size < 16) return 0;
        DECIMAL d;
        std::memcpy(&d.scale, data + 2, 1);
        std::memcpy(&d.sign, data + 3, 1);
        std::memcpy(&d.Hi32, data + 4, 4);
        std::memcpy(&d.Lo64, data + 8, 8);
        source = com::Variant::decimal(d);
    } else {
        std::u16string text(size / 2, u'\0');
        std::memcpy(text.data(), data, text.size() * 2);
        source = com::Variant(std::u16string_view(text));
    }

    com::Variant converted;
    const HRESULT hr = VariantChangeType(converted.ptr(), &source.get(), flags, target);
    if (SUCCEEDED(hr) && converted.vt() != target) std::abort();
    (void)VarCmp(&source.get(), &source.get(), LCID_ENGLISH_US, 0);
    if (SUCCEEDED(hr)) {
        (void)VarCmp(&source.get(), &converted.get(), LCID_ENGLISH_US, 0);
        com::Variant text;
        if (SUCCEEDED(VariantChangeType(text.ptr(), &converted.get(), flags, VT_BSTR))) {
            // Text this conversion wrote is text it reads.
            com::Variant back;
            if (target != VT_ERROR && target != VT_BSTR &&
                FAILED(VariantChangeType(back.ptr(), &text.get(), flags, target)))
                std::abort();
        }
    }
    return 0;
}
