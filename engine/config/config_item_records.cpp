// The record parsers of formats 2.0 and 3.8: one comma-separated record of the file fills one
// fresh item (the reader has given it only the previous record's name and, for an open
// enumeration, its table and count).
//
// Format 2.0, 15 fields: name, units, name table (hex), addressing offset (hex), index table
// (hex), type letter (text, its first character after trimming), access level (hex), size,
// display format, sign (text), multiplier, offset, subfile (hex), related axis (hex), and the
// rest: two YYDDD dates, then ';' and the comment ('S': the dates, ',', the pairs, ';', the
// comment).
// Format 3.8, 19 fields: name, units, name table, addressing offset, index table (hex), type
// letter (one character), access level (hex), size, display format, sign (one character),
// multiplier, offset, two unused texts, subfile (decimal), related axes ("x:y", "x" or "0"),
// group list (hex numbers joined by ':'), activation version, and the rest: deactivation
// version, ';' and the comment ('S': deactivation version, ',', the pairs, ';', the comment).
//
// A record that does not reach its last field (a field missing, empty where text is needed,
// a number that is no number, a field over 1024 characters) is refused with "Invalid data
// record : Line - <record>", E_INVALIDARG against IQzSymbolicData, as is a type letter the
// format does not know. The item is left partly filled; the reader discards it.
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "com/com_error.h"
#include "com/safearray.h"
#include "config/vocabulary.h"
#include "config_item_wend.h"
#include "julian_dates.h"
#include "kernel/error_report.h"
#include "record_scanner.h"
#include "util/text_record.h"

namespace config {
namespace {

constexpr int kFieldsOf20 = 15;
constexpr int kFieldsOf38 = 19;
// The enumeration table: 2 rows (name, value) of 64 entries; at most 8 pairs per record.
constexpr uint32_t kEnumerationEntries = 64;
constexpr int kPairsPerRecord = 8;
constexpr int32_t kSignedOrderBit = 4;  // tagQzByteOrder Signed
// Scaling that names another item refers to it by its path below the file's root.
constexpr std::string_view kReferencePrefix = "ConfigFile.";
constexpr std::string_view kHexUnits = "HEX";

bool acceptedIn20(char letter) {
    return letter >= 'A' && letter <= 'Z' &&
           std::string_view("DEHIJKPQVW").find(letter) == std::string_view::npos;
}
bool acceptedIn38(char letter) {
    return letter != '\0' && std::string_view("ABCGNTXYZS").find(letter) != std::string_view::npos;
}
bool isAxis(char letter) {
    return letter == 'X' || letter == 'Y' || letter == 'Z';
}

std::string trimmedField(std::string text) {
    util::TrimSpaces(text);
    return text;
}

// Removes a leading '/' (the value is given as its reciprocal): 1 when there was one.
int32_t takeInvertMark(std::string& field) {
    if (field.empty() || field[0] != '/') return 0;
    field.erase(0, 1);
    return 1;
}

// The last field of a record, split at the first `separator` into what comes before it and
// what follows (nothing after when there is no separator).
struct Split {
    std::string before;
    std::string after;
    bool found = false;
};
Split splitAt(const std::string& text, char separator) {
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) return {text, {}, false};
    return {text.substr(0, at), text.substr(at + 1), true};
}

// Up to `width` characters that are not white space, after skipping white space.
std::string nextWord(const std::string& text, std::size_t& pos, std::size_t width) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && pos - start < width &&
           !std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    return text.substr(start, pos - start);
}

com::Variant int32Array(const std::vector<int32_t>& values) {
    com::SafeArray array = com::SafeArray::vector(VT_I4, uint32_t(values.size()));
    if (!array) throw com::ComError(E_OUTOFMEMORY);
    for (int32_t i = 0; i < int32_t(values.size()); ++i) {
        int32_t value = values[std::size_t(i)];
        com::check(SafeArrayPutElement(array.get(), &i, &value));
    }
    return com::Variant::fromArray(array.detach());
}

com::Bstr ansiText(const std::string& text) {
    com::Bstr out(text);
    if (out.isNull()) throw com::ComError(E_OUTOFMEMORY);
    return out;
}

[[noreturn]] void refuseRecord(const std::string& record) {
    kernel::raiseError(E_INVALIDARG, iidOf<IQzSymbolicData>(), "Invalid data record : Line - %s",
                       record.c_str());
}

}  // namespace

void CConfigItemWend::putExtra(std::string_view key, const com::Variant& value) {
    const com::Variant name(key);
    dictionary_.putItem(&name.get(), &value.get());
}

