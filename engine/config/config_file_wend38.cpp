// The format 3.8 reader; see config_file_wend38.h.
#include "config_file_wend38.h"

#include <cctype>
#include <cstdlib>

#include "com/safearray.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "config/vocabulary.h"
#include "configuration_helper.h"
#include "kernel/error_report.h"
#include "text_conversions.h"
#include "trace_call.h"
#include "util/text_checksum.h"

namespace config {
namespace {

namespace v = vocabulary;

// The longest line Lines::next lets through after the first one: 511 characters pass, 512 are
// refused.
constexpr std::size_t kMaxRecordLength = 511;

// In the order they are checked: the first one missing is reported.
constexpr std::string_view kRequiredHeaders[] = {v::CalibrationVersion,
                                                 v::FileDescriptor,
                                                 v::ModuleID,
                                                 v::ProductID,
                                                 v::ModulePN,
                                                 v::MarketID,
                                                 v::InterfaceLevel,
                                                 v::CreationDate,
                                                 v::StartBootLoaderVersion,
                                                 v::EndBootLoaderVersion,
                                                 v::EngineID,
                                                 v::FuelSystemID,
                                                 v::ByteOrder,
                                                 v::AddressLength,
                                                 v::MfpDataLink};

// Header records holding a number rather than a text.
bool isNumericHeader(std::string_view name) {
    // Names listed here are stored as unsigned 32-bit numbers. The others stay text, which the
    // readers of CalibrationVersion and FileDescriptor depend on because they take bstrVal
    // directly.
    return name == v::ModulePN || name == v::InterfaceLevel || name == v::AddressLength;
}

// Adds one line to the running checksum and returns the new value. The caller passes that value in
// again with the next line, so one sum runs from the header section line to the last data record.
uint16_t checksumOf(uint16_t running, const std::string& line) {
    return util::TextChecksum16(running, line.c_str(), 0, kWendChecksumParameter);
}

}  // namespace

// ---- lines ----

bool CConfigFileWend38::Lines::next(std::string& line) {
    // A failed read is told apart from the end of the text: a failing HRESULT raises, any success
    // code other than S_OK ends the lines. The count goes up only after a good read, so a failure
    // while reading the third line is reported with number 2.
    const HRESULT hr = reader_.ReadLine(line);
    if (FAILED(hr))
        kernel::raiseChainedError(kernel::kChainAppend, hr, iidOf<IQzFile>(),
                                  "Error reading one line : LineNumber %d", number_);
    if (hr != S_OK) return false;
    ++number_;
    if (number_ > 1 && (line.empty() || line.size() > kMaxRecordLength))
        kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(),
                           "Invalid record length : Line - %s, LineNumber - %d, Actual Length - "
                           "%d, Expected Length - %d",
                           line.c_str(), number_, int32_t(line.size()), int32_t(kMaxRecordLength));
    return true;
}

// ---- reading ----

HRESULT CConfigFileWend38::readConfigFile(IStream* stream, int32_t group,
                                          com::Ptr<IQzMsgManager> manager) {
    return kernel::guardRoutine("CConfigFileWend38::readConfigFile", [&] {
        traceCall(logger_, "CConfigFileWend38::readConfigFile - read the Config File.");
        // Headers and axes of an earlier read must go first: a leftover axis could be linked to a
        // table of the new file. The stream is read from where it stands, so the caller has to
        // hand it over at the checksum line.
        headers_.clear();
        axes_.clear();
        Lines lines(stream);
        const uint16_t stored = ReadCRC(lines);
        // The sum starts after the checksum line, which is not part of it. Both section lines, the
        // header records and the data records are.
        uint16_t computed = 0;
        ReadHeaderRecords(lines, computed);
        ReadDataRecords(lines, computed, group, manager.get());
        // The comparison has to wait for the last line, so the headers, version, description and
        // items have already been stored when a mismatch raises.
        if (stored != computed) kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(), "Bad CRC");
        // Linking waits until every record is read, since a table may name an axis that stands
        // further down in the file.
        CrossReferTables();
        // Rewinds for whoever uses the stream next. This is reached only when the read succeeds;
        // an error leaves the stream where it stopped.
        com::check(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
        return S_OK;
    });
}

