// The calibration data server's interfaces and vocabulary, for the server itself and for the
// components that work with it: the data access reads the server's configuration, byte order
// and entities; the entities and sets of requests are reached through the server.
//
// - IQzAmbrel: the server. It is wired to a data access (Harnix), a symbolic tree and a
//   configuration text (`AmbrelConfiguration`, an XML text whose Wend_Level names the level);
//   raw reads and writes pass through to the data access with the server added.
// - IQzCalEntity: one calibration entity, as the server hands it out.
// - IQzCalAddressableEntity, IQzCalAddressableEntity2: an entity with a place in module memory:
//   its location, size and raw bytes, and when they are read and written (its cache mode).
// - IQzCalValueEntity: an addressable entity with a physical value: scaled as a number and as
//   a text.
// - IQzCalArrayEntity: a table of elements, all described by its first child; the current
//   index selects the element that child stands for.
// - IQzProcessRequest: a component that processes a request or a set of requests.
// - IQzComponentIdentification: a component's version and description.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "device/request.h"
#include "symtree/symbolic_data.h"
#include "symtree/symbolic_tree.h"

// How a raw read or write names its place in module memory.
enum tagQzAddressingMode : int32_t {
    address = 1,
    indexTableNumber = 2,
    nameTableName = 3,
    parameterID = 4,
};

enum tagQzWriteMethod : int32_t {
    WRITE_AUTOMATIC = 0,
    WRITE_SECURE_DATA = 1,
    WRITE_DEVELOP_MEM = 2,
    WRITE_SCRATCH_MEM = 3,
    WRITE_SCRATCH_CRC_SWAP = 4,
};

enum tagQzCacheMode : int32_t {
    readWrite = 1,
    writeThru = 2,
    dataVolatile = 3,
};

struct IQzHarnix;

// Dual; DISPIDs 10 to 18 in slot order.
struct IQzCalEntity : IDispatch {
    virtual HRESULT get_FullName(BSTR* fullName) = 0;
    virtual HRESULT get_EntityName(BSTR* entityName) = 0;
    virtual HRESULT get_IsArrayDescendent(VARIANT_BOOL* descendent) = 0;
    virtual HRESULT GetNonAddrText(int32_t column, int32_t row, BSTR* text) = 0;
    virtual HRESULT GetNonAddrColumn(BSTR text, int32_t row, int32_t* column) = 0;
    virtual HRESULT get_NumberOfNonAddrRows(int32_t* rows) = 0;
    virtual HRESULT get_NumberOfNonAddrColumns(int32_t* columns) = 0;
    virtual HRESULT get_EntityType(tagQzSymbolicType* type) = 0;
    virtual HRESULT get_IsStructDescendent(VARIANT_BOOL* descendent) = 0;

  protected:
    ~IQzCalEntity() = default;
};
KAVO_DECLARE_IID(IQzCalEntity, "8A4905A5-0627-4327-8D15-A67771655E46");
KAVO_DISPATCH_TABLE(IQzCalEntity, com::get<&IQzCalEntity::get_FullName>("FullName", 10),
                    com::get<&IQzCalEntity::get_EntityName>("EntityName", 11),
                    com::get<&IQzCalEntity::get_IsArrayDescendent>("IsArrayDescendent", 12),
                    com::method<&IQzCalEntity::GetNonAddrText>("GetNonAddrText", 13),
                    com::method<&IQzCalEntity::GetNonAddrColumn>("GetNonAddrColumn", 14),
                    com::get<&IQzCalEntity::get_NumberOfNonAddrRows>("NumberOfNonAddrRows", 15),
                    com::get<&IQzCalEntity::get_NumberOfNonAddrColumns>("NumberOfNonAddrColumns",
                                                                        16),
                    com::get<&IQzCalEntity::get_EntityType>("EntityType", 17),
                    com::get<&IQzCalEntity::get_IsStructDescendent>("IsStructDescendent", 18));

// Dual; DISPIDs 0x32 to 0x3C, properties sharing theirs.
struct IQzCalAddressableEntity : IDispatch {
    virtual HRESULT GetLocation(tagQzAddressingMode* mode, int32_t* location, int32_t* offset) = 0;
    virtual HRESULT get_Size(int32_t* size) = 0;
    virtual HRESULT put_RawData(VARIANT data) = 0;
    virtual HRESULT get_RawData(VARIANT* value) = 0;
    virtual HRESULT get_IsModified(VARIANT_BOOL* modified) = 0;
    virtual HRESULT FlushCache() = 0;
    virtual HRESULT ClearCache() = 0;
    virtual HRESULT put_CacheMode(tagQzCacheMode mode) = 0;
    virtual HRESULT get_CacheMode(tagQzCacheMode* mode) = 0;
    virtual HRESULT put_Timeout(int16_t timeout) = 0;
    virtual HRESULT get_Timeout(int16_t* timeout) = 0;
    virtual HRESULT put_Retry(int16_t retry) = 0;
    virtual HRESULT get_Retry(int16_t* retry) = 0;
    virtual HRESULT ClearAddressCache() = 0;
    virtual HRESULT put_WriteMethod(tagQzWriteMethod method) = 0;
    virtual HRESULT get_WriteMethod(tagQzWriteMethod* method) = 0;

