// A Wend 4.5 module on an EcmNode: identifier 0x5858 ("XX") at name-table entry 0, so module
// detection reads its product identifier, numbers, run location, version and harness-key input
// over the secured session; the hosted secured module; its parameters by identifier; and five
// operations, each noted in the node's log by name:
//   requestChangeLock, releaseChangeLock, setSuperUser, saveChanges: noted;
//   setRunLocation (input: one byte, 0 = boot loader): the module runs its boot loader: the
//     run-location byte (entry 16) reads 0xBB, the sessions are dropped once the answer is out
//     and the module speaks the new protocol only. The boot loader reports the product's own
//     ECM identifier at entry 0 instead of "XX", so module detection identifies it over the new
//     protocol, and keeps its part and serial numbers and its version where the product's boot
//     group puts them.
// Each answers its status byte, 0.
// The new protocol's commands move the run location too: run boot loader (11) as above, run
// default code and data (7) back to the application (0xA0; a status word of memory valid
// becomes valid program), after which a new secured session can be opened.
//
// The module is safe to program (entry 13 holds 0). Entry 69 holds the boot loader's version
// word (one byte a field of the dotted version), which a download to a module in its boot
// loader checks against the calibration's range. The boot loader's entries a block transfer
// writes (erase status 12, status check value 21, block length 24) are named entries too.
// Writes reach the module's memory only inside its named entries, parameters and calibration
// memory. The part and serial numbers sit where the engine reads them (4 bytes, most significant
// first) and where the product database's WEND45 group puts them for module detection (8
// decimal digits).
#pragma once

#include <cstdint>
#include <string>

#include "ecmsim/ecm_node.h"

namespace ecmsim {

inline constexpr uint32_t kWend45Identifier = 0x5858;
inline constexpr uint8_t kWend45Application = 0xA0;
// The boot loader's run-location byte: its upper half tells the transfer engine, its lower
// half module detection and both halves the calibration factory that the boot loader runs.
inline constexpr uint8_t kWend45BootLoader = 0xBB;

// The module's operation numbers (the configuration file names them).
inline constexpr uint32_t kRequestChangeLock = 11;
inline constexpr uint32_t kReleaseChangeLock = 12;
inline constexpr uint32_t kSaveChanges = 14;
inline constexpr uint32_t kSetRunLocation = 23;
inline constexpr uint32_t kSetSuperUser = 30;
inline constexpr uint8_t kRunLocationBoot = 0;

// The boot loader's version word (4 bytes).
inline constexpr int32_t kBootLoaderVersionEntry = 69;

// Parameter identifiers.
inline constexpr uint32_t kProductIdParameter = 0x01000084;
inline constexpr uint32_t kSerialTextParameter = 0x01000010;
inline constexpr uint32_t kPartTextParameter = 0x01000011;
inline constexpr uint32_t kPartNumberParameter = 0x01002295;
inline constexpr uint32_t kSerialNumberParameter = 0x01001380;
inline constexpr uint32_t kBootLoaderVersionParameter = 0x01000086;
// What module detection reads of the application over the session: the run location (1: the
// application), the version (4 bytes, most significant first) and the harness-key input, and
// the harness-key instance the communications library asks of each module it finds.
inline constexpr uint32_t kRunLocationIdParameter = 0x01002226;
inline constexpr uint32_t kVersionParameter = 0x01000014;
inline constexpr uint32_t kHarnessKeyInputParameter = 0x01000015;
inline constexpr uint32_t kHarnessKeyInstanceParameter = 0x01002925;
// Where the boot loader keeps its serial and part numbers (8 decimal digits each), by the
// product database's boot group of the Wend 4.5 products.
inline constexpr uint32_t kBootSerialNumberLocation = 0x01001000;
inline constexpr uint32_t kBootPartNumberLocation = 0x01001001;
// The boot loader's version word as the boot group gives it: as the module's version and as
// the current boot loader's version (4 bytes each, most significant first).
inline constexpr uint32_t kBootVersionLocation = 0x01001004;
inline constexpr uint32_t kBootCurrentVersionLocation = 0x0100100C;

struct Wend45Identity {
    std::string productId = "TWF";  // a Wend 4.5 product of the product database
    uint32_t partNumber = 12345678;
    uint32_t serialNumber = 87654321;
    // The memory the calibration goes into: erased (0xFF) at first, and what the new protocol's
    // erase command clears.
    uint32_t calibrationAt = 0x00800000;
    uint32_t calibrationSize = 0x10000;
    // The product's ECM identifier in the product database, which the boot loader reports.
    std::string bootLoaderEcmId = "W4";
    // The boot loader's version as the application gives it, four dotted pairs.
    std::string bootLoaderVersion = "02.00.00.00";
    uint32_t version = 0x01020304;
    uint8_t harnessKeyInput = 1;
    uint8_t harnessKeyInstance = 1;
};

// Makes `node` that module (the tool's session cipher setting for its secured module).
void makeWend45(EcmNode& node, const Wend45Identity& identity,
                const brastle::CipherSetting& setting);

}  // namespace ecmsim
