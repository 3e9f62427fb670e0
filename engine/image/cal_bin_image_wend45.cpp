// CCalBinImageWend45Impl; see cal_bin_image_wend45.h.
#include "cal_bin_image_wend45.h"

#include <string>
#include <string_view>

#include "calibration_line.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "configuration_xml.h"
#include "header_tree.h"
#include "hex_record.h"
#include "image/cal_bin_image_messages.h"
#include "kernel/error_report.h"
#include "util/file_checksum.h"

namespace image {
namespace {

// Reads, checks and writes level 4.5 calibration files, whose compatibility header is XML between
// a checksum line and hex records. A header that is read, or found in a given configuration, is
// kept as markup for writing and as a parsed document for get_Configuration and the symbolic tree.
// ReadHeaderRecordData needs the reader at the start of the file and leaves it in front of the
// first data or address record, where the data reader goes on. Writing starts with a placeholder
// checksum, so CheckFileCRC has to stamp the file once the later lines are written.
constexpr std::string_view kHeaderStart = "<compatibility_header>";

void seekTo(util::CStreamReader& reader, uint64_t position) {
    int64_t to = int64_t(position);
    reader.Seek(&to, STREAM_SEEK_SET);
}

// Whether `markup` ends with an end tag or an empty-element tag: a line end
// after it is white space between elements, never part of an element's text.
bool closesElement(std::string_view markup) {
    if (markup.empty() || markup.back() != '>') return false;
    const std::size_t open = markup.rfind('<');
    if (open == std::string_view::npos) return false;
    const std::string_view tag = markup.substr(open);
    // For "<a>1</a>" the last tag is "</a>", so a break may follow. For "<a>" it is a start tag,
    // and a break there would become part of the text of a.
    return tag.starts_with("</") || tag.ends_with("/>");
}

// The header on one line when the file's checksum walk takes a line that long, else broken
// after elements into lines it takes. A part with no such place within a line's length is
// refused with its reason.
bool writeHeaderLines(IStream* stream, std::string_view header) {
    // Each pass writes one piece and drops it from the front of the view. What remains once it
    // fits is written by the last return, so a short header is written unbroken.
    while (header.size() > util::kLongestChecksumLine) {
        // The search runs backwards from the longest allowed length, so each line is as long as it
        // can be. Reading header[cut] stays in range because the header is longer than the limit
        // here. In "<a>1</a><b>2</b>" a cut at 8 fits: "</a>" ends before it and "<b>" starts at
        // it.
        std::size_t cut = util::kLongestChecksumLine;
        while (cut > 0 && !(header[cut] == '<' && closesElement(header.substr(0, cut)))) --cut;
        if (cut == 0)
            kernel::raiseError(E_FAIL, iidOf<IQzFile>(),
                               "The compatibility header holds an element too long to be "
                               "written: a line holds at most %zu characters.",
                               util::kLongestChecksumLine);
        if (!WriteCalibrationLine(stream, header.substr(0, cut))) return false;
        header.remove_prefix(cut);
    }
    return WriteCalibrationLine(stream, header);
}

}  // namespace

bool CCalBinImageWend45Impl::CheckFileCRC(IStream* stream, bool stamp) {
    return util::CheckStreamChecksum(stream, stamp ? util::kStampFirstLine : util::kCheckFirstLine,
                                     1);
}

bool CCalBinImageWend45Impl::IsTheRightFormat(util::CStreamReader& reader) {
    constexpr char kMethod[] = "CCalBinImageWend45Impl::IsTheRightFormat";
    const bool right = guardTruth(kMethod, [&] {
        messenger_.trace("CCalBinImageWend45Impl::IsTheRightFormat( IStream * pFileStream )");
        messenger_.postDiagnostic(MSG_DIAG_FILE_READ_START, "Checking the format of the file.",
                                  kMethod, MSGSEV_INFORMATIONAL);
        seekTo(reader, 0);
        std::string line;
        // The first ReadLine only steps over the checksum line; the second fetches the line that
        // must open the header. A line shorter than the opening tag gives a shorter substring and
        // so compares unequal.
        if (reader.ReadLine(line) != S_OK || reader.ReadLine(line) != S_OK ||
            line.substr(0, kHeaderStart.size()) != kHeaderStart)
            return false;
        // Skips the rest of the header. The test for an empty line comes first because line[0] has
        // no character to look at there, and a file that ends without any record is not of this
        // format.
        do {
            if (reader.ReadLine(line) != S_OK) return false;
        } while (line.empty() || line[0] != ':');
        HexRecord record;
        return RecordChecksum(line, false) && record.parse(line) && record.valid;
    });
    // Placed after the guarded part so that each of its returns, true or false, leaves the reader
    // at the start for the reading that follows.
    seekTo(reader, 0);
    return right;
}

bool CCalBinImageWend45Impl::ReadHeaderRecordData(util::CStreamReader& reader) {
    constexpr char kMethod[] = "CCalBinImageWend45Impl::ReadHeaderRecordData";
    std::lock_guard guard(lock_);
    // A header that is no XML is reported after the guard: its error leaves the load.
    com::Ptr<IXMLDOMParseError> parseError;
    const bool read = guardTruth(kMethod, [&] {
        messenger_.trace("CCalBinImageWend45Impl::ReadHeaderRecordData( IStream * pFileStream )");
        std::string line;
        // Steps over the checksum line, which is no part of the XML.
        reader.ReadLine(line);
        std::string text;
        HexRecord record;
        for (;;) {
            // The position is taken before each line so that the first record of the data part can
            // be given back unread.
            uint64_t position = 0;
            reader.Tell(&position);
            if (reader.ReadLine(line) != S_OK) break;
            if (line.empty() || line[0] != ':') {
                text += '\n';
                text += line;
                continue;
            }
            // A line that is no record is left to the data reader, which refuses it.
            if (!record.parse(line) || record.type == kDataRecord ||
                record.type == kLinearAddressRecord) {
                // Back to the start of this line, so that the data reader meets the record itself
                // and not the one after it.
                seekTo(reader, position);
                break;
            }
            messenger_.postDiagnostic(MSG_DIAG_FILE_FORMAT, "Invalid header records found.",
                                      kMethod, MSGSEV_WARNING);
            messenger_.log("Invalid header records found.", QzLowLevel, QzLogWarning);
        }
        // Parsing goes into a new document, and the members are set only after it has a root
        // element. A header that fails to parse leaves the earlier header in place.
        com::Ptr<IXMLDOMDocument> document = NewXmlDocument(true);
        if (!LoadXmlText(document.get(), com::Bstr::fromUtf8(text))) {
            com::check(document->get_parseError(parseError.put()));
            return false;
        }
        com::Ptr<IXMLDOMElement> root;
        com::check(document->get_documentElement(root.put()));
        if (!root) kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "Unable to read the XML file.");
        headerText_ = XmlMarkupOf(root.get());
        headerDocument_ = document;
        return true;
    });
    // parseError is set only on the path where the XML did not load, so other failures are
    // returned as false without raising here.
    if (parseError) throwIXMLDOMParseError(parseError.get());
    return read;
}

