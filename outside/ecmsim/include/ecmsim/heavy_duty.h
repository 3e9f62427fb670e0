// A heavy-duty module on an EcmNode: the memory parameters a classic calibrator reads and
// writes by name, and the download those calibrators run on it.
//   - Names: every parameter the calibrators address by name sits at heavyDutyName(name): the
//     identifier (name 0, "TR" by default), the error code (0xC), the status word (0xD), the
//     identification word (0xB, most significant byte first: 0x600D valid program, 0x5EED
//     start-up, 0x1D0A and 0x2B16 download), the state byte (0x10), the key's check value
//     (0x15) and the module header (0x18, 4 bytes; its first 2 are the 2-byte header).
//   - Commands, by the calibrators' codes: 102 (identity check), 82 (prepare), 81 (take the
//     key: its check value must be the CRC-16/KERMIT of the word, high byte first), 67 (download
//     mode), 83 (erase: the calibration area reads 0xFF, only while the word is 0x1D0A) and 105
//     (run the new program: a word of 0x2B16 becomes 0x600D).
//   - Modules: a header write announces the next module's length plus 2 (16-bit from the
//     2-byte header or a narrow module, 32-bit from a wide one); the writes by address that
//     follow fill it, and once it is whole its last 2 bytes must be the CRC-16/KERMIT of the
//     rest, high byte first.
// Everything the module takes is noted in the node's log (operations), in order: "command N",
// "id word XXXX" (hex), "module AAAAAAAA LLLL good" or "... bad" (hex, the length without the
// CRC), "key refused".
//
// On J1708 the node answers the old protocol (instruction protocol 2 gives wide addresses);
// the restricted commands need the password given to the node.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ecmsim/ecm_node.h"

namespace ecmsim {

struct HeavyDutyOptions {
    std::string identifier = "TR";
    uint16_t idWord = 0x600D;
    uint8_t stateByte = 0xEE;
    uint16_t errorCode = 0;
    bool wideModuleLength = true;
    uint32_t calibrationAt = 0x00010000;
    uint32_t calibrationSize = 0x00080000;
    // Called when command 105 has started a new program (the word became 0x600D).
    std::function<void(EcmNode&)> onNewProgram;
};

// Where the module keeps `name`.
uint32_t heavyDutyName(int32_t name);

// Makes `node` that module.
void makeHeavyDuty(EcmNode& node, const HeavyDutyOptions& options = {});

}  // namespace ecmsim
