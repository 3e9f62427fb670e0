// Byte layouts of the records the administration getters fill (KavoAdmGetApiConfig,
// KavoAdmGetUnits, KavoAdmGetUnitConfig, KavoAdmGetDevices, KavoAdmGetDeviceConfig) and of
// GetSoftwareInfos. All integers are little-endian 32-bit; texts are zero-terminated in
// fixed fields. The caller writes the record's size into its first field before the call;
// the library reads and writes the records field by field at these offsets.
#pragma once

#include <cstdint>

namespace kavolib {

// API configuration record.
inline constexpr uint32_t kApiConfigSize = 1332;
namespace api_config {
inline constexpr uint32_t kSize = 0, kFlags = 4, kSimulationPath = 8, kSystemTraceIfh = 268,
                          kSystemTraceIfhLevel = 272, kTraceFilter = 276, kTracePath = 800,
                          kMaxTraceFileSize = 1060, kDeviceCount = 1324, kUnitCount = 1328;
inline constexpr uint32_t kPathLength = 260;
// Valid-field flags.
inline constexpr uint32_t kHasSimulationPath = 0x01, kHasTraceFilter = 0x08,
                          kHasTracePath = 0x40, kConfigurationLoaded = 0x86,
                          kCountsValid = 0x600;
}  // namespace api_config

// Unit entry (arrays of them for KavoAdmGetUnits).
inline constexpr uint32_t kUnitEntrySize = 36;
namespace unit_entry {
inline constexpr uint32_t kSize = 0, kValid = 4, kName = 8, kUnitType = 20, kTypeName = 24;
inline constexpr uint32_t kNameLength = 12, kTypeNameLength = 12;
}  // namespace unit_entry

// Device entry (arrays of them for KavoAdmGetDevices).
inline constexpr uint32_t kDeviceEntrySize = 20;
namespace device_entry {
inline constexpr uint32_t kSize = 0, kValid = 4, kName = 8;
inline constexpr uint32_t kNameLength = 12;
}  // namespace device_entry

// Unit configuration record.
inline constexpr uint32_t kUnitConfigSize = 1136;
namespace unit_config {
inline constexpr uint32_t kSize = 0, kFlags = 4, kMemAddress = 8, kMemSize = 12, kIrq = 16,
                          kIoPortBase = 20, kReceiveTimeout = 24, kAttribMemAddress = 564,
                          kCardKind = 572, kDpramBug = 840, kDpramWidth = 844, kMemcs16 = 848,
                          kRunmode = 852, kDebug = 856, kAutoload = 860, kDynamicConcepts = 864,
                          kBound = 868, kSerialNumber = 1132;
inline constexpr uint32_t kHasMemAddress = 0x1, kHasMemSize = 0x2, kHasIrq = 0x4,
                          kHasIoPortBase = 0x8, kHasReceiveTimeout = 0x10,
                          kHasAttribMemAddress = 0x200, kHasCardKind = 0x800,
                          kHasDpramBug = 0x40000, kHasWp7Keys = 0x3C000,
                          kHasContextFields = 0x380000, kHasSerialNumber = 0x1000000;
}  // namespace unit_config

// Device configuration record.
inline constexpr uint32_t kDeviceConfigSize = 40;
namespace device_config {
inline constexpr uint32_t kSize = 0, kValid = 4, kIfhTrace = 8, kComTrace = 12,
                          kNoTraceItems = 16, kSimulation = 20, kIgnitionHandling = 24,
                          kUbattHandling = 28, kInterfaceDeadlockTimeout = 32,
                          kKl30Kl15Gaffel = 36;
inline constexpr uint32_t kFound = 0xFF;
}  // namespace device_config

// GetSoftwareInfos record: {char text[256]; char version[10]}.
inline constexpr uint32_t kSoftwareInfoSize = 266;
inline constexpr uint32_t kSoftwareInfoText = 0, kSoftwareInfoTextLength = 256,
                          kSoftwareInfoVersion = 256, kSoftwareInfoVersionLength = 10;

}  // namespace kavolib
