// The interface trace: per unit the file "ifh<unit>.trc" in the configured trace path,
// written through the trace library, in which every command program a context runs leaves
// its name, input, output and error (level 1), the telegrams exchanged with the interface
// (level 2), a running millisecond field on every line (level 3) and the DPRAM protocol
// steps (level 4). The level is the device key "IfhTrace". Every line opens with the
// nine-character trace column.
//
// All calls act on the current context under the API lock; nothing here reports failures (a
// file that cannot be opened leaves the handle -1 and the trace library drops its lines).
// Each call leaves its entry and exit lines in the administration trace (module "itrace"),
// whatever the level.
#pragma once

#include <cstdint>
#include <string>

namespace kavolib::itrace {

// At every program start, before begin(): a new file is not due here, so it writes nothing.
void newFile();
// At every program start: opens the file when the level is set and none is open, writes the
// header once per context, restarts the millisecond field.
void begin();
// The program's name (OPEN adds " /" and the date and time).
void function(int32_t program);
void input(const uint8_t* bytes, uint16_t length);
void output(const uint8_t* bytes, uint16_t length);
// " ERROR: " and "NO ERROR" or "IFH_" and error - 1 in four digits.
void error(uint16_t error);
// A telegram to the interface ("  I -> D: ") and an answer from it ("  D -> I: ").
void interfaceIn(const uint8_t* bytes, uint16_t length);
void interfaceOut(const uint8_t* bytes, uint16_t length);
// Only for the driver error state 0x81.
void ddError(uint8_t state, uint8_t subCode, uint8_t third, uint8_t fourth);
void dpram(int32_t step, char marker, uint8_t byteA, uint8_t byteB, uint16_t wordA, uint16_t wordB);
void dpramAdminList();
// Closes the current context's file when a bound device traces.
void end();

// The names of the interface trace: programs 0..33, otherwise "ungueltig".
const char* programName(int32_t program);

}  // namespace kavolib::itrace
