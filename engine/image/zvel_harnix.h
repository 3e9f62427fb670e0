// CZvelHarnix: the data access component (coclass QzHarnix, image/harnix.h). It holds one data
// source at a time and reads and writes module memory through it:
// - an image (IQzBinImage) or a bare block list (IQzBinaryDataList): through the block list;
//   by index-table number on an image, the table stored in the image gives address and size
//   (index_table.cpp);
// - a device (IQzWnxDevice): requests built by its factory and processed by the device on the
//   caller's thread, cut into chunks that fit the link (J1708: the message size minus 10, 14 at
//   the default size; other links 1679 bytes; at level 4.5 by address 32767 for reads and
//   1687 for writes).
// The data server passed with each ReadData, WriteData or GetAddress gives the level (its
// configuration's Wend_Level, wend_level.h); a call without one keeps the level last read.
//
// Failures are raised through the error-report helper and returned with error information
// whose chain ends "CZvelHarnix::<method>", the CLSID as source. A data source that cannot be
// taken (another kind of object, a device configuration that cannot be read or loaded)
// leaves the previous one whole.
//
// Thread-safe: one re-entrant lock serves as data-source and object lock and is held across
// every call, including the device's processing and the J1708 write retry's wait. The data
// server holds its object lock while it calls in here, so the entity naming an image's index
// table is looked up through the server before this lock is taken, never under it: by ReadData,
// WriteData and GetAddress for themselves, and by Process for the reads it makes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "com/error_info.h"
#include "com/object.h"
#include "com/ptr.h"
#include "com/registration.h"
#include "com/variant.h"
#include "device/wnx_device.h"
#include "image/bin_image.h"
#include "image/harnix.h"
#include "kernel/assign_msg_group.h"
#include "kernel/logger.h"
#include "quorv_process_request.h"
#include "raw_data_request_factory.h"
#include "symtree/symbolic_data.h"
#include "wend_level.h"

KAVO_DISPATCH_TABLE(IQzHarnix, com::put<&IQzHarnix::put_DataSource>("DataSource", 1),
                    com::get<&IQzHarnix::get_DataSource>("DataSource", 1),
                    com::method<&IQzHarnix::ReadData>("ReadData", 2),
                    com::method<&IQzHarnix::WriteData>("WriteData", 3),
                    com::get<&IQzHarnix::get_PreferredAddressMode>("PreferredAddressMode", 4));
KAVO_DISPATCH_TABLE(IQzHarnix2, com::method<&IQzHarnix2::GetAddress>("GetAddress", 1));
KAVO_DISPATCH_TABLE(IQzRawDataRequestFactory,
                    com::method<&IQzRawDataRequestFactory::CreateReadRequest>("CreateReadRequest",
                                                                              1),
                    com::method<&IQzRawDataRequestFactory::CreateWriteRequest>("CreateWriteRequest",
                                                                               2));

