// The format 2.0 reader; see config_file_wend20.h.
#include "config_file_wend20.h"

#include <cctype>
#include <cstdlib>

#include "com/activation.h"
#include "com/safearray.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "config/vocabulary.h"
#include "configuration_helper.h"
#include "julian_dates.h"
#include "kernel/error_report.h"
#include "trace_call.h"
#include "util/stream_reader.h"
#include "util/text_checksum.h"
#include "util/text_record.h"

namespace config {
namespace {

namespace v = vocabulary;

constexpr std::size_t kMaxLine = 1026;
constexpr std::size_t kMaxChecksumLine = 4;
constexpr std::size_t kDateLine = 5;
constexpr std::size_t kMaxIgnoredLine = 6;
constexpr uint32_t kBufferSize = 10000;
constexpr const char* kFixedDescription = "Halvard KZF file of version 2.0";

std::string trimmed(std::string text) {
    util::TrimSpaces(text);
    return text;
}

uint8_t letterOf(IQzSymbolicData* item) {
    uint8_t letter = 0;
    com::check(item->get_ConfigFileType(&letter));
    return letter;
}

// The next line of the stream; false at its end, and also when the line reader fails.
bool nextLine(util::CStreamReader& reader, std::string& line) {
    return reader.ReadLine(line) == S_OK;
}

// Puts the axis items (null where missing) under "WendRelatedAxis" of `item`.
void putRelatedAxes(CConfigItemWend* item,
                    std::initializer_list<const com::Ptr<CConfigItemWend>*> axes) {
    com::SafeArray array = com::SafeArray::vector(VT_DISPATCH, uint32_t(axes.size()));
    if (!array) throw com::ComError(E_OUTOFMEMORY);
    int32_t i = 0;
    for (const com::Ptr<CConfigItemWend>* axis : axes) {
        if (axis && *axis)
            com::check(SafeArrayPutElement(
                array.get(), &i,
                static_cast<IDispatch*>(static_cast<IQzSymbolicData*>(axis->get()))));
        ++i;
    }
    com::Variant held = com::Variant::fromArray(array.detach());
    com::Variant key(v::WendRelatedAxis);
    com::check(item->put_Item(key.ptr(), held.ptr()));
}

}  // namespace

ConfigFileWend20::ConfigFileWend20() {
    fileDescription_ = com::Bstr(kFixedDescription);
}

void ConfigFileWend20::ensureLogger() {
    if (!logger_ && FAILED(com::createInstance("Halvard.Logger", logger_))) logger_.reset();
}

// ---- reading ----

HRESULT ConfigFileWend20::readConfigFile(IStream* stream, int32_t group,
                                         com::Ptr<IQzMsgManager> manager) {
    return kernel::guardRoutine("ConfigFileWend20::readConfigFile", [&] {
        ensureLogger();
        traceCall(logger_, "ConfigFileWend20::readConfigFile - read the Config File.");
        byNameTable_.clear();
        xByRelatedAxis_.clear();
        yByRelatedAxis_.clear();
        startRecords();
        uint16_t stored = 0;
        uint16_t computed = 0;
        util::CStreamReader reader(stream, kBufferSize);
        std::string line;
        int32_t number = 0;
        while (nextLine(reader, line)) {
            ++number;
            // A line too long for a record fails as the 3.8 reader's does, with a text that
            // names the line, its number and its length: a bare HRESULT would leave the reader
            // of the error to search the file for it.
            if (line.size() > kMaxLine)
                kernel::raiseError(E_INVALIDARG, iidOf<IQzSymbolicData>(),
                                   "Invalid record length : Line - %s, LineNumber - %d, Actual "
                                   "Length - %d, Expected Length - %d",
                                   line.c_str(), number, int32_t(line.size()), int32_t(kMaxLine));
            if (line.empty()) continue;
            if (line.size() <= kMaxChecksumLine) {
                std::size_t first = 0;
                while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first])))
                    ++first;
                if (first == line.size() || !std::isxdigit(static_cast<unsigned char>(line[first])))
                    kernel::raiseError(E_INVALIDARG, iidOf<IQzSymbolicData>(), "Bad CRC");
                stored = uint16_t(std::strtoul(line.c_str(), nullptr, 16));
                continue;
            }
            computed = util::TextChecksum16(computed, line.c_str(), 0, kWendChecksumParameter);
            std::string text = trimmed(line);
            if (!text.empty() && text[0] == ';') {
                fileDescription_ = com::Bstr(text);
            } else if (text.size() == kDateLine) {
                if (ConvertYearDayDate(text) == 0) fileVersion_ = com::Bstr(text);
            } else if (text.size() > kMaxIgnoredLine) {
                readRecord(line, group, manager.get());
            }
        }
        finishRecords();
        if (stored != computed)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzSymbolicData>(), "Bad CRC");
        linkTables();
        return S_OK;
    });
}

