// The names file: one reading pass that indexes the sections, then lookups that seek.
#include "commlib/names_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commlib/file_path.h"
#include "commlib/format_versions.h"
#include "commlib/token_sources.h"
#include "names_parser.h"
#include "quelt/quelt.h"

// The current line and its parse; the fields point into the line it keeps.
class tvlNamesFile::Line {
  public:
    // An empty line for callers that let singleRowLocked fill it in; its kind is blank, so isRow()
    // is false.
    Line() = default;
    // The parse waits for the body because text_ is declared after record and has to hold the line
    // before fields can point into it.
    explicit Line(const tvlTextFile& file) : text_(file.currentLine()) {
        const char* t = text_.at(0);
        record = tvlNamesParse(t, uint16_t(std::strlen(t)));
    }

    // The kind alone is not enough: the parser sets kRow at the first digit, so a broken line such
    // as "12 x" has that kind too, with an error status.
    bool isRow() const { return record.status == TVL_NO_ERROR && record.kind == tvlNamesRecord::kRow; }
    uint32_t key() const { return uint32_t(tvlNamesNumber(record.firstNumber)); }
    // Tests the length and not the start, because a row like 5,,"x" has a second number that
    // starts but is empty. Such a row counts as unqualified.
    bool hasQualifier() const { return record.secondNumber.length > 0; }
    uint32_t qualifier() const { return uint32_t(tvlNamesNumber(record.secondNumber)); }

    tvlNamesRecord record;

  private:
    tvlString text_;
};

namespace {

// An absent field gives an empty value, while a written "" gives a text of length 0.
tvlValue textOf(const tvlNamesField& field) {
    if (!field.present()) return tvlValue();
    return tvlValue(field.start, field.length);
}

// Compares just the characters the key has, so the order of the tests in readKeyLocked decides
// between names: "File" is taken as Filename, and "FileV" is the shortest form that reaches
// FileVersion. A key longer than the name does not match.
bool keyIs(const tvlNamesField& key, const char* name) {
    return std::strncmp(key.start, name, key.length) == 0;
}

// The first match wins and a header may be longer than the compared length, so UnitsFamily has to
// stand before Units, whose five characters it also begins with.
const struct {
    const char* name;
    size_t length;  // the characters compared
    tvlNamesFile::Section section;
} kSectionNames[] = {
    {"Languages", 9, tvlNamesFile::kLanguages},
    {"Sets", 4, tvlNamesFile::kSets},
    {"UnitsFamily", 11, tvlNamesFile::kUnitsFamily},
    {"Units", 5, tvlNamesFile::kUnits},
    {"Usages", 6, tvlNamesFile::kUsages},
    {"Features", 8, tvlNamesFile::kFeatures},
    {"Adapters", 8, tvlNamesFile::kAdapters},
    {"DeviceProtocols", 15, tvlNamesFile::kDeviceProtocols},
    {"DetectRules", 11, tvlNamesFile::kDetectRules},
    {"Arrays", 6, tvlNamesFile::kArrays},
    {"Tokens", 6, tvlNamesFile::kTokens},
    {"J1587MIDNames", 6, tvlNamesFile::kJ1587MIDNames},
    {"Maps", 4, tvlNamesFile::kMaps},
};

}  // namespace

// Reads the whole file once to check it and build the indexes. A failure stays in status_, which
// seekKeyLocked returns for any later lookup.
tvlNamesFile::tvlNamesFile(const tvlString& fileName)
    : tvlCRCTextFile(fileName, 512), status_(tvlCRCTextFile::status()) {
    indexes_[kTokens].entries.reserve(400);
    tvlLock lock(*this);
    if (status_ != TVL_NO_ERROR) return;
    status_ = readFileLocked();
    // Looked at after a good read, so that a syntax or version error keeps its own status instead
    // of becoming TVL_FILE_CRC.
    if (status_ == TVL_NO_ERROR && checkState() == TVL_CHECK_FAILED) status_ = TVL_FILE_CRC;
}

