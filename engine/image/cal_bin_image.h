// CQzCalBinImage: the calibration image component (coclass QzCalBinImage, ProgID
// "Halvard.QzCalBinImage"). It holds one image: the block list (block_list.h) behind
// IQzBinImage and IQzBinaryDataList, the header records behind IQzHeaderRecords, the level
// ("2.0", "3.8", "4.5") with the format object that knows its file layout, and what it knows
// of the file it read.
//
// - IQzFile reads a calibration file into the image (adding to the blocks already there),
//   writes the image as a file, reports a file's description and version without loading it
//   and checks its version. Files are opened through the text file stream ("Halvard.Scrivel");
//   whether they exist and may be read or written is asked of the file system first.
// - A write goes to a temporary file beside the target, which replaces the target only once it
//   is written, stamped and committed; a failed write removes it and leaves the target as it
//   was.
// - The format object is made once, by the first configuration or file that names a level,
//   and kept: a file of another level then fails to load.
// - Levels 2.0 and 3.8 keep a master header record in front of the header records in a file;
//   the image takes it out after a load or a write and makes a fresh one before a write.
// - IQzSymbolicInit hangs the file's header items into a symbolic tree through the format
//   object (level 2.0 has none: E_NOTIMPL).
// - IDispatch serves, by name, IQzHeaderRecords, IQzFile, IQzAssignMsgGroup and
//   IQzSymbolicInit (in that order of lookup; DISPIDs marked 1, 2, 4, 3 in their upper word);
//   the block interfaces are reachable through their vtables only.
// Failures: plain ones (bad out pointers and indexes, the file checks of ReadFile) return their
// HRESULT; raised ones set error information whose chain ends with "QzCalBinImage::<member>",
// the CLSID as source. One image is used from one thread at a time; only the IQzSymbolicInit
// members take the object's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "block_list.h"
#include "cal_bin_image_impl.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "image/bin_image.h"
#include "image/header_records.h"
#include "image_messenger.h"
#include "kernel/assign_msg_group.h"

namespace image {

class CQzCalBinImage
    : public com::Object<CQzCalBinImage, IQzFile, IQzBinImage, IQzHeaderRecords, IQzSymbolicInit,
                         IQzBinaryDataList, IQzAssignMsgGroup,
                         com::SupportErrorInfo<IQzHeaderRecords, IQzFile, IQzBinImage,
                                               IQzSymbolicInit, IQzBinaryDataList>> {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_QzCalBinImage,
                                              "Halvard.QzCalBinImage.1",
                                              "Halvard.QzCalBinImage",
                                              "Halvard QzCalBinImage Class",
                                              "Both",
                                              LIBID_QzCalBinImage};
    using dispatchMap = com::CombinedDispatchOf<
        com::Marked<0x10000, IQzHeaderRecords>, com::Marked<0x20000, IQzFile>,
        com::Marked<0x40000, IQzAssignMsgGroup>, com::Marked<0x30000, IQzSymbolicInit>>;

    CQzCalBinImage();
    HRESULT finalConstruct();

    // IQzFile
    HRESULT ReadFile(BSTR fileName) override;
    HRESULT WriteFile(BSTR fileName, int32_t overwrite) override;
    HRESULT ReadFileDescription(BSTR fileName, BSTR* description) override;
    HRESULT VerifyFile(BSTR fileName, BSTR version) override;
    HRESULT ReadFileVersion(BSTR fileName, BSTR* version) override;
    HRESULT get_FileExtensions(VARIANT* extensions) override;
    HRESULT get_Configuration(BSTR* configuration) override;
    HRESULT put_Configuration(BSTR configuration) override;
    HRESULT get_FileDescription(BSTR* description) override;
    HRESULT get_FileVersion(BSTR* version) override;
    HRESULT get_Description(BSTR* description) override;
    HRESULT get_Version(BSTR* version) override;
    HRESULT get_CanRead(int32_t* canRead) override;
    HRESULT get_CanWrite(int32_t* canWrite) override;

    // IQzBinImage (ImageCount, SetCurrentImageByIndex and ClearImages also IQzBinaryDataList)
    HRESULT AddImageData(int32_t address, QzBinImageData record) override;
    HRESULT AddNewImage(int32_t address, int32_t length) override;
    HRESULT ClearImages() override;
    HRESULT SetCurrentImageByIndex(int32_t index) override;
    HRESULT SetCurrentImageByAddress(int32_t address) override;
    HRESULT GetImageDataByIndex(int32_t index, QzBinImageData* record) override;
    HRESULT GetImageDataByAddress(int32_t address, QzBinImageData* record) override;
    HRESULT get_ImageCount(int32_t* count) override;
    HRESULT get_ImageAddress(int32_t* address) override;
    HRESULT get_ImageLength(int32_t* length) override;
    HRESULT get_ImageData(VARIANT* data) override;
    HRESULT put_ImageData(VARIANT data) override;

    // IQzBinaryDataList
    HRESULT get_CurrentImage(IQzBinaryData** image) override;
    HRESULT SetCurrentImageByLocation(int32_t location, int32_t offset) override;
    HRESULT GetImage(int32_t index, IQzBinaryData** image) override;
    HRESULT PutImage(int32_t index, IQzBinaryData* image) override;
    HRESULT AddImage(IQzBinaryData* image) override;
    HRESULT GetDataValues(int32_t location, int32_t offset, int32_t length,
                          VARIANT* values) override;
    HRESULT WriteDataValues(int32_t location, int32_t offset, int32_t length,
                            VARIANT* values) override;

    // IQzHeaderRecords
    HRESULT ClearCalHeaders() override;
    HRESULT AppendCalHeader(BSTR header) override;
    HRESULT get_CalHeaderCount(int32_t* count) override;
    HRESULT GetCalHeader(int32_t index, BSTR* header) override;

    // IQzSymbolicInit
    HRESULT CreateNewSymbolicData(BSTR name, tagQzSymbolicType type,
                                  IQzSymbolicData** data) override;
    HRESULT AttachToTree(IQzSymbolicTree* tree, BSTR name, BSTR activeVersion) override;
    HRESULT TransformDescriptor(IQzSymbolicTree* tree, BSTR descriptor, BSTR name,
                                IQzTreeNode** node) override;

    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;

  protected:
    ~CQzCalBinImage();

  private:
    bool CreateImplementationClass();
    bool IsFileValid(IStream* stream);
    bool GetFileInformation(IStream* stream);
    bool ExtractMasterRecord();
    bool InsertMasterRecord();
    // The level named by a Wend_Level text; false (level unchanged) for another text.
    bool setLevelFrom(const std::string& wendLevel);
    // The file's description or version without loading it (ReadFileDescription and
    // ReadFileVersion): the stored value for the loaded file.
    HRESULT fileInformation(BSTR fileName, BSTR* out, bool description);

    ImageMessenger messenger_;
    ImageBlockList blocks_{messenger_};
    HeaderRecordList headers_;
    std::unique_ptr<CCalBinImageImpl> format_;
    std::string level_;
    std::string fileDescription_;
    std::string fileVersion_;
    std::string version_;
    std::u16string loadedFileName_;
    com::Bstr treeNodeName_;
    std::recursive_mutex lock_;
};

}  // namespace image
