// The module-detection double (see scryden_double.h).
#include "scryden_double/scryden_double.h"

#include "caldata/collection.h"
#include "com/bstr.h"
#include "com/module.h"
#include "com/object.h"
#include "com/ptr.h"
#include "com/registration.h"
#include "com/variant.h"
#include "detection/scryden.h"
#include "device/wnx_device.h"

namespace scrydendouble {

// Takes the lock because a Detect may be using the script on another thread. Records that were
// already handed out keep their own copies and do not change.
void Script::reset() {
    std::lock_guard guard(lock);
    records.clear();
    detectResult = S_OK;
    log.clear();
    dataLinkText.clear();
    detectText.clear();
    sessionText.clear();
}

// The exchange moves the entries out and leaves the log empty, so each call gives only what was
// logged since the last take or reset.
std::vector<std::string> Script::takeLog() {
    std::lock_guard guard(lock);
    return std::exchange(log, {});
}

// The static is made on first use, which C++ keeps to one thread, so the test and the activated
// object can reach it in either order.
Script& script() {
    static Script shared;
    return shared;
}

namespace {

// Takes the script's lock itself. A std::mutex cannot be locked twice by one thread, so the caller
// must not hold it already.
void logCall(std::string text) {
    std::lock_guard guard(script().lock);
    script().log.push_back(std::move(text));
}

// Hands out a fresh string and gives up ownership through detach, so the caller has to free it. An
// empty text still succeeds.
HRESULT giveText(BSTR* out, const std::string& text) {
    if (out == nullptr) return E_POINTER;
    *out = com::Bstr(text).detach();
    return S_OK;
}

// One scripted record as a COM object. Properties that Record has no field for answer fixed
// values: empty text or 0.
class CScrydenDoubleRecord : public com::Object<CScrydenDoubleRecord, IQzDeviceInfo> {
  public:
    // Detect calls this once, before the object goes into the collection. The record is copied, so
    // it does not depend on the script afterwards.
    void set(const Record& record, IUnknown* source) {
        record_ = record;
        source_ = source;
    }
    HRESULT get_Address(int32_t* v) override { return give(v, record_.address); }
    HRESULT get_DataSource(IUnknown** v) override {
        if (v == nullptr) return E_POINTER;
        *v = source_.get();
        // An interface pointer handed out by COM carries its own reference, which the caller
        // releases. A record without a source answers null and still succeeds.
        if (*v != nullptr) (*v)->AddRef();
        return S_OK;
    }
    HRESULT get_DeviceOpenConfiguration(BSTR* v) override { return giveText(v, ""); }
    HRESULT get_Make(BSTR* v) override { return giveText(v, ""); }
    HRESULT get_Model(BSTR* v) override { return giveText(v, ""); }
    HRESULT get_SerialNumber(BSTR* v) override { return giveText(v, ""); }
    HRESULT get_UnitNumber(BSTR* v) override { return giveText(v, ""); }
    HRESULT get_ModuleIdentifier(BSTR* v) override { return giveText(v, record_.moduleId); }
    HRESULT get_ModulePartNumber(int32_t* v) override { return give(v, 0); }
    HRESULT get_ModuleSerialNumber(int32_t* v) override { return give(v, 0); }
    HRESULT get_ModuleFootprint(int32_t* v) override { return give(v, 0); }
    HRESULT get_RunLocation(QzRunLocationEnum* v) override {
        if (v == nullptr) return E_POINTER;
        *v = QzRunLocationEnum(record_.runLocation);
        return S_OK;
    }
    HRESULT get_Status(QzModuleStatusEnum* v) override {
        // Record has no status field, so each record reports a valid program.
        if (v == nullptr) return E_POINTER;
        *v = PYXEL_MS_VALID_PROGRAM;
        return S_OK;
    }
    HRESULT get_ProductIdentifier(BSTR* v) override { return giveText(v, record_.productId); }
    HRESULT get_Version(VARIANT* v) override {
        if (v == nullptr) return E_POINTER;
        // The temporary gives its content to the caller's VARIANT, which then owns the text and
        // has to clear it.
        com::Variant(record_.version).detach(v);
        return S_OK;
    }
    HRESULT get_Phase(BSTR* v) override { return giveText(v, ""); }
    HRESULT get_HarnessKeyInputStatus(int32_t* v) override {
        return give(v, record_.harnessKeyStatus);
    }
    HRESULT get_ManufacturerCode(int32_t* v) override { return give(v, 0); }