void CConfigItemWend::readEnumerationList(const std::string& recordName, const std::string& list) {
    int32_t count = (!name_.empty() && name_.ansi() == recordName) ? enumerationCount_ : 0;
    if (count == 0) {
        com::SafeArray table(VT_VARIANT, {{2, 0}, {kEnumerationEntries, 0}});
        if (!table) throw com::ComError(E_OUTOFMEMORY);
        nonAddressableData_ = com::Variant::fromArray(table.detach());
    }
    if (nonAddressableData_.vt() != (VT_ARRAY | VT_VARIANT)) throw com::ComError(E_UNEXPECTED);
    SAFEARRAY* table = nonAddressableData_.get().parray;

    int pieces = 0;
    Split rest{{}, list, true};
    while (rest.found && pieces < kPairsPerRecord && count < int32_t(kEnumerationEntries)) {
        rest = splitAt(rest.after, ':');
        // A piece is name '=' value; an empty one (a doubled or trailing ':') holds no pair,
        // and one without '=' is a name with an empty value.
        if (rest.before.empty()) continue;
        const Split pair = splitAt(rest.before, '=');
        com::Variant name(pair.before);
        com::Variant value(pair.after);
        int32_t nameAt[2] = {0, count};
        int32_t valueAt[2] = {1, count};
        com::check(SafeArrayPutElement(table, nameAt, name.ptr()));
        com::check(SafeArrayPutElement(table, valueAt, value.ptr()));
        ++count;
        ++pieces;
    }
    enumerationCount_ = count;
}

// The last field of a record: a version, then (for an enumeration) ',' and the list of pairs,
// then ';' and the comment. An enumeration adds its pairs to the table (when `strict` names
// the record, its version and list must both be there); any other item holds no table.
std::string CConfigItemWend::readTail(const std::string& recordName, char letter,
                                      const std::string& tail, const std::string* strict) {
    if (letter != 'S') {
        const Split version = splitAt(tail, ';');
        nonAddressableData_.clear();
        comment_ = ansiText(trimmedField(version.after));
        return version.before;
    }
    const Split version = splitAt(tail, ',');
    const Split list = splitAt(version.after, ';');
    if (strict && (version.before.empty() || list.before.empty())) refuseRecord(*strict);
    readEnumerationList(recordName, trimmedField(list.before));
    comment_ = ansiText(trimmedField(list.after));
    return version.before;
}

void CConfigItemWend::CutEnumerationTable() {
    if (nonAddressableData_.vt() != (VT_ARRAY | VT_VARIANT)) return;
    SAFEARRAY* table = nonAddressableData_.get().parray;
    if (SafeArrayGetDim(table) != 2) return;
    const SAFEARRAYBOUND used{uint32_t(enumerationCount_), 0};
    com::check(SafeArrayRedim(table, &used));
}

// Fields 11 and 12 (both trimmed) and the sign, the same in both formats: a leading '/' marks
// a reciprocal; an enumeration keeps its multiplier field as the bit mask; any other item takes
// a field that starts with a letter as the path of the item holding the value and anything
// else as a number, which "HEX" units leave unstored.
void CConfigItemWend::readScaling(char letter, std::string multiplier, std::string offset,
                                  bool isSigned) {
    invertScalarMultiplier_ = takeInvertMark(multiplier);
    invertScalarOffset_ = takeInvertMark(offset);
    if (isSigned) {
        byteOrder_ |= kSignedOrderBit;
        isSigned_ = 1;
    }
    const bool hexUnits = units_.ansi() == kHexUnits;
    auto store = [&](const std::string& field, com::Variant& target) {
        if (!field.empty() && std::isalpha(static_cast<unsigned char>(field[0]))) {
            target = com::Variant(std::string(kReferencePrefix) + field);
        } else if (!hexUnits) {
            target = com::Variant(std::strtod(field.c_str(), nullptr));
        }
    };
    if (letter == 'S') {
        putExtra(vocabulary::bitMask, com::Variant(multiplier));
        return;
    }
    store(multiplier, scalarMultiplier_);
    store(offset, scalarOffset_);
}

