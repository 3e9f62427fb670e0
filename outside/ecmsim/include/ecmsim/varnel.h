// A Varnel module of the RAM-window generation on an EcmNode (J1708, instruction protocol 1:
// 2-byte addresses). Its program memory (0x8000 to the end the identifier gives) takes no
// writes from the bus: a tool opens a window on it through the node's secure-write copies
// (old_mfp_responder.h: target 0x404C, buffer 0x404E, word count 0x4050; the library's
// command 14, the calibrators' 65, fills the buffer from the target, byte 0x51, their 81,
// copies it back) and writes the RAM buffer whose base and size the module gives at names
// 0x4052 and 0x4054 (0x411C and 0x411E for identifier "94").
//   - Names and values (low byte first): 0x6000 the blank-check word (0) and 0x2000 its range
//     byte (0); the software identifier at 0x7BFE's pointer less 9 ("EC" by default); the
//     download marker 2 bytes past name 0x4060's address (in program memory), the status byte
//     132 bytes past name 0x401A's (bit 7: busy, the program stopped), the restart location at
//     name 0x4042's address, the calibration range 4 bytes past name 0xC05C's.
//   - A blank module holds 3 k in the word at 0x8000 + 0x200 k (k = 0 to 7); a programmed one
//     differs at k = 1.
//   - Commands, by the calibrators' codes: 67 stops the program (busy), 66 restarts it when the
//     restart location holds the module's restart value (busy cleared); 64, 80, 102 and 105
//     only noted.
// Everything the module takes is noted in the node's log (operations), in order: "command N",
// "restart" (a restart that took), "restart refused".
#pragma once

#include <cstdint>
#include <string>

#include "ecmsim/ecm_node.h"

namespace ecmsim {

struct VarnelOptions {
    std::string identifier = "EC";
    bool blank = true;
    uint8_t status = 0;
    uint16_t restartValue = 0x0001;
    uint16_t bufferBase = 0x1000;
    uint16_t bufferSize = 0x0200;
};

// Where the module keeps its download marker and its status byte.
inline constexpr uint32_t kVarnelMarkerAt = 0xBFF2;
inline constexpr uint32_t kVarnelStatusAt = 0x0284;

// Makes `node` (a J1708 node) that module.
void makeVarnel(EcmNode& node, const VarnelOptions& options = {});

}  // namespace ecmsim
