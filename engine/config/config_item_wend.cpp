// The stored properties of a configuration item, its dictionary and its ConfigItem side; the
// computed properties are in config_item_computed.cpp.
#include "config_item_wend.h"

#include "com/com_error.h"
#include "kernel/error_report.h"

namespace config {

// Callers go on to write through `out` right after this check, which works because raiseError does
// not return. Call it inside a guardMethod body, so that the raise leaves the COM method as a
// failure code and not as an exception.
void detail::requireResult(const void* out) {
    if (!out)
        kernel::raiseError(E_POINTER, iidOf<IQzSymbolicData>(),
                           "The pointer supplied for the return value was empty.");
}

namespace {

using kernel::CatchSite;

// Hands the pointer back once it is known not to be null, so a getter can check and use it in one
// expression.
template <class T>
T* checkedResult(T* out) {
    detail::requireResult(out);
    return out;
}

// The copy is made before `*out` is written, so a failed allocation leaves the caller's variable
// as it was. On success the caller owns the new BSTR and frees it.
HRESULT getStored(const CatchSite& site, BSTR* out, const com::Bstr& member) {
    return kernel::guardMethod(site, CLSID_ConfigItemWend, [&] {
        checkedResult(out);
        BSTR copy = member.copy();
        // A null BSTR is a valid empty text, so a null copy means lack of memory only when the
        // member itself was not null.
        if (!member.isNull() && !copy) throw com::ComError(E_OUTOFMEMORY);
        *out = copy;
        return S_OK;
    });
}

// Copies first and replaces the member last: when memory runs out, the item keeps its old text. A
// null `value` is accepted and stored as a null text.
HRESULT putStored(const CatchSite& site, BSTR value, com::Bstr& member) {
    return kernel::guardMethod(site, CLSID_ConfigItemWend, [&] {
        com::Bstr copy = com::Bstr::copyOf(value);
        if (value && copy.isNull()) throw com::ComError(E_OUTOFMEMORY);
        member = std::move(copy);
        return S_OK;
    });
}

HRESULT getStored(const CatchSite& site, VARIANT* out, const com::Variant& member) {
    return kernel::guardMethod(site, CLSID_ConfigItemWend, [&] {
        // copyTo reports by HRESULT; check turns a failure into an exception, so that guardMethod
        // records it under this getter's name.
        com::check(member.copyTo(checkedResult(out)));
        return S_OK;
    });
}

// The member is cleared first; a by-reference value is stored as what it points at, so the
// item never keeps a pointer into the caller's memory.
HRESULT putStored(const CatchSite& site, const VARIANT& value, com::Variant& member) {
    // Unlike the text setter, this one does not keep the old value when the copy fails, because
    // the member has already been cleared. VariantCopyInd follows the reference: a VT_BYREF |
    // VT_I4 pointing at 7 is stored as a plain VT_I4 of 7.
    return kernel::guardMethod(site, CLSID_ConfigItemWend, [&] {
        member.clear();
        com::check(VariantCopyInd(member.ptr(), &value));
        return S_OK;
    });
}

// Serves the plain numbers. T is deduced from both the pointer and the member, so the two types
// must agree exactly: an int16_t property over an int32_t member does not compile. Texts and
// VARIANTs cannot match here, since their members are wrapper classes, and go to the overloads
// above.
template <class T>
HRESULT getStored(const CatchSite& site, T* out, T member) {
    return kernel::guardMethod(site, CLSID_ConfigItemWend, [&] {
        *checkedResult(out) = member;
        return S_OK;
    });
}

// A plain assignment cannot fail, so there is no guard; the site parameter stays only to let the
// property macro call every setter the same way.
template <class T>
HRESULT putStored(const CatchSite&, T value, T& member) {
    member = value;
    return S_OK;
}

}  // namespace

// A stored property: the getter hands out a copy of the member, the setter replaces it.
#define CONFIG_ITEM_STORED_PROPERTY(Property, Type, member)                  \
    HRESULT CConfigItemWend::get_##Property(Type* pVal) {                    \
        return getStored("CConfigItemWend::get_" #Property, pVal, member);   \
    }                                                                        \
    HRESULT CConfigItemWend::put_##Property(Type newVal) {                   \
        return putStored("CConfigItemWend::put_" #Property, newVal, member); \
    }

// The argument types pick the helper for each pair: Name reaches the text overloads, Size the
// VARIANT ones, IndexTable the template. Setters touch their one member only. Replacing
// NonAddressableData therefore leaves enumerationCount_ alone, and ByteOrder and IsSigned do not
// follow each other, although the record parsers set both for a signed item.
CONFIG_ITEM_STORED_PROPERTY(Name, BSTR, name_)
CONFIG_ITEM_STORED_PROPERTY(Units, BSTR, units_)
CONFIG_ITEM_STORED_PROPERTY(Comment, BSTR, comment_)
CONFIG_ITEM_STORED_PROPERTY(IndexTable, int32_t, indexTable_)
CONFIG_ITEM_STORED_PROPERTY(NameTableName, int32_t, nameTable_)
CONFIG_ITEM_STORED_PROPERTY(AddressingOffset, VARIANT, addressingOffset_)
CONFIG_ITEM_STORED_PROPERTY(Size, VARIANT, size_)
CONFIG_ITEM_STORED_PROPERTY(ScalarMultiplier, VARIANT, scalarMultiplier_)
CONFIG_ITEM_STORED_PROPERTY(InvertScalarMultiplier, int32_t, invertScalarMultiplier_)
CONFIG_ITEM_STORED_PROPERTY(ScalarOffset, VARIANT, scalarOffset_)
CONFIG_ITEM_STORED_PROPERTY(InvertScalarOffset, int32_t, invertScalarOffset_)
CONFIG_ITEM_STORED_PROPERTY(ByteOrder, int32_t, byteOrder_)
CONFIG_ITEM_STORED_PROPERTY(AccessLevel, int32_t, accessLevel_)
CONFIG_ITEM_STORED_PROPERTY(SubfileNumber, int16_t, subfileNumber_)
CONFIG_ITEM_STORED_PROPERTY(RelatedAxis, int32_t, relatedAxis_)
CONFIG_ITEM_STORED_PROPERTY(NonAddressableData, VARIANT, nonAddressableData_)
CONFIG_ITEM_STORED_PROPERTY(ActivationVersion, BSTR, activationVersion_)
CONFIG_ITEM_STORED_PROPERTY(DeactivationVersion, BSTR, deactivationVersion_)
CONFIG_ITEM_STORED_PROPERTY(ConfigFileType, uint8_t, fileType_)
CONFIG_ITEM_STORED_PROPERTY(IsSigned, int32_t, isSigned_)
CONFIG_ITEM_STORED_PROPERTY(ID, int32_t, id_)

#undef CONFIG_ITEM_STORED_PROPERTY

// Properties whose getter is computed (config_item_computed.cpp) store what they are given.
HRESULT CConfigItemWend::put_Address(VARIANT newVal) {
    // For an item of letter 'A' this value does not last: the getter writes the name-table number
    // over address_, so such an item's address is changed through NameTableName.
    return putStored("CConfigItemWend::put_Address", newVal, address_);
}
HRESULT CConfigItemWend::put_LowerBound(VARIANT newVal) {
    return putStored("CConfigItemWend::put_LowerBound", newVal, lowerBound_);
}
HRESULT CConfigItemWend::put_UpperBound(VARIANT newVal) {
    return putStored("CConfigItemWend::put_UpperBound", newVal, upperBound_);
}
HRESULT CConfigItemWend::put_DisplayFormat(BSTR newVal) {
    return putStored("CConfigItemWend::put_DisplayFormat", newVal, displayFormat_);
}

// Fails without touching the pointer or leaving an error record, so a caller must test the result
// before using its BSTR.
HRESULT CConfigItemWend::get_FullName(BSTR*) {
    return E_NOTIMPL;
}

// The copy's own result, without an error record of the item's.
HRESULT CConfigItemWend::get_GroupNumber(VARIANT* pVal) {
    // With a null pointer getStored never gets as far as copying; it is called only to produce the
    // usual E_POINTER error and its record.
    if (!pVal) return getStored("CConfigItemWend::get_GroupNumber", pVal, groupNumber_);
    return groupNumber_.copyTo(pVal);
}
HRESULT CConfigItemWend::put_GroupNumber(VARIANT newVal) {
    return putStored("CConfigItemWend::put_GroupNumber", newVal, groupNumber_);
}

// ---- IQzDictionary: the embedded store, with the item's own error records ----

HRESULT CConfigItemWend::putref_Item(VARIANT* Key, VARIANT* item) {
    // The dictionary call returns nothing and signals failure by exception, so S_OK is reached
    // only when the entry was stored. The other members below that end in S_OK work the same way.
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
    // getItem has a result code of its own, which is passed on instead of a fixed S_OK.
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
// The record parsers keep extras in this same store, such as an enumeration's bit mask and the
// related axis ids, so clearing it drops those along with the caller's entries.
HRESULT CConfigItemWend::RemoveAll() {
    return kernel::guardMethod("CConfigItemWend::RemoveAll", CLSID_ConfigItemWend, [&] {
        dictionary_.removeAll();
        return S_OK;
    });
}

// ---- ConfigItem ----

HRESULT CConfigItemWend::ReadRecord(std::string record, int32_t format) {
    // The parsers return nothing, so a refused record can leave here only as an exception, not
    // through the return value. For an enumeration spread over several records, the name, table
    // and count must be set before this call: with a matching name and a count of 8, three more
    // pairs go to entries 8 to 10 and the count becomes 11, while another name starts a new table
    // at 0.
    if (format == kRecordFormat20) {
        ReadWend20(record);
    } else if (format == kRecordFormat38) {
        ReadWend38(record);
    }
    return S_OK;
}

// The interface has no setter for Type, so this is how the stored type is changed; it shows only
// while the file type letter does not decide the type.
void CConfigItemWend::SetSymbolicType(tagQzSymbolicType type) {
    symbolicType_ = type;
}

HRESULT CConfigItemWend::get_Version(BSTR* version) {
    // Uses the stored text getter, so a null `version` gives E_POINTER, and a null version_ is
    // handed out as an empty text with S_OK.
    return getStored("CConfigItemWend::get_Version", version, version_);
}

}  // namespace config