void CConfigItemWend::ReadWend20(const std::string& given) {
    kernel::guardRoutine("CConfigItemWend::ReadWend20", [&] {
        const std::string record = trimmedField(given);
        RecordScanner scan(record);
        std::string name, units, letterField, sign, multiplier, offset, tail;
        uint32_t nameTable = 0, addressingOffset = 0, indexTable = 0, accessLevel = 0;
        uint32_t subfile = 0, relatedAxis = 0;
        int32_t size = 0, displayFormat = 0;
        (void)(scan.text(name) && scan.text(units) && scan.hex(nameTable) &&
               scan.hex(addressingOffset) && scan.hex(indexTable) && scan.text(letterField) &&
               scan.hex(accessLevel) && scan.decimal(size) && scan.decimal(displayFormat) &&
               scan.text(sign) && scan.text(multiplier) && scan.text(offset) && scan.hex(subfile) &&
               scan.hex(relatedAxis) && scan.rest(tail));
        if (scan.count() < kFieldsOf20) refuseRecord(record);

        char letter = trimmedField(letterField)[0];
        if (!acceptedIn20(letter))
            kernel::raiseError(E_INVALIDARG, iidOf<IQzSymbolicData>(),
                               "Invalid Configuration data type field value");
        fileType_ = uint8_t(letter);

        name = trimmedField(name);
        std::string versions = readTail(name, letter, tail, nullptr);

        units_ = ansiText(trimmedField(units));
        readScaling(letter, trimmedField(multiplier), trimmedField(offset),
                    !trimmedField(sign).empty() && trimmedField(sign)[0] == 'S');
        if (!isAxis(letter)) groupNumber_ = int32Array({int32_t(relatedAxis)});

        // Two dates of five characters each, the second possibly set off by blanks.
        versions = trimmedField(versions);
        std::size_t pos = 0;
        std::string activation = nextWord(versions, pos, 5);
        std::string deactivation = nextWord(versions, pos, 9);
        if (ConvertYearDayDate(activation) == 0) activationVersion_ = ansiText(activation);
        if (ConvertYearDayDate(deactivation) == 0) deactivationVersion_ = ansiText(deactivation);

        displayFormat_ = ansiText(std::to_string(uint32_t(displayFormat)));
        name_ = ansiText(name);
        if (name == vocabulary::ROM_DATE && letter == 'N') fileType_ = 'B';
        subfileNumber_ = int16_t(uint16_t(subfile));
        relatedAxis_ = int32_t(relatedAxis);
        indexTable_ = int32_t(indexTable);
        accessLevel_ = int32_t(accessLevel);
        addressingOffset_ = com::Variant(int32_t(addressingOffset));
        nameTable_ = int32_t(nameTable);
        size_ = com::Variant(size);
    });
}

void CConfigItemWend::ReadWend38(const std::string& given) {
    kernel::guardRoutine("CConfigItemWend::ReadWend38", [&] {
        const std::string record = trimmedField(given);
        RecordScanner scan(record);
        std::string name, units, multiplier, offset, unused13, unused14, axes, groups;
        std::string activation, tail;
        uint32_t nameTable = 0, addressingOffset = 0, indexTable = 0, accessLevel = 0;
        int32_t size = 0, displayFormat = 0, subfile = 0;
        char letter = 0, sign = 0;
        (void)(scan.text(name) && scan.text(units) && scan.hex(nameTable) &&
               scan.hex(addressingOffset) && scan.hex(indexTable) && scan.character(letter) &&
               scan.hex(accessLevel) && scan.decimal(size) && scan.decimal(displayFormat) &&
               scan.character(sign) && scan.text(multiplier) && scan.text(offset) &&
               scan.text(unused13) && scan.text(unused14) && scan.decimal(subfile) &&
               scan.text(axes) && scan.text(groups) && scan.text(activation) && scan.rest(tail));
        if (scan.count() < kFieldsOf38) refuseRecord(record);

        if (!acceptedIn38(letter))
            kernel::raiseError(E_INVALIDARG, iidOf<IQzSymbolicData>(),
                               "Invalid Configuration data type field value : Line %s",
                               record.c_str());
        fileType_ = uint8_t(letter);

        name = trimmedField(name);
        const std::string deactivation = readTail(name, letter, tail, &record);

        units_ = ansiText(trimmedField(units));
        readScaling(letter, trimmedField(multiplier), trimmedField(offset), sign == 'S');

        // Related axes of curves and 3-D tables: "x:y", "x", or "0" for none.
        axes = trimmedField(axes);
        if (axes != "0" && (letter == 'Y' || letter == 'Z')) {
            char* end = nullptr;
            const int32_t x = int32_t(std::strtoul(axes.c_str(), &end, 16));
            int read = end != axes.c_str() ? 1 : 0;
            if (read == 1 && *end == ':') {
                const char* second = end + 1;
                const int32_t y = int32_t(std::strtoul(second, &end, 16));
                if (end != second) {
                    read = 2;
                    putExtra(vocabulary::related_y_axis_id, com::Variant(y));
                    putExtra(vocabulary::related_x_axis_id, com::Variant(x));
                }
            }
            if (read >= 1 && x != 0) putExtra(vocabulary::related_x_axis_id, com::Variant(x));
        }

        activationVersion_ = ansiText(activation);
        deactivationVersion_ = ansiText(deactivation);

        std::vector<int32_t> groupNumbers;
        Split rest{{}, groups, true};
        while (rest.found) {
            rest = splitAt(rest.after, ':');
            groupNumbers.push_back(int32_t(std::strtoul(rest.before.c_str(), nullptr, 16)));
        }
        groupNumber_ = int32Array(groupNumbers);

        addressingOffset_ = com::Variant(int32_t(addressingOffset));
        size_ = com::Variant(size);
        displayFormat_ = ansiText(std::to_string(uint32_t(displayFormat)));
        name_ = ansiText(name);
        subfileNumber_ = int16_t(uint16_t(uint32_t(subfile)));
        indexTable_ = int32_t(indexTable);
        accessLevel_ = int32_t(accessLevel);
        nameTable_ = int32_t(nameTable);
    });
}

}  // namespace config