uint16_t CConfigFileWend38::ReadCRC(Lines& lines) {
    return kernel::guardRoutine("CConfigFileWend38::ReadCRC", [&] {
        std::string line;
        std::size_t first = 0;
        // The line must be exactly four characters, of which leading ones may be blanks. The index
        // test comes before each access, so a line of four blanks ends with first == 4 and is
        // refused below without reading past its end.
        if (lines.next(line) && line.size() == 4) {
            while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first])))
                ++first;
        }
        if (line.size() != 4 || first == line.size() ||
            !std::isxdigit(static_cast<unsigned char>(line[first])))
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(), "Bad CRC");
        // Reads hex up to the first character that does not fit: "00FF" gives 255 and "  1A" gives
        // 26. Four characters cannot exceed 0xFFFF, so the cast loses nothing.
        return uint16_t(std::strtoul(line.c_str(), nullptr, 16));
    });
}

void CConfigFileWend38::ReadHeaderRecords(Lines& lines, uint16_t& checksum) {
    kernel::guardRoutine("CConfigFileWend38::ReadHeaderRecords", [&] {
        ProcessHeaderRecordsSection(lines, checksum, headers_);
        // Both lookups rely on the section check before them: it raises unless these two headers
        // are present, so at() finds them. The texts are copied, so they do not depend on headers_
        // staying unchanged.
        fileVersion_ = com::Bstr::copyOf(headers_.at(wide(v::CalibrationVersion)).get().bstrVal);
        fileDescription_ = com::Bstr::copyOf(headers_.at(wide(v::FileDescriptor)).get().bstrVal);
    });
}

void CConfigFileWend38::ProcessHeaderRecordsSection(Lines& lines, uint16_t& checksum,
                                                    HeaderMap& map) {
    kernel::guardRoutine("CConfigFileWend38::ProcessHeaderRecordsSection", [&] {
        map.clear();
        std::string line;
        // The section line must match exactly; it is not trimmed, so a trailing blank makes the
        // section count as missing.
        if (!lines.next(line) || line != v::headerRecordsSection)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(),
                               "[Header Records] section not found");
        checksum = checksumOf(checksum, line);
        for (;;) {
            if (!lines.next(line))
                kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(),
                                   "[Data Records] section not found");
            // Summed before the test for the section end, so that the [Data Records] line is part
            // of the checksum too.
            checksum = checksumOf(checksum, line);
            if (line == v::dataRecordsSection) break;
            // The first '=' splits the record, and neither part is trimmed: "A=B=C" gives the name
            // "A" and the value "B=C". "=5" and "A=" are both refused.
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == line.size())
                kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(),
                                   "Invalid Header Record found : Line - %s, LineNumber - %d",
                                   line.c_str(), lines.number());
            const std::string name = line.substr(0, equals);
            const std::string value = line.substr(equals + 1);
            // Numeric headers are read as decimal up to the first character that is no digit, so
            // "38" is stored as 38 and a value without a leading number as 0.
            com::Variant held =
                isNumericHeader(name)
                    ? com::Variant(uint32_t(std::strtoul(value.c_str(), nullptr, 10)))
                    : com::Variant(value);
            // try_emplace keeps the first value and reports a repeated name by returning false, so
            // a duplicate is an error and never an overwrite.
            if (!map.try_emplace(wide(name), std::move(held)).second)
                kernel::raiseError(
                    E_INVALIDARG, iidOf<IQzFile>(),
                    "Duplicate Header Record found : RecordName - %s, LineNumber - %d",
                    name.c_str(), lines.number());
        }
        // Tested ahead of the required names, so that an empty section gets its own message
        // instead of a complaint about the first required header.
        if (map.empty())
            kernel::raiseError(
                E_INVALIDARG, iidOf<IQzFile>(),
                "No header records found in [Header Records] section : LineNumber - %d",
                lines.number());
        for (std::string_view name : kRequiredHeaders)
            if (!map.contains(wide(name)))
                kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(),
                                   "Required Header Record not found : RecordName - %s",
                                   std::string(name).c_str());
    });
}

