// CCalBinImageWend38Impl; see cal_bin_image_wend38.h.
#include "cal_bin_image_wend38.h"

#include <cstdio>
#include <optional>

#include "calibration_line.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "configuration_xml.h"
#include "header_names.h"
#include "header_tree.h"
#include "hex_record.h"
#include "image/cal_bin_image_messages.h"
#include "kernel/error_report.h"
#include "util/file_checksum.h"

namespace image {
namespace {

// Reads, checks and writes the header part of a level "3.8" file, and converts its text headers to
// and from an XML configuration and into a symbolic tree. The text lines in `asciiHeaders_` are
// the shared state: a load or a configuration fills them, and the write, the configuration output
// and the tree read them. The hex header records go through the borrowed list instead. Recognition
// leaves the reader at the start of the file, which the header read depends on because it skips
// the first two lines without looking at them. Errors are raised deep down and become false in the
// truth-valued operations, but reach the caller from the configuration and tree methods.
constexpr std::string_view kHeaderSection = "[Header Records]";
constexpr std::string_view kDataSection = "[Data Records]";

bool startsWith(std::string_view line, std::string_view prefix) {
    // `substr` cuts a shorter line without an error, so such a line just compares unequal. Text
    // after the prefix is ignored, so a section title with a carriage return left behind it still
    // matches.
    return line.substr(0, prefix.size()) == prefix;
}

// A line as the reader gave it, cut at a carriage return left in it.
std::string withoutCarriageReturn(std::string line) {
    // The cut is at the first carriage return, and what follows it is dropped too. Left in, it
    // would become part of the header's value and be written out again in front of the CR LF that
    // WriteCalibrationLine adds.
    const std::size_t cr = line.find('\r');
    if (cr != std::string::npos) line.resize(cr);
    return line;
}

void seekToStart(util::CStreamReader& reader) {
    int64_t start = 0;
    reader.Seek(&start, STREAM_SEEK_SET);
}

// Writes the line; false (no error raised) when it could not be written whole.
bool writeLineQuietly(IStream* stream, std::string_view line) {
    // Turns a raised com::ComError into the same false as an incomplete write, so that the callers
    // report both with one message naming the line. Other exceptions pass through.
    try {
        return WriteCalibrationLine(stream, line);
    } catch (const com::ComError&) {
        return false;
    }
}

std::string countMismatchText(unsigned expected, unsigned actual, bool swapped) {
    // The callers pass 16-bit counts, at most five digits each, so the longest text, with the byte
    // swap remark, stays well below 200 characters. A longer one would be cut, not overrun the
    // buffer.
    char text[200];
    std::snprintf(text, sizeof text,
                  "Data Header record count mismatch. Master Header Record count :%u, Actual "
                  "Header Record Count: %u.%s",
                  expected, actual,
                  swapped ? " The expected value appears to be byte swapped." : "");
    return text;
}

}  // namespace

void CCalBinImageWend38Impl::fail(int32_t message, std::string_view posted, const char* method,
                                  HRESULT hr, std::string_view raised,
                                  std::source_location where) const {
    // The diagnostic goes out before the raise, which does not return. `where` defaults at the
    // call, so both carry the file and line of the check that failed and not of this helper. The
    // posted and the raised text may differ; the raised one often adds the offending line or name.
    messenger_.postDiagnostic(message, posted, method, where);
    kernel::raiseChainedText(where.file_name(), int32_t(where.line()), kernel::kChainStart, hr,
                             iidOf<IQzFile>(), raised);
}

// The checksum covers the lines after the first, so a stamp is right only once the whole file has
// been written.
bool CCalBinImageWend38Impl::CheckFileCRC(IStream* stream, bool stamp) {
    return util::CheckStreamChecksum(stream, stamp ? util::kStampFirstLine : util::kCheckFirstLine,
                                     1);
}

bool CCalBinImageWend38Impl::IsTheRightFormat(util::CStreamReader& reader) {
    constexpr char kMethod[] = "CCalBinImageWend38Impl::IsTheRightFormat()";
    messenger_.postProgress(MSG_PROG_START_READ, "Checking the format of the file.",
                            MSGPROG_INCREMENTAL);
    const bool right = guardTruth("CCalBinImageWend38Impl::IsTheRightFormat", [&] {
        messenger_.trace("CCalBinImageWend38Impl::IsTheRightFormat( IStream * pFileStream )");
        // The layout is judged from the top of the file, wherever the reader stood before.
        seekToStart(reader);
        std::string line;
        reader.ReadLine(line);
        if (reader.ReadLine(line) != S_OK || !startsWith(line, kHeaderSection))
            fail(MSG_DIAG_FILE_FORMAT, "[Header Records] section not found", kMethod, E_INVALIDARG,
                 "[Header Records] section not found");
        for (;;) {
            if (reader.ReadLine(line) != S_OK)
                fail(MSG_DIAG_FILE_FORMAT, "Invalid File format. [Data Records] section not found.",
                     kMethod, STG_E_INVALIDHEADER,
                     "Invalid File format. [Data Records] section not found.");
            if (startsWith(line, kDataSection)) break;
            // A hex record before the data section title means that the title is missing, so the
            // search stops here and does not run through all the data.
            if (startsWith(line, ":"))
                fail(MSG_DIAG_FILE_FORMAT, "[Data Records] section not found", kMethod,
                     E_INVALIDARG, "[Data Records] section not found");
        }
        if (reader.ReadLine(line) != S_OK)
            fail(MSG_DIAG_FILE_FORMAT, "Invalid File format. Master Header Record not found.",
                 kMethod, STG_E_INVALIDHEADER,
                 "Invalid File format. Master Header Record not found.");
        // A wrong record checksum answers false without a diagnostic or a raised error, unlike the
        // layout checks around it, which go through `fail`.
        if (!RecordChecksum(line, false)) return false;
        HexRecord record;
        if (!record.parse(line) || !record.valid || record.type != kMasterHeaderRecord)
            fail(MSG_DIAG_FILE_FORMAT, "Master Header Record not found.", kMethod, E_INVALIDARG,
                 "Master Header Record not found");
        return true;
    });
    // Stands outside the guarded body, so it also runs after a refusal.
    seekToStart(reader);
    return right;
}

bool CCalBinImageWend38Impl::ReadHeaderRecordData(util::CStreamReader& reader) {
    return guardTruth("CCalBinImageWend38Impl::ReadHeaderRecordData", [&] {
        messenger_.trace("CCalBinImageWend38Impl::ReadHeaderRecordData( IStream * pFileStream )");
        // The order follows the file: the first call consumes everything up to and including the
        // data section title, and the last one starts at the master header record. The check
        // between them reads nothing. When it fails, `asciiHeaders_` already holds the new lines.
        ReadASCIIHeaderRecords(reader);
        CheckForRequiredHeaderRecords(asciiHeaders_);
        ReadCalHeaderRecords(reader);
        return true;
    });
}

void CCalBinImageWend38Impl::ReadASCIIHeaderRecords(util::CStreamReader& reader) {
    messenger_.trace("CCalBinImageWend38Impl::ReadASCIIHeaderRecords( IStream * pFileStream )");
    asciiHeaders_.clear();
    std::string line;
    // Passes over the checksum line and the "[Header Records]" title. IsTheRightFormat has already
    // checked the title, so the results are not looked at here.
    reader.ReadLine(line);
    reader.ReadLine(line);
    for (;;) {
        if (reader.ReadLine(line) != S_OK)
            fail(MSG_DIAG_FILE_FORMAT, "Invalid File format.",
                 "CCalBinImageWend38Impl::ReadASCIIHeaderRecords()", STG_E_INVALIDHEADER,
                 "Invalid File format.");
        // The title is consumed, which leaves the reader at the master header record for
        // ReadCalHeaderRecords.
        if (startsWith(line, kDataSection)) return;
        asciiHeaders_.push_back(withoutCarriageReturn(std::move(line)));
    }
}

void CCalBinImageWend38Impl::CheckForRequiredHeaderRecords(
    const std::vector<std::string>& lines) const {
    constexpr char kMethod[] = "CCalBinImageWend38Impl::CheckForRequiredHeaderRecords";
    messenger_.trace(
        "CCalBinImageWend38Impl::CheckForRequiredHeaderRecords( std::vector<std::string> & "
        "vecHeaders )");
    // One flag for each name of the table, by its position there. The lines may therefore come in
    // any order, and one pass finds duplicates while the loop after it finds what is missing.
    std::array<bool, kHeaderNameCount> seen{};
    std::string name;
    std::string value;
    for (const std::string& line : lines) {
        if (!SplitAsciiHeader(line, name, value))
            fail(MSG_DIAG_FILE_FORMAT, "Invalid ASCII Header record.", kMethod, E_FAIL,
                 "Invalid ASCII Header record : " + line);
        const std::optional<std::size_t> position = AsciiHeaderPosition(name);
        // A name outside the table is accepted and not tracked, so it may even occur twice. The
        // line must still split into name and value, or the check above refuses the whole set.
        if (!position) continue;
        if (seen[*position])
            fail(MSG_DIAG_FILE_FORMAT, "Duplicate ASCII Header Record found.", kMethod, E_FAIL,
                 "Duplicate ASCII Header Record : " + name);
        seen[*position] = true;
    }
    // Runs in table order and raises at the first gap, so only one missing name is reported even
    // when several are absent.
    for (std::size_t i = 0; i < kHeaderNameCount; ++i)
        if (!seen[i])
            fail(MSG_DIAG_FILE_FORMAT, "Required ASCII Header Record not found.", kMethod, E_FAIL,
                 "Required ASCII Header Record not found : " + std::string(kHeaderNames[i].ascii));
}

void CCalBinImageWend38Impl::ReadCalHeaderRecords(util::CStreamReader& reader) {
    constexpr char kMethod[] = "CCalBinImageWend38Impl::ReadCalHeaderRecords";
    messenger_.trace("CCalBinImageWend38Impl::ReadCalHeaderRecords( IStream * pFileStream )");
    // Records of an earlier load must go, because the count check below uses the size of the whole
    // list.
    headers_->clear();
    uint16_t expected = 0xFFFF;
    std::string line;
    HexRecord record;
    for (;;) {
        uint64_t position = 0;
        reader.Tell(&position);
        if (reader.ReadLine(line) != S_OK)
            fail(MSG_DIAG_INCOMPLETE_FILE, "End of file record not found!", kMethod, E_INVALIDARG,
                 "End of file record not found!");
        if (line.empty() || line[0] != ':')
            fail(MSG_DIAG_FILE_FORMAT, "Invalid File Format.", kMethod, E_INVALIDARG,
                 "Invalid File Format.");
        if (!RecordChecksum(line, false))
            fail(MSG_DIAG_BAD_CHKSUM, "Bad checksum in data header record", kMethod, E_INVALIDARG,
                 "Bad checksum in data header record : " + line);
        if (!record.parse(line))
            fail(MSG_DIAG_FILE_FORMAT, "Invalid File Format.", kMethod, E_INVALIDARG,
                 "Invalid File Format.");
        // This also catches the end-of-file record, type 01, so a file without data records ends
        // the header part here too. The record is handed back for ReadDataRecords, which has to
        // see it.
        if (record.type < kFirstHeaderRecordType) {
            int64_t back = int64_t(position);
            reader.Seek(&back, STREAM_SEEK_SET);
            break;
        }
        if (record.type == kMasterHeaderRecord) {
            const unsigned low = record.length >= 1 && record.dataPresent ? record.data[0] : 0;
            const unsigned high = record.length >= 2 && record.dataPresent ? record.data[1] : 0;
            expected = uint16_t(low + 256 * high);
        }
        headers_->push_back(line);
    }
    const uint16_t found = uint16_t(headers_->size());
    // The list includes the master record itself, hence the one more. Master data bytes 02 00 give
    // 2, and with two calibration header records the list holds 3, which matches.
    if (found == uint16_t(expected + 1)) return;
    const uint16_t actual = uint16_t(found - 1);
    // Tells a count stored high byte first from a plain mismatch. For two records stored as 00 02,
    // `expected` is 512 (0200 hex); swapped it is 2 and equals `actual`. The load is refused
    // either way, only the text differs.
    const uint16_t swapped = uint16_t((expected >> 8) | (expected << 8));
    if (swapped == actual)
        fail(MSG_DIAG_INCOMPLETE_FILE,
             "Data Header record count mismatch. The expected value appears to be byte swapped.",
             kMethod, E_INVALIDARG, countMismatchText(expected, actual, true));
    fail(MSG_DIAG_INCOMPLETE_FILE, "Data Header record count mismatch", kMethod, E_INVALIDARG,
         countMismatchText(expected, actual, false));
}

bool CCalBinImageWend38Impl::WriteHeaderRecordData(IStream* stream) {
    return guardTruth("CCalBinImageWend38Impl::WriteHeaderRecordData", [&] {
        messenger_.trace("CCalBinImageWend38Impl::WriteHeaderRecordData( IStream * pFileStream )");
        // Holds the place of the file checksum, which cannot be known until the lines after it
        // exist; CheckFileCRC puts it in when called with `stamp` set.
        if (!WriteCalibrationLine(stream, "0000")) return false;
        WriteASCIIHeaderRecords(stream);
        WriteCalHeaderRecords(stream);
        return true;
    });
}

void CCalBinImageWend38Impl::WriteASCIIHeaderRecords(IStream* stream) {
    constexpr char kMethod[] = "CCalBinImageWend38Impl::WriteASCIIHeaderRecords";
    messenger_.trace("CCalBinImageWend38Impl::WriteASCIIHeaderRecords( IStream * pFileStream )");
    auto write = [&](std::string_view line) {
        // The raise ends the header part at the first line that cannot be written, and
        // WriteHeaderRecordData turns it into false. Section title and header lines share this
        // path.
        if (!writeLineQuietly(stream, line))
            fail(MSG_DIAG_INCOMPLETE_FILE, "Can not write ASCII Header Record.", kMethod, E_FAIL,
                 "Can not write ASCII Header Record - " + std::string(line));
    };
    write(kHeaderSection);
    for (const std::string& line : asciiHeaders_) write(line);
}

void CCalBinImageWend38Impl::WriteCalHeaderRecords(IStream* stream) {
    constexpr char kMethod[] = "CCalBinImageWend38Impl::WriteCalHeaderRecords";
    messenger_.trace("CCalBinImageWend38Impl::WriteCalHeaderRecords( IStream * pFileStream )");
    auto write = [&](std::string_view line) {
        if (!writeLineQuietly(stream, line))
            fail(MSG_DIAG_INCOMPLETE_FILE, "Can not write Calibration Header Record.", kMethod,
                 E_FAIL, "Can not write Calibration Header Record - " + std::string(line));
    };
    // The title has to stand directly before the list, whose first entry is the master header
    // record: IsTheRightFormat expects that record on the very next line.
    write(kDataSection);
    for (const std::string& line : *headers_) write(line);
}

bool CCalBinImageWend38Impl::ToCompatibilityHeaderFormat(std::string_view name,
                                                         std::string& value) const {
    const std::optional<std::size_t> position = CompatibilityPosition(name);
    if (!position) return false;
    const HeaderNamePair& pair = kHeaderNames[*position];
    std::string lineName;
    std::string lineValue;
    // Lines past the table's size are not searched: with 20 lines only the first 15 count. With
    // fewer lines the smaller number keeps the index in range, and with none the answer is false.
    const std::size_t searched = std::min(asciiHeaders_.size(), kHeaderNameCount);
    for (std::size_t i = 0; i < searched; ++i) {
        // Lines are compared by name and not by position, since a file may order its headers
        // differently from the table. The first match wins, and `value` stays untouched when there
        // is none.
        if (SplitAsciiHeader(asciiHeaders_[i], lineName, lineValue) && lineName == pair.ascii) {
            value = ToCompatibilityValue(pair.form, lineValue);
            return true;
        }
    }
    return false;
}

bool CCalBinImageWend38Impl::ToASCIIHeaderForamt(std::string& name, std::string& value) {
    // Looked up before `name` is overwritten, because the compatibility name is the key. For a
    // name outside the table both arguments keep what they held.
    const std::optional<std::size_t> position = CompatibilityPosition(name);
    if (!position) return false;
    const HeaderNamePair& pair = kHeaderNames[*position];
    name = pair.ascii;
    value = ToAsciiValue(pair.form, value);
    return true;
}

void CCalBinImageWend38Impl::get_Configuration(BSTR* configuration) {
    kernel::guardRoutine("CCalBinImageWend38Impl::get_Configuration", [&] {
        messenger_.trace("CCalBinImageWend38Impl::get_Configuration( BSTR * pVal )");
        if (!configuration)
            kernel::raiseError(E_POINTER, iidOf<IQzFile>(), "Invalid configuration pointer.");
        // Each call fills a newly loaded copy of the template, so values from an earlier call
        // cannot linger in the result.
        com::Ptr<IXMLDOMDocument> document = NewXmlDocument(true);
        com::Ptr<IXMLDOMElement> root;
        if (!LoadXmlText(document.get(), com::Bstr(ConfigurationTemplate())) ||
            FAILED(document->get_documentElement(root.put())) || !root)
            kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "Unable to read the XML.");
        com::Ptr<IXMLDOMNode> level;
        com::Ptr<IXMLDOMNode> header;
        com::check(root->selectSingleNode(com::Bstr("Wend_Level"), level.put()));
        com::check(root->selectSingleNode(com::Bstr("compatibility_header"), header.put()));
        // selectSingleNode reports S_FALSE, which is no failure code, when nothing matches. The
        // pointers therefore need a test of their own before they are used.
        if (!level || !header)
            kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "Unable to read the XML.");
        com::check(level->put_text(com::Bstr("Wend38")));
        ForEachChildElement(header.get(), [&](IXMLDOMNode* element) {
            std::string value;
            // An element without a matching header line keeps the text it has in the template.
            if (ToCompatibilityHeaderFormat(XmlNameOf(element).ansi(), value))
                com::check(element->put_text(com::Bstr(value)));
        });
        com::check(document->get_xml(configuration));
    });
}

