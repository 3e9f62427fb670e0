// The firmware package of a context whose firmware set announces dynamic concepts: which
// communication concepts (and so which protocol drivers) the interface firmware carries.
//
// The package lives in the firmware directory as INI files: a per-device copy of the package
// script "<virtual name>_pack.ini", its FIRMWARE and PROTOCOLS includes and the concepts file.
// Kavolib keeps the conceptNumber tables in a record per context, writes its choice of protocols
// into the PROTOCOLS include and has the package generator build "<virtual name>_ld.cnf".
// A firmware that does not fit (generator result 0xF301) loses its least used conceptNumber and is
// generated again. Called under the API lock.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "errors/ifh_error.h"

namespace kavolib::firmware {

inline constexpr int32_t kConceptCount = 256;
inline constexpr int32_t kProtocolCount = 272;
inline constexpr int32_t kVariantCount = 10;
inline constexpr int32_t kMaxConceptProtocols = 271;
inline constexpr std::size_t kTooManyProtocols = 37;
inline constexpr std::size_t kNormalListLimit = 17;  // more: 16 normal, the rest extended
inline constexpr std::size_t kNormalListShare = 16;

using ConceptSet = std::bitset<kConceptCount>;
using ProtocolSet = std::bitset<kProtocolCount>;

// Failure codes of conceptNumber selection and generation (besides the generator's own results).
inline constexpr uint32_t kIllegalConcept = 0x100;
inline constexpr uint32_t kIllegalVariant = 0x101;
inline constexpr uint32_t kConceptNotAvailable = 0x107;
inline constexpr uint32_t kProtocolFileMissing = 0x108;
inline constexpr uint32_t kNoProtocolNeeded = 0x10A;
inline constexpr uint32_t kNoConceptToDrop = 0x10B;
// Generator result when the generator is not bound.
inline constexpr uint32_t kGeneratorNotBound = 0xFFFFFFFF;

// Internal errors of preparation and selection.
namespace packerr {
inline constexpr IfhError kFileKeyMissing = 51;   // IFH_0050
inline constexpr IfhError kInconsistent = 52;     // IFH_0051
inline constexpr IfhError kNotAvailable = 53;     // IFH_0052
inline constexpr IfhError kIllegalConcept = 54;   // IFH_0053
inline constexpr IfhError kIncomplete = 55;       // IFH_0054
inline constexpr IfhError kNoConcept = 56;        // IFH_0055
}  // namespace packerr

struct ConceptEntry {
    int32_t variant = -1;  // 0..9, -1 not available
    ProtocolSet protocols;
    uint32_t usage = 0;    // saturates
};

struct PackageRecord {
    std::filesystem::path firmwareDirectory;
    std::filesystem::path script;
    std::filesystem::path conceptsFile;
    std::filesystem::path firmwareInclude;
    std::filesystem::path protocolsInclude;
    std::string loadConfigurationName;  // "<virtual name>_ld.cnf"
    std::array<ConceptEntry, kConceptCount> concepts{};
    std::array<ConceptSet, kVariantCount> variantSets{};
    int32_t variantCount = 0;
    int32_t currentVariant = -1;
    bool prepared = false;
};

// Where a package comes from: the firmware set's directory and file names, and the device.
struct PackageSource {
    std::filesystem::path firmwareDirectory;
    std::string scriptName;
    std::string conceptsName;
    std::string virtualName;
    bool hasDeviceInfo = true;
};

// The record of context 0..7 (process-wide, reset by clearConceptTables).
PackageRecord& packageRecord(int32_t context);

// 0, or 19, 36, 51, 52, 55.
IfhError preparePackage(PackageRecord& record, const PackageSource& source);

// What a selection changes in a record: the current variant, the concept sets and the use
// counts. A selection whose firmware is not generated puts them back, so that the record goes
// on describing the firmware on the interface and the next selection of the same concept
// generates again instead of finding it already in use.
class SelectionUndo {
  public:
    explicit SelectionUndo(const PackageRecord& record);
    void restore(PackageRecord& record) const;

  private:
    int32_t variant_;
    std::array<ConceptSet, kVariantCount> sets_;
    std::array<uint32_t, kConceptCount> usage_{};
};

struct Selection {
    uint32_t code = 0;    // 0 or a failure code (selection codes or the generator's result)
    bool reload = false;  // new firmware must be loaded
};
Selection selectConcept(PackageRecord& record, int32_t conceptNumber);
// After a generation whose firmware did not load: the interface may run the old firmware or
// none, while the generated load configuration describes the new set. The current variant's
// set becomes empty, in the record and in "conceptsInUse_<v>", so that the next selection or
// load of the variant generates and loads again, whatever load follows.
void forgetUnloadedSet(PackageRecord& record);
// The load-time selection: 0 or 56 (no conceptNumber); a selection failure stays in `selection`.
IfhError selectForLoad(PackageRecord& record, Selection& selection);
// The internal error a selection failure is reported as (0 for codes below 0x100).
IfhError selectionError(uint32_t code);

// The protocols the current variant's concepts need.
ProtocolSet neededProtocols(const PackageRecord& record);
// Rewrites the PROTOCOLS include's protocol lists for `needed`; 0 or 0x108.
uint32_t writeProtocolLists(const PackageRecord& record, const ProtocolSet& needed);
// Generates the firmware for the current set, dropping concepts other than `adding` while
// it does not fit; 0, a selection code or the generator's result.
uint32_t generate(PackageRecord& record, int32_t adding);

// "conceptsInUse_%d" text: 64 hexadecimal digits, concepts 248-255 first.
std::string conceptSetText(const ConceptSet& set);
bool parseConceptSet(const std::string& text, ConceptSet& set);

}  // namespace kavolib::firmware
