// The RAM-window Varnel module's model; see varnel.h.
#include "ecmsim/varnel.h"

namespace ecmsim {
namespace {

constexpr uint32_t kVarnelProgramStart = 0x8000;
// Both program ends are inclusive, so sizes are taken as end + 1 - start: 0x4000 bytes for the
// long module and 0x2000 for the short one.
constexpr uint32_t kVarnelLongProgramEnd = 0xBFFF;
constexpr uint32_t kVarnelShortProgramEnd = 0x9FFF;
constexpr uint32_t kVarnelRamStart = 0x0000;
constexpr uint32_t kVarnelRamSize = 0x2000;
// The identifier lies 9 bytes before where the pointer at kVarnelIdentifierPointer points.
constexpr uint32_t kVarnelIdentifierPointer = 0x7BFE;
constexpr uint32_t kVarnelIdentifierAt = 0x7000;
constexpr uint32_t kVarnelIdentifierBack = 9;
// The names of the calibrators' parameter table, and where the module keeps them.
constexpr int32_t kVarnelBlankWordName = 0x6000;
constexpr int32_t kVarnelBlankRangeName = 0x2000;
constexpr int32_t kVarnelIdentifierName = 0x0;
constexpr int32_t kVarnelMarkerName = 0x4060;
constexpr int32_t kVarnelStatusName = 0x401A;
constexpr int32_t kVarnelRestartName = 0x4042;
constexpr int32_t kVarnelRangeName = 0xC05C;
// These offsets are subtracted when the name is registered, so a reader has to add the same offset
// to the name's address to reach the value.
constexpr uint32_t kVarnelStatusOffset = 132;
constexpr uint32_t kVarnelMarkerOffset = 2;
constexpr uint32_t kVarnelRangeOffset = 4;
constexpr uint32_t kVarnelRestartAt = 0x0300;
constexpr uint32_t kVarnelRangeAt = 0xBF00;
constexpr uint8_t kVarnelBusy = 0x80;

// Keeps the low 16 bits only: 0x7009 becomes 09 70.
Bytes lowFirst(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8)};
}

}  // namespace

// RAM and program are filled first and the single values laid over them; in the other order the
// fills would wipe them. The command hooks keep a reference to node, so it must outlive them.
void makeVarnel(EcmNode& node, const VarnelOptions& options) {
    moduledouble::ModuleDouble& model = node.model();
    // Identifier "94" selects the smaller program and also other names for the buffer's base and
    // size.
    const bool shortModule = options.identifier == "94";
    const uint32_t programEnd = shortModule ? kVarnelShortProgramEnd : kVarnelLongProgramEnd;
    model.setMemory(kVarnelRamStart, Bytes(kVarnelRamSize, 0));
    model.setMemory(kVarnelProgramStart, Bytes(programEnd + 1 - kVarnelProgramStart, 0xFF));
    // Marks the start of eight steps of 0x200 bytes. In a blank module step k holds 3 * k, so
    // 0x8400 (k = 2) holds 06 00; otherwise step 0 holds 0 and the others 1.
    for (uint32_t k = 0; k < 8; ++k)
        model.setMemory(kVarnelProgramStart + 0x200 * k,
                        lowFirst(options.blank || k == 0 ? 3 * k : 1));
    // Named values in RAM above the buffer.
    uint32_t next = 0x1C00;
    // Each name takes the next 8-byte slot, 0x1C00, then 0x1C08 and so on, so a value may not be
    // longer than 8 bytes.
    const auto named = [&](int32_t name, const Bytes& value) {
        model.addName(name, next);
        model.setMemory(next, value);
        next += 8;
    };
    for (int32_t name : {0x404C, 0x404E, 0x4050}) named(name, {0, 0});
    named(shortModule ? 0x411C : 0x4052, lowFirst(options.bufferBase));
    named(shortModule ? 0x411E : 0x4054, lowFirst(options.bufferSize));
    named(kVarnelBlankWordName, {0, 0});
    named(kVarnelBlankRangeName, {0});
    named(kVarnelIdentifierName, {'V', 'A'});
    // Stores 0x7009, from which a reader goes back 9 bytes to the identifier at 0x7000.
    model.setMemory(kVarnelIdentifierPointer,
                    lowFirst(kVarnelIdentifierAt + kVarnelIdentifierBack));
    model.setMemory(kVarnelIdentifierAt,
                    Bytes(options.identifier.begin(), options.identifier.end()));
    model.addName(kVarnelMarkerName, kVarnelMarkerAt - kVarnelMarkerOffset);
    model.setMemory(kVarnelMarkerAt, {0xFF, 0xFF});
    model.addName(kVarnelStatusName, kVarnelStatusAt - kVarnelStatusOffset);
    model.setMemory(kVarnelStatusAt, {options.status});
    model.addName(kVarnelRestartName, kVarnelRestartAt);
    model.addName(kVarnelRangeName, kVarnelRangeAt - kVarnelRangeOffset);

    // The hook keeps only the pointer to code, which is sound because string literals last as long
    // as the program.
    const auto noted = [&node](const char* code) {
        return [&node, code](moduledouble::ModuleDouble&) {
            node.noteOperation(std::string("command ") + code);
        };
    };
    // The device's command numbers: the calibrators' codes go out as the library's commands,
    // each one below the device's.
    model.setCommandHook(MFP_RUN_DEV_CODE_AND_DATA, noted("64"));
    model.setCommandHook(MFP_REQUEST_ACK, noted("80"));
    model.setCommandHook(MFP_STOP_BROADCAST, noted("102"));
    model.setCommandHook(MFP_RUN_DEF_CODE_AND_DATA, noted("105"));
    model.setCommandHook(MFP_RUN_BOOT_LOADER, [&node](moduledouble::ModuleDouble& m) {
        node.noteOperation("command 67");
        m.setMemory(kVarnelStatusAt, {uint8_t(m.memory(kVarnelStatusAt, 1)[0] | kVarnelBusy)});
    });
    // Copied because the hook runs after this call, when options may no longer exist.
    const uint16_t restartValue = options.restartValue;
    model.setCommandHook(MFP_STOP_EXECUTION, [&node, restartValue](moduledouble::ModuleDouble& m) {
        node.noteOperation("command 66");
        // The tool must have written the restart value, low byte first, before this command.
        // Otherwise the refusal is logged and the busy bit set by command 67 stays.
        if (m.memory(kVarnelRestartAt, 2) != lowFirst(restartValue)) {
            node.noteOperation("restart refused");
            return;
        }
        // Clears only the busy bit: 0x81 becomes 0x01.
        m.setMemory(kVarnelStatusAt, {uint8_t(m.memory(kVarnelStatusAt, 1)[0] & ~kVarnelBusy)});
        node.noteOperation("restart");
    });
}

}  // namespace ecmsim
