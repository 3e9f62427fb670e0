/*
 * Converts between the text a caller sees and the bytes of a text item's field. Writing builds a
 * buffer of the item's size and passes it to putRawBytes; reading takes rawBytes and cuts the text
 * at its end, so both ways go through the addressable entity's raw data. Bounds are passed on to
 * that entity, and a request for a number is refused.
 */
#include "string_entity.h"

#include <algorithm>

#include "com/bstr.h"

namespace caldata {

bool StringCore::lowerBound(double* bound) {
    return addressable().AddressableCore::GetLowerBound(bound);
}

bool StringCore::upperBound(double* bound) {
    return addressable().AddressableCore::GetUpperBound(bound);
}

double StringCore::readScaled() {
    kernel::raiseError(E_NOTIMPL, iidOf<IQzCalValueEntity>(), "A text entity has no number.");
}

HRESULT StringCore::putScaledValue(BSTR value) {
    return runValue("CStringEntity::put_ScaledValue", CLSID_QzCalString, [&]() -> HRESULT {
        const int32_t size = itemSize();
        // The buffer starts as zeros, which gives the padding: "AB" in a field of 4 becomes 41 42
        // 00 00. A negative size counts as 0.
        std::vector<uint8_t> field(std::size_t(std::max(size, 0)), 0);
        const std::string text = com::Bstr::copyOf(value).ansi();
        // The smaller length wins, so "ABCDE" in a field of 4 keeps "ABCD" and no zero byte.
        std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
        putRawBytes(field);
        return S_OK;
    });
}

HRESULT StringCore::getScaledValue(BSTR* value) {
    return runValue("CStringEntity::get_ScaledValue", CLSID_QzCalString, [&]() -> HRESULT {
        if (!value) return E_POINTER;
        *value = nullptr;
        const int32_t size = itemSize();
        const std::vector<uint8_t> raw = rawBytes();
        // A field of no fixed size holds its text up to the zero byte the module ended it with.
        std::size_t end = size > 0 ? std::min(raw.size(), std::size_t(size)) : raw.size();
        // When no zero byte is found, find returns the limit itself and the whole field is text.
        end = std::size_t(std::find(raw.begin(), raw.begin() + std::ptrdiff_t(end), 0) -
                          raw.begin());
        *value = com::Bstr(std::string_view(reinterpret_cast<const char*>(raw.data()), end))
                     .detach();
        return S_OK;
    });
}

}  // namespace caldata
