/*
 * Models a module whose whole state lies in the memory of a ModuleDouble: registers, EE, RAM,
 * identifier and security words. The constructor lays out that memory, gives entries their
 * addresses, sets the starting values and installs hooks that act when a command arrives. A
 * download fills the copy registers and then sends a command, whose hook moves bytes between EE
 * and RAM. The setters and getters work on the same memory, so what a test sets is what the tool
 * reads, and what the tool writes is what a getter returns.
 */
#include "ecmsim/sollam.h"

#include <algorithm>
#include <utility>

#include "device/mfp_request.h"

namespace ecmsim {
namespace {

// The module's register page: the entries a download reads and writes, and the status area.
constexpr uint32_t kSollamRegisterPage = 0x1000;
constexpr uint32_t kSollamRegisterPageSize = 0x400;
constexpr std::pair<int32_t, uint32_t> kSollamRegisters[] = {{kSollamReinitialisationEntry, 0x1000},
                                                             {kSollamCopyEeEntry, 0x1004},
                                                             {kSollamCopyRamEntry, 0x1008},
                                                             {kSollamCopyWordsEntry, 0x100C},
                                                             {kSollamRamAddressEntry, 0x1010},
                                                             {kSollamRamSizeEntry, 0x1014},
                                                             {kSollamExecutionEntry, 0x1020},
                                                             {kSollamRunFromRamEntry, 0x1024},
                                                             {kSollamEngineSpeedEntry, 0x1030},
                                                             {kSollamVehicleSpeedEntry, 0x1034},
                                                             {kSollamStatusEntry, 0x1200}};
constexpr uint32_t kSollamStatusOffset = 132;
// Areas of the EE past any calibration: what the module knows of its calibration, and the
// footprint.
constexpr uint32_t kSollamParameterArea = 0xCF00;
constexpr uint32_t kSollamFootprintArea = 0xCF80;
constexpr uint32_t kSollamFootprintOffset = 2;
// The identifier lies 9 bytes below the address held at 0x7BFE.
constexpr uint32_t kSollamIdentifierPointer = 0x7BFE;
constexpr uint32_t kSollamIdentifierBase = 0x7000;
constexpr uint32_t kSollamIdentifierBelow = 9;
constexpr uint32_t kSollamPatternStart = 0x8200;
constexpr uint32_t kSollamPatternStep = 0x200;
constexpr std::size_t kSollamPasswordBytes = 6;

// Words lie low byte first: the bytes FE 8F read as 0x8FFE. setWord writes them in the same order.
uint16_t sollamWordAt(const moduledouble::ModuleDouble& model, uint32_t address) {
    const auto bytes = model.memory(address, 2);
    return uint16_t(bytes[0] | bytes[1] << 8);
}

// The copy registers: EE address, RAM address and the number of bytes (2 per word).
struct SollamCopy {
    uint32_t ee, ram, bytes;
};

// Reads the registers afresh at each command, so a copy uses what was written to them last. The
// count register holds words: 0x20 there means 64 bytes.
SollamCopy sollamCopyRegisters(const moduledouble::ModuleDouble& model) {
    return {model.namedValue(kSollamCopyEeEntry, 2), model.namedValue(kSollamCopyRamEntry, 2),
            2 * model.namedValue(kSollamCopyWordsEntry, 2)};
}

// With the entry at 0x1200 the status byte lies at 0x1200 + 132 = 0x1284, still inside the
// register page, which ends at 0x13FF. The entry must have been named first, since the lookup is
// dereferenced unchecked.
uint32_t sollamStatusAddress(const moduledouble::ModuleDouble& model) {
    return *model.nameAddress(kSollamStatusEntry) + kSollamStatusOffset;
}

}  // namespace

// Order matters here: the names must exist before a setter looks an entry up, and the fills of the
// register page, EE and RAM come before the values written into them, or they would wipe those
// values. The model is held by reference and must outlive this object.
SollamModule::SollamModule(moduledouble::ModuleDouble& model,
                           transfer::SollamModuleConstants constants)
    : model_(model), constants_(std::move(constants)) {
    model_.setByteOrderMsbFirst(false);
    model_.setMemory(kSollamRegisterPage, std::vector<uint8_t>(kSollamRegisterPageSize, 0));
    for (const auto& [entry, address] : kSollamRegisters) model_.addName(entry, address);
    model_.addName(kSollamParameterEntry, kSollamParameterArea);
    model_.addName(kSollamFootprintEntry, kSollamFootprintArea);
    model_.setMemory(kSollamEeStart, std::vector<uint8_t>(kSollamEeSize, 0xFF));
    model_.setMemory(kSollamRamStart, std::vector<uint8_t>(kSollamRamSize, 0));

    // The pointer holds 0x7000, so a reader that follows it and goes 9 bytes down finds the
    // identifier at 0x6FF7.
    setWord(kSollamIdentifierPointer, uint16_t(kSollamIdentifierBase));
    setIdentifier(constants_.identifiers[0]);
    setCalibrationRange(uint16_t(kSollamEeStart), 0x8FFE);
    setRamBuffer(0xD000, 0x1400);
    setExecutionAddress(kSollamApplicationAddress);
    setFootprint(false);
    setSecurity(5, true);

    // The hooks work on the model they are passed and hold nothing of this object. This one copies
    // from EE to RAM.
    model_.setCommandHook(MFP_CPY_DEV_COD_AND_DATA_FROM_DEF, [](moduledouble::ModuleDouble& m) {
        const SollamCopy copy = sollamCopyRegisters(m);
        m.write(copy.ram, m.memory(copy.ee, copy.bytes));
    });
    // The way back, from RAM to EE, with the same three registers.
    model_.setCommandHook(MFP_WRITE_SCRATCH_PAD, [](moduledouble::ModuleDouble& m) {
        const SollamCopy copy = sollamCopyRegisters(m);
        m.write(copy.ee, m.memory(copy.ram, copy.bytes));
    });
    // Clears the checksum fault only when the reinitialisation entry holds the expected word; with
    // another value the command changes nothing. The other bits of the status byte are kept.
    model_.setCommandHook(MFP_STOP_EXECUTION,
                          [word = constants_.reinitialisationWord](moduledouble::ModuleDouble& m) {
                              if (m.namedValue(kSollamReinitialisationEntry, 2) != word) return;
                              const uint32_t status = sollamStatusAddress(m);
                              const uint8_t byte = m.memory(status, 1)[0];
                              m.write(status, {uint8_t(byte & ~kSollamChecksumFault)});
                          });
    // Starting a program only moves the execution address, which executionAddress then reports.
    model_.setCommandHook(MFP_RUN_BOOT_LOADER, [](moduledouble::ModuleDouble& m) {
        m.setNamedValue(kSollamExecutionEntry, kSollamBootLoaderAddress, 2);
    });
    model_.setCommandHook(MFP_RUN_DEF_CODE_AND_DATA, [](moduledouble::ModuleDouble& m) {
        m.setNamedValue(kSollamExecutionEntry, kSollamApplicationAddress, 2);
    });
}

void SollamModule::loadEe(const std::vector<uint8_t>& bytes) {
    model_.write(kSollamEeStart, bytes);
}

std::vector<uint8_t> SollamModule::ee(uint32_t length) const {
    return model_.memory(kSollamEeStart, length);
}

// Zeroes the whole EE before laying the test pattern, one word every 0x200 bytes: 0x8200, 0x8400,
// 0x8600 and so on. Anything set in the EE earlier is lost, so set it again afterwards if it is
// needed.
void SollamModule::makeBlank() {
    model_.write(kSollamEeStart, std::vector<uint8_t>(kSollamEeSize, 0));
    for (std::size_t i = 0; i < constants_.testPattern.size(); ++i)
        setWord(kSollamPatternStart + kSollamPatternStep * uint32_t(i), constants_.testPattern[i]);
}

// Writes the two words 4 and 6 bytes into the parameter area, at 0xCF04 and 0xCF06.
void SollamModule::setCalibrationRange(uint16_t start, uint16_t last) {
    const uint32_t area = entryAddress(kSollamParameterEntry);
    setWord(area + 4, start);
    setWord(area + 6, last);
}

// Changes one bit of the status byte and keeps the others. It is the same bit that the
// MFP_STOP_EXECUTION hook clears.
void SollamModule::setChecksumFault(bool fault) {
    const uint32_t status = sollamStatusAddress(model_);
    const uint8_t byte = model_.memory(status, 1)[0];
    model_.write(status,
                 {uint8_t(fault ? byte | kSollamChecksumFault : byte & ~kSollamChecksumFault)});
}

bool SollamModule::checksumFault() const {
    return (model_.memory(sollamStatusAddress(model_), 1)[0] & kSollamChecksumFault) != 0;
}

// The word lies 2 bytes into its area, at 0xCF82; footprint reads the same place.
void SollamModule::setFootprint(bool set) {
    setWord(entryAddress(kSollamFootprintEntry) + kSollamFootprintOffset,
            set ? kSollamFootprintSet : kSollamFootprintClear);
}

uint16_t SollamModule::footprint() const {
    return word(entryAddress(kSollamFootprintEntry) + kSollamFootprintOffset);
}

void SollamModule::setRamBuffer(uint16_t address, uint16_t size) {
    model_.setNamedValue(kSollamRamAddressEntry, address, 2);
    model_.setNamedValue(kSollamRamSizeEntry, size, 2);
}

void SollamModule::setExecutionAddress(uint16_t address) {
    model_.setNamedValue(kSollamExecutionEntry, address, 2);
}

uint16_t SollamModule::executionAddress() const {
    return uint16_t(model_.namedValue(kSollamExecutionEntry, 2));
}

void SollamModule::setSpeeds(uint16_t engine, uint16_t vehicle) {
    model_.setNamedValue(kSollamEngineSpeedEntry, engine, 2);
    model_.setNamedValue(kSollamVehicleSpeedEntry, vehicle, 2);
}

// Writes to the fixed place 0x6FF7 rather than following the pointer, so it agrees with a reader
// only while the word at 0x7BFE stays 0x7000.
void SollamModule::setIdentifier(uint16_t identifier) {
    setWord(kSollamIdentifierBase - kSollamIdentifierBelow, identifier);
}

// Puts the module in one phase by writing an accepted identifier at that phase's location.
void SollamModule::setSecurity(int phase, bool secured, std::string_view password) {
    // Phases 5, 4 and 3 are the constants' first, second and third locations.
    for (std::size_t i = 0; i < constants_.phaseAddresses.size(); ++i) {
        // All locations are cleared first, so a phase set earlier does not remain beside the new
        // one.
        setWord(constants_.phaseAddresses[i], 0);
        setWord(constants_.statusAddresses[i], 0);
    }
    // Any other phase number leaves the locations cleared and the password as it was.
    if (phase < 3 || phase > 5) return;
    // Phase 5 gives index 0, phase 4 gives 1 and phase 3 gives 2.
    const std::size_t at = std::size_t(5 - phase);
    const auto& accepted = constants_.phaseIdentifiers[at];
    setWord(constants_.phaseAddresses[at], accepted[0]);
    // The first accepted value in the status word leaves the calibration unsecured.
    setWord(constants_.statusAddresses[at], secured ? accepted[1] : accepted[0]);
    // The password field is always 6 bytes: a shorter password is filled up with zeros, and one of
    // 8 characters keeps its first 6.
    std::vector<uint8_t> bytes(kSollamPasswordBytes, 0);
    std::copy_n(password.begin(), std::min(password.size(), bytes.size()), bytes.begin());
    // Phase 3 has a password location of its own; phases 4 and 5 share the second.
    model_.setMemory(constants_.passwordAddresses[phase == 3 ? 0 : 1], bytes);
}

void SollamModule::setWord(uint32_t address, uint16_t value) {
    model_.setMemory(address, {uint8_t(value), uint8_t(value >> 8)});
}

uint16_t SollamModule::word(uint32_t address) const {
    return sollamWordAt(model_, address);
}

// Only for entries the constructor has named, since the lookup's result is dereferenced without a
// check.
uint32_t SollamModule::entryAddress(int32_t entry) const {
    return *model_.nameAddress(entry);
}

}  // namespace ecmsim
