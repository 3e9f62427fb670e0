// Ostrel, the firmware package generator ("OSTREL.DLL" -> libostrel.so): its one entry point,
// which the interface API binds by name ("_GenerateFirmware@8" undecorates to
// GenerateFirmware), and its results.
//
// GenerateFirmware turns a package script (an INI file naming a firmware include and a
// protocols include) into a load configuration in the script's destination folder and copies
// the binaries beside it. It is synchronous and not reentrant: calls must not overlap. Errors
// go to "fmerror.log" in the current folder, which is deleted again on success.
#pragma once

#include <cstdint>

extern "C" {

// 0 success, else one of the results below. The interface API reads it as int16_t.
uint32_t GenerateFirmware(const char* script, const char* logFile);

}  // extern "C"

using GenerateFirmwareFn = decltype(&GenerateFirmware);

inline constexpr uint32_t kOstrelErrorLog = 0xF001;
inline constexpr uint32_t kOstrelNoScript = 0xF002;
inline constexpr uint32_t kOstrelLogFile = 0xF003;
inline constexpr uint32_t kOstrelOutOfMemory = 0xF004;
inline constexpr uint32_t kOstrelScriptEntry = 0xF005;
inline constexpr uint32_t kOstrelCopy = 0xF006;
inline constexpr uint32_t kOstrelDestination = 0xF007;
inline constexpr uint32_t kOstrelUnclosedVariable = 0xF008;
inline constexpr uint32_t kOstrelUnknownVariable = 0xF009;
inline constexpr uint32_t kOstrelFullPath = 0xF00A;
inline constexpr uint32_t kOstrelFileNotFound = 0xF00B;
inline constexpr uint32_t kOstrelNoFileName = 0xF00C;
inline constexpr uint32_t kOstrelNoExtension = 0xF00D;
inline constexpr uint32_t kOstrelFlash = 0xF00F;
// A write (load configuration, copied binary, [COPY] destination) that would land outside the
// package's destination folder and the folder of the package script: refused, nothing written.
inline constexpr uint32_t kOstrelWriteOutsidePackage = 0xF010;
inline constexpr uint32_t kOstrelFirmwareEntry = 0xF101;
inline constexpr uint32_t kOstrelFirmwareMemory = 0xF102;
inline constexpr uint32_t kOstrelFirmwareElementFile = 0xF103;
inline constexpr uint32_t kOstrelElementFileShort = 0xF104;
inline constexpr uint32_t kOstrelAddElementFile = 0xF10B;
inline constexpr uint32_t kOstrelProtocolsEntry = 0xF201;
inline constexpr uint32_t kOstrelProtocolsMemory = 0xF202;
inline constexpr uint32_t kOstrelProtocolsElementFile = 0xF203;
inline constexpr uint32_t kOstrelProtocolsElementShort = 0xF204;
inline constexpr uint32_t kOstrelLocatingFull = 0xF301;
inline constexpr uint32_t kOstrelLocatingMarkers = 0xF302;
inline constexpr uint32_t kOstrelLocatingMemory = 0xF303;
