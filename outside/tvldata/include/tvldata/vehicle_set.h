// The module types of a simulated vehicle in a data set: beside the generic module types of
// writeDataSet, each vehicle module type gets a module file whose parameters are read (and
// written) by name at the name-table entries the simulated module serves, token records and
// English names for those parameters, a catalogue entry, and the detection that finds it:
// attempts of the token file (tried before the generic ones), rows of the detection-rule table
// ("DetectRule.dat", for modules that the module-detection component finds) and the production
// configuration archive ("productioncfgfile.qzc") whose configuration files a secured module's
// parameters resolve against.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tvldata/compiled_files.h"
#include "tvldata/detect_rules.h"

namespace tvldata {

// Token protocols of reads and writes by name: 1 keeps the bytes in link order (least
// significant first), 5 (reads) and 15 (writes) turn them (most significant first); 4 writes
// them as they stand straight into memory (the old protocol's plain write: J1708 modules take
// no automatic write method).
inline constexpr uint8_t kByNameLowFirst = 1;
inline constexpr uint8_t kWriteByNamePlain = 4;
inline constexpr uint8_t kReadByNameHighFirst = 5;
inline constexpr uint8_t kWriteByNameHighFirst = 15;
// Reads and writes of a secured module's parameter by its identifier, through the session: 71
// keeps the bytes as the module gives them (texts), 72 turns them (numbers, most significant
// byte first in the module).
inline constexpr uint8_t kSecuredRaw = 71;
inline constexpr uint8_t kSecuredTurned = 72;

struct NamedParameter {
    uint32_t token = 0;
    uint8_t type = 2;    // 0 UCHAR, 2 USHORT, 3 SHORT, 4 ULONG, 8 TEXT
    uint16_t size = 0;   // texts: their bytes on the link
    uint16_t name = 0;   // the module's name-table entry
    uint32_t id = 0;     // the parameter identifier the secured protocols name instead
    uint8_t readProtocol = kByNameLowFirst;
    uint8_t writeProtocol = 0;  // 0: read only
    std::string text;           // its English name
};

struct VehicleModuleType {
    uint16_t type = 0;
    std::string description;
    std::vector<NamedParameter> parameters;
    // A text token (10 characters) that gives and takes the password the library uses for
    // the module; 0: none.
    uint32_t passwordToken = 0;
    std::string passwordText;  // its English name
};

struct VehicleDataSet {
    std::vector<VehicleModuleType> modules;
    std::vector<DetectAttempt> attempts;
    std::vector<DetectRuleRow> detectRules;  // none: no table is written
    // The archive's entries (name, contents); none: no archive is written.
    std::vector<std::pair<std::string, std::string>> productionConfigs;
    std::string archivePassword = "&VERMOL-Pkt?Assemblage Record Unit:";
};

// The module file of a vehicle module type ("m<type>.qzc").
std::string vehicleModuleFileName(uint16_t type);
ModuleFile vehicleModuleFile(const VehicleModuleType& module);
// The token file's records of a module type's tokens.
std::vector<TokenRecord> vehicleTokenRecords(const VehicleModuleType& module);

// Writes a production configuration archive of `entries`, each encrypted with `password`.
bool writeProductionArchive(const std::string& path,
                            const std::vector<std::pair<std::string, std::string>>& entries,
                            const std::string& password);

// writeDataSet's directory with the vehicle's module types added. The archive's entries are
// encrypted (AES-256, random salt: the one file whose bytes differ between runs) and dated
// 1 January 2004.
bool writeDataSet(const std::string& directory, const VehicleDataSet& vehicle,
                  uint32_t tokens = 4000);

}  // namespace tvldata
