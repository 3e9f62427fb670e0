// Concept selection and firmware generation (contract in package.h).
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "binding/siblings.h"
#include "firmware/package.h"
#include "ostrel/ostrel.h"
#include "win/ini_file.h"
#include "win/path_util.h"

namespace kavolib::firmware {
namespace {

namespace fs = std::filesystem;

// Keeps track of the selected concepts of a package, works out the protocols they need and has a
// firmware generated for them. selectConcept changes the variant and the concept set in the
// record, generate writes the protocol lists to the protocols include file, and the generator then
// runs on the record's script. When it reports the firmware as full, the least used concept is
// dropped and the cycle repeats. Results travel as codes in a Selection, and selectionError
// decides whether the record keeps the change or SelectionUndo puts the old state back.
win::IniFile protocolsIni(const PackageRecord& record) {
    return win::IniFile::atNativePath(record.protocolsInclude);
}

std::string n(std::size_t number) { return std::to_string(number); }

// Indexes with currentVariant unchecked, so callers must first make sure that it is not negative.
ConceptSet& currentSet(PackageRecord& record) { return record.variantSets[record.currentVariant]; }

// Removes the least used conceptNumber of the current set other than `keep` (lowest number on a
// tie); false when there is none.
bool dropConcept(PackageRecord& record, int32_t keep) {
    ConceptSet& set = currentSet(record);
    int32_t victim = -1;
    for (int32_t c = 0; c < kConceptCount; ++c) {
        if (!set.test(c) || c == keep) continue;
        if (victim < 0 || record.concepts[c].usage < record.concepts[victim].usage) victim = c;
    }
    if (victim < 0) return false;
    // Only the bit is cleared. The usage count stays, so a concept dropped here keeps its rank if
    // it is selected again later.
    set.reset(static_cast<std::size_t>(victim));
    return true;
}

// The binding is tested first because the entry point can only be called once the library is
// bound; the caller sees its absence as an ordinary result code.
uint32_t callGenerator(const PackageRecord& record) {
    if (!isBound(Library::ostrel)) return kGeneratorNotBound;
    return bound::generateFirmware(record.script.c_str(), nullptr);
}

void writeConceptsInUse(const PackageRecord& record, const ConceptSet& set) {
    protocolsIni(record).setString("PROTOCOLS", "conceptsInUse_" + n(record.currentVariant),
                                   conceptSetText(set));
}

void resetProtocolLists(const PackageRecord& record) {
    const win::IniFile ini = protocolsIni(record);
    // The old count has to be read before it is overwritten, since it tells how many numbered keys
    // there are to delete.
    const int32_t old = ini.getInt("PROTOCOLS", "NumProtocolFiles", 0);
    ini.setString("PROTOCOLS", "NumProtocolFiles", "0");
    for (int32_t d = 1; d <= old; ++d) {
        ini.deleteKey("PROTOCOLS", "ProtocolFile_" + n(d));
        ini.deleteKey("PROTOCOLS", "ProtocolCnf_" + n(d));
    }
    const int32_t oldExtended = ini.getInt("PROTOCOLS", "NumFilesInExtList", 0);
    ini.deleteKey("PROTOCOLS", "NumFilesInExtList");
    for (int32_t d = 1; d <= oldExtended; ++d) {
        ini.deleteKey("PROTOCOLS", "Prt_FileInExtList_" + n(d));
        ini.deleteKey("PROTOCOLS", "Cnf_FileInExtList_" + n(d));
    }
    // The set in use is emptied along with the lists, so a generation that fails later leaves no
    // concepts noted for this variant. generate writes the real set once the generator has
    // succeeded.
    writeConceptsInUse(record, ConceptSet{});
}

}  // namespace

// Writes the highest byte first, two lower-case hexadecimal digits a byte, so concept 0 is the
// lowest bit of the last pair. With only concepts 0 and 9 set, the text ends in "0201".
std::string conceptSetText(const ConceptSet& set) {
    std::string text;
    for (int32_t byte = kConceptCount / 8 - 1; byte >= 0; --byte) {
        unsigned value = 0;
        for (int32_t bit = 0; bit < 8; ++bit)
            if (set.test(static_cast<std::size_t>(byte * 8 + bit))) value |= 1u << bit;
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", value);
        text += digits;
    }
    return text;
}

// The inverse of conceptSetText. It demands exactly one digit for four concepts and builds the
// result aside, so the caller's set is unchanged when the text is refused.
bool parseConceptSet(const std::string& text, ConceptSet& set) {
    if (text.size() != kConceptCount / 4) return false;
    ConceptSet parsed;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char digits[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        const unsigned long value = std::strtoul(digits, &end, 16);
        // strtoul stops early at a pair such as "1g", which the end test catches, but it would
        // accept a sign as in "-1", so signs are refused separately.
        if (end != digits + 2 || digits[0] == '-' || digits[0] == '+') return false;
        const std::size_t byte = kConceptCount / 8 - 1 - i / 2;
        for (int32_t bit = 0; bit < 8; ++bit)
            if (value & (1u << bit)) parsed.set(byte * 8 + static_cast<std::size_t>(bit));
    }
    set = parsed;
    return true;
}

// The union of the protocols of the selected concepts. A protocol shared by several counts once,
// so removing one concept need not make the result smaller. Without a current variant the result
// is empty.
ProtocolSet neededProtocols(const PackageRecord& record) {
    ProtocolSet needed;
    if (record.currentVariant < 0) return needed;
    const ConceptSet& set = record.variantSets[record.currentVariant];
    for (int32_t c = 0; c < kConceptCount; ++c)
        if (set.test(static_cast<std::size_t>(c))) needed |= record.concepts[c].protocols;
    return needed;
}

uint32_t writeProtocolLists(const PackageRecord& record, const ProtocolSet& needed) {
    const win::IniFile ini = protocolsIni(record);
    // Up to kNormalListLimit protocols all go into the normal list. Above that, the first
    // kNormalListShare in number order go there and the rest into the extended list, each list
    // numbered from 1.
    const bool split = needed.count() > kNormalListLimit;
    std::size_t normal = 0, extended = 0;
    for (std::size_t p = 0; p < needed.size(); ++p) {
        if (!needed.test(p)) continue;
        const std::string bin = ini.getString("AVAILABLEPROTOCOLS", "BinFile_" + n(p));
        // The counts are written only after the loop, so leaving here keeps NumProtocolFiles at
        // the 0 that resetProtocolLists wrote.
        if (bin.empty()) return kProtocolFileMissing;
        std::string cnf = ini.getString("AVAILABLEPROTOCOLS", "CnfFile_" + n(p));
        // Without a CnfFile key the name comes from the binary: "abc.bin" gives "abc.c1f".
        // Directories in either entry are stripped, and both files are taken from the firmware
        // directory.
        if (cnf.empty()) cnf = win::path_util::replaceExtension(win::path_util::fileName(bin), ".c1f");
        const std::string binPath = (record.firmwareDirectory / std::string(win::path_util::fileName(bin))).string();
        const std::string cnfPath = (record.firmwareDirectory / std::string(win::path_util::fileName(cnf))).string();
        if (!split || normal < kNormalListShare) {
            ++normal;
            ini.setString("PROTOCOLS", "ProtocolFile_" + n(normal), binPath);
            ini.setString("PROTOCOLS", "ProtocolCnf_" + n(normal), cnfPath);
        } else {
            ++extended;
            ini.setString("PROTOCOLS", "Prt_FileInExtList_" + n(extended), binPath);
            ini.setString("PROTOCOLS", "Cnf_FileInExtList_" + n(extended), cnfPath);
        }
    }
    ini.setString("PROTOCOLS", "NumProtocolFiles", n(normal));
    // resetProtocolLists deleted this key, so it exists only while an extended list is in use.
    if (extended) ini.setString("PROTOCOLS", "NumFilesInExtList", n(extended));
    return 0;
}

// Generates a firmware for the current set. The concept in adding is never dropped to make room;
// if only that one is left and the result still does not fit, the answer is kNoConceptToDrop.
uint32_t generate(PackageRecord& record, int32_t adding) {
    if (record.currentVariant < 0) return kIllegalVariant;
    ProtocolSet needed = neededProtocols(record);
    // Too many protocols are cut down before the generator is called at all. One drop may free no
    // protocol, so the need is worked out afresh each time.
    while (needed.count() >= kTooManyProtocols) {
        if (!dropConcept(record, adding)) return kNoConceptToDrop;
        needed = neededProtocols(record);
    }
    if (needed.none()) return kNoProtocolNeeded;
    const win::IniFile firmware = win::IniFile::atNativePath(record.firmwareInclude);
    if (firmware.hasKey("MULTIPLE", "Firmware"))
        firmware.setInt("MULTIPLE", "Firmware", record.currentVariant);
    while (true) {
        // Every round starts from empty lists; numbered keys left from a longer previous round
        // would otherwise stay in the file.
        resetProtocolLists(record);
        if (uint32_t code = writeProtocolLists(record, needed)) return code;
        const uint32_t result = callGenerator(record);
        if (result == 0) {
            writeConceptsInUse(record, currentSet(record));
            return 0;
        }
        // The firmware does not fit: one conceptNumber fewer and again.
        if (result != kOstrelLocatingFull) return result;
        if (!dropConcept(record, adding)) return kNoConceptToDrop;
        needed = neededProtocols(record);
        if (needed.none()) return kNoProtocolNeeded;
    }
}

// Copies just what a selection changes in the record: the variant, the sets of all variants and
// the usage counts. It must be built before select runs.
SelectionUndo::SelectionUndo(const PackageRecord& record)
    : variant_(record.currentVariant), sets_(record.variantSets) {
    for (int32_t c = 0; c < kConceptCount; ++c) usage_[c] = record.concepts[c].usage;
}

void SelectionUndo::restore(PackageRecord& record) const {
    record.currentVariant = variant_;
    record.variantSets = sets_;
    for (int32_t c = 0; c < kConceptCount; ++c) record.concepts[c].usage = usage_[c];
}

namespace {

// Does the selection without undoing anything on failure; selectConcept wraps it for that. reload
// becomes true when the variant changes or the concept brings a protocol the set did not need
// before.
Selection select(PackageRecord& record, int32_t conceptNumber) {
    Selection selection;
    if (conceptNumber < 0 || conceptNumber >= kConceptCount) {
        selection.code = kIllegalConcept;
        return selection;
    }
    ConceptEntry& entry = record.concepts[conceptNumber];
    // Availability is checked before the variant: an unavailable concept has no variant (-1),
    // so checking the variant first would answer every such concept as an illegal variant and
    // never as not available.
    if (entry.variant < 0) {
        selection.code = kConceptNotAvailable;
        return selection;
    }
    bool variantChanged = false;
    if (record.currentVariant < 0 || entry.variant != record.currentVariant) {
        if (entry.variant < 0 || entry.variant >= kVariantCount) {
            selection.code = kIllegalVariant;
            return selection;
        }
        record.currentVariant = entry.variant;
        variantChanged = selection.reload = true;
    }
    ConceptSet& set = currentSet(record);
    // The concept is already in the set, so its usage is not counted again, and a firmware is
    // generated only if the variant has just changed.
    if (set.test(static_cast<std::size_t>(conceptNumber))) {
        if (variantChanged) selection.code = generate(record, conceptNumber);
        return selection;
    }
    // Must be taken before the bit is set, as the comparison below shows whether the concept adds
    // any protocol.
    const ProtocolSet before = neededProtocols(record);
    set.set(static_cast<std::size_t>(conceptNumber));
    // The count stops at its maximum. Wrapping to 0 would make the most used concept the first one
    // dropConcept removes.
    if (entry.usage != std::numeric_limits<uint32_t>::max()) ++entry.usage;
    if (neededProtocols(record) == before) {
        if (variantChanged) selection.code = generate(record, conceptNumber);
        return selection;
    }
    selection.reload = true;
    selection.code = generate(record, conceptNumber);
    return selection;
}

}  // namespace

Selection selectConcept(PackageRecord& record, int32_t conceptNumber) {
    const SelectionUndo undo(record);
    const Selection selection = select(record, conceptNumber);
    if (selectionError(selection.code) != ifh::kNone) undo.restore(record);
    return selection;
}

// Leaves the variant but empties its set, so the next selectForLoad finds nothing selected, picks
// a concept of that variant and generates again.
void forgetUnloadedSet(PackageRecord& record) {
    if (record.currentVariant < 0) return;
    currentSet(record).reset();
    writeConceptsInUse(record, ConceptSet{});
}

// Makes sure something is selected before a load. With no variant it takes the first available
// concept, with an empty set the first of the current variant, and otherwise it changes nothing.
// The return value reports only that no concept was found; a failed selection shows in
// selection.code, which the caller must check too.
IfhError selectForLoad(PackageRecord& record, Selection& selection) {
    selection = {};
    int32_t wanted = -1;
    if (record.currentVariant < 0) {
        for (int32_t c = 0; c < kConceptCount && wanted < 0; ++c)
            if (record.concepts[c].variant >= 0) wanted = c;
    } else if (currentSet(record).none()) {
        for (int32_t c = 0; c < kConceptCount && wanted < 0; ++c)
            if (record.concepts[c].variant == record.currentVariant) wanted = c;
    } else {
        return ifh::kNone;
    }
    if (wanted < 0) return packerr::kNoConcept;
    selection = selectConcept(record, wanted);
    return ifh::kNone;
}

// Codes not listed here count as no error below 0x100 and as an inconsistent package from 0x100
// up.
IfhError selectionError(uint32_t code) {
    switch (code) {
        case kIllegalConcept: return packerr::kIllegalConcept;
        case 0x103: case 0x106: case kNoProtocolNeeded: case kNoConceptToDrop:
            return packerr::kNoConcept;
        case kConceptNotAvailable: return packerr::kNotAvailable;
        case kProtocolFileMissing: case 0x109: return packerr::kFileKeyMissing;
        default: return code < 0x100 ? ifh::kNone : packerr::kInconsistent;
    }
}

}  // namespace kavolib::firmware
