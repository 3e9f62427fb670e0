/*
 * Converts string lists to SAFEARRAYs and back. Both directions copy the strings, so list and
 * array can be freed independently.
 */
#include "string_lists.h"

#include "com/variant.h"

namespace squeezel {

SAFEARRAY* arrayOfStrings(const std::vector<com::Bstr>& list) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, uint32_t(list.size()));
    if (!array) return nullptr;
    for (int32_t i = 0; i < int32_t(list.size()); ++i) {
        // SafeArrayPutElement stores a copy of the BSTR; on failure, destroying the array frees
        // the copies made so far.
        if (FAILED(SafeArrayPutElement(array, &i, list[size_t(i)].get()))) {
            SafeArrayDestroy(array);
            return nullptr;
        }
    }
    return array;
}

bool stringsOfArray(SAFEARRAY* array, std::vector<com::Bstr>& out) {
    // After a failure partway through, out holds the elements read up to then.
    out.clear();
    const uint32_t dims = SafeArrayGetDim(array);
    VARTYPE vt = VT_EMPTY;
    if (dims == 0 || FAILED(SafeArrayGetVartype(array, &vt))) return false;
    // Indices left to right: at[0] walks the first dimension, the others stay at their
    // lower bounds.
    std::vector<int32_t> at(dims);
    // The SAFEARRAY calls number dimensions from 1, the index vector from 0.
    for (uint32_t d = 1; d <= dims; ++d)
        if (FAILED(SafeArrayGetLBound(array, d, &at[d - 1]))) return false;
    int32_t low = 0, high = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &low)) || FAILED(SafeArrayGetUBound(array, 1, &high)))
        return false;
    // An empty vector has bounds 0 and -1, so the loop is skipped and the result is true, whatever
    // the element type.
    for (int32_t i = low; i <= high; ++i) {
        at[0] = i;
        if (vt == VT_BSTR) {
            BSTR element = nullptr;
            if (FAILED(SafeArrayGetElement(array, at.data(), &element))) return false;
            com::Bstr owned;
            // SafeArrayGetElement returned a new BSTR; attaching it makes owned responsible for
            // freeing it.
            owned.attach(element);
            out.push_back(std::move(owned));
        } else if (vt == VT_VARIANT) {
            com::Variant element;
            if (FAILED(SafeArrayGetElement(array, at.data(), element.out())) ||
                FAILED(element.changeType(VT_BSTR)))
                return false;
            out.push_back(com::Bstr::copyOf(element.get().bstrVal));
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace squeezel
