// Ostrel, the firmware package generator ("OSTREL.DLL" -> libostrel.so): the entry point the
// interface API binds by name ("_GenerateFirmware@8" undecorates to GenerateFirmware).
//
// This is the test double that stands in until the generator itself is built: it reads no
// package and writes no file. Its answer:
// - no script (null or empty): 0xF002; a script file that does not exist: 0xF00B;
// - otherwise the scripted result from the script's own section [OSTREL_FAKE]: the key
//   Results lists the results of successive calls ("0xF301,0xF301,0"; decimal or 0x hex),
//   the key Calls (written back by every call) counts the calls made so far; the last
//   result repeats once the list is used up; no Results key gives 0.
#pragma once

#include <cstdint>

extern "C" {

// Results of the generator: 0 success, 0xF0xx..0xF3xx failures (0xF301: the firmware does
// not fit; the caller drops a concept and calls again). The caller reads it as int16_t.
uint32_t GenerateFirmware(const char* script, const char* logFile);

}  // extern "C"

using GenerateFirmwareFn = decltype(&GenerateFirmware);

inline constexpr uint32_t kOstrelNoScript = 0xF002;
inline constexpr uint32_t kOstrelFileNotFound = 0xF00B;
inline constexpr uint32_t kOstrelLocatingFull = 0xF301;