void ConfigFileWend20::readRecord(const std::string& record, int32_t group,
                                  IUnknown* messageObject) {
    com::Ptr<CConfigItemWend> current = nextItem();
    try {
        current->ReadRecord(record, kRecordFormat20);
    } catch (const com::ComError& error) {
        // The parser's own HRESULT and text stay first on the chain: E_INVALIDARG with the
        // field it refused for a record it cannot read, and the real cause of any other failure
        // (memory, say), which E_INVALIDARG would hide. "Unable to read the file" follows it.
        raiseOver(error, iidOf<IQzSymbolicData>(), "Unable to read the file");
    }
    settleRecord(current);
    if (dropsInvalidSize(current, messageObject, group)) return;
    items_.push_back(current);
    const uint8_t letter = letterOf(current);
    if (letter != 'X' && letter != 'Y' && letter != 'Z') return;
    int32_t nameTable = 0, relatedAxis = 0;
    com::check(current->get_NameTableName(&nameTable));
    com::check(current->get_RelatedAxis(&relatedAxis));
    byNameTable_[nameTable] = current;
    if (relatedAxis > 0 && letter == 'X') xByRelatedAxis_[relatedAxis] = current;
    if (relatedAxis > 0 && letter == 'Y') yByRelatedAxis_[relatedAxis] = current;
}

void ConfigFileWend20::linkTables() {
    auto find = [](const AxisMap& map, int32_t key) -> const com::Ptr<CConfigItemWend>* {
        const auto at = map.find(key);
        return at == map.end() ? nullptr : &at->second;
    };
    for (const auto& [key, item] : byNameTable_) {
        // An axis that leads back to the item counts as missing: it would hold the items in a
        // ring of references that never goes.
        const auto unlessRing = [&, &item = item](const com::Ptr<CConfigItemWend>* axis) {
            return axis && !ClosesAxisRing(item.get(), axis->get(), byNameTable_.size()) ? axis
                                                                                     : nullptr;
        };
        const uint8_t letter = letterOf(item);
        if (letter == 'Z') {
            putRelatedAxes(item, {unlessRing(find(xByRelatedAxis_, key)),
                                  unlessRing(find(yByRelatedAxis_, key))});
        } else if (letter == 'Y') {
            int32_t relatedAxis = 0;
            com::check(item->get_RelatedAxis(&relatedAxis));
            // A second axis (an 'X' item serves the same table) links nothing; a curve links
            // its own x axis, whatever its letter.
            if (!find(xByRelatedAxis_, relatedAxis))
                putRelatedAxes(item, {unlessRing(find(byNameTable_, relatedAxis))});
        }
    }
}

// ---- version, description, check ----

com::Bstr ConfigFileWend20::fileDescription(IStream* stream, bool fromFile) {
    return kernel::guardRoutine("ConfigFileWend20::fileDescription", [&] {
        ensureLogger();
        traceCall(logger_, "ConfigFileWend20::fileDescription - get the Config File description.");
        if (fromFile) {
            util::CStreamReader reader(stream, kBufferSize);
            std::string line;
            while (nextLine(reader, line)) {
                if (!line.empty() && line[0] == ';') {
                    fileDescription_ = com::Bstr(line);
                    break;
                }
            }
        }
        return fileDescription_;
    });
}

com::Bstr ConfigFileWend20::fileVersion(IStream* stream, bool fromFile) {
    return kernel::guardRoutine("ConfigFileWend20::version", [&] {
        ensureLogger();
        traceCall(logger_, "ConfigFileWend20::version - returns version the Config File");
        if (fromFile) {
            util::CStreamReader reader(stream, kBufferSize);
            std::string line;
            while (nextLine(reader, line)) {
                std::string text = trimmed(line);
                if ((!text.empty() && text[0] == ';') || text.size() != kDateLine) continue;
                if (ConvertYearDayDate(text) == 0) fileVersion_ = com::Bstr(text);
                break;
            }
        }
        return fileVersion_;
    });
}

