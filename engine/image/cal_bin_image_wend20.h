// CCalBinImageWend20Impl: the calibration file of level "2.0", a pure hex record file:
//
//   line 1         the master header record, type FF, LL 04: its address field holds the
//                  file checksum (low byte first), data bytes 1-2 the number N of calibration
//                  header records (low byte first), data bytes 3-4 00 00
//   lines 2..N+1   calibration header records (types 06..FE), carried as text
//   then           data records and extended linear address records, then ":00000001FF"
//
// The file checksum is TextChecksum16 with parameter 1 over the 10 characters of line 1 after
// its address field (without its record checksum) and then over every following line, line
// ends not counted; it is checked and stamped in place (util/file_checksum.h, modes 5 and 4).
//
// Reading leaves line 1 and every calibration header record in the image's header record
// list, as read; writing writes that list unchanged (the image puts a fresh master record in
// front before a write). The configuration is an XML element kept whole; without one the
// default names the level.
#pragma once

#include "cal_bin_image_impl.h"
#include "com/ptr.h"
#include "xml/dom.h"

namespace image {

class CCalBinImageWend20Impl : public CCalBinImageImpl {
  public:
    explicit CCalBinImageWend20Impl(std::string level = "2.0")
        : CCalBinImageImpl(std::move(level)) {}

    bool CheckFileCRC(IStream* stream, bool stamp) override;
    // After IsTheRightFormat: line 1 and the header records up to the first record of type
    // 05 or below, which is left for the data reader. False (with message 17, 8 or 18) when
    // the file ends first, a line is no record or fails its record checksum, and false without
    // a message when the count of line 1 does not match the header records found.
    bool ReadHeaderRecordData(util::CStreamReader& reader) override;
    bool WriteHeaderRecordData(IStream* stream) override;
    // Whether the next line is a hex record of type FF with a right record checksum; the
    // reader stays where it was.
    bool IsTheRightFormat(util::CStreamReader& reader) override;
    // Keeps the document element of the text; text that is not XML raises E_INVALIDARG.
    void put_Configuration(BSTR configuration) override;
    void get_Configuration(BSTR* configuration) override;

  private:
    com::Ptr<IXMLDOMElement> configuration_;
};

}  // namespace image