namespace image {

// The interface the data access component raises its errors against.
inline const IID& harnixIid() {
    return iidOf<IQzHarnix>();
}

class CZvelHarnix
    : public com::Object<CZvelHarnix, IQzHarnix, IQzProcessRequest, IQzRawDataRequestFactory,
                         com::SupportErrorInfo<IQzHarnix, IQzProcessRequest,
                                               IQzRawDataRequestFactory, IQzComponentIdentification,
                                               IQzAssignMsgGroup, IQzHarnix2, IQzMessageSize>,
                         IQzComponentIdentification, IQzAssignMsgGroup, IQzHarnix2,
                         IQzMessageSize> {
  public:
    static constexpr com::ClassInfo classInfo{
        CLSID_QzHarnix, "Halvard.QzHarnix.1", "Halvard.QzHarnix", "Halvard QzHarnix Class",
        "Both",         LIBID_ZvelHARNIXLib};
    using dispatchMap = com::CombinedDispatchOf<
        com::Marked<0x10000, IQzHarnix>, com::Marked<0x60000, IQzHarnix2>,
        com::Marked<0x20000, IQzComponentIdentification>, com::Marked<0x30000, IQzProcessRequest>,
        com::Marked<0x40000, IQzRawDataRequestFactory>, com::Marked<0x50000, IQzAssignMsgGroup>,
        com::Marked<0x70000, IQzMessageSize>>;

    HRESULT finalConstruct();

    // IQzHarnix
    HRESULT put_DataSource(IDispatch* dataSource) override;
    HRESULT get_DataSource(IDispatch** dataSource) override;
    HRESULT ReadData(tagQzAddressingMode adressType, int32_t location, int32_t offset, int32_t Size,
                     int16_t timeout, int16_t retry, IQzAmbrel* ambrel, VARIANT* Data) override;
    HRESULT WriteData(tagQzAddressingMode addressType, int32_t location, int32_t offset,
                      int16_t timeout, int16_t retry, IQzAmbrel* ambrel, VARIANT Data,
                      tagQzWriteMethod writeMethod) override;
    HRESULT get_PreferredAddressMode(tagQzAddressingMode* mode) override;
    // IQzHarnix2
    HRESULT GetAddress(tagQzAddressingMode addressMode, int32_t location, int32_t offset,
                       IQzAmbrel* ambrel, int32_t* address) override;
    // IQzComponentIdentification
    HRESULT get_Version(BSTR* version) override;
    HRESULT get_Description(BSTR* description) override;
    // IQzProcessRequest
    HRESULT Process(IQzRequest* request) override;
    // IQzRawDataRequestFactory
    HRESULT CreateReadRequest(tagQzAddressingMode adressType, VARIANT location, int32_t offset,
                              int32_t Size, int16_t timeout, int16_t retry, int32_t msgGroup,
                              IQzAmbrel* ambrel, IQzRequest** request) override;
    HRESULT CreateWriteRequest(tagQzAddressingMode addressType, VARIANT location, int32_t offset,
                               int16_t timeout, int16_t retry, tagQzWriteMethod writeMethod,
                               VARIANT Data, int32_t msgGroup, IQzAmbrel* ambrel,
                               IQzRequest** request) override;
    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;
    // IQzMessageSize
    HRESULT get_MessageSize(int32_t* size) override;
    HRESULT put_MessageSize(int32_t size) override;

  protected:
    ~CZvelHarnix() = default;

  private:
    // The index table of an image, read once (index_table.cpp).
    struct IndexTable {
        std::vector<uint8_t> bytes;  // the whole table; empty until the first lookup
        bool flat = false;
        uint32_t address = 0;
        uint32_t width = 4;
        uint32_t valuesPerEntry = 2;
        uint32_t count = 0;
    };

    // The entity that names an image's index table and its symbolic data item, found through
    // the data server. It is looked up before the data access takes its lock: the lookup takes
    // the server's object lock and the entity's tree lock, which come before this one.
    struct IndexTableSource {
        bool found = false;
        std::string name;
        com::Ptr<IQzSymbolicData> data;
    };

    void traceEntry(const char* signature);
    bool levelIs45() const {
        return wendLevel_.text() == "Wend45" || wendLevel_.text() == "Wend4.5";
    }
    void ReadWendLevel(IQzAmbrel* ambrel);
    com::Variant GetBinaryDataByAddress(int32_t address, int32_t offset, int32_t size);
    void PutBinaryDataByAddress(int32_t address, int32_t offset, const VARIANT& data);
    int32_t chunkSize(tagQzAddressingMode mode, bool write) const;
    bool ReadDataFromDevice(tagQzAddressingMode mode, int16_t retry, int16_t timeout,
                            int32_t location, int32_t offset, int32_t size, com::Variant& data,
                            IQzAmbrel* ambrel);
    bool WriteDataToDevice(tagQzAddressingMode mode, int16_t retry, int16_t timeout,
                           int32_t location, int32_t offset, const VARIANT& data,
                           tagQzWriteMethod writeMethod, IQzAmbrel* ambrel);
    uint32_t GetNameTableAddress(int32_t name, int16_t timeout, int16_t retry, IQzAmbrel* ambrel);
    // The first request to a device failed: its error, taken off the thread.
    void convertReadToAddress(IQzRequest* request, int32_t location, int32_t offset,
                              int16_t timeout, int16_t retry, IQzAmbrel* ambrel);
    // Without the lock: the table's source when a lookup by `mode` is to read the table first.
    // Within Process, the source Process found before it took the lock.
    IndexTableSource indexTableSourceFor(tagQzAddressingMode mode, IQzAmbrel* ambrel);
    // Without the lock: the table's source for the first image request by index-table number
    // in `request` (the request itself, or a set's items); none when there is none.
    IndexTableSource indexTableSourceOfRequest(IQzRequest* request);
    static IndexTableSource findIndexTableSource(IQzAmbrel* ambrel);
    uint32_t GetIndexTableEntry(IQzAmbrel* ambrel, const IndexTableSource& source, int32_t number,
                                int32_t which);
    void fillIndexTable(const IndexTableSource& source, uint32_t order);
    void PostDiagnosticMessage(tagHarnixMsgEnum identifier, const char* text, int32_t line);
    uint32_t byteOrderOf(IQzAmbrel* ambrel) const;

    std::recursive_mutex lock_;
    com::Ptr<IQzLog> logger_;
    SourceKind kind_ = SOURCE_NONE;
    com::Ptr<IQzBinImage> image_;
    com::Ptr<IQzBinaryDataList> blockList_;
    com::Ptr<IQzBinaryDataList> givenBlockList_;
    com::Ptr<IQzWnxDevice> device_;
    WendLevel wendLevel_;
    int32_t group_ = -1;
    int32_t messageSize_ = 21;
    bool nameOffsetReadsAllowed_ = true;
    IndexTable indexTable_;
    // While Process runs (it holds the lock throughout): the index table's source it found
    // before taking the lock, which the reads nested in it use.
    IndexTableSource processSource_;
    int32_t processing_ = 0;
    CQuorvProcessRequest processor_;
    CRawDataRequestFactory factory_;
};

}  // namespace image