void CCalBinImageWend38Impl::put_Configuration(BSTR configuration) {
    kernel::guardRoutine("CCalBinImageWend38Impl::put_Configuration", [&] {
        messenger_.trace("CCalBinImageWend38Impl::put_Configuration( BSTR newVal )");
        // SysStringLen gives 0 for a null BSTR, so null and empty text are refused alike.
        if (SysStringLen(configuration) == 0)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(), "Invalid configuration argument.");
        com::Ptr<IXMLDOMElement> root = ParsedXmlElement(configuration, false);
        if (!root) kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "Unable to read the XML.");
        com::Ptr<IXMLDOMNode> header;
        com::check(root->selectSingleNode(com::Bstr("compatibility_header"), header.put()));
        if (!header)
            kernel::raiseError(E_POINTER, iidOf<IQzFile>(),
                               "The configuration has no compatibility header.");
        std::vector<std::string> lines;
        ForEachChildElement(header.get(), [&](IXMLDOMNode* element) {
            std::string name = XmlNameOf(element).ansi();
            std::string value = XmlTextOf(element).ansi();
            // Elements whose names are outside the table are dropped. The new lines replace the
            // whole set, so extra headers that a load had kept are gone after a configuration is
            // accepted.
            if (ToASCIIHeaderForamt(name, value)) lines.push_back(name + "=" + value);
        });
        // Checked before they replace the lines read, so that a refused configuration leaves
        // the image's headers as they were.
        CheckForRequiredHeaderRecords(lines);
        asciiHeaders_ = std::move(lines);
    });
}

