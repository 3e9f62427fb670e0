// The data access component ("Halvard.QzHarnix", libharnix): one door to module memory, whether
// a live module behind a device (IQzWnxDevice) or an offline calibration image holds it.
//
// - IQzHarnix: the data source (an image, a bare block list or a device), raw reads and writes
//   by address, index-table number, name-table name or parameter identifier, and the
//   addressing mode that suits the source.
// - IQzHarnix2: the absolute module address of a location.
// - IQzRawDataRequestFactory: the request a raw read or write becomes for the current source
//   (a binary-image request, an Mfp request or a Vorn request).
// - IQzMessageSize: the largest message of the device's link, which sizes the chunks a long
//   transfer is cut into.
// - IQzBinImageRequest: a request carried out against an image by the data access itself
//   ("Halvard.QzBinImageRequest"); it also answers IQzRequest and IQzAssignMsgGroup.
// The data access also answers IQzProcessRequest, IQzComponentIdentification and
// IQzAssignMsgGroup (caldata/ambrel.h, kernel/assign_msg_group.h).
#pragma once

#include <cstdint>

#include "caldata/ambrel.h"
#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "device/request.h"

// Dual; DataSource DISPID 1, ReadData 2, WriteData 3, PreferredAddressMode 4.
struct IQzHarnix : IDispatch {
    virtual HRESULT put_DataSource(IDispatch* dataSource) = 0;
    virtual HRESULT get_DataSource(IDispatch** dataSource) = 0;
    virtual HRESULT ReadData(tagQzAddressingMode adressType, int32_t location, int32_t offset,
                             int32_t Size, int16_t timeout, int16_t retry, IQzAmbrel* ambrel,
                             VARIANT* Data) = 0;
    virtual HRESULT WriteData(tagQzAddressingMode addressType, int32_t location, int32_t offset,
                              int16_t timeout, int16_t retry, IQzAmbrel* ambrel, VARIANT Data,
                              tagQzWriteMethod writeMethod) = 0;
    virtual HRESULT get_PreferredAddressMode(tagQzAddressingMode* mode) = 0;

  protected:
    ~IQzHarnix() = default;
};
KAVO_DECLARE_IID(IQzHarnix, "A5623120-C467-48A7-AB9A-C5648D39CA7A");

// Dual; GetAddress DISPID 1.
struct IQzHarnix2 : IDispatch {
    virtual HRESULT GetAddress(tagQzAddressingMode addressMode, int32_t location, int32_t offset,
                               IQzAmbrel* ambrel, int32_t* address) = 0;

  protected:
    ~IQzHarnix2() = default;
};
KAVO_DECLARE_IID(IQzHarnix2, "E4741EF8-E682-43FC-9181-2EEAD723B7E4");

// Dual; CreateReadRequest DISPID 1, CreateWriteRequest 2.
struct IQzRawDataRequestFactory : IDispatch {
    virtual HRESULT CreateReadRequest(tagQzAddressingMode adressType, VARIANT location,
                                      int32_t offset, int32_t Size, int16_t timeout,
                                      int16_t retry, int32_t msgGroup, IQzAmbrel* ambrel,
                                      IQzRequest** request) = 0;
    virtual HRESULT CreateWriteRequest(tagQzAddressingMode addressType, VARIANT location,
                                       int32_t offset, int16_t timeout, int16_t retry,
                                       tagQzWriteMethod writeMethod, VARIANT Data,
                                       int32_t msgGroup, IQzAmbrel* ambrel,
                                       IQzRequest** request) = 0;

  protected:
    ~IQzRawDataRequestFactory() = default;
};
KAVO_DECLARE_IID(IQzRawDataRequestFactory, "E7064BD9-6D53-447D-AEE8-EE2FB0F208DA");

// Dual; MessageSize DISPID 1.
struct IQzMessageSize : IDispatch {
    virtual HRESULT get_MessageSize(int32_t* size) = 0;
    virtual HRESULT put_MessageSize(int32_t size) = 0;

  protected:
    ~IQzMessageSize() = default;
};
KAVO_DECLARE_IID(IQzMessageSize, "358FB86F-5F39-4469-B34C-9944C71AD97D");
KAVO_DISPATCH_TABLE(IQzMessageSize, com::get<&IQzMessageSize::get_MessageSize>("MessageSize", 1),
                    com::put<&IQzMessageSize::put_MessageSize>("MessageSize", 1));

// Dual; addressMode DISPID 1, location 2, offset 3, ambrel 4.
struct IQzBinImageRequest : IDispatch {
    virtual HRESULT get_addressMode(tagQzAddressingMode* mode) = 0;
    virtual HRESULT put_addressMode(tagQzAddressingMode mode) = 0;
    virtual HRESULT get_location(int32_t* location) = 0;
    virtual HRESULT put_location(int32_t location) = 0;
    virtual HRESULT get_offset(int32_t* offset) = 0;
    virtual HRESULT put_offset(int32_t offset) = 0;
    virtual HRESULT get_ambrel(IQzAmbrel** ambrel) = 0;
    virtual HRESULT put_ambrel(IQzAmbrel* ambrel) = 0;

  protected:
    ~IQzBinImageRequest() = default;
};
KAVO_DECLARE_IID(IQzBinImageRequest, "8A1C1AFB-1DC9-4970-8F07-3DEB45F0A755");

// The identifiers of the data access's diagnostics (originator MSG_ORIG_AMBREL).
enum tagHarnixMsgEnum : int32_t {
    MSG_DIAG_ADDRESS_MODE_NOT_SUPPORTED = 11,
    MSG_DIAG_INTERFACE_PARAMETER_NOT_SUPPORTED = 12,
    MSG_DIAG_DATASOURCE_NOT_SUPPORTED = 13,
};

namespace image {

inline constexpr CLSID CLSID_QzHarnix = com::makeGuid("8D6E8038-C878-4696-B3E8-37DDBBA692BC");
inline constexpr CLSID CLSID_QzBinImageRequest =
    com::makeGuid("D1C6E052-AD33-4FD7-B1E5-7306587CAF6A");
inline constexpr GUID LIBID_ZvelHARNIXLib = com::makeGuid("17C5EB9D-197D-456B-B85D-E93E8E828244");

}  // namespace image