void CCalBinImageWend45Impl::throwIXMLDOMParseError(IXMLDOMParseError* error) {
    constexpr char kMethod[] = "CCalBinImageWend45Impl::throwIXMLDOMParseError";
    kernel::guardRoutine(kMethod, [&] {
        // The values start as zero, and the results of the getters are not checked: the message is
        // put together from whatever details the error object gives.
        int32_t filePosition = 0;
        int32_t lineNumber = 0;
        int32_t linePosition = 0;
        int32_t code = 0;
        com::Bstr reason;
        com::Bstr source;
        if (error) {
            error->get_filepos(&filePosition);
            error->get_line(&lineNumber);
            error->get_linepos(&linePosition);
            error->get_errorCode(&code);
            error->get_reason(reason.out());
            error->get_srcText(source.out());
        }
        const std::string text =
            "XMLDOMParseError occurred in XML file, filepos: " + std::to_string(filePosition) +
            ", line: " + std::to_string(lineNumber) + ", linepos: " + std::to_string(linePosition) +
            ", reason: " + reason.ansi() + ", errorCode: " + std::to_string(code) +
            ", source: " + source.ansi();
        messenger_.postDiagnostic(MSG_DIAG_FILE_FORMAT, text, kMethod);
        messenger_.log(text, QzLowLevel, int32_t(QzLogError | QzLogStructures));
        kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "Unable to read the XML file.");
    });
    throw com::ComError(E_FAIL);  // not reached: the guard passes the raised error on
}

bool CCalBinImageWend45Impl::WriteHeaderRecordData(IStream* stream) {
    return guardTruth("CCalBinImageWend45Impl::WriteHeaderRecordData", [&] {
        messenger_.trace("CCalBinImageWend45Impl::WriteHeaderRecordData( IStream * pFileStream )");
        // Checked before the first write, so that a missing header puts nothing into the stream.
        if (headerText_.empty())
            kernel::raiseError(E_FAIL, iidOf<IQzFile>(),
                               "No compatibility header is known for the file.");
        // "FFFF" holds the place of the four checksum digits until the file is stamped. The header
        // lines are tried only if this line was written in full.
        return WriteCalibrationLine(stream, "FFFF") &&
               writeHeaderLines(stream, headerText_.utf8());
    });
}