  protected:
    ~IQzCalAddressableEntity() = default;
};
KAVO_DECLARE_IID(IQzCalAddressableEntity, "0EC49714-2387-40CC-B384-94BEA0EF7483");
KAVO_DISPATCH_TABLE(IQzCalAddressableEntity,
                    com::method<&IQzCalAddressableEntity::GetLocation>("GetLocation", 0x32),
                    com::get<&IQzCalAddressableEntity::get_Size>("size", 0x33),
                    com::put<&IQzCalAddressableEntity::put_RawData>("RawData", 0x34),
                    com::get<&IQzCalAddressableEntity::get_RawData>("RawData", 0x34),
                    com::get<&IQzCalAddressableEntity::get_IsModified>("IsModified", 0x35),
                    com::method<&IQzCalAddressableEntity::FlushCache>("FlushCache", 0x36),
                    com::method<&IQzCalAddressableEntity::ClearCache>("ClearCache", 0x37),
                    com::put<&IQzCalAddressableEntity::put_CacheMode>("CacheMode", 0x38),
                    com::get<&IQzCalAddressableEntity::get_CacheMode>("CacheMode", 0x38),
                    com::put<&IQzCalAddressableEntity::put_Timeout>("timeout", 0x39),
                    com::get<&IQzCalAddressableEntity::get_Timeout>("timeout", 0x39),
                    com::put<&IQzCalAddressableEntity::put_Retry>("retry", 0x3A),
                    com::get<&IQzCalAddressableEntity::get_Retry>("retry", 0x3A),
                    com::method<&IQzCalAddressableEntity::ClearAddressCache>("ClearAddressCache",
                                                                             0x3B),
                    com::put<&IQzCalAddressableEntity::put_WriteMethod>("writeMethod", 0x3C),
                    com::get<&IQzCalAddressableEntity::get_WriteMethod>("writeMethod", 0x3C));

// Dual; address DISPID 0x3D.
struct IQzCalAddressableEntity2 : IDispatch {
    virtual HRESULT get_Address(int32_t* address) = 0;

  protected:
    ~IQzCalAddressableEntity2() = default;
};
KAVO_DECLARE_IID(IQzCalAddressableEntity2, "876E0F26-24CB-4959-B4F3-53F0749BB776");
KAVO_DISPATCH_TABLE(IQzCalAddressableEntity2,
                    com::get<&IQzCalAddressableEntity2::get_Address>("address", 0x3D));

// Dual; ScaledValue DISPID 31, ScaledFloat 32.
struct IQzCalValueEntity : IDispatch {
    virtual HRESULT put_ScaledValue(BSTR value) = 0;
    virtual HRESULT get_ScaledValue(BSTR* value) = 0;
    virtual HRESULT put_ScaledFloat(double value) = 0;
    virtual HRESULT get_ScaledFloat(double* value) = 0;

  protected:
    ~IQzCalValueEntity() = default;
};
KAVO_DECLARE_IID(IQzCalValueEntity, "1DD6D488-5DC2-4DB3-8336-F9344EA07A03");
KAVO_DISPATCH_TABLE(IQzCalValueEntity,
                    com::put<&IQzCalValueEntity::put_ScaledValue>("ScaledValue", 31),
                    com::get<&IQzCalValueEntity::get_ScaledValue>("ScaledValue", 31),
                    com::put<&IQzCalValueEntity::put_ScaledFloat>("ScaledFloat", 32),
                    com::get<&IQzCalValueEntity::get_ScaledFloat>("ScaledFloat", 32));

// Dual; CurrentIndex DISPID 0x14, NumberOfElements 0x16, LowerBound 0x17.
struct IQzCalArrayEntity : IDispatch {
    virtual HRESULT put_CurrentIndex(int32_t index) = 0;
    virtual HRESULT get_CurrentIndex(int32_t* index) = 0;
    virtual HRESULT get_NumberOfElements(int32_t* count) = 0;
    virtual HRESULT get_LowerBound(int32_t* bound) = 0;

  protected:
    ~IQzCalArrayEntity() = default;
};
KAVO_DECLARE_IID(IQzCalArrayEntity, "33DD4C2E-5F9F-43D0-BCFD-225AE29706D9");
KAVO_DISPATCH_TABLE(IQzCalArrayEntity,
                    com::put<&IQzCalArrayEntity::put_CurrentIndex>("CurrentIndex", 0x14),
                    com::get<&IQzCalArrayEntity::get_CurrentIndex>("CurrentIndex", 0x14),
                    com::get<&IQzCalArrayEntity::get_NumberOfElements>("NumberOfElements", 0x16),
                    com::get<&IQzCalArrayEntity::get_LowerBound>("LowerBound", 0x17));

