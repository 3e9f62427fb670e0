// The heavy-duty module's model; see heavy_duty.h.
#include "ecmsim/heavy_duty.h"

#include <cstdio>
#include <memory>

#include "util/crc_kermit.h"

namespace ecmsim {
namespace {

// Turns a module double into a heavy-duty module whose calibration can be replaced over the wire.
// makeHeavyDuty lays out the named values and installs hooks that share one HeavyDutyState. The
// write hook collects each announced module and checks its CRC, while the erase and run commands
// act only when the id word permits it. A download that is accepted goes in this order: id word
// 1D0A, erase, a header and then the data for each module, id word 2B16, run.
constexpr uint32_t kHeavyDutyNames = 0x00F00000;
constexpr uint32_t kHeavyDutyNameSpacing = 0x20;
constexpr int32_t kIdentifierName = 0x0;
constexpr int32_t kErrorCodeName = 0xC;
constexpr int32_t kStatusWordName = 0xD;
constexpr int32_t kIdWordName = 0xB;
constexpr int32_t kStateByteName = 0x10;
constexpr int32_t kKeyCheckName = 0x15;
constexpr int32_t kModuleHeaderName = 0x18;
// The other names of the calibrators' parameter table.
constexpr int32_t kOtherNames[] = {0x4, 0x5, 0x6, 0x7, 0x2000, 0x6000, 0x11B2};

constexpr uint16_t kWordValidProgram = 0x600D;
constexpr uint16_t kWordDownload = 0x1D0A;
constexpr uint16_t kWordMemoryValid = 0x2B16;

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Stops at the shorter of count and the bytes present, so empty input gives 0; {0x1D, 0x0A} gives
// 0x1D0A.
uint32_t bigEndian(const Bytes& bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count && i < bytes.size(); ++i) value = value << 8 | bytes[i];
    return value;
}

// What the module learns from its writes while a download runs.
struct HeavyDutyState {
    HeavyDutyOptions options;
    uint32_t expected = 0;  // the announced module's length plus 2; 0 for none
    uint32_t start = 0;
    uint32_t received = 0;
    // One bad module keeps this false until the next accepted erase.
    bool modulesGood = true;
};

uint16_t idWordOf(const moduledouble::ModuleDouble& model) {
    return uint16_t(bigEndian(model.memory(heavyDutyName(kIdWordName), 2), 2));
}

void setIdWord(moduledouble::ModuleDouble& model, uint16_t word) {
    model.setMemory(heavyDutyName(kIdWordName), {uint8_t(word >> 8), uint8_t(word)});
}

// Sorts writes by address: the id word is only noted, a header starts a module, and calibration
// data counts only after a header. The check reads the module back from memory, so the last write
// must already be stored when this runs.
void watchWrite(EcmNode& node, HeavyDutyState& state, uint32_t address, const Bytes& bytes) {
    moduledouble::ModuleDouble& model = node.model();
    if (address == heavyDutyName(kIdWordName) && bytes.size() == 2) {
        node.noteOperation("id word " + hex(bigEndian(bytes, 2), 4));
        return;
    }
    if (address == heavyDutyName(kModuleHeaderName)) {
        // Without the wide option only the first two bytes count: 00 00 01 02 announces 0x102 when
        // wide, but 0, no module, when not.
        const bool wide = bytes.size() == 4 && state.options.wideModuleLength;
        state.expected = wide ? bigEndian(bytes, 4) : bigEndian(bytes, 2);
        state.received = 0;
        return;
    }
    const HeavyDutyOptions& o = state.options;
    if (state.expected == 0 || address < o.calibrationAt ||
        address >= o.calibrationAt + o.calibrationSize)
        return;
    if (state.received == 0) state.start = address;
    state.received += uint32_t(bytes.size());
    if (state.received < state.expected) return;
    // Guards the unsigned subtraction: an announced 1 would wrap to a huge length.
    const uint32_t length = state.expected < 2 ? 0 : state.expected - 2;
    const Bytes data = model.memory(state.start, length);
    const uint32_t crc = bigEndian(model.memory(state.start + length, 2), 2);
    const bool good = state.expected >= 2 && util::CrcKermit16(data.data(), data.size()) == crc;
    state.modulesGood = state.modulesGood && good;
    node.noteOperation("module " + hex(state.start, 8) + " " + hex(length, 4) +
                       (good ? " good" : " bad"));
    state.expected = 0;
}

}  // namespace

