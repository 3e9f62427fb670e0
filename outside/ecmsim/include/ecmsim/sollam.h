// A Sollam module on the module double's model, whoever carries its requests (the device double
// in a test, a J1708 node on a bus). The module keeps its calibration in an EE from 0x8000 and
// programs it only through a RAM buffer:
//   - command 15 (MFP_CPY_DEV_COD_AND_DATA_FROM_DEF) copies the number of words in the copy
//     register at entry 0x4050 from the EE address at 0x404C to the RAM address at 0x404E;
//   - command 20 (MFP_WRITE_SCRATCH_PAD) copies the same words back from RAM into the EE;
//   - command 6 (MFP_STOP_EXECUTION) restarts the module: with the re-initialisation word at
//     entry 0x4042 it rebuilds its EE checksum, which clears the checksum fault (bit 7 of the
//     status byte at the address held at entry 0x401A, plus 132);
//   - command 11 (MFP_RUN_BOOT_LOADER) makes it execute its boot loader, command 7
//     (MFP_RUN_DEF_CODE_AND_DATA) its application from the EE: the execution address at entry
//     0x406C moves (the data link's run-from-RAM preparation writes entry 0x409E first; the
//     module keeps the word).
// It also holds what a download checks before writing: the identifier 9 bytes below the address
// at 0x7BFE, engine and vehicle speed at entries 0x6000 and 0x2000, the RAM buffer's address and
// size at 0x4052 and 0x4054, the footprint word at the address held at 0x4060 plus 2, the
// calibration range the module knows at the address held at 0xC05C plus 4 and plus 6, the test
// pattern of a blank EE and the security words. Every word is least significant byte first.
// Memory: the entries in a register page at 0x1000, the EE from 0x8000 to 0xCFFF (what the module
// knows of its calibration at 0xCF00, the footprint area at 0xCF80), RAM from 0xD000 to 0xEFFF;
// bytes elsewhere follow the model's rule (read as 0xFF, writes dropped). Command 4 keeps the
// model's own effect (broadcasts stopped).
//
// The identifier pair, the test pattern, the re-initialisation word and the security locations
// and values are the installation's Sollam module constants (YORL.INI [SOLLAM] ModuleConstants,
// the same setting and defaults the transfer engine reads).
//
// The model's memory and command hooks carry the module: the SollamModule object only sets it
// up and looks at it, and may go while the model stays. Its calls are as thread-safe as the
// model's members.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "module_double/module_double.h"
#include "transfer/sollam_module_constants.h"

namespace ecmsim {

// Name-table entries of the module.
inline constexpr int32_t kSollamStatusEntry = 0x401A;
inline constexpr int32_t kSollamReinitialisationEntry = 0x4042;
inline constexpr int32_t kSollamCopyEeEntry = 0x404C;
inline constexpr int32_t kSollamCopyRamEntry = 0x404E;
inline constexpr int32_t kSollamCopyWordsEntry = 0x4050;
inline constexpr int32_t kSollamRamAddressEntry = 0x4052;
inline constexpr int32_t kSollamRamSizeEntry = 0x4054;
inline constexpr int32_t kSollamFootprintEntry = 0x4060;
inline constexpr int32_t kSollamExecutionEntry = 0x406C;
inline constexpr int32_t kSollamRunFromRamEntry = 0x409E;
inline constexpr int32_t kSollamParameterEntry = 0xC05C;
inline constexpr int32_t kSollamEngineSpeedEntry = 0x6000;
inline constexpr int32_t kSollamVehicleSpeedEntry = 0x2000;

inline constexpr uint32_t kSollamEeStart = 0x8000;
inline constexpr uint32_t kSollamEeSize = 0x5000;
inline constexpr uint32_t kSollamRamStart = 0xD000;
inline constexpr uint32_t kSollamRamSize = 0x2000;
// What the footprint word reads while a download is under way, and once it is cleared.
inline constexpr uint16_t kSollamFootprintSet = 0xC34B;
inline constexpr uint16_t kSollamFootprintClear = 0xFFFF;
inline constexpr uint8_t kSollamChecksumFault = 0x80;
// Where the module executes from: its boot loader (below the EE), its application (in the EE).
inline constexpr uint16_t kSollamBootLoaderAddress = 0x0400;
inline constexpr uint16_t kSollamApplicationAddress = 0x8002;

class SollamModule {
  public:
    // Makes `model` a Sollam module that holds a calibration: EE of 0xFF bytes, calibration
    // range 0x8000 to 0x8FFE, application running, engine and vehicle at rest, RAM buffer of
    // 0x1400 bytes at 0xD000, no footprint, no checksum fault, a phase 5 lock with a secured
    // calibration.
    explicit SollamModule(
        moduledouble::ModuleDouble& model,
        transfer::SollamModuleConstants constants = transfer::LoadSollamModuleConstants());
    moduledouble::ModuleDouble& model() const { return model_; }
    const transfer::SollamModuleConstants& constants() const { return constants_; }

    // The EE from 0x8000.
    void loadEe(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> ee(uint32_t length) const;
    // A blank EE: zero bytes with the test pattern's seven words at 0x8200, 0x8400 ... 0x8E00.
    void makeBlank();
    // The calibration range the module knows (the words at the parameter area's address + 4
    // and + 6).
    void setCalibrationRange(uint16_t start, uint16_t last);

    void setChecksumFault(bool fault);
    bool checksumFault() const;
    void setFootprint(bool set);
    uint16_t footprint() const;

    void setRamBuffer(uint16_t address, uint16_t size);
    void setExecutionAddress(uint16_t address);
    uint16_t executionAddress() const;
    void setSpeeds(uint16_t engine, uint16_t vehicle);
    void setIdentifier(uint16_t identifier);
    // The access lock: the phase (5, 4 or 3; 0 leaves every phase word unset) and whether its
    // calibration is secured; the password (at most 6 bytes) where that phase keeps it.
    void setSecurity(int phase, bool secured, std::string_view password = {});

  private:
    void setWord(uint32_t address, uint16_t value);
    uint16_t word(uint32_t address) const;
    uint32_t entryAddress(int32_t entry) const;

    moduledouble::ModuleDouble& model_;
    transfer::SollamModuleConstants constants_;
};

}  // namespace ecmsim
