// The application identifier's text and where a module holds it.
#include "application_id.h"

#include "vocabulary.h"

namespace metadata {

// Serves an identifier's text and its three numbers from members filled on demand through readText
// and readNumber. Both methods check the caller's pointers first, then hold cacheLock_ while they
// fill and copy out, so concurrent callers don't race on the members. The caller gets its own copy
// of the text.
HRESULT CApplicationID::get_ApplicationID(BSTR* pbstrApplicationID) {
    return recordMethod(
        "CApplicationID::get_ApplicationID",
        "STDMETHODIMP CApplicationID::get_ApplicationID(BSTR *pbstrApplicationID)", [&] {
            requireOut(pbstrApplicationID);
            std::lock_guard guard(cacheLock_);
            if (identifier_.empty()) identifier_ = readText(vocabulary::kApplID);
            *pbstrApplicationID = identifier_.copy();
            return S_OK;
        });
}

HRESULT CApplicationID::GetApplicationIDDetails(int32_t* plLocation, int32_t* plOffset,
                                                int32_t* plLength) {
    return recordMethod("CApplicationID::GetApplicationIDDetails",
                        "STDMETHODIMP CApplicationID::GetApplicationIDDetails(long *plLocation, "
                        "long *plOffset, long *plLength)",
                        [&] {
                            requireOut(plLocation);
                            requireOut(plOffset);
                            requireOut(plLength);
                            std::lock_guard guard(cacheLock_);
                            // Each number is tested alone, with 0 standing for "not read yet": a
                            // record with location 2, offset 0 and length 8 reads only its offset
                            // again on the next call.
                            if (location_ == 0) location_ = readNumber(vocabulary::kApplIDLocation);
                            if (offset_ == 0) offset_ = readNumber(vocabulary::kApplIDOffset);
                            if (length_ == 0) length_ = readNumber(vocabulary::kApplIDLength);
                            *plLocation = location_;
                            *plOffset = offset_;
                            *plLength = length_;
                            return S_OK;
                        });
}

}  // namespace metadata
