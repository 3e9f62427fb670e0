// The local firmware loader (contract in firmware_loader.h).
#include "firmware/firmware_loader.h"

#include <cstdlib>

#include "admin/context.h"
#include "base/clock.h"
#include "admin/system_layer.h"
#include "card/boot_loader.h"
#include "card/card_unit.h"
#include "dabbrel/dabbrel.h"
#include "driver/board_types.h"
#include "driver/driver_layer.h"
#include "driver/driver_state.h"
#include "firmware/card_setup.h"
#include "firmware/load_configuration.h"
#include "firmware/load_engine.h"
#include "firmware/load_log.h"
#include "firmware/loader_detail.h"
#include "firmware/loader_link.h"
#include "firmware/package.h"
#include "firmware/sysmode_link.h"
#include "firmware/sysmode_timing.h"
#include "hollen/dev_info.h"
#include "mirrow/mirrow.h"
#include "win/ini_file.h"

namespace kavolib::firmware {
namespace {

// Loads firmware into a card or device by board type. localLoad takes the card or a link, makes
// sure a concept set exists where concepts are dynamic, and hands over to runLoad, whose LoadRun
// holds the log, link and configurations of one run. The run enters system mode, boots or sets up
// the board if needed, then loads applications and programs flash as the flags from loadActions
// ask. The tables of loadActions and boardLoadParameters decide which boards can be loaded and
// with what block sizes and addresses.
constexpr IfhError kLinkFailed = 4;
constexpr IfhError kUseUnavailable = 21;

bool deviceLayerBoard(uint16_t boardType) { return boardType >= 8 && boardType <= 12; }

// Board type 12 reports a failed link as a disturbed transmission instead of a load error.
IfhError linkError(uint16_t boardType, int32_t engineError) {
    if (boardType == 12 && (engineError == engine::kCommand || engineError == engine::kSystemMode))
        return kLinkFailed;
    return ifh::kLoad;
}

int32_t driverTypeOfBoard(uint16_t boardType) {
    if (boardType <= 7) return driver::kTypeCard;
    if (boardType <= 9) return driver::kTypeUsb;
    if (boardType <= 11) return driver::kTypeBluetooth;
    if (boardType == 12) return driver::kTypeEther;
    return driver::kTypeUnknown;
}

// A missing device file gives the same empty text as a key that is not set, so callers need only
// one test for both.
std::string firmwareKey(const std::filesystem::path& deviceFile, const char* key) {
    if (deviceFile.empty() || !std::filesystem::exists(deviceFile)) return {};
    return win::IniFile::atNativePath(deviceFile).getString("FIRMWARE", key);
}

// Exchanges the addresses in place, so it may run only once on a configuration; a second call
// would undo the first.
void swapAddresses(LoadConfiguration& config) {
    for (LoadEntry& e : config.entries) std::swap(e.loadAddress, e.secondAddress);
}

// One run's state: the log, the link, the engine and the configurations.
class LoadRun {
  public:
    // files and card are kept by reference and pointer, so both must outlive the run. A board
    // without a card gets an empty window.
    LoadRun(uint16_t boardType, LoaderLink* link, const LoadFiles& files, const CardSetup* card)
        : board_(boardType), files_(files), card_(card), link_(log_) {
        link_.setBoard(boardType, link, card ? card->window : CardWindow{});
    }

    IfhError run(int32_t mode);

  private:
    bool enterForLoad();
    bool pollUntilNotBusy();
    IfhError bootOrSetup(int32_t mode);
    bool readConfiguration(const std::string& name, LoadConfiguration& out);

