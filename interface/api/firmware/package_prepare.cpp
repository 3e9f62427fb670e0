// Preparing a context's firmware package at device lookup (contract in package.h): the
// per-device copy of the package script, absolute file names in the INI files, the concept
// tables and the concept sets of every variant.
#include <cstdio>
#include <system_error>

#include "admin/context.h"
#include "base/text.h"
#include "dabbrel/dabbrel.h"
#include "firmware/package.h"
#include "firmware/package_reader.h"
#include "hollen/dev_info.h"
#include "win/ini_file.h"
#include "win/path_util.h"

namespace kavolib::firmware {
namespace {

namespace fs = std::filesystem;

// Fills a PackageRecord from INI files and then serves concept selections from it.
// readPackageDescription collects the names from the context and passes them to preparePackage,
// which fixes the script and its includes before it reads the tables through them. All contexts
// share one static table of records. The prepared flag is set as the last step of preparation, and
// selectEcuConcept refuses a record without it.
std::array<PackageRecord, 8>& records() {
    static std::array<PackageRecord, 8> table;
    return table;
}

win::IniFile ini(const fs::path& path) { return win::IniFile::atNativePath(path); }

// The number is written in upper-case hexadecimal without leading zeros: 10 gives "Concept_A", 255
// gives "Concept_FF".
std::string hexKey(const char* prefix, int32_t number) {
    char key[48];
    std::snprintf(key, sizeof key, "%s%X", prefix, number);
    return key;
}

// The file of an INI value in the firmware directory (any folder in the value is dropped).
fs::path inDirectory(const PackageRecord& record, const std::string& value) {
    // Because only the file name is kept, a value already rewritten to a full path gives the same
    // path again, so preparation can be repeated on the same files.
    return record.firmwareDirectory / std::string(win::path_util::fileName(value));
}

// Copies the configured script to the per-device name unless an up-to-date copy exists.
bool copyScript(const fs::path& configured, const fs::path& copy) {
    // With the error_code overloads a missing or locked file ends in false instead of an
    // exception.
    std::error_code error;
    if (fs::exists(copy, error)) {
        const std::string mine = ini(copy).getString("PACKAGE", "Version");
        const std::string theirs = ini(configured).getString("PACKAGE", "Version");
        if (base::ansiEqualNoCase(mine, theirs)) return true;
    }
    // Overwriting discards what earlier preparations wrote into the copy; preparePackage writes
    // those keys again afterwards.
    return fs::copy_file(configured, copy, fs::copy_options::overwrite_existing, error);
}

// The include named by [section] Include of the script, in the firmware directory.
fs::path includeOf(const PackageRecord& record, const char* section) {
    const std::string value = ini(record.script).getString(section, "Include");
    // Without an Include key the script itself holds the section, so later reads and writes of the
    // include go to the script.
    if (value.empty()) return record.script;
    const fs::path path = inDirectory(record, value);
    // The generator runs in the caller's folder: it gets the include's full path.
    ini(record.script).setString(section, "Include", path.string());
    return path;
}

// BinFile/CnfFile-like keys rewritten to firmware directory + file name; false when empty.
bool rewriteFileKeys(const PackageRecord& record, const fs::path& file, const std::string& section,
                     std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const std::string value = ini(file).getString(section, key);
        // Stops at the first empty key; keys before it in the list are already rewritten by then.
        if (value.empty()) return false;
        ini(file).setString(section, key, inDirectory(record, value).string());
    }
    return true;
}

// Lists the INI section of each firmware variant. The keys count up from 1 and the first gap ends
// the list: keys 1, 2 and 4 give two sections. Without key 1 there is a single section, FIRMWARE.
std::vector<std::string> variantSections(const PackageRecord& record) {
    std::vector<std::string> sections;
    const win::IniFile include = ini(record.firmwareInclude);
    for (int32_t n = 1;; ++n) {
        const std::string key = std::to_string(n);
        if (!include.hasKey("MULTIPLE", key)) break;
        sections.push_back(include.getString("MULTIPLE", key));
    }
    if (sections.empty()) sections.push_back("FIRMWARE");
    return sections;
}

// Fills the concept table from both files and stops at the first inconsistent entry. The table is
// then half filled, which is harmless only because the record stays unprepared. The usage counters
// are not reset here.
bool readConcepts(PackageRecord& record) {
    const win::IniFile concepts = ini(record.conceptsFile);
    const win::IniFile protocols = ini(record.protocolsInclude);
    for (int32_t c = 0; c < kConceptCount; ++c) {
        ConceptEntry& entry = record.concepts[c];
        // Cleared before the key test, so that a concept of the previously prepared package does
        // not survive when this one lacks it.
        entry.variant = -1;
        entry.protocols.reset();
        const std::string key = hexKey("Concept_", c);
        if (!concepts.hasKey("AVAILABLECONCEPTS", key)) continue;
        entry.variant = concepts.getInt("AVAILABLECONCEPTS", key, -1);
        if (entry.variant < 0 || entry.variant >= kVariantCount) return false;
        // A concept without a NumProt key counts as needing no protocols, which is not an error.
        const int32_t count = protocols.getInt("CONCEPTPROTOCOLS", hexKey("NumProt_", c), 0);
        if (count < 0 || count > kMaxConceptProtocols) return false;
        // The concept is hexadecimal but the running number is decimal and starts at 1: concept 26
        // with NumProt_1A=2 reads Protocol_1A_1 and Protocol_1A_2. A protocol listed twice sets
        // the same bit.
        for (int32_t d = 1; d <= count; ++d) {
            const std::string protocolKey = hexKey("Protocol_", c) + "_" + std::to_string(d);
            if (!protocols.hasKey("CONCEPTPROTOCOLS", protocolKey)) return false;
            const int32_t number = protocols.getInt("CONCEPTPROTOCOLS", protocolKey, -1);
            // The range is checked first because bitset::set throws for a position of 272 or more.
            if (number < 0 || number >= kProtocolCount) return false;
            entry.protocols.set(static_cast<std::size_t>(number));
        }
    }
    return true;
}

// Makes the variant current and reads its concept set; a bad value is rewritten as empty.
void loadVariantSet(PackageRecord& record, int32_t variant) {
    if (variant < 0 || variant >= kVariantCount) return;
    // This side effect makes the order of calls in preparePackage matter: the last valid variant
    // loaded is the current one.
    record.currentVariant = variant;
    const std::string key = "conceptsInUse_" + std::to_string(variant);
    ConceptSet& set = record.variantSets[variant];
    if (!parseConceptSet(ini(record.protocolsInclude).getString("PROTOCOLS", key), set)) {
        // A failed parse may leave some bits set; the set is emptied and written back so that file
        // and record agree.
        set.reset();
        ini(record.protocolsInclude).setString("PROTOCOLS", key, conceptSetText(set));
    }
}

}  // namespace