void CConfigFileWend38::ReadDataRecords(Lines& lines, uint16_t& checksum, int32_t group,
                                        IQzMsgManager* manager) {
    kernel::guardRoutine("CConfigFileWend38::ReadDataRecords", [&] {
        try {
            startRecords();
        } catch (const com::ComError& error) {
            raiseOver(error, iidOf<IQzFile>(), "Can not create ConfigItem");
        }
        std::string line;
        while (lines.next(line)) {
            // Each line counts towards the checksum before it is parsed, so a record dropped
            // further down is still part of the sum.
            checksum = checksumOf(checksum, line);
            com::Ptr<CConfigItemWend> current;
            try {
                current = nextItem();
            } catch (const com::ComError& error) {
                raiseOver(error, iidOf<IQzFile>(), "Can not create ConfigItem");
            }
            // Creating and parsing an item are guarded apart so that the error text tells which of
            // the two failed.
            try {
                current->ReadRecord(line, kRecordFormat38);
            } catch (const com::ComError& error) {
                raiseOver(error, iidOf<IQzFile>(), "Unable to read ConfigItem");
            }
            settleRecord(current);
            // A dropped item enters neither items_ nor axes_, so no table can be linked to it.
            if (dropsInvalidSize(current, manager, group)) continue;
            items_.push_back(current);
            uint8_t letter = 0;
            com::check(current->get_ConfigFileType(&letter));
            if (letter == 'X' || letter == 'Y' || letter == 'Z') {
                int32_t key = 0;
                com::check(current->get_NameTableName(&key));
                // When two axis items share a name-table number the later one replaces the earlier
                // here, though both stay in items_. CrossReferTables walks this map, so only the
                // later one is linked or serves as an axis.
                axes_[key] = current;
            }
        }
        finishRecords();
    });
}

// ---- linking tables to their axes ----

void CConfigFileWend38::CrossReferTables() {
    kernel::guardRoutine("CConfigFileWend38::CrossReferTables", [&] {
        // Items lettered 'X' need no links of their own. Linking changes the items but not the
        // map, so the loop can look up other axes in it while it runs.
        for (const auto& [key, item] : axes_) {
            uint8_t letter = 0;
            com::check(item->get_ConfigFileType(&letter));
            if (letter == 'Z') PutRelatedAxisInfo(item, true);
            if (letter == 'Y') PutRelatedAxisInfo(item, false);
        }
    });
}

// A 'Z' item gets [x axis, y axis], a 'Y' item [x axis], each the axis item whose name-table
// number the item's related_x_axis_id / related_y_axis_id names; stored only when one was found.
void CConfigFileWend38::PutRelatedAxisInfo(CConfigItemWend* item, bool withYAxis) {
    const char* hop = withYAxis ? "CConfigFileWend38::PutRelatedAxisInfoFor_Z_DataType"
                                : "CConfigFileWend38::PutRelatedAxisInfoFor_Y_DataType";
    kernel::guardRoutine(hop, [&] {
        com::Bstr name;
        com::check(item->get_Name(name.out()));
        const uint32_t count = withYAxis ? 2 : 1;
        com::SafeArray axes = com::SafeArray::vector(VT_DISPATCH, count);
        if (!axes)
            kernel::raiseError(E_OUTOFMEMORY, iidOf<IQzSymbolicData>(),
                               "Can not create Symbolic Data : %s", name.ansi().c_str());
        // The position in this list is also the slot in the array: x is 0, y is 1. A 'Y' item has
        // a count of 1 and so uses only the first key.
        const std::string_view keys[] = {v::related_x_axis_id, v::related_y_axis_id};
        bool filled = false;
        for (int32_t i = 0; i < int32_t(count); ++i) {
            // An absent key reads as 0 (and is not added to the dictionary).
            com::Variant key(keys[i]);
            VARIANT_BOOL present = VARIANT_FALSE;
            com::Variant id;
            HRESULT hr = item->Exists(key.ptr(), &present);
            if (SUCCEEDED(hr) && present) hr = item->get_Item(key.ptr(), id.ptr());
            if (FAILED(hr))
                kernel::raiseChainedError(kernel::kChainAppend, hr, iidOf<IQzSymbolicData>(),
                                          "Can not create Symbolic Data : %s", name.ansi().c_str());
            // An id that cannot be turned into a whole number is passed over like an axis that was
            // not found; it does not fail the read. The slot stays unfilled, so a 'Z' item with
            // only a y axis keeps that axis in slot 1.
            if (FAILED(id.changeType(VT_I4))) continue;
            const auto axis = axes_.find(id.get().lVal);
            if (axis == axes_.end()) continue;
            // Any axis item serves; one that leads back to this item counts as not found, since
            // it would hold the items in a ring of references that never goes.
            if (ClosesAxisRing(item, axis->second.get(), axes_.size())) continue;
            // SafeArrayPutElement takes its own reference on the axis, so the array keeps it alive
            // independently of axes_.
            com::check(SafeArrayPutElement(
                axes.get(), &i,
                static_cast<IDispatch*>(static_cast<IQzSymbolicData*>(axis->second.get()))));
            filled = true;
        }
        // With no axis found the item gets no WendRelatedAxis entry at all, and the array is
        // released by its owner on return.
        if (!filled) return;
        // Detaching hands the array to the variant, which then frees it; keeping it in both would
        // free it twice.
        com::Variant held = com::Variant::fromArray(axes.detach());
        com::Variant key(v::WendRelatedAxis);
        const HRESULT hr = item->put_Item(key.ptr(), held.ptr());
        if (FAILED(hr))
            kernel::raiseChainedError(kernel::kChainAppend, hr, iidOf<IQzSymbolicData>(),
                                      "Unable to put Item in dictionary : %s", name.ansi().c_str());
    });
}

