// The local firmware loader behind KavoLoad: from the load mode and the board type it
// decides which actions run (ISA setup, boot, load applications, program flash), reads the
// firmware configuration files, drives the system-mode link and the flash and load engine,
// and writes everything it does into "KAVOLOAD.LOG" in the firmware directory.
//
// Results are internal error numbers: 0, 21 (the firmware-load use could not be had), 36
// (unsupported board type, package not prepared), 37 (load error), 45 (the interface did not
// start after flashing), 4 (board type 12 when the link failed), 56 (no concept to load).
// The details are in the load log only.
//
// A PC card is reached through its window (board types 0 to 5 and 7); the cards without
// firmware in flash are booted by the card boot loader, the ISA board (board type 3) has its
// registers programmed. Called under the API lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "errors/ifh_error.h"

namespace kavolib {
struct KavoContext;
}

namespace kavolib::firmware {

class LoaderLink;
struct CardSetup;

// Action flags of a load run.
enum LoadAction : uint32_t {
    kActionIsaSetup = 0x01,
    kActionBoot = 0x02,
    kActionLoad = 0x04,
    kActionFlash = 0x08,
    kActionResume = 0x10,
};

struct BoardLoadParameters {
    uint32_t loadBlockSize;
    uint32_t flashBlockSize;
    uint32_t applicationListAddress;  // 0 none
    uint32_t baseTimeoutMs;
    bool addressSwap;
};
// nullptr for board type 6 and unknown types.
const BoardLoadParameters* boardLoadParameters(uint16_t boardType);

// The actions of a load mode (0..9, without the resume option) on a board type; 0 when the
// board type cannot be loaded. `noSwap` is set for mode 3 on a device-layer interface.
uint32_t loadActions(uint16_t boardType, int32_t mode, bool& noSwap);

// The files of one run, all in the firmware directory. The device file's [FIRMWARE] section
// carries "LoadMode", the configured names of the three configurations ("LoadConfig",
// "FlashConfig", "DpramConfig") and, for the cards that are booted, the boot, load and
// system files ("BootFile", "LoadFile", "SystemFile"), the start option ("StartOption") and
// whether the boot verifies what it writes ("Verify", on unless 0). Without "FlashConfig"
// the flash configuration is "flshusb.cnf" (board types 8 to 11) or "flashprg.cnf".
struct LoadFiles {
    std::filesystem::path directory;
    std::filesystem::path deviceFile;
    std::string loadConfiguration;   // empty: none configured
    std::string flashConfiguration;  // empty: the default
    std::string dpramConfiguration;  // empty: none
    std::string bootFile, loadFile, systemFile;
    uint8_t startOption = 0;
    bool verify = true;
};

// The files of the device file's [FIRMWARE] section in `directory`.
LoadFiles loadFilesOf(const std::filesystem::path& directory, const std::string& virtualName);

// One load run on a board with its link (board types 8 to 12) or its card (0 to 5 and 7).
// Internal error number.
IfhError runLoad(uint16_t boardType, LoaderLink* link, const LoadFiles& files, int32_t mode,
                 const CardSetup* card = nullptr);

// The whole local load of the current context (use of the unit, concept selection, run).
IfhError localLoad(KavoContext& context, int32_t mode);

}  // namespace kavolib::firmware
