// IQzSymbolicData: the named, typed data item that a symbolic-tree node carries.
//
// The items belong to the configuration-file component, which implements this interface
// (28 properties, get before put, in the slot order below; DISPIDs 101 for Name to 128 for
// ID). The tree itself reads exactly two of them and never changes an item:
//   get Name  a new BSTR copy of the item's name, owned by the caller;
//   get ID    the item's 32-bit identifier (-1: none yet).
// Both answer E_POINTER with "The pointer supplied for the return value was empty." for a null
// out-pointer. The vtable layout is the contract: an implementer declares every slot, even the
// ones it answers with E_NOTIMPL (FullName always does).
//
// The enumerations are the type library's own, as the items and their readers use them.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

// What kind of datum an item is (`Type`).
enum class tagQzSymbolicType : int32_t {
    SymDataSource = 0,
    SymGrouping = 1,
    SymStructure = 2,
    SymArray = 3,
    SymInteger = 4,
    SymFloatingPoint = 5,
    SymDataBlock = 6,
    SymCodeBlock = 7,
    SymEnumeration = 8,
    SymConstant = 9,
    SymDynamic = 10,
    SymDateTime = 11,
    SymString = 12,
    SymOperation = 13,
    SymUnknown = 14,
};

// `ByteOrder`: one of the first three, with `Signed` OR-ed in for signed values.
enum class tagQzByteOrder : int32_t { ECM = 0, MSB = 1, LSB = 2, Signed = 4 };

// `AccessLevel`: a bit set.
enum class tagQzAccessLevel : int32_t {
    ReadOnly = 0,
    ProductEngineering = 1,
    ServiceEngineering = 2,
    VehiclePerformance = 4,
    EnginePerformance = 16,
    FuelSystemControls = 32,
    FullAccess = -1,
};

// Dual; every member returns an HRESULT.
struct IQzSymbolicData : IDispatch {
    virtual HRESULT get_Name(BSTR* pVal) = 0;
    virtual HRESULT put_Name(BSTR newVal) = 0;
    virtual HRESULT get_FullName(BSTR* pVal) = 0;
    virtual HRESULT get_Type(tagQzSymbolicType* pVal) = 0;
    virtual HRESULT get_Units(BSTR* pVal) = 0;
    virtual HRESULT put_Units(BSTR newVal) = 0;
    virtual HRESULT get_Comment(BSTR* pVal) = 0;
    virtual HRESULT put_Comment(BSTR newVal) = 0;
    virtual HRESULT get_Address(VARIANT* pVal) = 0;
    virtual HRESULT put_Address(VARIANT newVal) = 0;
    virtual HRESULT get_IndexTable(int32_t* pVal) = 0;
    virtual HRESULT put_IndexTable(int32_t newVal) = 0;
    virtual HRESULT get_NameTableName(int32_t* pVal) = 0;
    virtual HRESULT put_NameTableName(int32_t newVal) = 0;
    virtual HRESULT get_AddressingOffset(VARIANT* pVal) = 0;
    virtual HRESULT put_AddressingOffset(VARIANT newVal) = 0;
    virtual HRESULT get_Size(VARIANT* pVal) = 0;
    virtual HRESULT put_Size(VARIANT newVal) = 0;
    virtual HRESULT get_LowerBound(VARIANT* pVal) = 0;
    virtual HRESULT put_LowerBound(VARIANT newVal) = 0;
    virtual HRESULT get_UpperBound(VARIANT* pVal) = 0;
    virtual HRESULT put_UpperBound(VARIANT newVal) = 0;
    virtual HRESULT get_ScalarMultiplier(VARIANT* pVal) = 0;
    virtual HRESULT put_ScalarMultiplier(VARIANT newVal) = 0;
    virtual HRESULT get_InvertScalarMultiplier(int32_t* pVal) = 0;
    virtual HRESULT put_InvertScalarMultiplier(int32_t newVal) = 0;
    virtual HRESULT get_ScalarOffset(VARIANT* pVal) = 0;
    virtual HRESULT put_ScalarOffset(VARIANT newVal) = 0;
    virtual HRESULT get_InvertScalarOffset(int32_t* pVal) = 0;
    virtual HRESULT put_InvertScalarOffset(int32_t newVal) = 0;
    virtual HRESULT get_ByteOrder(int32_t* pVal) = 0;
    virtual HRESULT put_ByteOrder(int32_t newVal) = 0;
    virtual HRESULT get_AccessLevel(int32_t* pVal) = 0;
    virtual HRESULT put_AccessLevel(int32_t newVal) = 0;
    virtual HRESULT get_DisplayFormat(BSTR* pVal) = 0;
    virtual HRESULT put_DisplayFormat(BSTR newVal) = 0;
    virtual HRESULT get_SubfileNumber(int16_t* pVal) = 0;
    virtual HRESULT put_SubfileNumber(int16_t newVal) = 0;
    virtual HRESULT get_RelatedAxis(int32_t* pVal) = 0;
    virtual HRESULT put_RelatedAxis(int32_t newVal) = 0;
    virtual HRESULT get_GroupNumber(VARIANT* pVal) = 0;
    virtual HRESULT put_GroupNumber(VARIANT newVal) = 0;
    virtual HRESULT get_NonAddressableData(VARIANT* pVal) = 0;
    virtual HRESULT put_NonAddressableData(VARIANT newVal) = 0;
    virtual HRESULT get_ActivationVersion(BSTR* pVal) = 0;
    virtual HRESULT put_ActivationVersion(BSTR newVal) = 0;
    virtual HRESULT get_DeactivationVersion(BSTR* pVal) = 0;
    virtual HRESULT put_DeactivationVersion(BSTR newVal) = 0;
    virtual HRESULT get_ConfigFileType(uint8_t* pVal) = 0;
    virtual HRESULT put_ConfigFileType(uint8_t newVal) = 0;
    virtual HRESULT get_IsSigned(int32_t* pVal) = 0;
    virtual HRESULT put_IsSigned(int32_t newVal) = 0;
    virtual HRESULT get_ID(int32_t* pVal) = 0;
    virtual HRESULT put_ID(int32_t newVal) = 0;