TVLStatus tvlNamesFile::status() const {
    tvlLock lock(*this);
    return status_;
}

// The caller holds the lock. Each pass handles the current line and has to move on itself;
// buildIndexLocked already leaves an unhandled line current, so no readLine follows it.
TVLStatus tvlNamesFile::readFileLocked() {
    // Just one in ten different tokens gets an index entry, the 1st, 11th, 21st and so on. Token
    // lookups therefore have to accept a lower entry and read forward from it.
    indexes_[kTokens].stride = 10;
    info_.flags = 0;
    TVLStatus status = open();
    if (status == TVL_NO_ERROR) status = readLine();
    while (status == TVL_NO_ERROR) {
        const Line line(*this);
        const tvlNamesRecord& r = line.record;
        if (r.status != TVL_NO_ERROR) {
            // The message is left to the end of the loop, where syntax errors from here and from
            // buildIndexLocked are reported alike with the line number.
            status = TVL_SYNTAX_ERR;
        } else if (r.kind == tvlNamesRecord::kKey) {
            status = readKeyLocked(line);
            if (status == TVL_NO_ERROR) status = readLine();
        } else if (r.kind == tvlNamesRecord::kSection) {
            SectionIndex* index = nullptr;
            for (const auto& s : kSectionNames) {
                if (r.name.length >= s.length && std::strncmp(r.name.start, s.name, s.length) == 0) {
                    index = &indexes_[s.section];
                    break;
                }
            }
            // Rows of an unknown section are read over; the line that ends a section stays.
            status = buildIndexLocked(index);
        } else {
            status = readLine();  // blank, or a row outside a section
        }
    }
    const char* path = fileName().at(0);
    if (status == TVL_SYNTAX_ERR) {
        tvlError("%s: %ld: Syntax error", path, long(lineNumber()));
        return TVL_FILE_FMT;
    }
    // The loop ends on a status other than TVL_NO_ERROR, so the end of the file is the good
    // outcome here. The header can be judged only now, since its keys may stand anywhere in the
    // file.
    if (status != TVL_FILE_EOF) return status;

    // The comparison is exact, case included, and covers the name without its directories.
    if (std::strcmp(info_.fileName.at(0), tvlFilePath(fileName()).fileName().at(0)) != 0) {
        tvlError("%s: Parameter 'Filename=%s' does not match file name", path,
                 info_.fileName.at(0));
        return TVL_FILE_FMT;
    }
    if (!tvlFormatVersions::accepts(tvlFormatVersions::kNamesFile, info_.formatVersion)) {
        tvlError("%s: Unsupported names file format [%lu.%lu]", path,
                 static_cast<unsigned long>(info_.formatVersion.major),
                 static_cast<unsigned long>(info_.formatVersion.minor));
        return TVL_FILE_FMT;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlNamesFile::readKeyLocked(const Line& line) {
    const tvlNamesRecord& r = line.record;
    // The parser accepts a key without '=' and value, so the missing value is refused here.
    if (!r.firstString.present()) {
        tvlError("%s: %ld: Syntax error", fileName().at(0), long(lineNumber()));
        return TVL_FILE_FMT;
    }
    // The field is a piece of the line without its own NUL, which the conversions below need.
    const std::string value(r.firstString.start, r.firstString.length);
    // A key that is a leading part of a name (File, Lang) counts as that name.
    if (keyIs(r.name, "Filename")) {
        info_.fileName.assign(value.c_str(), uint16_t(value.size()));
        info_.flags |= tvlTextFileInfo::kFileName;
    } else if (keyIs(r.name, "Language")) {
        info_.language = uint16_t(std::atoi(value.c_str()));
        info_.flags |= tvlTextFileInfo::kLanguage;
    } else if (keyIs(r.name, "FormatVersion")) {
        info_.formatVersion = tvlVersion(value.c_str());
        info_.flags |= tvlTextFileInfo::kFormat;
    } else if (keyIs(r.name, "FileVersion")) {
        info_.fileVersion = uint16_t(std::atol(value.c_str()));
        info_.flags |= tvlTextFileInfo::kFileVersion;
    } else if (keyIs(r.name, "LastModDate")) {
        info_.lastModDate = tvlDate(value.c_str());
        info_.flags |= tvlTextFileInfo::kLastModDate;
    } else if (keyIs(r.name, "MinTokenFileVer")) {
        info_.minTokenFileVersion = uint16_t(std::atol(value.c_str()));
        info_.flags |= tvlTextFileInfo::kMinTokenFileVersion;
    }
    return TVL_NO_ERROR;
}

// Called with the section header as the current line. Returns TVL_NO_ERROR with the line that
// ended the section still current, so the caller can handle it. With a null index the rows are
// still parsed, so a syntax error in an unknown section is found as well.
TVLStatus tvlNamesFile::buildIndexLocked(SectionIndex* index) {
    bool first = true;
    uint32_t last = 0;
    for (;;) {
        const TVLStatus status = readLine();
        if (status != TVL_NO_ERROR) return status;
        const Line line(*this);
        if (line.record.status != TVL_NO_ERROR) return TVL_SYNTAX_ERR;
        if (line.record.kind == tvlNamesRecord::kBlank) continue;
        if (line.record.kind != tvlNamesRecord::kRow) return TVL_NO_ERROR;
        const uint32_t key = line.key();
        // Rows that share a key are entered once, at the first of them, and lookups read on from
        // there. The flag first is needed because last starts at 0 and would otherwise hide a
        // first row with key 0.
        if (index == nullptr || (!first && key == last)) continue;
        first = false;
        last = key;
        // With stride 10 a key is entered when distinct is 0, 10, 20 and so on; the others are
        // just counted.
        if (index->stride != 0 && index->distinct % index->stride != 0) {
            ++index->distinct;
            continue;
        }
        if (index->entries.size() >= 0xFFFF) return TVL_MEM_ERR;
        // Keys have to rise from entry to entry, because find halves its range by comparing them.
        // A drop ends the reading of the file.
        if (!index->entries.empty() && key < index->entries.back().first) index->sorted = false;
        // The start of the line is kept, so that a seek followed by readLine brings back this same
        // row.
        index->entries.emplace_back(key, lineStartOffset());
        ++index->distinct;
        if (!index->sorted) {
            tvlError("%s: %ld: Record out of order", fileName().at(0), long(lineNumber()));
            return TVL_FILE_FMT;
        }
    }
}

// Returns the file offset for the key or -1. With lower set, a key without an entry gives the
// offset of a smaller one, from which scan can read forward; a key below the first entry still
// gives -1.
int32_t tvlNamesFile::SectionIndex::find(uint32_t key, bool lower) const {
    if (entries.empty()) return -1;
    if (!sorted) {
        for (const auto& [k, offset] : entries)
            if (k == key) return offset;
        return -1;
    }
    size_t lo = 0;
    size_t hi = entries.size() - 1;
    // Stops with two neighbours left and tests both afterwards. For entries 10, 20, 30, 40 and key
    // 25, lo goes to 1 and hi to 2, so lower gives the offset of 20. For key 50 it gives 30 and
    // not 40, which just makes the caller read a little further.
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (key < entries[mid].first) hi = mid;
        else lo = mid;
    }
    if (entries[hi].first == key) return entries[hi].second;
    if (entries[lo].first == key) return entries[lo].second;
    if (lower && key > entries[lo].first) return entries[lo].second;
    return -1;
}

// On success the row found is the current line, ready for a Line to parse.
TVLStatus tvlNamesFile::seekKeyLocked(Section section, uint32_t key, bool lower) {
    if (status_ != TVL_NO_ERROR) return status_;
    const int32_t offset = indexes_[section].find(key, lower);
    if (offset < 0) return TVL_NO_VAL;
    const TVLStatus status = seek(offset);
    return status != TVL_NO_ERROR ? status : readLine();
}

TVLStatus tvlNamesFile::singleRowLocked(Section section, uint32_t key, const char* label,
                                        Line& row) {
    const TVLStatus status = seekKeyLocked(section, key, false);
    if (status != TVL_NO_ERROR) return status;
    row = Line(*this);
    // The row is checked against the key once more. A key that has no entry never gets here: it
    // returns TVL_NO_VAL without a message.
    if (row.isRow() && row.key() == key) return TVL_NO_ERROR;
    tvlError("%s: %ld: Unable to locate %s [%ld]", fileName().at(0), long(lineNumber()), label,
             long(key));
    return TVL_FILE_FMT;
}

tvlValue tvlNamesFile::singleRowName(Section section, uint32_t key, const char* label) {
    tvlLock lock(*this);
    Line row;
    if (singleRowLocked(section, key, label, row) != TVL_NO_ERROR) return tvlValue();
    return textOf(row.record.firstString);
}

// Reads forward from the index entry through the rows of the key. Qualifier 0 stops at the first
// fitting row; another qualifier reads them all and the last fit wins. With rows 5, "a" and 5, 2,
// "b", qualifier 2 gives b, while 0 and 3 give a.
tvlValue tvlNamesFile::scan(Section section, uint32_t key, uint16_t qualifier, bool lower,
                            bool wide) {
    tvlLock lock(*this);
    if (seekKeyLocked(section, key, lower) != TVL_NO_ERROR) return tvlValue();
    // Unless wide is set, keys are compared by their low 16 bits: a row key of 65541 counts as 5.
    const uint32_t mask = wide ? 0xFFFFFFFFu : 0xFFFFu;
    key &= mask;
    tvlValue answer;
    bool found = false;
    while (!found || qualifier != 0) {
        const Line line(*this);
        if (line.record.status != TVL_NO_ERROR) break;
        if (line.record.kind != tvlNamesRecord::kBlank) {
            if (line.record.kind != tvlNamesRecord::kRow) break;
            const uint32_t k = line.key() & mask;
            // Rows stand in rising order, so a larger key means that the wanted one has been
            // passed.
            if (k > key) break;
            if (k == key && (!line.hasQualifier() || line.qualifier() == qualifier)) {
                answer.reset();  // a typed value would keep its length
                answer = textOf(line.record.firstString);
                found = true;
            }
        }
        // The end of the file ends the search but keeps an answer already found.
        if (readLine() != TVL_NO_ERROR) break;
    }
    return answer;
}

// A names file that states no minimum accepts any token file. If it states one, a token file
// without a version is refused, and an equal version is enough.
TVLStatus tvlNamesFile::checkTokenSource(const tvlTokenSource& tokens) {
    tvlLock lock(*this);
    if (!(info_.flags & tvlTextFileInfo::kMinTokenFileVersion)) return TVL_NO_ERROR;
    const tvlTokenFileInfo& token = tokens.fileInfo();
    if ((token.flags & tvlTokenFileInfo::kFileVersion) &&
        token.fileVersion >= info_.minTokenFileVersion)
        return TVL_NO_ERROR;
    tvlError("%s: Token file [%s] version [%lu] too old for names file [%lu]", fileName().at(0),
             token.fileName.at(0), static_cast<unsigned long>(token.fileVersion),
             static_cast<unsigned long>(info_.minTokenFileVersion));
    return TVL_FILE_FMT;
}

tvlValue tvlNamesFile::getAdapterName(TVLDlaType adapter) {
    return singleRowName(kAdapters, uint32_t(adapter), "adapter");
}

tvlValue tvlNamesFile::getArrayName(uint16_t array, uint16_t qualifier) {
    // Without lower, an array that has no index entry gives an empty value at once, with no rows
    // read.
    return scan(kArrays, array, qualifier, false, false);
}

tvlValue tvlNamesFile::getDetectRuleName(uint16_t rule) {
    return singleRowName(kDetectRules, rule, "detect rule");
}

tvlValue tvlNamesFile::getDevProtName(TVLProtType protocol) {
    return singleRowName(kDeviceProtocols, uint32_t(protocol), "protocol");
}

tvlValue tvlNamesFile::getFeatureName(uint16_t feature, uint16_t qualifier) {
    return scan(kFeatures, feature, qualifier, true, false);
}

tvlValue tvlNamesFile::getJ1587MIDName(uint16_t mid) {
    return singleRowName(kJ1587MIDNames, mid, "J1587MID");
}

tvlValue tvlNamesFile::getLanguageName(uint16_t language) {
    return singleRowName(kLanguages, language, "language");
}

tvlValue tvlNamesFile::getSetName(uint16_t set) {
    return singleRowName(kSets, set, "set");
}

tvlValue tvlNamesFile::getTokenName(uint32_t token, uint16_t qualifier) {
    // Needs lower because the token index is sparse, and wide because tokens use all 32 bits.
    return scan(kTokens, token, qualifier, true, true);
}

// A units row holds two texts: the first is the abbreviation returned here, the second the name
// that getUnitsName returns.
tvlValue tvlNamesFile::getUnitsAbbrev(uint16_t units) {
    return singleRowName(kUnits, units, "units");
}

tvlValue tvlNamesFile::getUsageName(uint16_t usage, uint16_t qualifier) {
    return scan(kUsages, usage, qualifier, true, false);
}

tvlValue tvlNamesFile::getUnitsFamilyName(uint16_t family) {
    return singleRowName(kUnitsFamily, family, "unitsfamily");
}

tvlValue tvlNamesFile::getMapName(uint16_t map) {
    return singleRowName(kMaps, map, "map");
}

tvlValue tvlNamesFile::getUnitsName(uint16_t units) {
    tvlLock lock(*this);
    Line row;
    if (singleRowLocked(kUnits, units, "units", row) != TVL_NO_ERROR) return tvlValue();
    // A second text written as "" counts as present and is returned empty without a message.
    if (row.record.secondString.present()) return textOf(row.record.secondString);
    tvlError("%s: %ld: Missing second record value", fileName().at(0), long(lineNumber()));
    return tvlValue();
}

tvlValue tvlNamesFile::getSetValueName(uint16_t set, uint16_t value) {
    tvlLock lock(*this);
    if (seekKeyLocked(kSets, set, false) != TVL_NO_ERROR) return tvlValue();
    do {
        const Line line(*this);
        if (line.record.status != TVL_NO_ERROR) break;
        // In a do loop, continue goes to the condition, so the next line is still read.
        if (line.record.kind == tvlNamesRecord::kBlank) continue;
        if (!line.isRow() || line.key() != set) break;
        // A row without a second number would read as qualifier 0, so it has to be kept out or it
        // could pass for value 0.
        if (line.hasQualifier() && line.qualifier() == value)
            return textOf(line.record.firstString);
    } while (readLine() == TVL_NO_ERROR);
    return tvlValue();
}

tvlValue tvlNamesFile::getSetCount(uint16_t set) {
    tvlLock lock(*this);
    if (seekKeyLocked(kSets, set, false) != TVL_NO_ERROR) return tvlValue();
    int count = 0;
    do {
        const Line line(*this);
        if (line.record.status != TVL_NO_ERROR) break;
        if (line.record.kind == tvlNamesRecord::kBlank) continue;
        if (!line.isRow() || line.key() != set) break;
        ++count;
    } while (readLine() == TVL_NO_ERROR);
    if (count == 0) return tvlValue();
    char text[16];
    // One row is taken off for the set's own name, which getSetName reads. The rows 3, "Gear" and
    // 3, 0, "P" and 3, 1, "R" give "2". The count is returned as text.
    std::snprintf(text, sizeof text, "%d", count - 1);
    return tvlValue(text);
}