// ---- version, description, check ----

com::Bstr CConfigFileWend38::readHeaderText(IStream* stream, std::string_view name) {
    // A local map keeps headers_ and the stored version and description untouched. The reading
    // stops at the [Data Records] line, and the checksum is summed only because the section reader
    // needs a place for it; it is not compared here.
    HeaderMap map;
    Lines lines(stream);
    ReadCRC(lines);
    uint16_t checksum = 0;
    ProcessHeaderRecordsSection(lines, checksum, map);
    // Fit only for required headers that hold text: at() would throw for a name the section check
    // does not guarantee, and a numeric header has no bstrVal.
    return com::Bstr::copyOf(map.at(wide(name)).get().bstrVal);
}

HRESULT CConfigFileWend38::readRootVersion(IStream* stream, com::Bstr& version) {
    return kernel::guardRoutine("CConfigFileWend38::ReadFileVersion", [&] {
        traceCall(logger_, "CConfigFileWend38::ReadFileVersion - returns version the Config File");
        version = readHeaderText(stream, v::CalibrationVersion);
        return S_OK;
    });
}

HRESULT CConfigFileWend38::readRootDescription(IStream* stream, com::Bstr& description) {
    return kernel::guardRoutine("CConfigFileWend38::ReadFileDescription", [&] {
        traceCall(logger_,
                  "CConfigFileWend38::ReadFileDescription - get the Config File description.");
        description = readHeaderText(stream, v::FileDescriptor);
        return S_OK;
    });
}

com::Bstr CConfigFileWend38::fileDescription(IStream* stream, bool fromFile) {
    // Without fromFile the answer is the text stored by the last header read, and the stream is
    // not touched. With it, the answer comes from the stream and the stored text stays as it was.
    if (!fromFile) return fileDescription_;
    com::Bstr description;
    com::check(readRootDescription(stream, description));
    return description;
}

com::Bstr CConfigFileWend38::fileVersion(IStream* stream, bool fromFile) {
    if (!fromFile) return fileVersion_;
    com::Bstr version;
    com::check(readRootVersion(stream, version));
    return version;
}

HRESULT CConfigFileWend38::verifyFile(BSTR fileName, BSTR version, IStream* stream) {
    return kernel::guardRoutine("CConfigFileWend38::VerifyFile", [&] {
        traceCall(logger_,
                  "CConfigFileComponent::VerifyFile - Verify the Config File Version and "
                  "ConfigFile.");
        if (!fileName)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(), "Unable to read the file");
        com::Bstr found;
        com::check(readRootVersion(stream, found));
        // The texts must be equal character by character; no date conversion is done, unlike in
        // the 2.0 reader. The version comes before the checksum, so a file with both wrong reports
        // the version.
        if (found.view() != com::bstrView(version))
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(), "The file versions does not match");
        checkFileChecksum(stream);
        return S_OK;
    });
}

// ---- attaching ----

