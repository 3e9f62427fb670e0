// CCalBinImageWend20Impl; see cal_bin_image_wend20.h.
#include "cal_bin_image_wend20.h"

#include "calibration_line.h"
#include "com/bstr.h"
#include "config/file_interface.h"
#include "configuration_xml.h"
#include "hex_record.h"
#include "image/cal_bin_image_messages.h"
#include "kernel/error_report.h"
#include "util/file_checksum.h"

namespace image {
namespace {

// Reads and writes the header part of a level "2.0" calibration file and holds its XML
// configuration. Recognition only peeks at one line and puts the reader back, so the header read
// meets the master record again, collects the header lines as text and stops in front of the first
// data record. Read and write both work on the borrowed list behind `headers_`, which must be set
// before either runs. The configuration lives apart from the records, and neither reading nor
// writing them touches it.
constexpr char kReadHeaders[] = "CCalBinImageWend20Impl::ReadHeaderRecordData";
constexpr char16_t kDefaultConfiguration[] =
    u"<Configuration><Wend_Level>Wend2</Wend_Level></Configuration>";

}  // namespace

// `stamp` only chooses between writing the checksum and comparing it. Stamping has to come after
// the other lines are written, since the checksum covers them.
bool CCalBinImageWend20Impl::CheckFileCRC(IStream* stream, bool stamp) {
    return util::CheckStreamChecksum(stream, stamp ? util::kStampHexHeader : util::kCheckHexHeader,
                                     1);
}

bool CCalBinImageWend20Impl::IsTheRightFormat(util::CStreamReader& reader) {
    uint64_t position = 0;
    if (!reader.Tell(&position)) return false;
    std::string line;
    HexRecord record;
    const bool right = reader.ReadLine(line) == S_OK && RecordChecksum(line, false) &&
                       record.parse(line) && record.valid && record.type == kMasterHeaderRecord;
    // Done on a refusal as well as on a match: ReadHeaderRecordData must read the master record
    // itself to learn the count.
    int64_t back = int64_t(position);
    reader.Seek(&back, STREAM_SEEK_SET);
    return right;
}

bool CCalBinImageWend20Impl::ReadHeaderRecordData(util::CStreamReader& reader) {
    return guardTruth(kReadHeaders, [&] {
        // Header records still owed. Without a master record it starts at -1 and only sinks, so it
        // cannot end at 0. Master data bytes 02 00 set it to 2, and two calibration header records
        // bring it back to 0.
        int64_t expected = -1;
        std::string line;
        HexRecord record;
        for (;;) {
            // Noted before each read, so that the first record of the data section can be handed
            // back unread to ReadDataRecords.
            uint64_t position = 0;
            reader.Tell(&position);
            if (reader.ReadLine(line) != S_OK) {
                messenger_.postDiagnostic(MSG_DIAG_INCOMPLETE_FILE, "End of file record not found!",
                                          kReadHeaders);
                return false;
            }
            if (line.empty() || line[0] != ':') {
                messenger_.postDiagnostic(MSG_DIAG_FILE_FORMAT, "Invalid File Format.",
                                          kReadHeaders);
                return false;
            }
            if (!RecordChecksum(line, false)) {
                messenger_.postDiagnostic(MSG_DIAG_BAD_CHKSUM, "Bad checksum in data record",
                                          kReadHeaders);
                return false;
            }
            // A line too short to be a record, or whose fields are not hex, is none.
            if (!record.parse(line)) {
                messenger_.postDiagnostic(MSG_DIAG_FILE_FORMAT, "Invalid File Format.",
                                          kReadHeaders);
                return false;
            }
            if (record.type < kFirstHeaderRecordType) {
                int64_t back = int64_t(position);
                reader.Seek(&back, STREAM_SEEK_SET);
                return expected == 0;
            }
            if (record.type == kMasterHeaderRecord) {
                // A data byte that is absent counts as 0. Bytes 03 01 give 3 + 256 * 1 = 259.
                const unsigned low = record.length >= 1 && record.dataPresent ? record.data[0] : 0;
                const unsigned high = record.length >= 2 && record.dataPresent ? record.data[1] : 0;
                expected = int64_t(low + 256 * high);
            } else {
                --expected;
            }
            headers_->push_back(line);
        }
    });
}

bool CCalBinImageWend20Impl::WriteHeaderRecordData(IStream* stream) {
    bool allWritten = true;
    for (const std::string& line : *headers_) {
        // Each line has its own guard, so a line that fails does not keep the later ones from
        // being written; the result is still false. An empty list gives true.
        const bool written = guardTruth("CCalBinImageWend20Impl::WriteHeaderRecordData",
                                        [&] { return WriteCalibrationLine(stream, line); });
        allWritten = allWritten && written;
    }
    return allWritten;
}

void CCalBinImageWend20Impl::put_Configuration(BSTR configuration) {
    kernel::guardRoutine("CCalBinImageWend20Impl::put_Configuration", [&] {
        com::Ptr<IXMLDOMElement> element = ParsedXmlElement(configuration, false);
        if (!element)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(),
                               "Failed to load the input XML string into a DOM!");
        // Reached only with a parsed element, so refused text leaves the former configuration in
        // place.
        configuration_ = element;
    });
}

void CCalBinImageWend20Impl::get_Configuration(BSTR* configuration) {
    kernel::guardRoutine("CCalBinImageWend20Impl::get_Configuration", [&] {
        if (!configuration)
            kernel::raiseError(E_POINTER, iidOf<IQzFile>(),
                               "The pointer supplied for the return value was empty.");
        com::Ptr<IXMLDOMElement> element = configuration_;
        if (!element) {
            // The default is parsed for this call and not stored in `configuration_`.
            element = ParsedXmlElement(com::Bstr(kDefaultConfiguration), true);
            if (!element) kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "Unable to read the XML.");
        }
        com::check(element->get_xml(configuration));
    });
}

}  // namespace image
