// tvlNamesFile: the names file of one language, a checksummed text file (first line: the
// checksum) of key lines, sections and rows:
//
//   Filename = names_fr.txt     ; the file's own name, case included
//   FormatVersion = 1.0         ; the only format read
//   Language = 12   FileVersion = 3   MinTokenFileVer = 2   LastModDate = 3/14/2004
//   [Tokens]
//   1001, "Regime moteur"        ; key, text
//   1001, 2, "Regime du module"  ; key, qualifier, text
//   [Units]
//   7, "km/h", "kilometres per hour"
//
// Sections: Arrays, DetectRules, DeviceProtocols, Adapters, Features, J1587MIDNames,
// Languages, Sets, Tokens, Units, Usages, UnitsFamily, Maps; a header is recognised by its
// leading characters (SetsExtra is Sets, J1587MIDNames by "J1587M"); rows of a header naming
// none of them are skipped. Keys must ascend within a section, rows of one key together.
//
// Construction reads the whole file once, checks the header keys and the checksum and
// indexes each section by key (the Tokens section only every tenth key); lookups seek to the
// indexed line and read forward, so the names stay on disk. A file that failed (TVL_NO_FILE,
// TVL_FILE_FMT, TVL_FILE_CRC, TVL_FILE_ERR, TVL_MEM_ERR: status()) answers every lookup with
// an empty value. Every operation holds the file's lock.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "commlib/crc_text_file.h"
#include "commlib/entity_name_source.h"
#include "commlib/text_file_info.h"

class tvlNamesFile : public tvlCRCTextFile, public tvlEntityNameSource {
  public:
    explicit tvlNamesFile(const tvlString& fileName);

    TVLStatus status() const override;

    TVLStatus checkTokenSource(const tvlTokenSource& tokens) override;
    const tvlTextFileInfo& fileInfo() const override { return info_; }
    tvlValue getAdapterName(TVLDlaType adapter) override;
    tvlValue getArrayName(uint16_t array, uint16_t qualifier) override;
    tvlValue getDetectRuleName(uint16_t rule) override;
    tvlValue getDevProtName(TVLProtType protocol) override;
    tvlValue getFeatureName(uint16_t feature, uint16_t qualifier) override;
    tvlValue getJ1587MIDName(uint16_t mid) override;
    tvlValue getLanguageName(uint16_t language) override;
    tvlValue getSetName(uint16_t set) override;
    tvlValue getSetValueName(uint16_t set, uint16_t value) override;
    tvlValue getTokenName(uint32_t token, uint16_t qualifier) override;
    tvlValue getUnitsAbbrev(uint16_t units) override;
    tvlValue getUnitsName(uint16_t units) override;
    tvlValue getUsageName(uint16_t usage, uint16_t qualifier) override;
    // The number of the set's values as text ("3"); empty for an unknown set.
    tvlValue getSetCount(uint16_t set) override;
    tvlValue getUnitsFamilyName(uint16_t family) override;
    tvlValue getMapName(uint16_t map) override;

    enum Section : uint16_t {
        kArrays, kDetectRules, kDeviceProtocols, kAdapters, kFeatures, kJ1587MIDNames,
        kLanguages, kSets, kTokens, kUnits, kUsages, kUnitsFamily, kMaps, kSectionCount
    };

  private:
    // Keys with the file offset of the line of their first row. An index holds at most
    // 65535 entries.
    struct SectionIndex {
        std::vector<std::pair<uint32_t, int32_t>> entries;
        uint16_t stride = 0;  // 0: every distinct key; n: every n-th
        uint32_t distinct = 0;
        bool sorted = true;

        // The offset of the key's entry; with `lower`, of the nearest lower key. -1: none.
        int32_t find(uint32_t key, bool lower) const;
    };
    class Line;

    TVLStatus readFileLocked();
    TVLStatus readKeyLocked(const Line& line);
    TVLStatus buildIndexLocked(SectionIndex* index);
    // Positions the file on the key's line (current line afterwards).
    TVLStatus seekKeyLocked(Section section, uint32_t key, bool lower);
    // The key's one row, whose first number must be the key ("Unable to locate" otherwise).
    TVLStatus singleRowLocked(Section section, uint32_t key, const char* label, Line& row);
    tvlValue singleRowName(Section section, uint32_t key, const char* label);
    tvlValue scan(Section section, uint32_t key, uint16_t qualifier, bool lower, bool wide);

    SectionIndex indexes_[kSectionCount];
    tvlTextFileInfo info_;
    TVLStatus status_;
};