void CCalBinImageWend45Impl::put_Configuration(BSTR configuration) {
    kernel::guardRoutine("CCalBinImageWend45Impl::put_Configuration", [&] {
        std::lock_guard guard(lock_);
        messenger_.trace("CCalBinImageWend45Impl::put_Configuration( BSTR newVal )");
        // Parsed without validation, unlike the header's own document below. A null result covers
        // both text that does not parse and a document without a root.
        com::Ptr<IXMLDOMElement> root = ParsedXmlElement(configuration, false);
        if (!root)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(),
                               "Failed to load the input XML string into a DOM!");
        configuration_ = root;
        com::Ptr<IXMLDOMNode> header;
        // The plain name matches only a direct child of the root element, not a header nested
        // deeper.
        com::check(root->selectSingleNode(com::Bstr("compatibility_header"), header.put()));
        if (!header)
            kernel::raiseError(E_POINTER, iidOf<IQzFile>(),
                               "The configuration has no compatibility header.");
        headerText_ = XmlMarkupOf(header.get());
        // The header gets a document of its own because headerElement() takes the document
        // element, which in the configuration's document is the outer element.
        com::Ptr<IXMLDOMDocument> document = NewXmlDocument(true);
        if (LoadXmlText(document.get(), headerText_)) headerDocument_ = document;
    });
}

void CCalBinImageWend45Impl::get_Configuration(BSTR* configuration) {
    kernel::guardRoutine("CCalBinImageWend45Impl::get_Configuration", [&] {
        std::lock_guard guard(lock_);
        messenger_.trace("CCalBinImageWend45Impl::get_Configuration( BSTR * pVal )");
        if (!configuration)
            kernel::raiseError(E_POINTER, iidOf<IQzFile>(),
                               "The pointer supplied for the return value was empty.");
        // A configuration given through put_Configuration takes precedence, even over a header
        // read from a file later.
        if (configuration_) {
            com::check(configuration_->get_xml(configuration));
            return;
        }
        // The compatibility header goes under Configuration as a copy: the element's markup
        // parsed with the configuration (a node cannot move between documents).
        std::u16string text = u"<Configuration><Wend_Level>Wend45</Wend_Level>";
        if (com::Ptr<IXMLDOMElement> header = headerElement())
            text += XmlMarkupOf(header.get()).view();
        text += u"</Configuration>";
        // Without a header the text holds only the Wend_Level element, which still parses. The
        // caller receives the markup of the parsed element, not the joined string.
        com::Ptr<IXMLDOMElement> root = ParsedXmlElement(com::Bstr(text), true);
        if (!root) kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "Unable to read the XML.");
        com::check(root->get_xml(configuration));
    });
}

com::Ptr<IXMLDOMElement> CCalBinImageWend45Impl::headerElement() const {
    com::Ptr<IXMLDOMElement> root;
    if (headerDocument_) headerDocument_->get_documentElement(root.put());
    return root;
}

void CCalBinImageWend45Impl::AttachASCIIHeaderRecordsToTree(IQzSymbolicTree* tree, BSTR groupName,
                                                            BSTR) {
    kernel::guardRoutine("CCalBinImageWend45Impl::AttachASCIIHeaderRecordsToTree", [&] {
        messenger_.trace(
            "CCalBinImageWend45Impl::AttachASCIIHeaderRecordsToTree( IQzSymbolicTree * pTree, "
            "BSTR bstrGroupName, BSTR bstrActiveVersion )");
        // The header is tested before the tree, so with both absent the caller is told that no
        // calibration file is loaded.
        com::Ptr<IXMLDOMElement> header = headerElement();
        if (!header)
            kernel::raiseError(
                E_POINTER, iidOf<IQzSymbolicInit>(),
                "Unable to attach to tree, no calibration file is currently loaded.");
        if (!tree)
            kernel::raiseError(E_POINTER, iidOf<IQzSymbolicInit>(),
                               "Unable to attach to tree, invalid tree pointer passed in.");
        HeaderGroupNode group = FindOrMakeHeaderGroup(*this, tree, groupName);
        // Only a group made by this call is added; one that was found is used as it is.
        if (group.made) AddHeaderGroupToTree(tree, group.node.get());
        // Only element children are visited, so line breaks between elements, such as those put in
        // by writeHeaderLines, make no items.
        ForEachChildElement(header.get(), [&](IXMLDOMNode* element) {
            AttachHeaderItem(*this, tree, group.node.get(), XmlNameOf(element).ansi(),
                             XmlTextOf(element).ansi(), NodeMaker::Component);
        });
    });
}

}  // namespace image