// Dual; DISPIDs 1 to 11 in the order of the properties and methods.
struct IQzAmbrel : IDispatch {
    virtual HRESULT put_Harnix(IQzHarnix* harnix) = 0;
    virtual HRESULT get_Harnix(IQzHarnix** harnix) = 0;
    virtual HRESULT put_SymbolicTree(IQzSymbolicTree* tree) = 0;
    virtual HRESULT get_SymbolicTree(IQzSymbolicTree** tree) = 0;
    virtual HRESULT get_RootEntity(IQzCalEntity** entity) = 0;
    virtual HRESULT GetEntityByName(IQzCalEntity* refEntity, BSTR entityName,
                                    IQzCalEntity** entity) = 0;
    virtual HRESULT ReadData(tagQzAddressingMode adressType, int32_t location, int32_t offset,
                             int32_t size, int16_t timeout, int16_t retry, VARIANT* data) = 0;
    virtual HRESULT WriteData(tagQzAddressingMode addressType, int32_t location, int32_t offset,
                              int16_t timeout, int16_t retry, VARIANT data,
                              tagQzWriteMethod writeMethod) = 0;
    virtual HRESULT put_DefaultCacheMode(tagQzCacheMode mode) = 0;
    virtual HRESULT get_DefaultCacheMode(tagQzCacheMode* mode) = 0;
    virtual HRESULT put_ByteOrder(tagQzByteOrder order) = 0;
    virtual HRESULT get_ByteOrder(tagQzByteOrder* order) = 0;
    virtual HRESULT put_DefaultWriteMethod(tagQzWriteMethod method) = 0;
    virtual HRESULT get_DefaultWriteMethod(tagQzWriteMethod* method) = 0;
    virtual HRESULT GetEntityByID(IQzCalEntity* refEntity, int32_t parameterID,
                                  IQzCalEntity** entity) = 0;
    virtual HRESULT put_Configuration(BSTR configuration) = 0;
    virtual HRESULT get_Configuration(BSTR* configuration) = 0;

  protected:
    ~IQzAmbrel() = default;
};
KAVO_DECLARE_IID(IQzAmbrel, "94F1C80C-8D92-4CB7-9EB6-480EB99C63C3");
// Harnix (DISPID 1) is reached through the vtable only: IQzHarnix is the data access's.
KAVO_DISPATCH_TABLE(IQzAmbrel, com::put<&IQzAmbrel::put_SymbolicTree>("SymbolicTree", 2),
                    com::get<&IQzAmbrel::get_SymbolicTree>("SymbolicTree", 2),
                    com::get<&IQzAmbrel::get_RootEntity>("RootEntity", 3),
                    com::method<&IQzAmbrel::GetEntityByName>("GetEntityByName", 4),
                    com::method<&IQzAmbrel::ReadData>("ReadData", 5),
                    com::method<&IQzAmbrel::WriteData>("WriteData", 6),
                    com::put<&IQzAmbrel::put_DefaultCacheMode>("DefaultCacheMode", 7),
                    com::get<&IQzAmbrel::get_DefaultCacheMode>("DefaultCacheMode", 7),
                    com::put<&IQzAmbrel::put_ByteOrder>("ByteOrder", 8),
                    com::get<&IQzAmbrel::get_ByteOrder>("ByteOrder", 8),
                    com::put<&IQzAmbrel::put_DefaultWriteMethod>("DefaultWriteMethod", 9),
                    com::get<&IQzAmbrel::get_DefaultWriteMethod>("DefaultWriteMethod", 9),
                    com::method<&IQzAmbrel::GetEntityByID>("GetEntityByID", 10),
                    com::put<&IQzAmbrel::put_Configuration>("Configuration", 11),
                    com::get<&IQzAmbrel::get_Configuration>("Configuration", 11));

// Dual; Process DISPID 1.
struct IQzProcessRequest : IDispatch {
    virtual HRESULT Process(IQzRequest* request) = 0;

  protected:
    ~IQzProcessRequest() = default;
};
KAVO_DECLARE_IID(IQzProcessRequest, "30AA537E-87AB-4912-92C0-FC8C72720231");
KAVO_DISPATCH_TABLE(IQzProcessRequest, com::method<&IQzProcessRequest::Process>("Process", 1));

// Dual; Version DISPID 1, Description 2.
struct IQzComponentIdentification : IDispatch {
    virtual HRESULT get_Version(BSTR* version) = 0;
    virtual HRESULT get_Description(BSTR* description) = 0;

  protected:
    ~IQzComponentIdentification() = default;
};
KAVO_DECLARE_IID(IQzComponentIdentification, "1C83DC66-74C5-469A-AC60-A283555F155B");
KAVO_DISPATCH_TABLE(IQzComponentIdentification,
                    com::get<&IQzComponentIdentification::get_Version>("Version", 1),
                    com::get<&IQzComponentIdentification::get_Description>("Description", 2));
