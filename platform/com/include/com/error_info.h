// Error information: the record a failed interface method leaves on its thread for the
// caller (GUID of the interface, source, description, help file and context).
//
// Contract
// - One slot per thread, one set of slots per process (it lives in the runtime library, which
//   every component library shares). SetErrorInfo replaces the slot (null empties it);
//   GetErrorInfo hands the record to the caller and empties the slot (S_FALSE and null when
//   it is empty).
// - CreateErrorInfo makes a record that is filled through ICreateErrorInfo and read through
//   IErrorInfo; it may be filled and read from any thread.
// - ISupportErrorInfo tells a caller for which of an object's interfaces the thread's error
//   information is meaningful after a failure; com::SupportErrorInfo<I...> implements it.
// - Texts are UTF-16 (BSTR) as on the platform; the com:: helpers take ANSI (Windows-1252)
//   text, the system's narrow strings.
#pragma once

#include <string_view>

#include "com/bstr.h"
#include "com/ptr.h"

struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* pGUID) = 0;
    virtual HRESULT GetSource(BSTR* pBstrSource) = 0;
    virtual HRESULT GetDescription(BSTR* pBstrDescription) = 0;
    virtual HRESULT GetHelpFile(BSTR* pBstrHelpFile) = 0;
    virtual HRESULT GetHelpContext(uint32_t* pdwHelpContext) = 0;

  protected:
    ~IErrorInfo() = default;
};
KAVO_DECLARE_IID(IErrorInfo, "1CF2B120-547D-101B-8E65-08002B2BA8B8");

struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFGUID rguid) = 0;
    virtual HRESULT SetSource(LPOLESTR szSource) = 0;
    virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
    virtual HRESULT SetHelpContext(uint32_t dwHelpContext) = 0;

  protected:
    ~ICreateErrorInfo() = default;
};
KAVO_DECLARE_IID(ICreateErrorInfo, "22F03340-547D-101B-8E65-08002B2BA8B8");

struct ISupportErrorInfo : IUnknown {
    // S_OK when the thread's error information describes failures of `riid`, else S_FALSE.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

  protected:
    ~ISupportErrorInfo() = default;
};
KAVO_DECLARE_IID(ISupportErrorInfo, "DF0B3D60-548F-101B-8E65-08002B2BA8B8");

// dwReserved must be 0 (E_INVALIDARG otherwise).
HRESULT SetErrorInfo(uint32_t dwReserved, IErrorInfo* perrinfo);
// E_INVALIDARG for a null out pointer; S_FALSE with *pperrinfo null when the slot is empty.
HRESULT GetErrorInfo(uint32_t dwReserved, IErrorInfo** pperrinfo);
HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);

namespace com {

// The fields of an error record, read in one go.
struct ErrorInfoFields {
    GUID guid{};
    Bstr source;
    Bstr description;
    Bstr helpFile;
    uint32_t helpContext = 0;
};
ErrorInfoFields readErrorInfo(IErrorInfo* info);

// A new error record (null only when out of memory).
Ptr<IErrorInfo> makeErrorInfo(std::u16string_view description, REFGUID guid = GUID_NULL,
                              std::u16string_view source = {});
// Sets the thread's error information to a new record with these ANSI texts and returns
// `hr`, so that a method can end with `return com::setError(E_FAIL, "text", iidOf<IFoo>());`.
HRESULT setError(HRESULT hr, std::string_view description, REFGUID guid = GUID_NULL,
                 std::string_view source = {});

// ISupportErrorInfo answering S_OK for the listed interfaces; an entry of com::Object.
template <class... Interfaces>
class SupportErrorInfo : public ISupportErrorInfo {
  public:
    using ImplementedInterface = ISupportErrorInfo;
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return ((riid == iidOf<Interfaces>()) || ...) ? S_OK : S_FALSE;
    }

  protected:
    ~SupportErrorInfo() = default;
};

}  // namespace com
