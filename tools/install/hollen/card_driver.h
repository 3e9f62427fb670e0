// Hollen's binding of the outside PC-card driver library Mirrow, made anew for each operation
// and released at its end.
//
// Mirrow is loaded from "system32\mirrow.dll" in the Windows directory, then from
// "system\mirrow.dll" there, and from nowhere else. All 37 of its names are bound by name; a
// missing one stays unbound. An unbound call gives 7 where a result code is expected, 0 for the
// numeric queries and no text for the text queries. When no file loads, every call fails and the
// error text is "UNABLE TO LOAD DRIVER MIRROW".
//
// Error rule: a result of 0 is success; any other result is success when the driver's
// VCardGetErrorText answers 0 for it, and failure otherwise, the driver's text for it becoming
// the binding's error text.
//
// The driver's own formats are its business: Hollen passes the buffers below and relies only on
// what the readers read from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "module_folder.h"

namespace hollen {

inline constexpr uint32_t kCardCheckVersion = 0x100;
inline constexpr size_t kSnapshotSize = 1876;
// The second snapshot: a 2-byte head and eight 111-byte records; byte 0 of a record is not 0
// when it holds data, bytes 4-7 are the card's serial number (little-endian). The driver is
// given 892 bytes of room.
inline constexpr size_t kSnapshot2Records = 8;
inline constexpr size_t kSnapshot2RecordSize = 111;
inline constexpr size_t kSnapshot2Size = 892;
static_assert(kSnapshot2Size >= 2 + kSnapshot2Records * kSnapshot2RecordSize);
inline constexpr int32_t kCardUnbound = 7;
inline constexpr size_t kCardErrorTextSize = 101;

// The functions Hollen calls. Snapshots are opaque buffers of the driver.
struct CardFunctions {
    int32_t (*checkVersion)(uint32_t version, char* text, uint32_t size) = nullptr;
    int32_t (*makeDeviceSnapshot)(void* snapshot) = nullptr;
    int32_t (*makeDeviceSnapshot2)(void* snapshot2) = nullptr;
    uint16_t (*getDeviceCount)(const void* snapshot) = nullptr;
    const char* (*getDeviceName)(const void* snapshot, uint32_t index) = nullptr;
    const char* (*getDeviceId)(const void* snapshot, uint32_t index) = nullptr;
    uint32_t (*getDeviceMemSize)(const void* snapshot, uint32_t index) = nullptr;
    uint32_t (*getDevicePhysAddr)(const void* snapshot, uint32_t index) = nullptr;
    uint32_t (*getDeviceIrq)(const void* snapshot, uint32_t index) = nullptr;
    uint32_t (*getDevicePortsInUse)(const void* snapshot, uint32_t index) = nullptr;
    uint32_t (*getDevicePort)(const void* snapshot, uint32_t index, uint32_t which) = nullptr;
    int32_t (*getErrorText)(int32_t code, char* text, uint32_t size) = nullptr;
    // ports: null, or 32-bit port words ended by 0 (the port in the low 16 bits).
    int32_t (*registerDevice)(const char* name, uint32_t memAddress, uint32_t memSize, uint16_t irq,
                              const uint32_t* ports) = nullptr;
    int32_t (*discardDevice)(const char* name) = nullptr;
};

class CardDriver {
  public:
    // Loads Mirrow and binds it.
    static CardDriver load();
    // A driver over given functions (tests).
    explicit CardDriver(const CardFunctions& functions);
    CardDriver(CardDriver&&) = default;

    bool loaded() const { return loaded_; }
    const std::string& errorText() const { return errorText_; }

    // Each applies the error rule; false on failure with errorText() set.
    bool checkVersion();
    bool makeSnapshot(void* snapshot);
    // The raw result of VCardMakeDeviceSnapshot (7 unbound or not loaded).
    int32_t snapshotResult(void* snapshot);
    bool makeSnapshot2(void* snapshot2);
    // The raw result of VCardCheckVersion (7 unbound or not loaded), for the WDM reader.
    int32_t checkVersionResult();
    bool succeeded(int32_t result);

    uint16_t deviceCount(const void* snapshot);
    std::string deviceName(const void* snapshot, uint32_t index);
    std::string deviceId(const void* snapshot, uint32_t index);
    uint32_t memSize(const void* snapshot, uint32_t index);
    uint32_t physAddr(const void* snapshot, uint32_t index);
    uint32_t irq(const void* snapshot, uint32_t index);
    bool portsInUse(const void* snapshot, uint32_t index);
    uint32_t firstPort(const void* snapshot, uint32_t index);

    // Raw results (0 success) of the registration calls.
    int32_t registerDevice(const char* name, uint32_t memAddress, uint32_t memSize, uint16_t irq,
                           const uint32_t* ports);
    int32_t discardDevice(const char* name);

  private:
    CardDriver() = default;
    std::unique_ptr<LoadedLibrary> library_;
    CardFunctions fn_;
    bool loaded_ = false;
    std::string errorText_;
};

}  // namespace hollen
