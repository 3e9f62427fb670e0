/*
 * Turns an EcmNode into a simulated Wend 4.5 module. makeWend45 fills the node's memory model with
 * named entries and parameters, gives the boot loader its own copies of the identity, lays out a
 * blank calibration area and installs hooks for the operations and commands. The hooks run later
 * and keep a reference to the node, so the node must outlive its model's use of them. The module
 * enters its boot loader by an operation or by a command, both through enterBootLoader, and
 * another command brings the application back.
 */
#include "ecmsim/wend45.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/mfp_request.h"

namespace ecmsim {
namespace {

// Where the module keeps its named entries and parameters.
constexpr uint32_t kIdentifierAt = 0x00001000;
constexpr uint32_t kStatusWordAt = 0x00001010;
constexpr uint32_t kSafeToProgramAt = 0x00001020;
constexpr uint32_t kRunLocationAt = 0x00001030;
// The boot loader's entries a block transfer writes besides the status word: the erase status,
// the status check value and the block length, 8 bytes each from here.
constexpr uint32_t kBootEntriesAt = 0x00001040;
// The entries lie 0x10 apart, at 0x1040, 0x1050 and 0x1060. A fourth would land on 0x1070, where
// the boot loader version lies, so adding one means moving that address.
constexpr int32_t kBootEntries[] = {12, 21, 24};
constexpr uint32_t kBootLoaderVersionAt = 0x00001070;
constexpr uint32_t kParametersAt = 0x00002000;

Bytes wend45MsbFirst(uint32_t value) {
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// Pads with zeros to eight digits, so 1234 becomes "00001234". The value must stay below
// 100,000,000, as only the first eight characters are returned.
Bytes wend45Digits(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08u", value);
    return Bytes(text, text + 8);
}

// "02.00.00.00" as the boot loader's version word: one byte a field, the first the most
// significant.
uint32_t versionWord(const std::string& dotted) {
    uint32_t word = 0;
    size_t at = 0;
    for (int field = 0; field < 4; ++field) {
        const size_t dot = dotted.find('.', at);
        const std::string text = dotted.substr(at, dot == std::string::npos ? dot : dot - at);
        // Base 10 is given outright so that a leading zero does not select octal and "08" reads as
        // 8. The mask keeps a large field from spilling into its neighbour.
        word = (word << 8) | (uint32_t(std::strtoul(text.c_str(), nullptr, 10)) & 0xFF);
        // After the last field this stays at the end of the text, where substr still succeeds and
        // yields an empty string, read as 0.
        at = dot == std::string::npos ? dotted.size() : dot + 1;
    }
    return word;
}

// The result is two bytes whatever the length of the text: its first two characters, with 0 for a
// missing one.
Bytes wend45EcmId(const std::string& identifier) {
    return {uint8_t(identifier.size() > 0 ? identifier[0] : 0),
            uint8_t(identifier.size() > 1 ? identifier[1] : 0)};
}

// Replaces the application's identifier and run location before restarting the node, so that the
// node comes up with the boot loader's values in place.
void enterBootLoader(EcmNode& node, const Bytes& bootLoaderEcmId) {
    node.model().setMemory(kIdentifierAt, bootLoaderEcmId);
    node.model().setRunLocation(kWend45BootLoader);
    node.restart();
}

constexpr uint8_t kOperationDone = 0;

// An operation noted by name, answering its status.
moduledouble::ModuleDouble::OperationHook noted(EcmNode& node, const char* name) {
    // The hook keeps the name as a bare pointer, so callers must pass text that lives as long as
    // the hook, such as a string literal.
    return [&node, name](moduledouble::ModuleDouble&, const Bytes&, std::optional<Bytes>& answer) {
        node.noteOperation(name);
        answer = Bytes{kOperationDone};
        return S_OK;
    };
}

}  // namespace

void makeWend45(EcmNode& node, const Wend45Identity& identity,
                const brastle::CipherSetting& setting) {
    moduledouble::ModuleDouble& model = node.model();
    model.addName(moduledouble::kIdentifierEntry, kIdentifierAt);
    model.addName(moduledouble::kStatusWordEntry, kStatusWordAt);
    model.addName(moduledouble::kSafeToProgramEntry, kSafeToProgramAt);
    model.addName(moduledouble::kRunLocationEntry, kRunLocationAt);
    model.setNamedValue(moduledouble::kIdentifierEntry, kWend45Identifier, 2);
    model.setStatusWord(moduledouble::kStatusValidProgram);
    model.setNamedValue(moduledouble::kSafeToProgramEntry, 0, 1);
    model.setRunLocation(kWend45Application);
    model.addName(kBootLoaderVersionEntry, kBootLoaderVersionAt);
    // The same version is held in three forms: this four-byte word, the dotted text among the
    // parameters and the bytes given to the boot loader.
    model.setNamedValue(kBootLoaderVersionEntry, versionWord(identity.bootLoaderVersion), 4);
    uint32_t bootEntryAt = kBootEntriesAt;
    for (const int32_t entry : kBootEntries) {
        model.addName(entry, bootEntryAt);
        model.setMemory(bootEntryAt, Bytes(8, 0));
        bootEntryAt += 0x10;
    }

    const struct {
        uint32_t id;
        Bytes value;
    } parameters[] = {
        {kProductIdParameter, Bytes(identity.productId.begin(), identity.productId.end())},
        {kBootLoaderVersionParameter,
         Bytes(identity.bootLoaderVersion.begin(), identity.bootLoaderVersion.end())},
        {kSerialTextParameter, wend45Digits(identity.serialNumber)},
        {kPartTextParameter, wend45Digits(identity.partNumber)},
        {kPartNumberParameter, wend45MsbFirst(identity.partNumber)},
        {kSerialNumberParameter, wend45MsbFirst(identity.serialNumber)},
        {kRunLocationIdParameter, {1}},
        {kVersionParameter, wend45MsbFirst(identity.version)},
        {kHarnessKeyInputParameter, {identity.harnessKeyInput}},
        {kHarnessKeyInstanceParameter, {identity.harnessKeyInstance}},
    };
    // Slots are 0x10 bytes apart, the product identifier at 0x2000 and the boot loader version
    // text at 0x2010. A value longer than 16 bytes would run into the next slot.
    uint32_t at = kParametersAt;
    for (const auto& p : parameters) {
        // The declared length comes from the value itself, so the two texts have the length of
        // their identity strings while the numbers have fixed sizes.
        model.addParameter(p.id, at, uint32_t(p.value.size()));
        model.setMemory(at, p.value);
        at += 0x10;
    }

    node.setBootLoaderValue(kBootSerialNumberLocation, wend45Digits(identity.serialNumber));
    node.setBootLoaderValue(kBootPartNumberLocation, wend45Digits(identity.partNumber));
    const uint32_t bootVersion = versionWord(identity.bootLoaderVersion);
    node.setBootLoaderValue(kBootVersionLocation, wend45MsbFirst(bootVersion));
    node.setBootLoaderValue(kBootCurrentVersionLocation, wend45MsbFirst(bootVersion));

    // The area starts filled with 0xFF, the value that erased flash memory reads.
    model.setMemory(identity.calibrationAt, Bytes(identity.calibrationSize, 0xFF));
    model.setCalibrationArea(identity.calibrationAt, identity.calibrationSize);

    model.setOperationHook(kRequestChangeLock, noted(node, "requestChangeLock"));
    model.setOperationHook(kReleaseChangeLock, noted(node, "releaseChangeLock"));
    model.setOperationHook(kSetSuperUser, noted(node, "setSuperUser"));
    model.setOperationHook(kSaveChanges, noted(node, "saveChanges"));
    // Captured by value in both hooks below, so neither depends on the identity once this function
    // has returned.
    const Bytes bootId = wend45EcmId(identity.bootLoaderEcmId);
    model.setOperationHook(kSetRunLocation,
                           [&node, bootId](moduledouble::ModuleDouble&, const Bytes& inputs,
                                           std::optional<Bytes>& answer) {
                               node.noteOperation("setRunLocation");
                               answer = Bytes{kOperationDone};
                               // Only the boot location changes anything. An empty input or
                               // another location is still noted and answered as done, but leaves
                               // the module where it is.
                               if (!inputs.empty() && inputs[0] == kRunLocationBoot)
                                   enterBootLoader(node, bootId);
                               return S_OK;
                           });
    model.setCommandHook(MFP_RUN_BOOT_LOADER, [&node, bootId](moduledouble::ModuleDouble&) {
        enterBootLoader(node, bootId);
    });
    // Undoes what enterBootLoader wrote to the identifier and run location, but without a restart.
    model.setCommandHook(MFP_RUN_DEF_CODE_AND_DATA, [](moduledouble::ModuleDouble& m) {
        m.setNamedValue(moduledouble::kIdentifierEntry, kWend45Identifier, 2);
        m.setRunLocation(kWend45Application);
        // Only memory already marked valid is promoted to a valid program; under another status
        // word the application location is set and the status stays as it was.
        if (m.statusWord() == moduledouble::kStatusMemoryValid)
            m.setStatusWord(moduledouble::kStatusValidProgram);
    });
    node.hostSecuredModule(setting);
}

}  // namespace ecmsim
