// The flash and load engine: the "already loaded" check, loading applications into the
// interface's RAM and programming its flash, over the system-mode link, for the entries of a
// load configuration. It keeps the interface's application management consistent with the
// configuration, maintains the load-point list "#LPLIST " and the application list
// "@APPLIST" stored on the interface, and checks every block and file with CRC-16.
//
// Every step writes its progress and errors into the load log and leaves an engine error
// code (error()) for the loader; nothing is retried here. One engine per load run.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware/load_configuration.h"
#include "firmware/sysmode_link.h"

namespace kavolib::firmware {

class LoadLog;

// Engine error codes (the configuration reader's codes are the same family).
namespace engine {
inline constexpr int32_t kList = 3;
inline constexpr int32_t kMemory = 5;
inline constexpr int32_t kFileRead = 7;
inline constexpr int32_t kCommand = 8;
inline constexpr int32_t kBlockCrc = 9;
inline constexpr int32_t kLength = 10;
inline constexpr int32_t kFileCrc = 11;
inline constexpr int32_t kFileMissing = 12;
inline constexpr int32_t kNoParameters = 13;
inline constexpr int32_t kReadBackCrc = 14;
inline constexpr int32_t kSystemMode = 18;
}  // namespace engine

// The 34-byte entry of both lists stored on the interface.
inline constexpr std::size_t kListEntrySize = 34;
inline constexpr std::size_t kListEntries = 20;
inline constexpr std::size_t kLoadPointListSize = kListEntries * kListEntrySize;  // 680
inline constexpr std::size_t kApplicationListHeader = 14;
inline constexpr std::size_t kApplicationListSize = kApplicationListHeader + kLoadPointListSize;

struct ListEntry {
    bool used = false;
    std::string name;  // 8 characters
    uint16_t startFlag = 0;
    uint32_t entryPoint = 0;  // offset low half, segment high half
    uint32_t loadAddress = 0;
    uint32_t length = 0;
    uint32_t secondAddress = 0;
    uint32_t codeLength = 0;
    uint16_t crc = 0;
};
void writeListEntry(uint8_t* out, const ListEntry& entry);
ListEntry readListEntry(const uint8_t* in);

struct EngineParameters {
    uint16_t boardType = 0;
    uint32_t loadBlockSize = 120;
    uint32_t flashBlockSize = 512;
    uint32_t applicationListAddress = 0;  // 0: the board has none
    bool addressSwap = false;
    std::filesystem::path firmwareDirectory;
    // The DPRAM configuration a PC card's administration list is written from (may be null).
    const std::vector<DprAdminEntry>* dpram = nullptr;
};

class LoadEngine {
  public:
    LoadEngine(SysModeLink& link, LoadLog& log, EngineParameters parameters)
        : link_(link), log_(log), p_(std::move(parameters)) {}

    int32_t error() const { return error_; }

    // True when every entry is on the interface (it is then started and system mode left).
    bool alreadyLoaded(LoadConfiguration& config);
    bool loadApplications(LoadConfiguration& config);
    bool programFlash(LoadConfiguration& config);

    // Builds the load-point list from the configuration's kind-4 entries and keeps its
    // kind-5 entry up to date; false with error 3 or 5.
    bool buildLoadPointList(LoadConfiguration& config);
    uint32_t loadPointCount() const { return loadPointCount_; }

  private:
    bool fail(int32_t code) {
        error_ = code;
        return false;
    }
    // The application record of an entry (commands 0x02 and 0x06).
    static ApplicationRecord recordOf(const LoadEntry& e);
    ListEntry listEntryOf(const LoadEntry& e) const;
    bool refreshLoadPointEntry(LoadEntry& e);

    bool readApplicationList();
    bool readInterfaceLoadPoints();
    bool readBack(uint32_t address, uint32_t length, std::vector<uint8_t>& out,
                  const char* failText, const char* crcText);
    bool nameInInterfaceList(const std::string& name) const;
    // Check of one entry against the interface: `load` tells whether it must be loaded.
    bool checkApplication(const LoadEntry& e, bool& load);
    bool checkLoadPoint(const LoadEntry& e, bool& load);
    // Command 0x07 on an entry registered under its name, with the log lines around it.
    bool askChecksum(const LoadEntry& e, const char* failText, bool& differs);
    void judgeChecksum(const LoadEntry& e, bool differs, bool& load);
    bool compareArea(const LoadEntry& e, int32_t& result);
    bool cleanUp(const LoadConfiguration& config, bool& cleared);
    bool callSelected(int32_t otherError);
    // PC cards: the card's administration list written anew from the DPRAM configuration.
    bool rebuildAdminList();

    // Transfers one file (RAM with 0x01, or flash with 0x20) and checks length and CRC.
    bool transfer(const LoadEntry& e, bool flash);
    bool download(const LoadEntry& e);
    bool progress(const LoadEntry& e, uint32_t done, int32_t& last);

    SysModeLink& link_;
    LoadLog& log_;
    EngineParameters p_;
    int32_t error_ = 0;
    std::array<uint8_t, kLoadPointListSize> loadPoints_{};
    uint32_t loadPointCount_ = 0;
    ApplicationList interfaceApplications_{};
    std::vector<ListEntry> interfaceLoadPoints_;
};

}  // namespace kavolib::firmware
