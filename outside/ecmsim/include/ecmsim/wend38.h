// A Wend 3.8 module running its application, made from a Wend 4.5 node (wend45.h), as module
// detection and the Wend 2.0/3.8 transfer engine see one: it names itself "VK" at name-table
// entry 0 over the new protocol (not with the Wend 4.5 identifier, which only a secured session
// gets past) and keeps its product TQM, its part and serial numbers, its calibration version
// (phase 2) and its run-location code where the product database's application group puts
// them. Its boot loader is the Wend 4.5 node's; told to run its default code and data after the
// blocks, it comes back as itself, running its application at a valid program.
#pragma once

#include <cstdint>

namespace ecmsim {

class EcmNode;
struct Wend45Identity;

// Where the module keeps the application group's name-table entries, 0x20 bytes apart.
inline constexpr uint32_t kWend38EntriesAt = 0x3000;
inline constexpr int32_t kWend38ProductEntry = 67;
inline constexpr int32_t kWend38SerialNumberEntry = 40;  // its digits from offset 2
inline constexpr int32_t kWend38PartNumberEntry = 41;
inline constexpr int32_t kWend38VersionEntry = 44;
inline constexpr int32_t kWend38RunLocationCodeEntry = 54;
inline constexpr uint8_t kWend38RunLocationCodeApplication = 0x80;
// Module detection reads the harness-key input of the product's application group.
inline constexpr int32_t kWend38HarnessKeyInputEntry = 45;

// Makes `node`, already made a Wend 4.5 module of `identity` (makeWend45), that module; the
// product is TQM whatever `identity` names.
void runWend38Application(EcmNode& node, const Wend45Identity& identity);

}  // namespace ecmsim
