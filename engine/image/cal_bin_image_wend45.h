// CCalBinImageWend45Impl: the calibration file of level "4.5":
//
//   line 1          the file checksum, 4 hex digits ("FFFF" until stamped); it covers every
//                   following line (util/file_checksum.h, modes 0 and 1)
//   line 2 on       the compatibility header: XML whose first line begins with
//                   "<compatibility_header>", up to the first line that begins with ":"
//   then            data records (32 data bytes each when written), extended linear address
//                   records and ":00000001FF"; records of other types before the first data or
//                   address record are skipped with a warning
//
// The compatibility header is kept as a document and as the markup of its element, which a
// write puts on line 2. The configuration is the last one given, else "Wend45" with the
// compatibility header read. The header's elements are hung into a symbolic tree as constants
// named by their element names.
//
// ReadHeaderRecordData, put_Configuration and get_Configuration hold the object's lock.
#pragma once

#include "cal_bin_image_impl.h"
#include "com/bstr.h"
#include "com/ptr.h"
#include "xml/dom.h"

namespace image {

class CCalBinImageWend45Impl : public CCalBinImageImpl {
  public:
    CCalBinImageWend45Impl() : CCalBinImageImpl("4.5") {}

    bool CheckFileCRC(IStream* stream, bool stamp) override;
    // Whether line 2 begins with "<compatibility_header>" and the first line that begins with
    // ":" is a record with a right record checksum. The reader is left at the start.
    bool IsTheRightFormat(util::CStreamReader& reader) override;
    // From the start of the file. Compatibility header text that is no XML posts message 8
    // with the parse error's position and raises E_FAIL "Unable to read the XML file.", which
    // leaves LoadRecords too.
    bool ReadHeaderRecordData(util::CStreamReader& reader) override;
    // False when no compatibility header is known (a file without one could not be read
    // back) or a line could not be written.
    bool WriteHeaderRecordData(IStream* stream) override;
    void put_Configuration(BSTR configuration) override;
    void get_Configuration(BSTR* configuration) override;
    void AttachASCIIHeaderRecordsToTree(IQzSymbolicTree* tree, BSTR groupName,
                                        BSTR activeVersion) override;

    const com::Bstr& compatibilityHeaderText() const { return headerText_; }

  private:
    [[noreturn]] void throwIXMLDOMParseError(IXMLDOMParseError* error);
    // The document element of the compatibility header document; null without one.
    com::Ptr<IXMLDOMElement> headerElement() const;

    com::Ptr<IXMLDOMDocument> headerDocument_;
    com::Bstr headerText_;
    com::Ptr<IXMLDOMElement> configuration_;
};

}  // namespace image
