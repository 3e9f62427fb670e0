// Firmware and protocols include files (contract in include_readers.h).
#include "include_readers.h"

#include "locating.h"
#include "ostrel/ostrel.h"
#include "package_paths.h"
#include "win/ini_file.h"

namespace ostrel {
namespace {

// Reads the firmware include and the protocols include of a package into their records, then loads
// the element files they name into the element lists. Entries go through ScriptFile and the small
// helpers below, which log each failure and hand back a result code; 0 means go on, and the first
// other value ends the reading. Both readers take in their entries before they open the first
// element file, so a bad entry is reported before any table is read. Firmware tables fill the
// application list, protocols tables the configuration and protocol lists.
constexpr const char* kAbsent = "Kein";
constexpr std::size_t kMaxValue = 255;

std::string cut(const std::string& text, std::size_t size) { return text.substr(0, size); }

void notFound(GeneratorLogs& logs, const std::string& section, const std::string& key) {
    logs.error("Section [%s]: Entry %s not found or invalid configuration\n", section.c_str(),
               key.c_str());
}

// A required text entry; logs it as read.
uint32_t requiredText(const ScriptFile& file, const std::string& section, const std::string& key,
                      std::string& out, uint32_t missing, GeneratorLogs& logs) {
    auto value = file.text(section, key);
    // On a missing entry out keeps its old value, so a caller must look at the result before using
    // it.
    if (!value) {
        notFound(logs, section, key);
        return missing;
    }
    out = *value;
    logs.info("[%s] %s ist %s .\n", section.c_str(), key.c_str(), out.c_str());
    return 0;
}

// A required path entry made full and checked for existence.
uint32_t requiredFile(const ScriptFile& file, const std::string& section, const std::string& key,
                      std::filesystem::path& out, uint32_t missing, GeneratorLogs& logs,
                      const char* logFormat = "[%s] %s ist %s .\n") {
    auto value = file.text(section, key);
    if (!value) {
        notFound(logs, section, key);
        return missing;
    }
    // fullPath has already logged its own failure, and its result goes up unchanged; `missing`
    // stands only for an absent entry.
    if (uint32_t result = fullPath(*value, true, out, logs)) return result;
    // logFormat must take exactly three strings, in the order section, key, path, because the
    // arguments are fixed here.
    logs.info(logFormat, section.c_str(), key.c_str(), out.c_str());
    return 0;
}

// A required path entry, translated only.
uint32_t translatedFile(const ScriptFile& file, const std::string& section,
                        const std::string& key, std::filesystem::path& out, uint32_t missing,
                        GeneratorLogs& logs) {
    auto value = file.text(section, key);
    if (!value) {
        notFound(logs, section, key);
        return missing;
    }
    // Unlike requiredFile, this neither makes the path absolute nor checks that the file exists. A
    // wrong AddFileCnf_ path therefore shows up only when elementFile reads the table.
    std::string translated;
    if (uint32_t result = translatePath(*value, translated, logs)) return result;
    out = nativePath(translated);
    logs.info("[%s] %s ist %s.\n", section.c_str(), key.c_str(), out.c_str());
    return 0;
}

// Reads through number() and logs the value in hex. A missing key gives 0 without an error, so a
// caller that needs the key to be there must ask has() first, as readAreas does.
uint32_t hexNumber(const ScriptFile& file, const std::string& section, const std::string& key,
                   GeneratorLogs& logs) {
    const uint32_t value = file.number(section, key);
    logs.info("[%s] %s ist %lX.\n", section.c_str(), key.c_str(),
              static_cast<unsigned long>(value));
    return value;
}

// A count that must be above 0 when `required`; logged when above 0.
int32_t count(const ScriptFile& file, const std::string& section, const std::string& key,
              GeneratorLogs& logs) {
    // The signed cast turns a value with its top bit set negative. The loops from 1 to the count
    // then run zero times, and the counts that must be above 0 are refused.
    const auto value = static_cast<int32_t>(file.number(section, key));
    if (value > 0) logs.info("[%s] %s ist %ld.\n", section.c_str(), key.c_str(), long(value));
    return value;
}

// The n areas of a list. Every area the count announces must be in the file: the first
// missing key ends the reading (a count is never trusted beyond what the file holds).
uint32_t readAreas(const ScriptFile& file, const std::string& section, int32_t n,
                   const std::string& startKey, const std::string& lengthKey,
                   std::vector<Area>& areas, GeneratorLogs& logs) {
    for (int32_t d = 1; d <= n; ++d) {
        const std::string start = startKey + std::to_string(d);
        const std::string length = lengthKey + std::to_string(d);
        // The presence test is needed because number() gives 0 for a missing key, which would
        // otherwise become an area at address 0. With a count of 3 and keys only for 1 and 2, the
        // reading ends at the third start key, with the first two areas already in the vector.
        for (const std::string& key : {start, length})
            if (!file.has(section, key)) {
                notFound(logs, section, key);
                return kOstrelFirmwareEntry;
            }
        Area area;
        area.start = hexNumber(file, section, start, logs);
        area.length = hexNumber(file, section, length, logs);
        // assignToFlash hands out flash-store space from cursor and moves it on, so it has to
        // begin at the area's start.
        area.cursor = area.start;
        areas.push_back(area);
    }
    return 0;
}

// Finds the firmware section in two steps: Firmware in [MULTIPLE] names a second key of
// [MULTIPLE], and that key's value is the section name. With Firmware=2 and 2=FIRMWARE_B the
// result is FIRMWARE_B. If either entry is missing, the section is FIRMWARE.
std::string firmwareSection(const ScriptFile& file) {
    auto wanted = file.text("MULTIPLE", "Firmware");
    if (!wanted) return "FIRMWARE";
    auto section = file.text("MULTIPLE", cut(*wanted, 63));
    return section ? *section : "FIRMWARE";
}

// Appends one element table to list. The lists collect several files, so an empty file is
// recognised by comparing the size before and after, not by list.empty(). With mustAdd a file that
// adds nothing is an error; the firmware tables ask for that, the protocols tables do not.
uint32_t elementFile(const std::filesystem::path& path, ElementList& list, uint32_t openResult,
                     uint32_t cutResult, bool mustAdd, bool extended, GeneratorLogs& logs) {
    const std::size_t before = list.size();
    if (uint32_t result = readElementTable(path, list, openResult, cutResult, extended, logs))
        return result;
    if (mustAdd && list.size() == before) {
        logs.error("File %s is empty!\n", path.c_str());
        return kOstrelElementFileShort;
    }
    return 0;
}

}  // namespace

// Passes "Kein" as the default, so an absent key and a written "Kein" take the same path to
// nullopt. Any other value counts as present.
std::optional<std::string> ScriptFile::text(const std::string& section,
                                            const std::string& key) const {
    const std::string value = cut(ini_.getString(section, key, kAbsent), kMaxValue);
    if (value == kAbsent) return std::nullopt;
    return value;
}

// The result is unsigned, so -1 becomes 0xFFFFFFFF; count() casts it back to -1, while addresses
// and lengths use the full 32 bits.
uint32_t ScriptFile::number(const std::string& section, const std::string& key) const {
    return static_cast<uint32_t>(ini_.getInt(section, key, 0));
}

// Tells a missing key from one that holds 0, which number() cannot do.
bool ScriptFile::has(const std::string& section, const std::string& key) const {
    return ini_.hasKey(section, key);
}

// Fills fw and appends to lists.applications as it goes. After a failure both may be partly
// filled, so they are usable only when the result is 0.
uint32_t readFirmwareInclude(const ScriptFile& file, FirmwareInclude& fw, ElementLists& lists,
                             GeneratorLogs& logs) {
    const std::string s = firmwareSection(file);
    const uint32_t missing = kOstrelFirmwareEntry;
    // r carries the first failure: once it is not 0, the remaining reads are skipped and the code
    // of the entry that failed is returned.
    uint32_t r = requiredText(file, s, "Version", fw.version, missing, logs);
    if (!r) r = requiredText(file, s, "Titel", fw.title, missing, logs);
    if (!r) r = requiredFile(file, s, "BinFile", fw.binFile, missing, logs);
    if (!r) r = requiredFile(file, s, "CnfFile", fw.cnfFile, missing, logs);
    if (!r) r = requiredText(file, s, "Limitmode", fw.limitMode, missing, logs);
    if (r) return r;
    // The cuts come after the reads have logged their entries, so the log file can show a longer
    // text than the record keeps.
    fw.version = cut(fw.version, 31);
    fw.title = cut(fw.title, 63);
    fw.limitMode = cut(fw.limitMode, 7);
    fw.pageLimit = hexNumber(file, s, "PageLimit", logs);
    fw.cnfStart = hexNumber(file, s, "CnfStart", logs);
    fw.cnfLen = hexNumber(file, s, "CnfLen", logs);

    const int32_t areas = count(file, s, "NumProtocolStart", logs);
    // At least one protocol area is required, since locateElements has nowhere to place modules
    // without one. The flash counts below may be 0 or absent.
    if (areas <= 0) {
        logs.error("Error: Section [%s]: Entry %s is %ld. \n", s.c_str(), "NumProtocolStart",
                   long(areas));
        return kOstrelFirmwareEntry;
    }
    r = readAreas(file, s, areas, "ProtocolStart_", "ProtocolLen_", fw.protocolAreas, logs);
    if (!r) r = readAreas(file, s, count(file, s, "NumFlashBlock", logs), "FlashStart_",
                          "FlashLen_", fw.flashBlocks, logs);
    if (!r) r = readAreas(file, s, count(file, s, "NumFlashStore", logs), "FlashStoreStart_",
                          "FlashStoreLen_", fw.flashStores, logs);
    if (r) return r;
    // Needs PageLimit and Limitmode to be read already, as pageCount uses both. An area at 0 of
    // length 0x200000 with a PageLimit of 0x10 has 0x20000 pages, more than the 0x10000 allowed,
    // and is refused. A PageLimit of 0 gives a count of 0 and passes here; locateElements refuses
    // it later.
    for (const Area& area : fw.protocolAreas)
        if (pageCount(area, fw) > kMaxPagesPerArea) {
            notFound(logs, s, "PageLimit");
            return kOstrelFirmwareEntry;
        }
    const int32_t addFiles = count(file, s, "NumAddFiles", logs);
    for (int32_t d = 1; d <= addFiles; ++d) {
        ModuleFiles module;
        const std::string n = std::to_string(d);
        r = translatedFile(file, s, "AddFileCnf_" + n, module.elements, kOstrelProtocolsEntry,
                           logs);
        if (!r) r = translatedFile(file, s, "AddFile_" + n, module.binary,
                                   kOstrelProtocolsEntry, logs);
        if (r) return r;
        fw.addFiles.push_back(std::move(module));
    }

    // The main table goes in first and the additional ones follow in their numbered order, all
    // into the same application list.
    r = elementFile(fw.cnfFile, lists.applications, kOstrelFirmwareElementFile,
                    kOstrelElementFileShort, true, false, logs);
    for (const ModuleFiles& module : fw.addFiles) {
        if (r) break;
        r = elementFile(module.elements, lists.applications, kOstrelAddElementFile,
                        kOstrelElementFileShort, true, false, logs);
    }
    return r;
}

// Fills pr, then the configuration list and the protocol list. As with the firmware include, the
// output is usable only when the result is 0.
uint32_t readProtocolsInclude(const ScriptFile& file, ProtocolsInclude& pr, ElementLists& lists,
                              GeneratorLogs& logs) {
    const std::string s = "PROTOCOLS";
    const uint32_t missing = kOstrelProtocolsEntry;
    uint32_t r = requiredText(file, s, "Version", pr.version, missing, logs);
    if (!r) r = requiredText(file, s, "Titel", pr.title, missing, logs);
    if (!r) r = requiredFile(file, s, "CnfFile", pr.cnfFile, missing, logs);
    if (!r) r = requiredFile(file, s, "CnfFileBin", pr.cnfFileBin, missing, logs);
    if (r) return r;
    pr.version = cut(pr.version, 31);
    pr.title = cut(pr.title, 63);

    const int32_t modules = count(file, s, "NumProtocolFiles", logs);
    if (modules <= 0) {
        logs.error("Error: Section [%s]: Entry %s is %ld. \n", s.c_str(), "NumProtocolFiles",
                   long(modules));
        return kOstrelProtocolsEntry;
    }
    for (int32_t d = 1; d <= modules && !r; ++d) {
        ModuleFiles module;
        const std::string n = std::to_string(d);
        r = requiredFile(file, s, "ProtocolFile_" + n, module.binary, missing, logs);
        if (!r) r = requiredFile(file, s, "ProtocolCnf_" + n, module.elements, missing, logs,
                                 "[%s] %s  ist %s .\n");
        // A module whose entries failed is appended too, but r ends the loop and is returned
        // before any element file is opened.
        pr.protocolFiles.push_back(std::move(module));
    }
    // The extended list is optional: a count of 0 or a missing key only writes an informational
    // line.
    const int32_t extended = count(file, s, "NumFilesInExtList", logs);
    if (extended == 0) logs.info("No Extended List found (LPLIST): OK\n");
    for (int32_t d = 1; d <= extended && !r; ++d) {
        ModuleFiles module;
        const std::string n = std::to_string(d);
        r = requiredFile(file, s, "Prt_FileInExtList_" + n, module.binary, missing, logs);
        if (!r) r = requiredFile(file, s, "Cnf_FileInExtList_" + n, module.elements, missing,
                                 logs, "[%s] %s  ist %s .\n");
        pr.extendedFiles.push_back(std::move(module));
    }
    if (r) return r;

    r = elementFile(pr.cnfFile, lists.configuration, kOstrelProtocolsElementFile,
                    kOstrelProtocolsElementShort, false, false, logs);
    for (std::size_t i = 0; i < pr.protocolFiles.size() && !r; ++i)
        r = elementFile(pr.protocolFiles[i].elements, lists.protocols,
                        kOstrelProtocolsElementFile, kOstrelProtocolsElementShort, false, false,
                        logs);
    // Without extended files no markers are added, and the protocol list holds just the ordinary
    // modules.
    if (r || pr.extendedFiles.empty()) return r;
    // The markers enclose the extended elements, which are read with the extended flag set.
    // extendedOrder in locating.cpp relies on that flag and on the markers' file names to rebuild
    // the block after sorting by address.
    lists.protocols.push_back(listStartMarker());
    for (std::size_t i = 0; i < pr.extendedFiles.size() && !r; ++i)
        r = elementFile(pr.extendedFiles[i].elements, lists.protocols,
                        kOstrelProtocolsElementFile, kOstrelProtocolsElementShort, false, true,
                        logs);
    lists.protocols.push_back(listEndMarker());
    return r;
}

}  // namespace ostrel
