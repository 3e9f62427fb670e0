// CCalBinImageImpl: the base of the calibration file formats (levels "2.0", "3.8", "4.5").
// Every level is a header part followed by one data section of hex records (hex_record.h) and
// the end-of-file record; the levels differ in their header part, in where the file checksum
// stands and in how a file is recognised. The base fixes the order of a load and of a write
// and reads and writes the data section; a level's class supplies the rest.
//
// Load (LoadRecords): IsTheRightFormat, progress 50, ReadHeaderRecordData, progress 51,
// ReadDataRecords. Write (WriteRecords): progress 52, WriteHeaderRecordData, progress 53,
// WriteDataRecords, the end-of-file record ":00000001FF". The file checksum is stamped by the
// image afterwards (CheckFileCRC with stamp set). Every line is written with
// WriteCalibrationLine (CR LF).
//
// Data section:
// - Reading collects the data bytes of records that follow each other without a gap into one
//   run of at most 500000 bytes and hands each run to the block list (AddDataToImageList). The
//   records must come in ascending address order; a lower address, a record without all its
//   data bytes, a line that is no record or fails its record checksum, a run the block list
//   refuses, or a missing end-of-file record end the load with false. Blocks added before
//   stay. Types 02, 03, 05 and header types are ignored; 04 sets the upper address word.
// - Writing gives each block data records of 16 bytes (32 at level "4.5"), split at every
//   64 KB page, with a type-04 record whenever the upper address word changes (it starts at
//   0, so images below 10000 hex carry none).
//
// The operations whose result is a truth value catch their own errors: the error chain gets
// the class and method name ("CCalBinImageImpl::ReadDataRecords") and is left as the thread's
// error information, and the result is false. put_Configuration, get_Configuration,
// AttachASCIIHeaderRecordsToTree and CreateNewSymbolicData raise (com::ComError); the base's
// defaults of the first three raise E_NOTIMPL "Not implemented". A level's
// ReadHeaderRecordData may raise where its caller must learn why the header part cannot be
// read; LoadRecords passes that on to the image.
//
// A format object posts its messages with its own message group (SetMessageGroup) and keeps a
// logger of its own. It borrows the image's header record list and block list for one load
// or write. One caller drives it at a time; `lock_` serves a level that also guards itself.
#pragma once

#include <cstdint>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/stream.h"
#include "image_messenger.h"
#include "symtree/symbolic_tree.h"
#include "util/stream_reader.h"

namespace image {

class ImageBlockList;

// The image's header records: hex record lines, kept as text in file order.
using HeaderRecordList = std::vector<std::string>;

// The size of the buffer one data run is collected in.
inline constexpr std::size_t kDataRunCapacity = 500000;

class CCalBinImageImpl {
  public:
    explicit CCalBinImageImpl(std::string level);
    virtual ~CCalBinImageImpl();
    CCalBinImageImpl(const CCalBinImageImpl&) = delete;
    CCalBinImageImpl& operator=(const CCalBinImageImpl&) = delete;

    virtual bool LoadRecords(util::CStreamReader& reader, HeaderRecordList& headers,
                             ImageBlockList& blocks);
    virtual bool WriteRecords(IStream* stream, HeaderRecordList& headers, ImageBlockList& blocks);
    // The file checksum over the whole file from the stream's current position: checked, or
    // written when `stamp` is set.
    virtual bool CheckFileCRC(IStream* stream, bool stamp) = 0;
    virtual bool ReadHeaderRecordData(util::CStreamReader& reader) = 0;
    virtual bool ReadDataRecords(util::CStreamReader& reader);
    virtual bool WriteHeaderRecordData(IStream* stream) = 0;
    virtual bool WriteDataRecords(IStream* stream);
    // Whether the file has this level's layout; the reader is then where the header part
    // starts.
    virtual bool IsTheRightFormat(util::CStreamReader& reader) = 0;
    void SetMessageGroup(int32_t group) { messenger_.setGroup(group); }
    virtual void put_Configuration(BSTR configuration);
    // `configuration` receives a new BSTR; null raises E_POINTER.
    virtual void get_Configuration(BSTR* configuration);
    virtual void AttachASCIIHeaderRecordsToTree(IQzSymbolicTree* tree, BSTR groupName,
                                                BSTR activeVersion);

    // A new, empty configuration item (through "Halvard.ConfigFile"); an empty name or a null
    // out pointer raises E_POINTER.
    void CreateNewSymbolicData(BSTR name, tagQzSymbolicType type, IQzSymbolicData** data);

    const std::string& level() const { return level_; }

  protected:
    // Runs the body of a truth-valued operation: a com::ComError thrown inside gets `method`'s
    // record, is left as the thread's error information, and gives false.
    template <class Body>
    bool guardTruth(const char* method, Body&& body,
                    std::source_location where = std::source_location::current());
    [[noreturn]] static void raiseNotImplemented();

    const std::string level_;
    HeaderRecordList* headers_ = nullptr;
    ImageBlockList* blocks_ = nullptr;
    ImageMessenger messenger_;
    std::recursive_mutex lock_;
};

namespace detail {
bool reportTruthFailure(const com::ComError* error, const char* method, std::source_location where);
}

template <class Body>
bool CCalBinImageImpl::guardTruth(const char* method, Body&& body, std::source_location where) {
    try {
        return body();
    } catch (const com::ComError& error) {
        return detail::reportTruthFailure(&error, method, where);
    } catch (...) {
        return detail::reportTruthFailure(nullptr, method, where);
    }
}

}  // namespace image
