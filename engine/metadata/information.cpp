// The record base: what the maker gives a record, its trace line and its reads.
#include "information.h"

#include "vocabulary.h"

namespace metadata {

CInformation::~CInformation() {
    if (provider_) CDataProvider::ReleaseProvider(provider_);
    provider_ = nullptr;
    item_.clear();
}

void CInformation::setProvider(CDataProvider* provider) {
    // The new reference is taken before the old one is given back, so passing the provider already
    // held cannot drop its last reference in between.
    if (provider) CDataProvider::AddRefProvider(provider);
    if (provider_) CDataProvider::ReleaseProvider(provider_);
    provider_ = provider;
}

void CInformation::trace(const char* signature, const char* file, int32_t line) {
    services_.LogTrace(signature, file, line);
}

void CInformation::raiseInvalidPointer(std::source_location where) {
    // The location is the one handed in by the caller, so the error names the failing check and
    // not this helper.
    services_.RaiseError(where.file_name(), int32_t(where.line()), E_POINTER, iid_, "%s",
                         vocabulary::kInvalidPointer);
}

void CInformation::requireOut(const void* out, std::source_location where) {
    if (!out) raiseInvalidPointer(where);
}

CDataProvider& CInformation::data(std::source_location where) {
    if (!provider_) raiseInvalidPointer(where);
    return *provider_;
}

com::Bstr CInformation::readText(std::u16string_view child) {
    com::Variant value = data().GetValue(item_.get(), child, VT_BSTR);
    com::Bstr text;
    // There is no conversion here: a value that comes back as another type leaves the text empty,
    // just as readNumber turns anything but VT_I4 into 0.
    if (value.vt() == VT_BSTR) text = com::Bstr::copyOf(value.get().bstrVal);
    return text;
}

int32_t CInformation::readNumber(std::u16string_view child) {
    com::Variant value = data().GetValue(item_.get(), child, VT_I4);
    return value.vt() == VT_I4 ? value.get().lVal : 0;
}

}  // namespace metadata
