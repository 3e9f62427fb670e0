// The thread's error slot and the error record of CreateErrorInfo.
#include "com/error_info.h"

#include <mutex>

#include "com/object.h"
#include "com/ptr.h"
#include "win/thread_end.h"

namespace {

// Filled through ICreateErrorInfo, read through IErrorInfo; a lock makes it safe to share.
class ErrorRecord : public com::Object<ErrorRecord, IErrorInfo, ICreateErrorInfo> {
  public:
    HRESULT GetGUID(GUID* pGUID) override {
        if (!pGUID) return E_INVALIDARG;
        std::lock_guard guard(lock_);
        *pGUID = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return copyOut(source_, out); }
    HRESULT GetDescription(BSTR* out) override { return copyOut(description_, out); }
    HRESULT GetHelpFile(BSTR* out) override { return copyOut(helpFile_, out); }
    HRESULT GetHelpContext(uint32_t* out) override {
        if (!out) return E_INVALIDARG;
        std::lock_guard guard(lock_);
        *out = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID rguid) override {
        std::lock_guard guard(lock_);
        guid_ = rguid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR text) override { return copyIn(source_, text); }
    HRESULT SetDescription(LPOLESTR text) override { return copyIn(description_, text); }
    HRESULT SetHelpFile(LPOLESTR text) override { return copyIn(helpFile_, text); }
    HRESULT SetHelpContext(uint32_t context) override {
        std::lock_guard guard(lock_);
        helpContext_ = context;
        return S_OK;
    }

  protected:
    ~ErrorRecord() = default;

  private:
    HRESULT copyOut(const com::Bstr& field, BSTR* out) {
        if (!out) return E_INVALIDARG;
        std::lock_guard guard(lock_);
        *out = field.copy();
        // A null copy is an error only if the field itself holds a string: a field not set yet, or
        // set to null, is handed out as a null BSTR with S_OK.
        return (*out || field.isNull()) ? S_OK : E_OUTOFMEMORY;
    }
    // The new string is allocated before the lock is taken and the field is changed last, so a
    // failed allocation leaves the old value in place.
    HRESULT copyIn(com::Bstr& field, LPOLESTR text) {
        com::Bstr value(static_cast<const char16_t*>(text));
        // Null text is accepted and clears the field, so a null value means out of memory just
        // when there was text to copy.
        if (text && value.isNull()) return E_OUTOFMEMORY;
        std::lock_guard guard(lock_);
        field = std::move(value);
        return S_OK;
    }

    std::mutex lock_;
    GUID guid_{};
    com::Bstr source_, description_, helpFile_;
    uint32_t helpContext_ = 0;
};

// Reached through a plain pointer and freed at the thread's end (win/thread_end.h says why
// not a thread_local object): a worker sets its first error while it holds its own lock, and
// another thread may be unloading a library whose destructors wait for that lock.
struct ThreadSlot {
    com::Ptr<IErrorInfo> info;
};
// Null until the thread first uses its error slot, and again once endThreadSlot has freed it.
thread_local ThreadSlot* tlsSlot = nullptr;

void endThreadSlot(void* slot) {
    delete static_cast<ThreadSlot*>(slot);
    tlsSlot = nullptr;
}

// Makes the slot on first use and registers its release in the same step, so a thread that doesn't
// touch error info allocates nothing.
com::Ptr<IErrorInfo>& threadSlot() {
    if (tlsSlot == nullptr) {
        tlsSlot = new ThreadSlot;
        win::runAtThisThreadEnd(&endThreadSlot, tlsSlot);
    }
    return tlsSlot->info;
}

}  // namespace

HRESULT SetErrorInfo(uint32_t dwReserved, IErrorInfo* perrinfo) {
    if (dwReserved != 0) return E_INVALIDARG;
    threadSlot() = perrinfo;
    return S_OK;
}

// Reading consumes the error: detach hands the slot's reference to the caller and leaves the slot
// empty, so a second call in a row gives null and S_FALSE. Bad arguments are refused before that
// and leave the error in place.
HRESULT GetErrorInfo(uint32_t dwReserved, IErrorInfo** pperrinfo) {
    if (dwReserved != 0 || !pperrinfo) return E_INVALIDARG;
    *pperrinfo = threadSlot().detach();
    return *pperrinfo ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
    if (!pperrinfo) return E_INVALIDARG;
    *pperrinfo = nullptr;
    com::Ptr<ErrorRecord> record;
    HRESULT hr = com::create(record);
    if (FAILED(hr)) return hr;
    *pperrinfo = static_cast<ICreateErrorInfo*>(record.detach());
    return S_OK;
}

namespace com {

// Null info gives default fields. The getters' results are not looked at, so one that fails does
// not keep the others from being read.
ErrorInfoFields readErrorInfo(IErrorInfo* info) {
    ErrorInfoFields fields;
    if (!info) return fields;
    info->GetGUID(&fields.guid);
    info->GetSource(fields.source.out());
    info->GetDescription(fields.description.out());
    info->GetHelpFile(fields.helpFile.out());
    info->GetHelpContext(&fields.helpContext);
    return fields;
}

Ptr<IErrorInfo> makeErrorInfo(std::u16string_view description, REFGUID guid,
                              std::u16string_view source) {
    Ptr<ICreateErrorInfo> record;
    if (FAILED(CreateErrorInfo(record.put()))) return nullptr;
    Bstr descriptionText(description), sourceText(source);
    record->SetGUID(guid);
    record->SetDescription(descriptionText.get());
    // An empty source is left unset, so GetSource later gives a null BSTR instead of an empty
    // string.
    if (!source.empty()) record->SetSource(sourceText.get());
    return record.as<IErrorInfo>();
}

// Returns hr unchanged, so a caller can set the error and return in one statement. If no record
// can be made, makeErrorInfo gives null and the slot is emptied, so an older error is not mistaken
// for this one.
HRESULT setError(HRESULT hr, std::string_view description, REFGUID guid, std::string_view source) {
    Bstr descriptionText(description), sourceText(source);
    SetErrorInfo(0, makeErrorInfo(descriptionText.view(), guid, sourceText.view()));
    return hr;
}

}  // namespace com
