// CCalBinImageWend38Impl: the calibration file of level "3.8":
//
//   line 1          the file checksum, 4 hex digits ("0000" until stamped); it covers every
//                   following line (util/file_checksum.h, modes 0 and 1)
//   line 2          "[Header Records]"
//   then            ASCII header records "Name=value" (header_names.h): the fifteen names of
//                   the table are required, each at most once; other names are kept
//   then            "[Data Records]", the master header record (type FF, data bytes 1-2 the
//                   number N of calibration header records, low byte first), N calibration
//                   header records (types 06..FE), the data records and ":00000001FF"
//
// Reading keeps the ASCII header lines here and the master and calibration header records in
// the image's header record list; writing writes both back (the image puts a fresh master
// record in front of the list first). The configuration is the configuration template with
// `Wend_Level` "Wend38" and the ASCII headers converted to their compatibility form; a
// configuration given replaces the ASCII header lines by the converted compatibility header.
// The headers are hung into a symbolic tree as constants named by their ASCII names.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "cal_bin_image_impl.h"

namespace image {

class CCalBinImageWend38Impl : public CCalBinImageImpl {
  public:
    CCalBinImageWend38Impl() : CCalBinImageImpl("3.8") {}

    bool CheckFileCRC(IStream* stream, bool stamp) override;
    // Whether line 2 opens the header section and the data section starts with a master
    // header record; a broken layout posts message 8 and answers false. The reader is left at
    // the start of the file.
    bool IsTheRightFormat(util::CStreamReader& reader) override;
    // From the start of the file: the ASCII headers (checked), then the master and calibration
    // header records with their count; the data reader goes on at the first data record.
    bool ReadHeaderRecordData(util::CStreamReader& reader) override;
    bool WriteHeaderRecordData(IStream* stream) override;
    // Raise: text that is empty (E_INVALIDARG) or no XML (E_FAIL), no compatibility header
    // (E_POINTER), headers that fail the checks of a read (E_FAIL); the lines are then kept.
    void put_Configuration(BSTR configuration) override;
    void get_Configuration(BSTR* configuration) override;
    // Under the node named `groupName` (made and added to the tree when the tree has none),
    // one SymConstant item per ASCII header line.
    void AttachASCIIHeaderRecordsToTree(IQzSymbolicTree* tree, BSTR groupName,
                                        BSTR activeVersion) override;

    const std::vector<std::string>& asciiHeaders() const { return asciiHeaders_; }

    // The value of the ASCII header paired with the compatibility name, in its compatibility
    // form; false for a name outside the table or a header not among the first fifteen lines.
    bool ToCompatibilityHeaderFormat(std::string_view name, std::string& value) const;
    // Turns a compatibility name and value into the ASCII name and value; false for a name
    // outside the table.
    static bool ToASCIIHeaderForamt(std::string& name, std::string& value);

  private:
    void ReadASCIIHeaderRecords(util::CStreamReader& reader);
    void CheckForRequiredHeaderRecords(const std::vector<std::string>& lines) const;
    void ReadCalHeaderRecords(util::CStreamReader& reader);
    void WriteASCIIHeaderRecords(IStream* stream);
    void WriteCalHeaderRecords(IStream* stream);
    // Posts the diagnostic (method: the function name it carries) and raises `raised`.
    [[noreturn]] void fail(int32_t message, std::string_view posted, const char* method, HRESULT hr,
                           std::string_view raised,
                           std::source_location where = std::source_location::current()) const;

    std::vector<std::string> asciiHeaders_;
};

}  // namespace image