  protected:
    ~CScrydenDoubleRecord() = default;

  private:
    static HRESULT give(int32_t* out, int32_t value) {
        if (out == nullptr) return E_POINTER;
        *out = value;
        return S_OK;
    }
    Record record_;
    com::Ptr<IUnknown> source_;
};

// Detect fills items directly, and the adding and removing methods are not implemented. Callers
// walk the collection by Count and Item, since there is no enumerator either.
class CScrydenDoubleCollection : public com::Object<CScrydenDoubleCollection, IQzCollection> {
  public:
    std::vector<com::Ptr<IUnknown>> items;

    HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT get_Count(int32_t* count) override {
        if (count == nullptr) return E_POINTER;
        *count = int32_t(items.size());
        return S_OK;
    }
    HRESULT get_Item(VARIANT loc, VARIANT* item) override {
        if (item == nullptr) return E_POINTER;
        com::Variant index;
        // The index may arrive in another variant type, such as a short or numeric text; what
        // cannot become a 32-bit integer is refused.
        if (FAILED(VariantChangeType(index.ptr(), &loc, 0, VT_I4))) return E_INVALIDARG;
        const int32_t i = index.get().lVal;
        // Indexes start at 0: with two items, 0 and 1 are valid, while -1 and 2 are refused and
        // leave the output untouched.
        if (i < 0 || size_t(i) >= items.size()) return E_INVALIDARG;
        com::Variant(items[size_t(i)].get()).detach(item);
        return S_OK;
    }
    HRESULT Add(VARIANT) override { return E_NOTIMPL; }
    HRESULT Insert(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT Remove(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Clear() override {
        items.clear();
        return S_OK;
    }

  protected:
    ~CScrydenDoubleCollection() = default;
};

class CScrydenDouble : public com::Object<CScrydenDouble, IQzScryden> {
  public:
    static constexpr com::ClassInfo classInfo{com::makeGuid("6E1B7C52-3A0D-4F38-9B21-5C7D0E4A1F60"),
                                              "Halvard.Scryden.1",
                                              "Halvard.Scryden",
                                              "Module-detection double",
                                              "Both",
                                              GUID{}};

    HRESULT Detect(IUnknown* source, BSTR dataLink, BSTR detect, BSTR session,
                   IQzCollection** found) override {
        // Logged before the block below takes the lock, since logCall takes the same one. Calls
        // that go on to fail are logged too.
        logCall("Detect");
        std::vector<Record> records;
        {
            Script& s = script();
            std::lock_guard guard(s.lock);
            // The texts are stored before the scripted result is looked at, so a test can check
            // them after a failing Detect as well.
            s.dataLinkText = com::bstrToAnsi(dataLink);
            s.detectText = com::bstrToAnsi(detect);
            s.sessionText = com::bstrToAnsi(session);
            if (FAILED(s.detectResult)) return s.detectResult;
            // Copied so that the COM objects are built after the lock is released.
            records = s.records;
        }
        // Checked after the scripted failure, which therefore wins when both apply.
        if (found == nullptr) return E_POINTER;
        com::Ptr<CScrydenDoubleCollection> collection = com::make<CScrydenDoubleCollection>();
        // Keeps the order of the script. No records give an empty collection and S_OK, not a
        // failure.
        for (const Record& r : records) {
            com::Ptr<CScrydenDoubleRecord> record = com::make<CScrydenDoubleRecord>();
            record->set(r, source);
            collection->items.push_back(record.as<IUnknown>());
        }
        *found = collection.detach();
        return S_OK;
    }
    // Detect finishes before it returns, so there is nothing left to stop.
    HRESULT Cancel() override { return S_OK; }
    HRESULT get_Device(int32_t, IQzDeviceInfo**) override { return E_NOTIMPL; }

  protected:
    ~CScrydenDouble() = default;
};

}  // namespace
}  // namespace scrydendouble

// Only the detector is listed as creatable; records and collections are reached through Detect.
KAVO_COM_MODULE(com::creatable<scrydendouble::CScrydenDouble>());