HRESULT CConfigFileWend38::attachToTree(IQzSymbolicTree* tree, std::u16string_view nodeName,
                                        BSTR activeVersion, bool) {
    return kernel::guardRoutine("CConfigFileWend38::AttachConfigItemToTree", [&] {
        traceCall(logger_, "CConfigFileWend38::AttachConfigItemToTree(...).");
        AttachHeaderRecordsToTree(tree);
        AttachParametersToTree(tree, nodeName, com::bstrView(activeVersion));
        return S_OK;
    });
}

void CConfigFileWend38::AttachHeaderRecordsToTree(IQzSymbolicTree* tree) {
    kernel::guardRoutine("CConfigFileWend38::AttachHeaderRecordsToTree", [&] {
        com::Ptr<IQzTreeNode> group =
            createHeaderGroup(tree, "Can not create the symbolic tree node");
        for (const auto& [name, value] : headers_)
            kernel::guardRoutine("CConfigFileWend38::AttachOneHeaderRecord",
                                 [&] { AttachOneHeaderRecord(tree, group, name, value.get()); });
        // The group joins the tree only after its header records are in it, so an error in one of
        // them leaves before this step.
        addToTree(tree, group);
    });
}

// Every item whose activation version <= active version <= deactivation version (ordinal
// text comparison), or every item when no active version is given.
void CConfigFileWend38::AttachParametersToTree(IQzSymbolicTree* tree, std::u16string_view name,
                                               std::u16string_view activeVersion) {
    kernel::guardRoutine("CConfigFileWend38::AttachParametersToTree", [&] {
        const auto active = [&](IQzSymbolicData* item) {
            if (activeVersion.empty()) return true;
            com::Bstr activation, deactivation;
            com::check(item->get_ActivationVersion(activation.out()));
            com::check(item->get_DeactivationVersion(deactivation.out()));
            // Both ends count as active. Texts are compared from the left, not as numbers: for the
            // range "10" to "20", "15" is inside, but "9" is outside because '9' sorts after '2'.
            // Versions therefore need the same width to compare as expected.
            return activation.view() <= activeVersion && activeVersion <= deactivation.view();
        };
        attachItems(tree, name, active, [&](IQzTreeNode* node, IQzSymbolicData* array) {
            AttachSubArrayItemToTreeNode(tree, node, array);
        });
    });
}

// An array's "<name>_element" node: a SymInteger copy of the array with the size of one
// element ('B' and 'C' arrays: 1 byte; others the array's size, which the array then gives up).
void CConfigFileWend38::AttachSubArrayItemToTreeNode(IQzSymbolicTree* tree, IQzTreeNode* arrayNode,
                                                     IQzSymbolicData* array) {
    kernel::guardRoutine("CConfigFileWend38::AttachSubArrayItemToTreeNode", [&] {
        // An earlier attach may have set the array's size to null (the else branch below), so the
        // size is put back before the copy takes it over.
        restoreSizeAsRead(array);
        com::Bstr name;
        com::check(array->get_Name(name.out()));
        com::Ptr<IQzSymbolicData> element;
        try {
            element = kernel::guardRoutine("CConfigFileWend38::CopySymbolicData", [&] {
                return CopySymbolicData(com::Bstr(name.str() + u"_element"),
                                        tagQzSymbolicType::SymInteger, array);
            });
        } catch (const com::ComError& error) {
            raiseOver(error, iidOf<IQzSymbolicInit>(), "Unable to Copy Symbolic Data");
        }
        com::Ptr<IQzTreeNode> node;
        if (FAILED(tree->CreateNode(element, node.put())) || !node)
            kernel::raiseError(E_FAIL, iidOf<IQzSymbolicInit>(), "Unable to create tree node");
        uint8_t letter = 0;
        com::check(array->get_ConfigFileType(&letter));
        // The copy was made with the array's size, so this must follow it. A 'B' array of size 16
        // keeps 16 and its element gets 1; an array of another letter with size 2 leaves 2 on the
        // element and ends with a null size itself.
        if (letter == 'B' || letter == 'C') {
            com::check(element->put_Size(com::Variant(int32_t(1)).get()));
        } else {
            com::check(array->put_Size(com::Variant::null().get()));
        }
        int32_t isSigned = 0;
        com::check(array->get_IsSigned(&isSigned));
        com::check(element->put_IsSigned(isSigned));
        com::check(element->put_AddressingOffset(com::Variant(int32_t(0)).get()));
        com::check(arrayNode->InsertNode(node, tagQzInsertLocation::Child));
    });
}

}  // namespace config
