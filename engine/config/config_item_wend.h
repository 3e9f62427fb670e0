// CConfigItemWend: the coclass ConfigItemWend, one configuration item (config/quenfold_classes.h).
//
// Most properties are stored values: a getter hands out a copy, a setter replaces the member
// (texts and VARIANTs copied, a by-reference VARIANT copied as what it points at) and checks
// nothing. Five are computed when read (config_item_computed.cpp):
//   Type            from the file type letter, else the stored symbolic type;
//   Address         for letter 'A' the name-table number, written into the stored address;
//   LowerBound,     the stored bound when there is one (or when Size is above 4), else from
//   UpperBound      size, sign and scaling; UpperBound keeps what it computed;
//   DisplayFormat   the number of decimals the scaling or "min_resolution" calls for.
// The IQzDictionary members pass their arguments to the embedded entry store unchanged.
//
// Every member reports failures through the error-report helper as "CConfigItemWend::<member>"
// with the ConfigItemWend CLSID as source; a null result pointer fails with E_POINTER "The
// pointer supplied for the return value was empty." against IQzSymbolicData.
//
// No lock: a reader fills an item on one thread before it is published in a tree; after that
// the item is read by whoever holds the tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/bstr.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "com/variant.h"
#include "config/quenfold_classes.h"
#include "config_item.h"
#include "kernel/dictionary.h"
#include "kernel/dictionary_impl.h"
#include "symtree/symbolic_data.h"

namespace config {

class CConfigItemWend : public com::Object<CConfigItemWend, IQzSymbolicData, IQzDictionary,
                                           com::SupportErrorInfo<IQzSymbolicData>>,
                        public ConfigItem {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_ConfigItemWend,
                                              "Halvard.ConfigItemWend.1",
                                              "Halvard.ConfigItemWend",
                                              "ConfigItemWend Class",
                                              "Both",
                                              LIBID_QzLQuenfold};
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x10000, IQzSymbolicData>,
                                                com::Marked<0x20000, IQzDictionary>>;

    // IQzSymbolicData
    HRESULT get_Name(BSTR* pVal) override;
    HRESULT put_Name(BSTR newVal) override;
    HRESULT get_FullName(BSTR* pVal) override;
    HRESULT get_Type(tagQzSymbolicType* pVal) override;
    HRESULT get_Units(BSTR* pVal) override;
    HRESULT put_Units(BSTR newVal) override;
    HRESULT get_Comment(BSTR* pVal) override;
    HRESULT put_Comment(BSTR newVal) override;
    HRESULT get_Address(VARIANT* pVal) override;
    HRESULT put_Address(VARIANT newVal) override;
    HRESULT get_IndexTable(int32_t* pVal) override;
    HRESULT put_IndexTable(int32_t newVal) override;
    HRESULT get_NameTableName(int32_t* pVal) override;
    HRESULT put_NameTableName(int32_t newVal) override;
    HRESULT get_AddressingOffset(VARIANT* pVal) override;
    HRESULT put_AddressingOffset(VARIANT newVal) override;
    HRESULT get_Size(VARIANT* pVal) override;
    HRESULT put_Size(VARIANT newVal) override;
    HRESULT get_LowerBound(VARIANT* pVal) override;
    HRESULT put_LowerBound(VARIANT newVal) override;
    HRESULT get_UpperBound(VARIANT* pVal) override;
    HRESULT put_UpperBound(VARIANT newVal) override;
    HRESULT get_ScalarMultiplier(VARIANT* pVal) override;
    HRESULT put_ScalarMultiplier(VARIANT newVal) override;
    HRESULT get_InvertScalarMultiplier(int32_t* pVal) override;
    HRESULT put_InvertScalarMultiplier(int32_t newVal) override;
    HRESULT get_ScalarOffset(VARIANT* pVal) override;
    HRESULT put_ScalarOffset(VARIANT newVal) override;
    HRESULT get_InvertScalarOffset(int32_t* pVal) override;
    HRESULT put_InvertScalarOffset(int32_t newVal) override;
    HRESULT get_ByteOrder(int32_t* pVal) override;
    HRESULT put_ByteOrder(int32_t newVal) override;
    HRESULT get_AccessLevel(int32_t* pVal) override;
    HRESULT put_AccessLevel(int32_t newVal) override;
    HRESULT get_DisplayFormat(BSTR* pVal) override;
    HRESULT put_DisplayFormat(BSTR newVal) override;
    HRESULT get_SubfileNumber(int16_t* pVal) override;
    HRESULT put_SubfileNumber(int16_t newVal) override;
    HRESULT get_RelatedAxis(int32_t* pVal) override;
    HRESULT put_RelatedAxis(int32_t newVal) override;
    HRESULT get_GroupNumber(VARIANT* pVal) override;
    HRESULT put_GroupNumber(VARIANT newVal) override;
    HRESULT get_NonAddressableData(VARIANT* pVal) override;
    HRESULT put_NonAddressableData(VARIANT newVal) override;
    HRESULT get_ActivationVersion(BSTR* pVal) override;
    HRESULT put_ActivationVersion(BSTR newVal) override;
    HRESULT get_DeactivationVersion(BSTR* pVal) override;
    HRESULT put_DeactivationVersion(BSTR newVal) override;
    HRESULT get_ConfigFileType(uint8_t* pVal) override;
    HRESULT put_ConfigFileType(uint8_t newVal) override;
    HRESULT get_IsSigned(int32_t* pVal) override;
    HRESULT put_IsSigned(int32_t newVal) override;
    HRESULT get_ID(int32_t* pVal) override;
    HRESULT put_ID(int32_t newVal) override;

