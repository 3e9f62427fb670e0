// Which simulated cards exist: the file MIRROW.INI in the Windows directory of the install
// root. No file, or no [Cards] Count, means no card and the driver answers as with none
// installed.
//
//   [Cards]
//   Count=1
//   [Card1]
//   Name=KAVOcard1        device name the driver knows the card by (VCardOpenDevice)
//   Id=BRENLOW GmbH KAVOcard PCMCIA Interface    identification text of the snapshot
//   Board=1               memory layout of the card (board type 0..7)
//   MemAddress=0xD0000    physical window address reported by the snapshot
//   MemSize=0x800         window size (default: the board's)
//   Irq=0                 interrupt (0: none)
//   Port=0                I/O port base (0: no ports)
//   Serial=1234           serial number of the second snapshot
//   Channels=DEV,DIAG     channel names of the administration list the firmware lays out
//   BusyAnswers=1         BUSY answers before an ECU answer is ready
//   Ecu1=12 34:56 78 9A   ECU exchanges: request bytes, ':', response bytes (hex)
//   Resumed=0             1: the card reports that a suspend cost it its state
//   Version=0x310         driver version the library reports
//
// Values are read anew by every open and snapshot, so a test writes the file first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vci/firmware.h"

namespace cardsim {

inline constexpr const char* kConfigFile = "MIRROW.INI";
inline constexpr uint32_t kDefaultDriverVersion = 0x310;
inline constexpr uint32_t kMaxCards = 8;

struct CardConfig {
    std::string name;
    std::string id;
    int32_t boardType = 1;
    uint32_t memAddress = 0xD0000;
    uint32_t memSize = 0;
    uint32_t irq = 0;
    uint32_t portBase = 0;
    uint32_t serial = 0;
    bool resumed = false;
    std::vector<std::string> channels;
    vci::FirmwareScript firmware;
};

// The configured cards, at most kMaxCards, in file order; empty without a file.
std::vector<CardConfig> readCardConfigs();
// The version the driver reports (kDefaultDriverVersion unless set).
uint32_t configuredDriverVersion();

}  // namespace cardsim
