// CInformation: the base of every record the metadata component hands out (the product record
// and the small records: phase rule, detection rule, application identifier, data structure).
//
// Contract
// - A record is made only by its class's CreateInstance (createRecord below): E_POINTER for a
//   null destination, E_OUTOFMEMORY when the record or its kernel services cannot be made,
//   otherwise S_OK and a record whose reference count is 0 (the caller takes the first
//   reference). While it lives it counts in the library's live objects, so the library is not
//   unloaded under a caller that holds a record.
// - The maker then fills the base before it hands the record out: the database item the record
//   stands for (setItem), the data provider (setProvider, which takes one provider reference
//   for the record) and the message group (setGroup; -1 until set). The record never fills
//   them itself. Destruction gives the provider reference back, then clears the item, then
//   releases the kernel services.
// - recordMethod is the shape of every method of the small records: the trace record (the
//   signature text, this file, the line, the calling thread), the body, and every exception
//   caught and reported under the method's description ("CPhaseRule::get_Phase") and the
//   record's CLSID, returning its HRESULT (E_UNEXPECTED for what is not a COM error).
//   requireOut raises E_POINTER "Invalid Pointer." against the record's interface; readText and
//   readNumber read a child of the record's item through the provider.
#pragma once

#include <cstdint>
#include <new>
#include <source_location>
#include <string_view>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/guid.h"
#include "com/object.h"
#include "com/variant.h"
#include "data_provider.h"
#include "kernel/error_report.h"
#include "kernel_services_holder.h"

namespace metadata {

class CInformation {
  public:
    CInformation(const CInformation&) = delete;
    CInformation& operator=(const CInformation&) = delete;

    // A copy of the item (a VT_DISPATCH XML element).
    void setItem(const VARIANT& item) { item_ = com::Variant(item); }
    // Takes one reference on `provider` and gives back the one held before (if any).
    void setProvider(CDataProvider* provider);
    void setGroup(int32_t group) { services_.setGroup(group); }
    int32_t group() const { return services_.group(); }

    const com::Variant& item() const { return item_; }
    CDataProvider* provider() const { return provider_; }
    CKernelServicesHolder& services() { return services_; }

  protected:
    // Builds the kernel services (throws com::ComError when they cannot be had), through
    // `classes` when it is set.
    CInformation(REFCLSID clsid, REFIID iid, CKernelServiceClasses* classes = nullptr)
        : clsid_(clsid), iid_(iid), services_(classes) {}
    virtual ~CInformation();

    template <class Body>
    HRESULT recordMethod(const kernel::CatchSite& site, const char* signature, Body&& body) {
        return kernel::guardMethod(site, clsid_, [&]() -> HRESULT {
            trace(signature, site.file(), site.line());
            return body();
        });
    }
    void requireOut(const void* out, std::source_location where = std::source_location::current());
    [[noreturn]] void raiseInvalidPointer(
        std::source_location where = std::source_location::current());
    // The provider; E_POINTER "Invalid Pointer." when the maker gave none.
    CDataProvider& data(std::source_location where = std::source_location::current());
    com::Bstr readText(std::u16string_view child);
    int32_t readNumber(std::u16string_view child);

  private:
    void trace(const char* signature, const char* file, int32_t line);

    const CLSID& clsid_;
    const IID& iid_;
    CKernelServicesHolder services_;
    com::Variant item_;
    CDataProvider* provider_ = nullptr;
};

// The CreateInstance of record class R; `args` go to R's constructor.
template <class R, class... Args>
HRESULT createRecord(R** record, Args... args) noexcept {
    if (!record) return E_POINTER;
    *record = nullptr;
    try {
        *record = new com::Instance<R>(args...);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace metadata