    // IQzDictionary
    HRESULT putref_Item(VARIANT* Key, VARIANT* item) override;
    HRESULT put_Item(VARIANT* Key, VARIANT* item) override;
    HRESULT get_Item(VARIANT* Key, VARIANT* pRetItem) override;
    HRESULT Add(VARIANT* Key, VARIANT* Item) override;
    HRESULT get_Count(int32_t* pCount) override;
    HRESULT Exists(VARIANT* Key, VARIANT_BOOL* pExists) override;
    HRESULT put_Key(VARIANT* Key, VARIANT* newKey) override;
    HRESULT Keys(VARIANT* pKeysArray) override;
    HRESULT Remove(VARIANT* Key) override;
    HRESULT RemoveAll() override;

    // ConfigItem
    HRESULT ReadRecord(std::string record, int32_t format) override;
    void SetSymbolicType(tagQzSymbolicType type) override;
    HRESULT get_Version(BSTR* version) override;
    // The entries of the enumeration table the record parsers have filled.
    int32_t GetEnumerationCount() const { return enumerationCount_; }
    // Where the next record of the same enumeration goes on: a reader hands on the count the
    // previous record left, with that record's table (the count belongs to the reading).
    void SetEnumerationCount(int32_t count) { enumerationCount_ = count; }
    // Cuts the enumeration table (NonAddressableData) to the entries in use once the
    // enumeration is complete; nothing for an item that holds no enumeration table.
    void CutEnumerationTable();

  protected:
    ~CConfigItemWend() override = default;

  private:
    // The record parsers (config_item_records.cpp): format 2.0 and format 3.8 records.
    void ReadWend20(const std::string& record);
    void ReadWend38(const std::string& record);
    // Adds the pairs of one record's enumeration list to the table; `recordName` is the
    // record's own item name, compared with the name the reader gave the item.
    void readEnumerationList(const std::string& recordName, const std::string& list);
    // A record's last field: the pairs of an enumeration and the comment; returns the version
    // that leads it. `strict` (the record) refuses an enumeration without version or list.
    std::string readTail(const std::string& recordName, char letter, const std::string& tail,
                         const std::string* strict);
    // The scaling fields shared by both formats (multiplier, offset, sign).
    void readScaling(char letter, std::string multiplier, std::string offset, bool isSigned);
    void putExtra(std::string_view key, const com::Variant& value);

    // The bound computed from size, sign and scaling (config_item_computed.cpp).
    enum class Bound { Lower, Upper };
    com::Variant computedBound(Bound which) const;
    // The decimals a scaling factor calls for, as text ("" when v is no real number).
    static std::string decimalsOf(const VARIANT& v);

    dictionary::DictionaryImpl dictionary_{iidOf<IQzDictionary>()};
    com::Bstr name_;
    com::Bstr units_;
    com::Bstr activationVersion_;
    com::Bstr deactivationVersion_;
    com::Bstr comment_;
    uint8_t fileType_ = '0';
    com::Variant addressingOffset_{int32_t(0)};
    int32_t indexTable_ = 0;
    int32_t nameTable_ = 0;
    com::Variant address_{int32_t(0)};
    int32_t accessLevel_ = 0;
    com::Variant size_{int32_t(0)};
    com::Bstr displayFormat_;
    int32_t byteOrder_ = 0;
    com::Variant scalarMultiplier_{1.0};
    int32_t invertScalarMultiplier_ = 0;
    com::Variant scalarOffset_{0.0};
    int32_t invertScalarOffset_ = 0;
    int16_t subfileNumber_ = 0;
    int32_t relatedAxis_ = 0;
    com::Variant lowerBound_;
    com::Variant upperBound_;
    com::Variant nonAddressableData_{int32_t(0)};
    com::Bstr version_;
    int32_t id_ = -1;
    int32_t isSigned_ = 0;
    tagQzSymbolicType symbolicType_ = tagQzSymbolicType::SymDynamic;
    int32_t enumerationCount_ = 0;
    com::Variant groupNumber_{int32_t(-1)};
};

namespace detail {
// Raises E_POINTER "The pointer supplied for the return value was empty." (against
// IQzSymbolicData) for a null result pointer.
void requireResult(const void* out);
}  // namespace detail

}  // namespace config