// at() throws std::out_of_range for a number outside 0..7; a negative one becomes a huge index and
// is caught too.
PackageRecord& packageRecord(int32_t context) { return records().at(static_cast<std::size_t>(context)); }

// Records are assigned in place, so references to them stay valid, but each is unprepared until
// preparePackage succeeds again.
void clearConceptTables() {
    for (PackageRecord& record : records()) record = PackageRecord{};
}

IfhError preparePackage(PackageRecord& record, const PackageSource& source) {
    // Withdrawn first, so that any early return leaves a record that selectEcuConcept refuses,
    // even if an earlier preparation had succeeded.
    record.prepared = false;
    if (source.firmwareDirectory.empty() || source.scriptName.empty() ||
        source.conceptsName.empty())
        return packerr::kIncomplete;
    if (!source.hasDeviceInfo) return ifh::kInitialization;
    if (source.virtualName.empty()) return ifh::kConfiguration;

    // inDirectory builds its paths from this field, so it must be set before the includes and file
    // keys are handled.
    record.firmwareDirectory = source.firmwareDirectory;
    const fs::path copy = record.firmwareDirectory / (source.virtualName + "_pack.ini");
    if (!copyScript(record.firmwareDirectory / source.scriptName, copy))
        return packerr::kFileKeyMissing;
    record.script = copy;
    record.loadConfigurationName = source.virtualName + "_ld.cnf";
    // Written on each preparation, also when the existing copy was kept.
    ini(copy).setString("PACKAGE", "ZielDatei", record.loadConfigurationName);
    record.conceptsFile = record.firmwareDirectory / source.conceptsName;
    ini(copy).setString("PACKAGE", "Zielpfad", record.firmwareDirectory.string());

    // Needs record.script, and must precede variantSections and readConcepts, which read from the
    // includes.
    record.firmwareInclude = includeOf(record, "FIRMWARE");
    record.protocolsInclude = includeOf(record, "PROTOCOLS");
    const std::vector<std::string> sections = variantSections(record);
    for (const std::string& section : sections)
        if (!rewriteFileKeys(record, record.firmwareInclude, section, {"BinFile", "CnfFile"}))
            return packerr::kFileKeyMissing;
    if (!rewriteFileKeys(record, record.protocolsInclude, "PROTOCOLS", {"CnfFileBin", "CnfFile"}))
        return packerr::kFileKeyMissing;
    record.variantCount = static_cast<int32_t>(sections.size());

    if (!readConcepts(record)) return packerr::kInconsistent;
    // Variants count from 1, like the MULTIPLE keys. Each call also moves currentVariant, so the
    // configured variant has to be loaded after this loop.
    for (int32_t v = 1; v <= record.variantCount; ++v) loadVariantSet(record, v);
    loadVariantSet(record, ini(record.firmwareInclude).getInt("MULTIPLE", "Firmware", 1));
    record.prepared = true;
    return ifh::kNone;
}

// Null strings are skipped, since building a path or string from a null pointer is undefined. The
// fields then stay empty and preparePackage turns them into its error codes; a context without a
// firmware set gets kIncomplete even if the device information is missing too.
IfhError readPackageDescription(KavoContext& context) {
    PackageSource source;
    if (const TKavoFwSet* set = context.firmwareSet) {
        if (set->path) source.firmwareDirectory = set->path;
        if (set->packageScript) source.scriptName = set->packageScript;
        if (set->conceptsFile) source.conceptsName = set->conceptsFile;
    }
    source.hasDeviceInfo = context.deviceInfo != nullptr;
    if (context.deviceInfo && context.deviceInfo->virtName)
        source.virtualName = context.deviceInfo->virtName;
    return preparePackage(packageRecord(context.number), source);
}

IfhError selectEcuConcept(KavoContext& context, int32_t conceptNumber, bool& reload) {
    // Cleared up front, so a caller that gets an error never sees a leftover request to load.
    reload = false;
    PackageRecord& record = packageRecord(context.number);
    if (!record.prepared) return ifh::kConfiguration;
    const Selection selection = selectConcept(record, conceptNumber);
    if (IfhError error = selectionError(selection.code)) return error;
    reload = selection.reload;
    return ifh::kNone;
}

}  // namespace kavolib::firmware
