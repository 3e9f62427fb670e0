// The stored properties of a configuration item, its dictionary and its ConfigItem side; the
// computed properties are in config_item_computed.cpp.
#include "config_item_wend.h"

#include "com/com_error.h"
#include "kernel/error_report.h"

namespace config {
namespace {

using kernel::CatchSite;

constexpr char kNullResult[] = "The pointer supplied for the return value was empty.";

template <class T>
T* checkedResult(T* out) {
    if (!out) kernel::raiseError(E_POINTER, iidOf<IQzSymbolicData>(), kNullResult);
    return out;
}

HRESULT getText(const CatchSite& site, BSTR* out, const com::Bstr& member) {
    return kernel::guardMethod(site, CLSID_ConfigItemWend, [&] {
        checkedResult(out);
        BSTR copy = member.copy();
        if (!member.isNull() && !copy) throw com::ComError(E_OUTOFMEMORY);
        *out = copy;
        return S_OK;
    });
}

HRESULT putText(const CatchSite& site, BSTR value, com::Bstr& member) {
    return kernel::guardMethod(site, CLSID_ConfigItemWend, [&] {
        com::Bstr copy = com::Bstr::copyOf(value);
        if (value && copy.isNull()) throw com::ComError(E_OUTOFMEMORY);
        member = std::move(copy);
        return S_OK;
    });
}

template <class T>
HRESULT getNumber(const CatchSite& site, T* out, T member) {
    return kernel::guardMethod(site, CLSID_ConfigItemWend, [&] {
        *checkedResult(out) = member;
        return S_OK;
    });
}

template <class T>
HRESULT putNumber(T value, T& member) {
    member = value;
    return S_OK;
}

HRESULT getVariant(const CatchSite& site, VARIANT* out, const com::Variant& member) {
    return kernel::guardMethod(site, CLSID_ConfigItemWend, [&] {
        com::check(member.copyTo(checkedResult(out)));
        return S_OK;
    });
}

// The member is cleared first; a by-reference value is stored as what it points at, so the
// item never keeps a pointer into the caller's memory.
HRESULT putVariant(const CatchSite& site, const VARIANT& value, com::Variant& member) {
    return kernel::guardMethod(site, CLSID_ConfigItemWend, [&] {
        member.clear();
        com::check(VariantCopyInd(member.ptr(), &value));
        return S_OK;
    });
}

}  // namespace

HRESULT CConfigItemWend::get_Name(BSTR* pVal) {
    return getText("CConfigItemWend::get_Name", pVal, name_);
}
HRESULT CConfigItemWend::put_Name(BSTR newVal) {
    return putText("CConfigItemWend::put_Name", newVal, name_);
}
HRESULT CConfigItemWend::get_FullName(BSTR*) {
    return E_NOTIMPL;
}
HRESULT CConfigItemWend::get_Units(BSTR* pVal) {
    return getText("CConfigItemWend::get_Units", pVal, units_);
}
HRESULT CConfigItemWend::put_Units(BSTR newVal) {
    return putText("CConfigItemWend::put_Units", newVal, units_);
}
HRESULT CConfigItemWend::get_Comment(BSTR* pVal) {
    return getText("CConfigItemWend::get_Comment", pVal, comment_);
}
HRESULT CConfigItemWend::put_Comment(BSTR newVal) {
    return putText("CConfigItemWend::put_Comment", newVal, comment_);
}
HRESULT CConfigItemWend::put_Address(VARIANT newVal) {
    return putVariant("CConfigItemWend::put_Address", newVal, address_);
}
HRESULT CConfigItemWend::get_IndexTable(int32_t* pVal) {
    return getNumber("CConfigItemWend::get_IndexTable", pVal, indexTable_);
}
HRESULT CConfigItemWend::put_IndexTable(int32_t newVal) {
    return putNumber(newVal, indexTable_);
}
HRESULT CConfigItemWend::get_NameTableName(int32_t* pVal) {
    return getNumber("CConfigItemWend::get_NameTableName", pVal, nameTable_);
}
HRESULT CConfigItemWend::put_NameTableName(int32_t newVal) {
    return putNumber(newVal, nameTable_);
}
HRESULT CConfigItemWend::get_AddressingOffset(VARIANT* pVal) {
    return getVariant("CConfigItemWend::get_AddressingOffset", pVal, addressingOffset_);
}
HRESULT CConfigItemWend::put_AddressingOffset(VARIANT newVal) {
    return putVariant("CConfigItemWend::put_AddressingOffset", newVal, addressingOffset_);
}
HRESULT CConfigItemWend::get_Size(VARIANT* pVal) {
    return getVariant("CConfigItemWend::get_Size", pVal, size_);
}
HRESULT CConfigItemWend::put_Size(VARIANT newVal) {
    return putVariant("CConfigItemWend::put_Size", newVal, size_);
}
HRESULT CConfigItemWend::put_LowerBound(VARIANT newVal) {
    return putVariant("CConfigItemWend::put_LowerBound", newVal, lowerBound_);
}
HRESULT CConfigItemWend::put_UpperBound(VARIANT newVal) {
    return putVariant("CConfigItemWend::put_UpperBound", newVal, upperBound_);
}
HRESULT CConfigItemWend::get_ScalarMultiplier(VARIANT* pVal) {
    return getVariant("CConfigItemWend::get_ScalarMultiplier", pVal, scalarMultiplier_);
}
HRESULT CConfigItemWend::put_ScalarMultiplier(VARIANT newVal) {
    return putVariant("CConfigItemWend::put_ScalarMultiplier", newVal, scalarMultiplier_);
}
HRESULT CConfigItemWend::get_InvertScalarMultiplier(int32_t* pVal) {
    return getNumber("CConfigItemWend::get_InvertScalarMultiplier", pVal, invertScalarMultiplier_);
}
HRESULT CConfigItemWend::put_InvertScalarMultiplier(int32_t newVal) {
    return putNumber(newVal, invertScalarMultiplier_);
}
HRESULT CConfigItemWend::get_ScalarOffset(VARIANT* pVal) {
    return getVariant("CConfigItemWend::get_ScalarOffset", pVal, scalarOffset_);
}
HRESULT CConfigItemWend::put_ScalarOffset(VARIANT newVal) {
    return putVariant("CConfigItemWend::put_ScalarOffset", newVal, scalarOffset_);
}
HRESULT CConfigItemWend::get_InvertScalarOffset(int32_t* pVal) {
    return getNumber("CConfigItemWend::get_InvertScalarOffset", pVal, invertScalarOffset_);
}
HRESULT CConfigItemWend::put_InvertScalarOffset(int32_t newVal) {
    return putNumber(newVal, invertScalarOffset_);
}
HRESULT CConfigItemWend::get_ByteOrder(int32_t* pVal) {
    return getNumber("CConfigItemWend::get_ByteOrder", pVal, byteOrder_);
}
HRESULT CConfigItemWend::put_ByteOrder(int32_t newVal) {
    return putNumber(newVal, byteOrder_);
}
HRESULT CConfigItemWend::get_AccessLevel(int32_t* pVal) {
    return getNumber("CConfigItemWend::get_AccessLevel", pVal, accessLevel_);
}
HRESULT CConfigItemWend::put_AccessLevel(int32_t newVal) {
    return putNumber(newVal, accessLevel_);
}
HRESULT CConfigItemWend::put_DisplayFormat(BSTR newVal) {
    return putText("CConfigItemWend::put_DisplayFormat", newVal, displayFormat_);
}
HRESULT CConfigItemWend::get_SubfileNumber(int16_t* pVal) {
    return getNumber("CConfigItemWend::get_SubfileNumber", pVal, subfileNumber_);
}
HRESULT CConfigItemWend::put_SubfileNumber(int16_t newVal) {
    return putNumber(newVal, subfileNumber_);
}
HRESULT CConfigItemWend::get_RelatedAxis(int32_t* pVal) {
    return getNumber("CConfigItemWend::get_RelatedAxis", pVal, relatedAxis_);
}
HRESULT CConfigItemWend::put_RelatedAxis(int32_t newVal) {
    return putNumber(newVal, relatedAxis_);
}
// The copy's own result, without an error record of the item's.
HRESULT CConfigItemWend::get_GroupNumber(VARIANT* pVal) {
    if (!pVal) return getVariant("CConfigItemWend::get_GroupNumber", pVal, groupNumber_);
    return groupNumber_.copyTo(pVal);
}
HRESULT CConfigItemWend::put_GroupNumber(VARIANT newVal) {
    return putVariant("CConfigItemWend::put_GroupNumber", newVal, groupNumber_);
}
HRESULT CConfigItemWend::get_NonAddressableData(VARIANT* pVal) {
    return getVariant("CConfigItemWend::get_NonAddressableData", pVal, nonAddressableData_);
}
HRESULT CConfigItemWend::put_NonAddressableData(VARIANT newVal) {
    return putVariant("CConfigItemWend::put_NonAddressableData", newVal, nonAddressableData_);
}
HRESULT CConfigItemWend::get_ActivationVersion(BSTR* pVal) {
    return getText("CConfigItemWend::get_ActivationVersion", pVal, activationVersion_);
}
HRESULT CConfigItemWend::put_ActivationVersion(BSTR newVal) {
    return putText("CConfigItemWend::put_ActivationVersion", newVal, activationVersion_);
}
HRESULT CConfigItemWend::get_DeactivationVersion(BSTR* pVal) {
    return getText("CConfigItemWend::get_DeactivationVersion", pVal, deactivationVersion_);
}
HRESULT CConfigItemWend::put_DeactivationVersion(BSTR newVal) {
    return putText("CConfigItemWend::put_DeactivationVersion", newVal, deactivationVersion_);
}
HRESULT CConfigItemWend::get_ConfigFileType(uint8_t* pVal) {
    return getNumber("CConfigItemWend::get_ConfigFileType", pVal, fileType_);
}
HRESULT CConfigItemWend::put_ConfigFileType(uint8_t newVal) {
    return putNumber(newVal, fileType_);
}
HRESULT CConfigItemWend::get_IsSigned(int32_t* pVal) {
    return getNumber("CConfigItemWend::get_IsSigned", pVal, isSigned_);
}
HRESULT CConfigItemWend::put_IsSigned(int32_t newVal) {
    return putNumber(newVal, isSigned_);
}
HRESULT CConfigItemWend::get_ID(int32_t* pVal) {
    return getNumber("CConfigItemWend::get_ID", pVal, id_);
}
HRESULT CConfigItemWend::put_ID(int32_t newVal) {
    return putNumber(newVal, id_);
}

// ---- IQzDictionary: the embedded store, with the item's own error records ----

HRESULT CConfigItemWend::putref_Item(VARIANT* Key, VARIANT* item) {
    return kernel::guardMethod("CConfigItemWend::putref_Item", CLSID_ConfigItemWend, [&] {
        dictionary_.putRefItem(Key, item);
        return S_OK;
    });
}
HRESULT CConfigItemWend::put_Item(VARIANT* Key, VARIANT* item) {
    return kernel::guardMethod("CConfigItemWend::put_Item", CLSID_ConfigItemWend, [&] {
        dictionary_.putItem(Key, item);
        return S_OK;
    });
}
HRESULT CConfigItemWend::get_Item(VARIANT* Key, VARIANT* pRetItem) {
    return kernel::guardMethod("CConfigItemWend::get_Item", CLSID_ConfigItemWend,
                               [&] { return dictionary_.getItem(Key, pRetItem); });
}
HRESULT CConfigItemWend::Add(VARIANT* Key, VARIANT* Item) {
    return kernel::guardMethod("CConfigItemWend::Add", CLSID_ConfigItemWend, [&] {
        dictionary_.add(Key, Item);
        return S_OK;
    });
}
HRESULT CConfigItemWend::get_Count(int32_t* pCount) {
    return kernel::guardMethod("CConfigItemWend::get_Count", CLSID_ConfigItemWend, [&] {
        dictionary_.count(pCount);
        return S_OK;
    });
}
HRESULT CConfigItemWend::Exists(VARIANT* Key, VARIANT_BOOL* pExists) {
    return kernel::guardMethod("CConfigItemWend::Exists", CLSID_ConfigItemWend, [&] {
        dictionary_.exists(Key, pExists);
        return S_OK;
    });
}
HRESULT CConfigItemWend::put_Key(VARIANT* Key, VARIANT* newKey) {
    return kernel::guardMethod("CConfigItemWend::put_Key", CLSID_ConfigItemWend, [&] {
        dictionary_.renameKey(Key, newKey);
        return S_OK;
    });
}
HRESULT CConfigItemWend::Keys(VARIANT* pKeysArray) {
    return kernel::guardMethod("CConfigItemWend::Keys", CLSID_ConfigItemWend, [&] {
        dictionary_.keys(pKeysArray);
        return S_OK;
    });
}
HRESULT CConfigItemWend::Remove(VARIANT* Key) {
    return kernel::guardMethod("CConfigItemWend::Remove", CLSID_ConfigItemWend, [&] {
        dictionary_.remove(Key);
        return S_OK;
    });
}
HRESULT CConfigItemWend::RemoveAll() {
    return kernel::guardMethod("CConfigItemWend::RemoveAll", CLSID_ConfigItemWend, [&] {
        dictionary_.removeAll();
        return S_OK;
    });
}

// ---- ConfigItem ----

HRESULT CConfigItemWend::ReadRecord(std::string record, int32_t format) {
    (void)record;
    if (format != kRecordFormat20 && format != kRecordFormat38) return S_OK;
    // The record parsers of formats 2.0 and 3.8 come with the readers of those formats.
    kernel::raiseError(E_NOTIMPL, iidOf<IQzSymbolicData>(),
                       "Records of format %s cannot be read yet.",
                       format == kRecordFormat20 ? "2.0" : "3.8");
}

void CConfigItemWend::SetSymbolicType(tagQzSymbolicType type) {
    symbolicType_ = type;
}

HRESULT CConfigItemWend::get_Version(BSTR* version) {
    return getText("CConfigItemWend::get_Version", version, version_);
}

}  // namespace config
