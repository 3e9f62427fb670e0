// The card-driver binding (contract in card_driver.h).
#include "card_driver.h"

#include <iterator>

#include "win/install_root.h"

namespace hollen {
namespace {

// Loads mirrow.dll, looks up its functions and wraps those Hollen calls in methods that cope with
// a missing library or function. load fills the function table from the module, while the public
// constructor takes a ready table. The bool methods for version and snapshots pass the driver's
// code through succeeded, which may set errorText_; the raw methods return the code and leave that
// text alone. The device queries read a snapshot, so one must have been made first.
constexpr const char* kNotLoaded = "UNABLE TO LOAD DRIVER MIRROW";
// Index of the last byte in the 101-byte error buffer: 100 characters and the terminator.
constexpr size_t kMaxErrorText = 100;

constexpr std::string_view kNames[] = {
    "VCardCheckVersion",
    "VCardRegisterDevice",
    "VCardDiscardDevice",
    "VCardRenameDevice",
    "VCardOpenDevice",
    "VCardCloseDevice",
    "VCardGetPhysMem",
    "VCardGetMemSize",
    "VCardWaitForMemValue",
    "VCardWaitForMemChange",
    "VCardReadPort",
    "VCardWritePort",
    "VCardControlDevice",
    "VCardSetIntEvent",
    "VCardSetIntEventName",
    "VCardMakeDeviceSnapshot",
    "VCardMakeDeviceSnapshot2",
    "VCardGetDeviceCount",
    "VCardGetDeviceName",
    "VCardGetDeviceBus",
    "VCardGetDeviceSlot",
    "VCardGetDeviceIrq",
    "VCardGetDeviceMemSize",
    "VCardGetDevicePhysAddr",
    "VCardGetDevicePortsInUse",
    "VCardGetDevicePort",
    "VCardGetDeviceId",
    "VCardIsDeviceOpen",
    "VCardGetDeviceProcessId",
    "VCardGetDeviceLinAddr",
    "VCardGetErrorText",
    "VCardSGTraceActivate",
    "VCardSGTraceDeactivate",
    "VCardSGTraceGetData",
    "VCardSGTraceFlush",
    "VCardSetResumeEvent",
    "VCardTestResume",
};
// Stops the build when a name is added or dropped without the count being changed too.
static_assert(std::size(kNames) == 37);

// Building a std::string from a null pointer is undefined, so a null text becomes an empty one.
std::string textOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

}  // namespace

CardDriver CardDriver::load() {
    CardDriver driver;
    // Set before the search, so the early return hands back an unloaded driver that already
    // carries its reason; the text is cleared once a module is found.
    driver.errorText_ = kNotLoaded;
    win::ModuleHandle module = loadFromFolder(win::systemDirectory(), "mirrow.dll");
    if (module == nullptr)
        module = loadFromFolder(win::windowsDirectory() / "system", "mirrow.dll");
    if (module == nullptr) return driver;
    // The function pointers in fn_ point into this module, so they are valid only while library_
    // holds it. Moving the driver hands the module to the new object, and the old one must not be
    // called afterwards.
    driver.library_ = std::make_unique<LoadedLibrary>(module);
    driver.loaded_ = true;
    driver.errorText_.clear();
    const LoadedLibrary& lib = *driver.library_;
    CardFunctions& f = driver.fn_;
    // Every name is looked up; the ones Hollen does not call only need to be there or not.
    for (std::string_view name : kNames) (void)lib.function<void*>(name);
    // Each lookup takes its type from the field it fills, so a signature is written only once, in
    // CardFunctions.
    f.checkVersion = lib.function<decltype(f.checkVersion)>("VCardCheckVersion");
    f.makeDeviceSnapshot = lib.function<decltype(f.makeDeviceSnapshot)>("VCardMakeDeviceSnapshot");
    f.makeDeviceSnapshot2 =
        lib.function<decltype(f.makeDeviceSnapshot2)>("VCardMakeDeviceSnapshot2");
    f.getDeviceCount = lib.function<decltype(f.getDeviceCount)>("VCardGetDeviceCount");
    f.getDeviceName = lib.function<decltype(f.getDeviceName)>("VCardGetDeviceName");
    f.getDeviceId = lib.function<decltype(f.getDeviceId)>("VCardGetDeviceId");
    f.getDeviceMemSize = lib.function<decltype(f.getDeviceMemSize)>("VCardGetDeviceMemSize");
    f.getDevicePhysAddr = lib.function<decltype(f.getDevicePhysAddr)>("VCardGetDevicePhysAddr");
    f.getDeviceIrq = lib.function<decltype(f.getDeviceIrq)>("VCardGetDeviceIrq");
    f.getDevicePortsInUse =
        lib.function<decltype(f.getDevicePortsInUse)>("VCardGetDevicePortsInUse");
    f.getDevicePort = lib.function<decltype(f.getDevicePort)>("VCardGetDevicePort");
    f.getErrorText = lib.function<decltype(f.getErrorText)>("VCardGetErrorText");
    f.registerDevice = lib.function<decltype(f.registerDevice)>("VCardRegisterDevice");
    f.discardDevice = lib.function<decltype(f.discardDevice)>("VCardDiscardDevice");
    return driver;
}

// library_ stays empty, as there is no module to own. The driver counts as loaded, and a null
// field in the table behaves like a name that was not found.
CardDriver::CardDriver(const CardFunctions& functions) : fn_(functions), loaded_(true) {}

// Code 7 from an unbound call takes the same path as a driver code: it is put to getErrorText and
// counts as success if that answers 0. Without getErrorText any nonzero code fails with an empty
// text. Success does not clear errorText_, so an earlier message may remain; read it only after a
// failure.
bool CardDriver::succeeded(int32_t result) {
    // Leaves errorText_ as load set it, so the message about the missing library survives.
    if (!loaded_) return false;
    if (result == 0) return true;
    char text[kCardErrorTextSize] = {};
    int32_t answer = fn_.getErrorText ? fn_.getErrorText(result, text, sizeof text) : kCardUnbound;
    if (answer == 0) return true;
    // Ends the text even if the driver filled the whole buffer without a terminator.
    text[kMaxErrorText] = '\0';
    errorText_ = text;
    return false;
}

int32_t CardDriver::checkVersionResult() {
    if (!loaded_ || fn_.checkVersion == nullptr) return kCardUnbound;
    // Room for the driver's version text, which is dropped; only the code is returned.
    char text[256] = {};
    return fn_.checkVersion(kCardCheckVersion, text, sizeof text);
}

bool CardDriver::checkVersion() {
    return succeeded(checkVersionResult());
}

// Skips the error rule, so errorText_ does not change; makeSnapshot is the same call with the rule
// applied.
int32_t CardDriver::snapshotResult(void* snapshot) {
    bool bound = loaded_ && fn_.makeDeviceSnapshot;
    return bound ? fn_.makeDeviceSnapshot(snapshot) : kCardUnbound;
}

bool CardDriver::makeSnapshot(void* snapshot) {
    return succeeded(snapshotResult(snapshot));
}

bool CardDriver::makeSnapshot2(void* snapshot2) {
    bool bound = loaded_ && fn_.makeDeviceSnapshot2;
    return succeeded(bound ? fn_.makeDeviceSnapshot2(snapshot2) : kCardUnbound);
}

// An unbound call also gives 0, so a loop over the devices then runs zero times.
uint16_t CardDriver::deviceCount(const void* s) {
    return loaded_ && fn_.getDeviceCount ? fn_.getDeviceCount(s) : 0;
}
// The text is copied into the returned string, so the result does not depend on the driver's
// memory.
std::string CardDriver::deviceName(const void* s, uint32_t i) {
    return loaded_ && fn_.getDeviceName ? textOrEmpty(fn_.getDeviceName(s, i)) : std::string();
}
std::string CardDriver::deviceId(const void* s, uint32_t i) {
    return loaded_ && fn_.getDeviceId ? textOrEmpty(fn_.getDeviceId(s, i)) : std::string();
}
uint32_t CardDriver::memSize(const void* s, uint32_t i) {
    return loaded_ && fn_.getDeviceMemSize ? fn_.getDeviceMemSize(s, i) : 0;
}
uint32_t CardDriver::physAddr(const void* s, uint32_t i) {
    return loaded_ && fn_.getDevicePhysAddr ? fn_.getDevicePhysAddr(s, i) : 0;
}
uint32_t CardDriver::irq(const void* s, uint32_t i) {
    return loaded_ && fn_.getDeviceIrq ? fn_.getDeviceIrq(s, i) : 0;
}
bool CardDriver::portsInUse(const void* s, uint32_t i) {
    return loaded_ && fn_.getDevicePortsInUse && fn_.getDevicePortsInUse(s, i) != 0;
}
// Asks for port index 0 only; further ports of the device are not read.
uint32_t CardDriver::firstPort(const void* s, uint32_t i) {
    return loaded_ && fn_.getDevicePort ? fn_.getDevicePort(s, i, 0) : 0;
}

// The code comes back without the error rule. A caller that wants the driver's text must pass it
// to succeeded.
int32_t CardDriver::registerDevice(const char* name, uint32_t memAddress, uint32_t memSize,
                                   uint16_t irq, const uint32_t* ports) {
    if (!loaded_ || fn_.registerDevice == nullptr) return kCardUnbound;
    return fn_.registerDevice(name, memAddress, memSize, irq, ports);
}

int32_t CardDriver::discardDevice(const char* name) {
    if (!loaded_ || fn_.discardDevice == nullptr) return kCardUnbound;
    return fn_.discardDevice(name);
}

}  // namespace hollen
