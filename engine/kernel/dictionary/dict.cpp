// CDict: the Dict coclass. Every interface call goes to DictionaryImpl inside the error
// report, so a failure reaches the caller as an HRESULT with the error chain set.
#include "com/error_info.h"
#include "com/module.h"
#include "com/object.h"
#include "kernel/dictionary.h"
#include "kernel/dictionary_impl.h"
#include "kernel/error_report.h"

namespace dictionary {
namespace {

using kernel::CLSID_Dict;
using kernel::guardMethod;

// Exposes the dictionary to COM callers by wrapping each call to the one DictionaryImpl it owns in
// guardMethod. The implementation reports its own failures by raising, so the S_OK at the end of a
// wrapper is reached only when the call went through. The method name passed along has to follow
// the method when it is renamed, since it is plain text.
class CDict : public com::Object<CDict, IQzDictionary, com::SupportErrorInfo<IQzDictionary>> {
  public:
    static constexpr com::ClassInfo classInfo{
        CLSID_Dict, "Halvard.Dictionary.1",        "Halvard.Dictionary", "Halvard Dict Class",
        "Both",     kernel::LIBID_QzLDICTIONARYLib};

    // Replaces the item when the key is already there, unlike put_Item.
    HRESULT putref_Item(VARIANT* Key, VARIANT* item) override {
        return guardMethod("CDict::putref_Item", CLSID_Dict, [&] {
            impl_.putRefItem(Key, item);
            return S_OK;
        });
    }
    // Adds a missing key; an item already stored under the key stays, and the caller still gets
    // S_OK.
    HRESULT put_Item(VARIANT* Key, VARIANT* item) override {
        return guardMethod("CDict::put_Item", CLSID_Dict, [&] {
            impl_.putItem(Key, item);
            return S_OK;
        });
    }
    // Passes on getItem's own HRESULT, as copying the stored item out can fail without a raise. A
    // lookup can also change the dictionary: a missing key is added.
    HRESULT get_Item(VARIANT* Key, VARIANT* pRetItem) override {
        return guardMethod("CDict::get_Item", CLSID_Dict,
                           [&] { return impl_.getItem(Key, pRetItem); });
    }
    HRESULT Add(VARIANT* Key, VARIANT* Item) override {
        return guardMethod("CDict::Add", CLSID_Dict, [&] {
            impl_.add(Key, Item);
            return S_OK;
        });
    }
    HRESULT get_Count(int32_t* pCount) override {
        return guardMethod("CDict::get_Count", CLSID_Dict, [&] {
            impl_.count(pCount);
            return S_OK;
        });
    }
    HRESULT Exists(VARIANT* Key, VARIANT_BOOL* pExists) override {
        return guardMethod("CDict::Exists", CLSID_Dict, [&] {
            impl_.exists(Key, pExists);
            return S_OK;
        });
    }
    // Fails when newKey already belongs to another entry.
    HRESULT put_Key(VARIANT* Key, VARIANT* newKey) override {
        return guardMethod("CDict::put_Key", CLSID_Dict, [&] {
            impl_.renameKey(Key, newKey);
            return S_OK;
        });
    }
    HRESULT Keys(VARIANT* pKeysArray) override {
        return guardMethod("CDict::Keys", CLSID_Dict, [&] {
            impl_.keys(pKeysArray);
            return S_OK;
        });
    }
    // A missing key is a failure here, whereas RemoveAll succeeds on an empty dictionary.
    HRESULT Remove(VARIANT* Key) override {
        return guardMethod("CDict::Remove", CLSID_Dict, [&] {
            impl_.remove(Key);
            return S_OK;
        });
    }
    HRESULT RemoveAll() override {
        return guardMethod("CDict::RemoveAll", CLSID_Dict, [&] {
            impl_.removeAll();
            return S_OK;
        });
    }

  protected:
    ~CDict() = default;

  private:
    // The IID marks the errors the implementation raises as coming from IQzDictionary.
    DictionaryImpl impl_{iidOf<IQzDictionary>()};
};

}  // namespace
}  // namespace dictionary

KAVO_COM_MODULE(com::creatable<dictionary::CDict>());