    uint16_t board_;
    const LoadFiles& files_;
    const CardSetup* card_;
    // Must stay declared before link_, which is constructed with a reference to it.
    LoadLog log_;
    SysModeLink link_;
    LoadConfiguration load_;
    LoadConfiguration flash_;
    int32_t engineError_ = 0;
};

bool LoadRun::enterForLoad() {
    if (SysModeStatus s = link_.enterSystemMode()) {
        log_.format("\nError at SetKAVOSysMode: %s\n", statusName(s));
        engineError_ = engine::kSystemMode;
        // After a failed switch system mode is left again, and the busy poll is skipped.
        link_.leaveSystemMode();
        return false;
    }
    return pollUntilNotBusy();
}

// The monitor of board types 2, 3 and 7 may still be starting: ask until it is not busy,
// within a bound.
bool LoadRun::pollUntilNotBusy() {
    if (board_ != 2 && board_ != 3 && board_ != 7) return true;
    SysModeStatus s = sysmode::kBusy;
    uint8_t state = 0;
    // s starts as kBusy so that the first question is asked at once; later ones yield first. Any
    // other answer ends the loop, and only a monitor still busy after kMaxBusyAnswers questions
    // fails.
    for (uint32_t asked = 0; asked < timing::kMaxBusyAnswers && s == sysmode::kBusy; ++asked) {
        if (asked) base::sleepMs(0);
        s = link_.statusPoll(state);
    }
    if (s == sysmode::kBusy) {
        log_.format("\nError at SetKAVOSysMode: %s\n", statusName(s));
        engineError_ = engine::kSystemMode;
        return false;
    }
    return true;
}

// Boots the card or sets up the ISA board, and brings the card into system mode.
IfhError LoadRun::bootOrSetup(int32_t mode) {
    // Boards 8 and 9 have nothing to boot, so this counts as success. Every other board that gets
    // past the next line has a card.
    if (board_ == 8 || board_ == 9) return ifh::kNone;
    if (!card_ || board_ > 7 || board_ == 6) return ifh::kLoad;
    if (board_ == 3) {
        if (!setUpIsaBoard(*card_)) return ifh::kHardwareInitialization;
        return enterForLoad() ? ifh::kNone : ifh::kLoad;
    }
    card::BootSettings settings;
    settings.boardType = board_;
    settings.card = card_->window.card;
    settings.window = card_->window.window;
    settings.windowSize = card_->window.size;
    // Appending an empty path adds a trailing separator, so a file name can be joined directly to
    // the text.
    settings.firmwareDirectory = (files_.directory / "").string();
    settings.bootFile = files_.bootFile;
    settings.loadFile = files_.loadFile;
    settings.systemFile = files_.systemFile;
    settings.startOption = files_.startOption;
    settings.verify = files_.verify;
    // Mode 5 is a boot without a load on boards 0 and 5, and only there does the boot loader not
    // wait for the ready state.
    settings.waitForReady = !(mode == 5 && (board_ == 0 || board_ == 5));
    card::BootLoader boot(settings, [this](std::string_view line) { log_.fixed(std::string(line) + "\n"); });
    if (!boot.boot()) return ifh::kLoad;
    // After a boot the card may already be in system mode, and then only the busy poll remains.
    // Otherwise the switch is made explicitly.
    if (link_.waitSystemModeReady() == 0) return pollUntilNotBusy() ? ifh::kNone : ifh::kLoad;
    return enterForLoad() ? ifh::kNone : ifh::kLoad;
}

bool LoadRun::readConfiguration(const std::string& name, LoadConfiguration& out) {
    std::string text;
    const int32_t error = readLoadConfiguration(files_.directory / name, files_.directory, out, text);
    // The text is logged before the result is looked at, so the log also shows what was read from
    // a configuration that failed.
    log_.fixed(text);
    return error == 0;
}

IfhError LoadRun::run(int32_t mode) {
    const std::string modeText = firmwareKey(files_.deviceFile, "LoadMode");
    // A LoadMode key in the device file overrides the caller's mode. Text that is not a number
    // gives mode 0.
    if (!modeText.empty()) mode = static_cast<int32_t>(std::strtol(modeText.c_str(), nullptr, 10));
    // Values above 9 carry a resume request: 13 means mode 3 with resume, which skips the first
    // system-mode switch and the already-loaded check.
    const bool resume = mode > 9;
    if (resume) mode -= 10;

    const BoardLoadParameters* parameters = boardLoadParameters(board_);
    bool noSwap = false;
    uint32_t flags = parameters ? loadActions(board_, mode, noSwap) : 0;
    // Flags are 0 whenever parameters is null, so parameters can be used freely below this line.
    // The resume flag is added only afterwards, as it would hide an empty action set.
    if (!flags) return ifh::kConfiguration;
    if (resume) flags |= kActionResume;
    const bool swap = parameters->addressSwap && !noSwap;

    log_.open(files_.directory);
    link_.setBaseTimeout(parameters->baseTimeoutMs);
    if (card::getVersion(MIRROW_REQUIRED_VERSION, nullptr, 0, board_) != 0 || link_.initialise())
        return ifh::kLoad;

    std::string flashName = files_.flashConfiguration;
    if (flashName.empty()) flashName = board_ >= 8 && board_ <= 11 ? "flshusb.cnf" : "flashprg.cnf";
    std::vector<DprAdminEntry> dpram;
    if (!files_.dpramConfiguration.empty()) {
        std::string text;
        const int32_t error = readDpramConfiguration(files_.directory / files_.dpramConfiguration, dpram, text);
        log_.fixed(text);
        if (error) return ifh::kLoad;
    }
    if (!files_.loadConfiguration.empty() && !readConfiguration(files_.loadConfiguration, load_))
        return ifh::kLoad;
    if ((flags & kActionFlash) && !readConfiguration(flashName, flash_)) return ifh::kLoad;
    // flash_ is still empty if the flash action was not asked for, and swapping it then does
    // nothing.
    if (swap) swapAddresses(load_), swapAddresses(flash_);

    EngineParameters ep;
    ep.boardType = board_;
    ep.loadBlockSize = parameters->loadBlockSize;
    ep.flashBlockSize = parameters->flashBlockSize;
    ep.applicationListAddress = parameters->applicationListAddress;
    ep.addressSwap = swap;
    ep.firmwareDirectory = files_.directory;
    // The engine is given a pointer, not a copy; dpram is declared earlier in this function and so
    // outlives the engine.
    ep.dpram = &dpram;
    LoadEngine engine(link_, log_, ep);

    const bool wantsBoot = (flags & (kActionIsaSetup | kActionBoot)) != 0;
    IfhError result = ifh::kNone;
    // A resumed run boots straight away. Any other run tries system mode first and boots here only
    // if that fails.
    bool bootAsked = resume;
    if (!resume && !enterForLoad()) {
        result = board_ == 12 ? kLinkFailed : ifh::kLoad;
        bootAsked = true;
    }
    bool booted = false;
    // Where the actions include a boot or ISA set-up, its result replaces the failed switch. Where
    // they do not, the earlier error stands and ends the run.
    if (bootAsked && wantsBoot) {
        result = bootOrSetup(mode);
        booted = true;
    }
    if (result) return result;
    if (!resume) {
        if (board_ == 5 && !enterForLoad()) return ifh::kLoad;
        // If the applications are already there, the run ends without a boot or a load, once the
        // application is seen running.
        if (engine.alreadyLoaded(load_))
            return link_.waitApplicationRunning() ? ifh::kLoad : ifh::kNone;
        if (board_ == 12 && linkError(board_, engine.error()) != ifh::kLoad) return kLinkFailed;
        // The first switch succeeded but the applications have to be loaded, so the boot or set-up
        // comes now; booted keeps it from running twice.
        if (!booted && wantsBoot)
            if (IfhError e = bootOrSetup(mode)) return e;
    }
    if (flags & kActionLoad) {
        const bool withFlash = (flags & kActionFlash) != 0;
        // With flash in play, the flash configuration is what gets loaded first: it brings the
        // flash programmer, which is waited for here. The actual applications in load_ are then
        // written by programFlash.
        if (!engine.loadApplications(withFlash ? flash_ : load_)) return linkError(board_, engine.error());
        const SysModeStatus waited = withFlash ? link_.waitFlashProgrammer() : link_.waitApplicationRunning();
        if (waited) return ifh::kLoad;
    }
    if (flags & kActionFlash) {
        if (!engine.programFlash(load_)) return linkError(board_, engine.error());
        if (engine.error() == 0 && link_.waitApplicationRunning()) return ifh::kFlash;
    }
    return ifh::kNone;
}

}  // namespace

// The entries have static storage, so the pointer stays valid for good. Board types without an
// entry, such as 6, give null.
const BoardLoadParameters* boardLoadParameters(uint16_t boardType) {
    static constexpr BoardLoadParameters kCard0{3312, 3312, 0, timing::kCardBaseMs, false};
    static constexpr BoardLoadParameters kCard12{1248, 1248, 0, timing::kCardBaseMs, false};
    static constexpr BoardLoadParameters kCard3{3328, 3328, 0x106000, timing::kCardBaseMs, false};
    static constexpr BoardLoadParameters kCard4{2816, 2816, 0x86000, timing::kCardBaseMs, false};
    static constexpr BoardLoadParameters kCard5{2816, 2816, 0x60000, timing::kCardBaseMs, false};
    static constexpr BoardLoadParameters kCard7{2816, 2816, 0, timing::kCardBaseMs, false};
    static constexpr BoardLoadParameters kUsb8{120, 512, 0x106000, timing::kUsbBluetoothBaseMs, true};
    static constexpr BoardLoadParameters kLayer{120, 512, 0x410000, timing::kUsbBluetoothBaseMs, true};
    static constexpr BoardLoadParameters kTcp{120, 512, 0x410000, timing::kTcpBaseMs, true};
    switch (boardType) {
        case 0: return &kCard0;
        case 1: case 2: return &kCard12;
        case 3: return &kCard3;
        case 4: return &kCard4;
        case 5: return &kCard5;
        case 7: return &kCard7;
        case 8: return &kUsb8;
        case 9: case 10: case 11: return &kLayer;
        case 12: return &kTcp;
        default: return nullptr;
    }
}

// Modes not named in a row get that board's full sequence: on board 3, mode 3 is set-up and load,
// mode 6 set-up and flash, and mode 0 all three. noSwap is written on every call and is true only
// for mode 3 on boards 8 to 12.
uint32_t loadActions(uint16_t boardType, int32_t mode, bool& noSwap) {
    noSwap = false;
    constexpr uint32_t B = kActionBoot, L = kActionLoad, F = kActionFlash, I = kActionIsaSetup;
    switch (boardType) {
        case 0: case 5: case 1: case 2: case 7:
            return mode == 4 ? L : mode == 5 ? B : B | L;
        case 3:
            return mode == 3 ? I | L : mode == 6 ? I | F : I | L | F;
        case 4:
            return mode == 3 ? L : mode == 6 ? F : L | F;
        case 8: case 9: case 10: case 11: case 12:
            noSwap = mode == 3;
            return mode == 3 ? L : mode == 6 ? F : L | F;
        default:
            return 0;
    }
}

IfhError runLoad(uint16_t boardType, LoaderLink* link, const LoadFiles& files, int32_t mode,
                 const CardSetup* card) {
    LoadRun run(boardType, link, files, card);
    return run.run(mode);
}

LoadFiles loadFilesOf(const std::filesystem::path& directory, const std::string& virtualName) {
    LoadFiles files;
    files.directory = directory;
    files.deviceFile = directory / (virtualName + ".ini");
    files.loadConfiguration = firmwareKey(files.deviceFile, "LoadConfig");
    files.flashConfiguration = firmwareKey(files.deviceFile, "FlashConfig");
    files.dpramConfiguration = firmwareKey(files.deviceFile, "DpramConfig");
    files.bootFile = firmwareKey(files.deviceFile, "BootFile");
    files.loadFile = firmwareKey(files.deviceFile, "LoadFile");
    files.systemFile = firmwareKey(files.deviceFile, "SystemFile");
    // Base 0 lets the key be written as "16" or "0x10" alike. A missing key gives 0, and only the
    // low byte is kept.
    files.startOption = static_cast<uint8_t>(std::strtoul(firmwareKey(files.deviceFile, "StartOption").c_str(), nullptr, 0));
    // Verifying is on unless the key is exactly "0", so a missing key or file leaves it on.
    files.verify = firmwareKey(files.deviceFile, "Verify") != "0";
    return files;
}

IfhError localLoad(KavoContext& context, int32_t mode) {
    const TKavoSysIni* system = systemSection();
    // A system section that turns loading off, or a simulated context, answers success before any
    // card or link is taken.
    if ((system && system->noFirmwareLoad != 0) || isSimulated(context)) return ifh::kNone;
    if (!context.deviceInfo || !context.firmwareSet) return ifh::kConfiguration;
    const uint16_t typeCode = context.deviceInfo->type;
    const uint16_t boardType = driver::boardTypeOf(typeCode);
    LoaderLinkSource* source = loaderLinkSource(driverTypeOfBoard(boardType));
    std::unique_ptr<LoaderLink> link;
    CardSetup card;
    // Board types that are neither on a card nor on a device layer, such as 6, take nothing here;
    // runLoad refuses them because loadActions gives 0.
    const bool onCard = boardType <= 7 && boardType != 6;
    if (deviceLayerBoard(boardType)) {
        if (!source || !(link = source->acquire(context))) return kUseUnavailable;
    } else if (onCard && !acquireCard(context, card)) {
        return kUseUnavailable;
    }

    const char* virtualName = context.deviceInfo->virtName ? context.deviceInfo->virtName : "";
    LoadFiles files = loadFilesOf(context.firmwareSet->path ? context.firmwareSet->path : "", virtualName);

    IfhError result = ifh::kNone;
    Selection selection;
    if (context.firmwareSet->dynamicConcepts) {
        PackageRecord& record = packageRecord(context.number);
        if (!record.prepared) {
            result = ifh::kConfiguration;
        } else {
            result = selectForLoad(record, selection);
            // selectForLoad itself reports only a missing concept; whether the firmware was
            // generated shows in the selection's code. Either error skips the run but still
            // reaches the release below.
            if (!result) result = selectionError(selection.code);
            // With dynamic concepts the record's load configuration takes the place of the one
            // named in the device file.
            files.loadConfiguration = record.loadConfigurationName;
        }
    }
    if (!result) {
        driver::testResume(true);
        result = runLoad(boardType, link.get(), files, mode, onCard ? &card : nullptr);
        // A set generated here that did not reach the interface is not in use.
        if (result && selection.reload) forgetUnloadedSet(packageRecord(context.number));
    }
    // For these three type codes the link's use stays held after the run, whether it succeeded or
    // not. A card's use goes back in any case.
    const bool keepsUse = typeCode == 0x151 || typeCode == 0x161 || typeCode == 0x221;
    if (link && !keepsUse) source->release(context);
    if (onCard) releaseCard();
    return result;
}

// For a failed local load there is no detail beyond the load log: the boot and the ISA
// set-up keep none, so the enhanced code is 0 and the text empty.
int16_t lastDetailCode() { return 0; }
int32_t lastDetailText() { return 0; }

namespace {
// Process-wide like the driver family table: set at start by the families and by tests.
LoaderLinkSource* gSources[driver::kFamilyCount] = {};
}  // namespace

// Stores the bare pointer without taking ownership, so the source must live as long as it is
// registered; null removes it. A type out of range is ignored.
void setLoaderLinkSource(int32_t driverType, LoaderLinkSource* source) {
    if (driverType >= 0 && driverType < driver::kFamilyCount) gSources[driverType] = source;
}

// A type out of range gives null just like one with no source, and localLoad answers both with
// kUseUnavailable for device-layer boards.
LoaderLinkSource* loaderLinkSource(int32_t driverType) {
    return driverType >= 0 && driverType < driver::kFamilyCount ? gSources[driverType] : nullptr;
}

}  // namespace kavolib::firmware
