/*
 * Turns loosely typed values of a symbolic data item into plain C++ ones. Attribute reads go
 * through the item's IQzDictionary: attributeText builds on attribute, which asks hasAttribute
 * first, so a missing key comes back as an empty value and not as a failure. postAndRaise stands
 * apart and ends in an exception.
 */
#include "item_values.h"

#include "caldata/ambrel.h"
#include "com/bstr.h"
#include "entity_messages.h"
#include "kernel/dictionary.h"
#include "kernel/error_report.h"

namespace caldata {

bool numberOf(const VARIANT& v, int32_t* out) {
    switch (v.vt) {
        case VT_I4: *out = v.lVal; return true;
        case VT_I2: *out = v.iVal; return true;
        case VT_I1: *out = v.cVal; return true;
        // The cast keeps the 32 bits, so a VT_UI4 of 4294967295 comes out as -1.
        case VT_UI4: *out = int32_t(v.ulVal); return true;
        case VT_UI2: *out = v.uiVal; return true;
        case VT_UI1: *out = v.bVal; return true;
        case VT_INT: *out = v.intVal; return true;
        case VT_UINT: *out = int32_t(v.uintVal); return true;
        default: return false;
    }
}

bool hasAttribute(IQzSymbolicData* item, const char* key) {
    auto dictionary = com::Ptr<IQzSymbolicData>(item).as<IQzDictionary>();
    // An item without a dictionary counts as holding no key, and attribute relies on this before
    // it asks for the interface again.
    if (!dictionary) return false;
    com::Variant name(key);
    VARIANT_BOOL exists = VARIANT_FALSE;
    com::check(dictionary->Exists(name.ptr(), &exists));
    return exists != VARIANT_FALSE;
}

com::Variant attribute(IQzSymbolicData* item, const char* key) {
    com::Variant value;
    if (!hasAttribute(item, key)) return value;
    com::Variant name(key);
    auto dictionary = com::Ptr<IQzSymbolicData>(item).as<IQzDictionary>();
    com::check(dictionary->get_Item(name.ptr(), value.out()));
    return value;
}

std::string attributeText(IQzSymbolicData* item, const char* key) {
    com::Variant value = attribute(item, key), text;
    // A key that is present but holds VT_EMPTY gives the same empty text as a missing one.
    if (value.vt() == VT_EMPTY || FAILED(VariantChangeType(text.out(), value.ptr(), 0, VT_BSTR)))
        return {};
    return com::Bstr::copyOf(text.get().bstrVal).ansi();
}

bool truthOf(const com::Variant& value) {
    com::Variant flag;
    if (value.vt() == VT_EMPTY ||
        FAILED(VariantChangeType(flag.out(), const_cast<VARIANT*>(&value.get()), 0, VT_BOOL)))
        return false;
    return flag.get().boolVal != VARIANT_FALSE;
}

void postAndRaise(int32_t group, int32_t identifier, const char* signature,
                  const std::string& posted, HRESULT hr, const char* raised) {
    PostDiagnosticMsg(identifier, group, signature, posted.c_str(), MSGSEV_ERROR,
                      MSGREQ_INFORMATION, nullptr, postingFile(), postingLine());
    kernel::raiseError(hr, iidOf<IQzCalAddressableEntity>(), "%s", raised);
}

}  // namespace caldata