void CCalBinImageWend38Impl::AttachASCIIHeaderRecordsToTree(IQzSymbolicTree* tree, BSTR groupName,
                                                            BSTR) {
    kernel::guardRoutine("CCalBinImageWend38Impl::AttachASCIIHeaderRecordsToTree", [&] {
        messenger_.trace(
            "CCalBinImageWend38Impl::AttachASCIIHeaderRecordsToTree( IQzSymbolicTree * pTree, "
            "BSTR bstrGroupName, BSTR bstrActiveVersion )");
        if (!tree)
            kernel::raiseError(E_POINTER, iidOf<IQzSymbolicInit>(),
                               "Unable to attach to tree, invalid tree pointer passed in.");
        HeaderGroupNode group = FindOrMakeHeaderGroup(*this, tree, groupName);
        std::string name;
        std::string value;
        for (const std::string& line : asciiHeaders_) {
            // A successful load or an accepted configuration leaves no such line, but a load
            // refused by the header check can, because it stores the lines first.
            if (!SplitAsciiHeader(line, name, value)) continue;
            kernel::guardRoutine("CCalBinImageWend38Impl::AttachOneHeaderRecordToTree", [&] {
                AttachHeaderItem(*this, tree, group.node.get(), name, value, NodeMaker::Tree);
            });
        }
        // Only a group made here is added to the tree: a group found by name hangs in it
        // already, and adding its node once more would hang it in a second place.
        if (group.made) AddHeaderGroupToTree(tree, group.node.get());
    });
}

}  // namespace image
