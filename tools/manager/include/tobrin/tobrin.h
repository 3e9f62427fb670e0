// Tobrin, the configuration library: the twenty exports through which the manager reads and
// changes the interface attached over USB (WLAN setup records, connection mode, WLAN switch,
// battery buffering), runs its self tests and updates the firmware of its WLAN module.
//
// One configuration session per process: OpenInterface creates it on the one interface
// attached over USB (channel 0 started, system mode entered) and CloseInterface ends it; every
// other export works on it and answers its no-session result while there is none (status
// exports 5, flag exports 0, EnterConfigMode 1, GetFirmWareVersion and UpdateWlanFirmware 5).
// A null pointer argument gives the same result and sends nothing. Each request waits up to
// 20 s for its answer; calls block and must not overlap (the caller serialises them).
//
// Results of the status exports: the interface's status byte (low four bits set: an error;
// bit 7: the WLAN setup is not valid), or 5 for no session or no answer. Getters copy their
// data only for a status whose low four bits are clear.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tobrin {

// The interface information record of GetDeviceInfo: serial text (16 bytes), firmware version
// text (16 bytes, 9 filled), u16 battery buffer time, u8 buffering enabled, 0, u16 WLAN state.
inline constexpr size_t kDeviceInfoSize = 38;
// Where the information record keeps each of its values.
inline constexpr size_t kDeviceInfoSerialAt = 0;
inline constexpr size_t kDeviceInfoFirmwareAt = 16;
inline constexpr size_t kDeviceInfoBufferTimeAt = 32;
inline constexpr size_t kDeviceInfoBufferingAt = 34;
inline constexpr size_t kDeviceInfoWlanStateAt = 36;
// GetFirmWareVersion's buffer: four characters and a terminator.
inline constexpr size_t kModuleVersionSize = 5;
// Setup record lengths: record 0, and records 1, 2, 3, 4, 7, 8, 9.
inline constexpr uint16_t kRecord0Size = 120;
inline constexpr uint16_t kRecordSize = 126;

// ExecuteSelfTest's test types and the offset of each result in the caller's record.
enum SelfTest : int32_t {
    kSramTest = 10,           // offset 5
    kEepromTest = 11,         // 6
    kFlashTest = 12,          // 7
    kKLineTransceiver = 13,   // 8
    kLLineTransceiver = 14,   // 9
    kKLinePullUp = 15,        // 10
    kLLinePullUp = 16,        // 11
    kBatteryTest = 17,        // 12
    kTemperatureStatus = 18,  // 13
    kWlanModuleTest = 19,     // 15
};
// A result byte of FF: the test could not be run. 0: passed; anything else: failed.
inline constexpr uint8_t kSelfTestNotRun = 0xFF;

// UpdateWlanFirmware's results.
enum UpdateResult : int32_t {
    kUpdateDone = 0,
    kUpdateNoSectorPrompt = 2,    // "lssect" or the erase not answered with '$'
    kUpdateNoVersionPrompt = 4,   // "vers" not answered, or its answer has no '$'
    kUpdateBootLoaderFailed = 5,  // also: no session
    kUpdateNoMemory = 0x01001001,
    kUpdateImageNotOpened = 0x01001002,
    kUpdateBootLoaderNotOpened = 0x01001003,
    kUpdateImageNotRead = 0x01001004,
    kUpdateNotInBootLoader = 0x01001006,  // the "vers" answer lacks "9.99"
    kUpdateModuleError = 0x01000000,      // + the module's error number
    kUpdateModuleCancelled = 0x0100000F,  // cancelled or left unanswered without a number
};

}  // namespace tobrin

extern "C" {

int32_t OpenInterface();                 // 0: open; 1: failed (no session remains)
int32_t CloseInterface();                // always 1
int32_t EnterConfigMode();               // 0: module console entered, prompt seen; 1: failed
int32_t LeaveConfigMode();               // always 1
int32_t GetDeviceInfo(uint8_t* record);  // 1: copied; 0: no session
int32_t SetSetupRecord(uint8_t recordId, uint8_t profile, const uint8_t* bytes, uint16_t length);
int32_t GetSetupRecord(uint8_t recordId, uint8_t profile, uint8_t* buffer, uint16_t length);
int32_t ActivateWLANConfiguration();
int32_t SetConnectionMode(uint8_t mode, uint16_t switchingTimeS);
int32_t GetConnectionMode(uint8_t* mode, uint8_t* activeProfile, uint16_t* switchingTimeS);
int32_t GetMacAddress(uint8_t* buffer, uint32_t count);
int32_t IsWLANModulePresent();
int32_t IsBatteryPresent();
int32_t SetConfigAkkuMgmt(uint16_t bufferTimeS, uint8_t enabled);  // 1: accepted; 0: not
int32_t SetWLANOnOff(uint8_t on);                                  // 1: accepted; 0: not
int32_t GetFirmWareVersion(uint8_t* buffer);                       // 0: read; 5: failed
int32_t BeginSelfTest();                                     // 1: self-test mode entered; 0: not
int32_t ExecuteSelfTest(uint8_t* record, int32_t testType);  // 1: result stored; 0: not run
int32_t EndSelfTest();                                       // 1: self-test mode left; 0: not
int32_t UpdateWlanFirmware(const char16_t* bootLoaderPath, const char16_t* imagePath);

}  // extern "C"