uint32_t heavyDutyName(int32_t name) {
    // Name 0x18 lies at 0x00F00000 + 0x18 * 0x20 = 0x00F00300.
    return kHeavyDutyNames + uint32_t(name) * kHeavyDutyNameSpacing;
}

void makeHeavyDuty(EcmNode& node, const HeavyDutyOptions& options) {
    moduledouble::ModuleDouble& model = node.model();
    for (int32_t name : {kIdentifierName, kErrorCodeName, kStatusWordName, kIdWordName,
                         kStateByteName, kKeyCheckName, kModuleHeaderName})
        model.addName(name, heavyDutyName(name));
    for (int32_t name : kOtherNames) model.addName(name, heavyDutyName(name));
    model.setMemory(heavyDutyName(kIdentifierName),
                    Bytes(options.identifier.begin(), options.identifier.end()));
    // Low byte first, unlike the id word: 0x1234 is stored as 34 12.
    model.setMemory(heavyDutyName(kErrorCodeName),
                    {uint8_t(options.errorCode), uint8_t(options.errorCode >> 8)});
    model.setMemory(heavyDutyName(kStatusWordName), {0, 0});
    setIdWord(model, options.idWord);
    model.setMemory(heavyDutyName(kStateByteName), {options.stateByte});
    model.setMemory(heavyDutyName(kKeyCheckName), {0, 0});
    model.setMemory(heavyDutyName(kModuleHeaderName), Bytes(4, 0));
    model.setCalibrationArea(options.calibrationAt, options.calibrationSize);

    // Shared ownership keeps the state alive after this function returns, and lets the write,
    // erase and run hooks see the same one.
    auto state = std::make_shared<HeavyDutyState>();
    state->options = options;
    model.setWriteHook(
        [&node, state](moduledouble::ModuleDouble&, uint32_t address, const Bytes& bytes) {
            watchWrite(node, *state, address, bytes);
        });
    const auto noted = [&node](const char* code) {
        return [&node, code](moduledouble::ModuleDouble&) {
            node.noteOperation(std::string("command ") + code);
        };
    };
    model.setCommandHook(MFP_STOP_BROADCAST, noted("102"));
    model.setCommandHook(MFP_PREPARE_CAL_DOWNLOAD, noted("82"));
    model.setCommandHook(MFP_RUN_BOOT_LOADER, noted("67"));
    model.setCommandHook(MFP_WRITE_SCRATCH_PAD, [&node](moduledouble::ModuleDouble& m) {
        node.noteOperation("command 81");
        const Bytes key = m.memory(heavyDutyName(kIdWordName), 2);
        const uint32_t check = bigEndian(m.memory(heavyDutyName(kKeyCheckName), 2), 2);
        // The key is the id word's two bytes; a wrong CRC is only noted and changes nothing else.
        if (util::CrcKermit16(key.data(), key.size()) != check) node.noteOperation("key refused");
    });
    model.setCommandHook(MFP_ERASE_DEF_CAL, [&node, state](moduledouble::ModuleDouble& m) {
        node.noteOperation("command 83");
        // The command is noted even when the id word makes it do nothing.
        if (idWordOf(m) != kWordDownload) return;
        m.setMemory(state->options.calibrationAt, Bytes(state->options.calibrationSize, 0xFF));
        // The erased area holds no modules, so earlier verdicts no longer apply.
        state->modulesGood = true;
    });
    model.setCommandHook(MFP_RUN_DEF_CODE_AND_DATA, [&node, state](moduledouble::ModuleDouble& m) {
        node.noteOperation("command 105");
        if (idWordOf(m) != kWordMemoryValid || !state->modulesGood) return;
        // Set before the callback, which may exchange the module's memory: HobselController swaps
        // the names there, and this word must go with the processor that took the program.
        setIdWord(m, kWordValidProgram);
        if (state->options.onNewProgram) state->options.onNewProgram(node);
    });
}

}  // namespace ecmsim