HRESULT ConfigFileWend20::readRootVersion(IStream* stream, com::Bstr& version) {
    version = fileVersion(stream, true);
    return S_OK;
}

HRESULT ConfigFileWend20::readRootDescription(IStream* stream, com::Bstr& description) {
    description = fileDescription(stream, true);
    return S_OK;
}

HRESULT ConfigFileWend20::verifyFile(BSTR fileName, BSTR version, IStream* stream) {
    return kernel::guardRoutine("ConfigFileWend20::VerifyFile", [&] {
        traceCall(logger_,
                  "CConfigFileComponent::VerifyFile - Verify the Config File Version and "
                  "ConfigFile.");
        std::string expected = com::bstrToAnsi(version);
        if (expected.size() == kDateLine) ConvertYearDayDate(expected);
        if (!fileName)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(), "Unable to read the file");
        if (fileVersion(stream, true).view() != com::Bstr(expected).view())
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(), "The File versions does not match");
        // The checksum must stand on the first line here, though a read accepts it anywhere.
        checkFileChecksum(stream);
        return S_OK;
    });
}

// ---- attaching ----

HRESULT ConfigFileWend20::attachToTree(IQzSymbolicTree* tree, std::u16string_view nodeName,
                                       BSTR activeVersion, bool) {
    return kernel::guardRoutine("ConfigFileWend20::AttachConfigItemToTree", [&] {
        traceCall(logger_, "ConfigFileWend20::AttachConfigItemToTree(...).");
        // The header group holds the one header record of the format.
        com::Ptr<IQzTreeNode> headers =
            createHeaderGroup(tree, "Unable to create the ConfigHeaders node");
        addToTree(tree, headers);
        kernel::guardRoutine("ConfigFileWend20::AttachOneHeaderRecord", [&] {
            AttachOneHeaderRecord(tree, headers, com::Bstr(v::InterfaceLevel).view(),
                                  com::Variant("20").get());
        });

        // An empty active date lets in every item; one that is no YYDDD date, none; others,
        // the items whose activation and deactivation dates enclose it.
        const bool everyItem = SysStringLen(activeVersion) == 0;
        std::string active;
        const bool activeConverts =
            !everyItem && !JulianToMMDDYY(active, com::bstrToAnsi(activeVersion));
        const auto isActive = [&](IQzSymbolicData* item) {
            if (!activeConverts) return everyItem;
            com::Bstr activation, deactivation;
            com::check(item->get_ActivationVersion(activation.out()));
            com::check(item->get_DeactivationVersion(deactivation.out()));
            return CompareMMDDYYDates(active, activation.ansi(),
                                      int32_t(DateRelation::GreaterOrEqual)) &&
                   CompareMMDDYYDates(active, deactivation.ansi(),
                                      int32_t(DateRelation::LessOrEqual));
        };
        attachItems(tree, nodeName, isActive, [&](IQzTreeNode* node, IQzSymbolicData* array) {
            attachElement(tree, node, array);
        });
        return S_OK;
    });
}

// An array's "<name>_element" node: a SymInteger copy of the array whose size is one byte for
// 'B', 'C', 'R', 'L' and 'F' arrays and the array's size (which the array gives up) for others.
void ConfigFileWend20::attachElement(IQzSymbolicTree* tree, IQzTreeNode* arrayNode,
                                     IQzSymbolicData* array) {
    restoreSizeAsRead(array);
    com::Bstr name;
    com::check(array->get_Name(name.out()));
    com::Ptr<IQzSymbolicData> element =
        kernel::guardRoutine("ConfigFileWend20::CopySymbolicData", [&] {
            return CopySymbolicData(com::Bstr(name.str() + u"_element"),
                                    tagQzSymbolicType::SymInteger, array);
        });
    com::check(element->put_AddressingOffset(com::Variant(int32_t(0)).get()));
    com::Ptr<IQzTreeNode> node;
    com::check(tree->CreateNode(element, node.put()));
    const uint8_t letter = letterOf(array);
    if (letter == 'B' || letter == 'C' || letter == 'R' || letter == 'L' || letter == 'F') {
        com::check(element->put_Size(com::Variant(int32_t(1)).get()));
    } else {
        com::check(array->put_Size(com::Variant::null().get()));
    }
    com::check(arrayNode->InsertNode(node, tagQzInsertLocation::Child));
}

}  // namespace config