  protected:
    ~IQzSymbolicData() = default;
};
KAVO_DECLARE_IID(IQzSymbolicData, "DAEC4824-28E4-49CC-BF2B-7078F975E242");

KAVO_DISPATCH_TABLE(
    IQzSymbolicData, com::get<&IQzSymbolicData::get_Name>("Name", 101),
    com::put<&IQzSymbolicData::put_Name>("Name", 101),
    com::get<&IQzSymbolicData::get_FullName>("FullName", 102),
    com::get<&IQzSymbolicData::get_Type>("Type", 103),
    com::get<&IQzSymbolicData::get_Units>("Units", 104),
    com::put<&IQzSymbolicData::put_Units>("Units", 104),
    com::get<&IQzSymbolicData::get_Comment>("Comment", 105),
    com::put<&IQzSymbolicData::put_Comment>("Comment", 105),
    com::get<&IQzSymbolicData::get_Address>("Address", 106),
    com::put<&IQzSymbolicData::put_Address>("Address", 106),
    com::get<&IQzSymbolicData::get_IndexTable>("IndexTable", 107),
    com::put<&IQzSymbolicData::put_IndexTable>("IndexTable", 107),
    com::get<&IQzSymbolicData::get_NameTableName>("NameTableName", 108),
    com::put<&IQzSymbolicData::put_NameTableName>("NameTableName", 108),
    com::get<&IQzSymbolicData::get_AddressingOffset>("AddressingOffset", 109),
    com::put<&IQzSymbolicData::put_AddressingOffset>("AddressingOffset", 109),
    com::get<&IQzSymbolicData::get_Size>("Size", 110),
    com::put<&IQzSymbolicData::put_Size>("Size", 110),
    com::get<&IQzSymbolicData::get_LowerBound>("LowerBound", 111),
    com::put<&IQzSymbolicData::put_LowerBound>("LowerBound", 111),
    com::get<&IQzSymbolicData::get_UpperBound>("UpperBound", 112),
    com::put<&IQzSymbolicData::put_UpperBound>("UpperBound", 112),
    com::get<&IQzSymbolicData::get_ScalarMultiplier>("ScalarMultiplier", 113),
    com::put<&IQzSymbolicData::put_ScalarMultiplier>("ScalarMultiplier", 113),
    com::get<&IQzSymbolicData::get_InvertScalarMultiplier>("InvertScalarMultiplier", 114),
    com::put<&IQzSymbolicData::put_InvertScalarMultiplier>("InvertScalarMultiplier", 114),
    com::get<&IQzSymbolicData::get_ScalarOffset>("ScalarOffset", 115),
    com::put<&IQzSymbolicData::put_ScalarOffset>("ScalarOffset", 115),
    com::get<&IQzSymbolicData::get_InvertScalarOffset>("InvertScalarOffset", 116),
    com::put<&IQzSymbolicData::put_InvertScalarOffset>("InvertScalarOffset", 116),
    com::get<&IQzSymbolicData::get_ByteOrder>("ByteOrder", 117),
    com::put<&IQzSymbolicData::put_ByteOrder>("ByteOrder", 117),
    com::get<&IQzSymbolicData::get_AccessLevel>("AccessLevel", 118),
    com::put<&IQzSymbolicData::put_AccessLevel>("AccessLevel", 118),
    com::get<&IQzSymbolicData::get_DisplayFormat>("DisplayFormat", 119),
    com::put<&IQzSymbolicData::put_DisplayFormat>("DisplayFormat", 119),
    com::get<&IQzSymbolicData::get_SubfileNumber>("SubfileNumber", 120),
    com::put<&IQzSymbolicData::put_SubfileNumber>("SubfileNumber", 120),
    com::get<&IQzSymbolicData::get_RelatedAxis>("RelatedAxis", 121),
    com::put<&IQzSymbolicData::put_RelatedAxis>("RelatedAxis", 121),
    com::get<&IQzSymbolicData::get_GroupNumber>("GroupNumber", 122),
    com::put<&IQzSymbolicData::put_GroupNumber>("GroupNumber", 122),
    com::get<&IQzSymbolicData::get_NonAddressableData>("NonAddressableData", 123),
    com::put<&IQzSymbolicData::put_NonAddressableData>("NonAddressableData", 123),
    com::get<&IQzSymbolicData::get_ActivationVersion>("ActivationVersion", 124),
    com::put<&IQzSymbolicData::put_ActivationVersion>("ActivationVersion", 124),
    com::get<&IQzSymbolicData::get_DeactivationVersion>("DeactivationVersion", 125),
    com::put<&IQzSymbolicData::put_DeactivationVersion>("DeactivationVersion", 125),
    com::get<&IQzSymbolicData::get_ConfigFileType>("ConfigFileType", 126),
    com::put<&IQzSymbolicData::put_ConfigFileType>("ConfigFileType", 126),
    com::get<&IQzSymbolicData::get_IsSigned>("IsSigned", 127),
    com::put<&IQzSymbolicData::put_IsSigned>("IsSigned", 127),
    com::get<&IQzSymbolicData::get_ID>("ID", 128), com::put<&IQzSymbolicData::put_ID>("ID", 128));
