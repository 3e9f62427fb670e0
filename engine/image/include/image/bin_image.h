// The calibration image's block interfaces: a calibration image holds module memory as an
// ordered list of blocks ("images"), each a run of bytes at a start address.
//
// - QzBinImageData: one block as it crosses an interface: start address, length and the bytes
//   as a VARIANT of VT_ARRAY | VT_UI1 (one dimension, lower bound 0, lLength elements).
//   Addresses are 32-bit module addresses, compared unsigned.
// - IQzBinImage (IUnknown-based, reachable through its vtable only): add, find, select and
//   read blocks and replace the current block's bytes. AddImageData takes over the record's
//   array; the getters hand out copies.
// - IQzBinaryDataList (dual, but not callable by name): read and write a byte range by
//   location and offset, which never spans two blocks. The members that trade in
//   IQzBinaryData objects answer E_NOTIMPL: no object implements IQzBinaryData.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

struct QzBinImageData {
    int32_t lAddress = 0;
    int32_t lLength = 0;
    VARIANT vtData;
};

struct IQzBinImage : IUnknown {
    // Adds the record as a new block; the `address` argument is not used, the record's is.
    virtual HRESULT AddImageData(int32_t address, QzBinImageData record) = 0;
    // Adds a block of `length` zero bytes.
    virtual HRESULT AddNewImage(int32_t address, int32_t length) = 0;
    virtual HRESULT ClearImages() = 0;
    virtual HRESULT SetCurrentImageByIndex(int32_t index) = 0;
    virtual HRESULT SetCurrentImageByAddress(int32_t address) = 0;
    virtual HRESULT GetImageDataByIndex(int32_t index, QzBinImageData* record) = 0;
    virtual HRESULT GetImageDataByAddress(int32_t address, QzBinImageData* record) = 0;
    virtual HRESULT get_ImageCount(int32_t* count) = 0;
    virtual HRESULT get_ImageAddress(int32_t* address) = 0;
    virtual HRESULT get_ImageLength(int32_t* length) = 0;
    virtual HRESULT get_ImageData(VARIANT* data) = 0;
    virtual HRESULT put_ImageData(VARIANT data) = 0;

  protected:
    ~IQzBinImage() = default;
};
KAVO_DECLARE_IID(IQzBinImage, "8241A551-3D04-11D2-A2EF-00805F0EE6A6");

// Declared for the IQzBinaryDataList members that answer E_NOTIMPL; nothing implements it.
struct IQzBinaryData : IDispatch {
    virtual HRESULT get_Location(int32_t* location) = 0;
    virtual HRESULT put_Location(int32_t location) = 0;
    virtual HRESULT get_Offset(int32_t* offset) = 0;
    virtual HRESULT put_Offset(int32_t offset) = 0;
    virtual HRESULT get_Length(int32_t* length) = 0;
    virtual HRESULT put_Length(int32_t length) = 0;
    virtual HRESULT get_BinaryData(VARIANT* data) = 0;
    virtual HRESULT put_BinaryData(VARIANT data) = 0;

  protected:
    ~IQzBinaryData() = default;
};
KAVO_DECLARE_IID(IQzBinaryData, "84604888-7983-11D6-A0B5-FFFFFF000000");

struct IQzBinaryDataList : IDispatch {
    virtual HRESULT get_ImageCount(int32_t* count) = 0;
    virtual HRESULT get_CurrentImage(IQzBinaryData** image) = 0;
    virtual HRESULT SetCurrentImageByIndex(int32_t index) = 0;
    virtual HRESULT SetCurrentImageByLocation(int32_t location, int32_t offset) = 0;
    virtual HRESULT ClearImages() = 0;
    virtual HRESULT GetImage(int32_t index, IQzBinaryData** image) = 0;
    virtual HRESULT PutImage(int32_t index, IQzBinaryData* image) = 0;
    virtual HRESULT AddImage(IQzBinaryData* image) = 0;
    // Length bytes at address location + offset, as a new byte array.
    virtual HRESULT GetDataValues(int32_t location, int32_t offset, int32_t length,
                                  VARIANT* values) = 0;
    // Length bytes from the byte array `values` into the block at location + offset.
    virtual HRESULT WriteDataValues(int32_t location, int32_t offset, int32_t length,
                                    VARIANT* values) = 0;

  protected:
    ~IQzBinaryDataList() = default;
};
KAVO_DECLARE_IID(IQzBinaryDataList, "8460488B-7983-11D6-A0B5-FFFFFF000000");

namespace image {

// The calibration image component ("Halvard.QzCalBinImage"): the source of the error
// information its members set.
inline constexpr CLSID CLSID_QzCalBinImage = com::makeGuid("E07EC490-F301-11D5-A54D-006094EB621F");
inline constexpr GUID LIBID_QzCalBinImage = com::makeGuid("E07EC481-F301-11D5-A54D-006094EB621F");

}  // namespace image
