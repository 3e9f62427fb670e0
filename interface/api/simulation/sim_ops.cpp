// The simulated interface: operations that answer from ".sim" files instead of an interface,
// the simulated program table, and the power state of a simulated device.
//
// The interface file is "kavo.sim"; the ECU file is the context's KavoOpenEx file title, or
// "ecu_" and the ECU communication mode as four lower-case hexadecimal digits. Every
// operation opens its file, searches from the start and closes it before returning; failures
// become the context's error: 27 (simulation error) for a file that cannot be opened or a
// failed search, the operation's not-found error for an entry missing from its block.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "admin/api_state.h"
#include "interp/interpreter.h"
#include "interp/op_codes.h"
#include "interp/operations.h"
#include "simulation/sim_file.h"
#include "simulation/simulation.h"
#include "trace/admin_trace.h"

namespace kavolib::interp {
namespace {

// Answers the interpreter's interface operations from simulation files. A program number selects a
// short step list, and its step names one of the handlers in the operation table. A typical
// handler takes the request from buffer A, finds the label of the matching entry in a request
// block, and overwrites buffer A with the response bytes stored under that label; failures go to
// the context's error. The labels of the last requests are process-wide, while the frequent,
// rawRepeat and connected flags live in the machine's state, and the repeating handlers depend on
// both.
constexpr IfhError kSimulationError = 27;
constexpr IfhError kNoResponseEcu = 10;
constexpr IfhError kNoResponseInterface = 3;
constexpr IfhError kPlugInError = 49;
constexpr const char* kInterfaceTitle = "kavo";
constexpr const char* kExtension = ".sim";

// Process-wide labels of the last ECU and interface requests and the armed raw follow-up.
struct Labels {
    // An empty interface label means that no interface request has been recorded yet;
    // simRepeatLastMsgM tests for this.
    std::string ecu, interface, followUp;
};
Labels& labels() {
    static Labels l;
    return l;
}

// The cast to 16 bits keeps the name at four digits for negative modes: 26 gives "ecu_001a" and -1
// gives "ecu_ffff".
std::string ecuTitle(const KavoContext& c) {
    if (!c.deviceFileTitle.empty()) return c.deviceFileTitle;
    char title[16];
    std::snprintf(title, sizeof title, "ecu_%04x", unsigned(uint16_t(c.ecuCommMode)));
    return title;
}

// Meant for failed searches only: kFound would fall through to the internal error.
IfhError searchError(int32_t result, IfhError notFound) {
    return result == sim::kNotFound ? notFound
           : result == sim::kFailed ? kSimulationError
                                    : ifh::kInternal;
}

// Opens the file; on failure sets error 27 and answers false.
bool openOrFail(Machine& m, const std::string& title) {
    // After true the caller must close the file on every path, because openFile would otherwise
    // hand the same file to the next operation even under another title.
    if (sim::openFile(title, kExtension) == sim::kFound) return true;
    m.context.error = kSimulationError;
    return false;
}

// simGetItem: block, label, a decimal value.
int32_t getItem(KavoContext& c, const char* block, const std::string& label, int16_t& value) {
    value = 0;
    int32_t result = sim::findBlock(block);
    if (result == sim::kFound) result = sim::findLabel(label);
    std::string text;
    if (result == sim::kFound) result = sim::getString(kTelegramBufferSize, text);
    (void)c;
    // Conversion stops at the first character that is not part of a number, so "12.5" gives 12 and
    // a text without digits gives 0, still as a success. Values beyond 16 bits wrap: 40000 becomes
    // -25536.
    if (result == sim::kFound) value = int16_t(std::strtol(text.c_str(), nullptr, 10));
    return result;
}

// simGetRequestTelLabel: the label of the request entry that matches buffer A.
int32_t requestLabel(KavoContext& c, const char* block, std::string& label) {
    int32_t result = sim::findBlock(block);
    if (result == sim::kFound)
        result = sim::findTelegram(label, c.bufferA.data(), c.bufferA.length);
    // Rewinds because the response block may stand before the request block and searches run
    // forward only.
    if (result == sim::kFound) sim::setFilePosition(0);
    return result;
}

// simGetResponseTelegramm: the response bytes of the label into buffer A.
int32_t response(KavoContext& c, const char* block, const std::string& label) {
    int32_t result = sim::findBlock(block);
    if (result == sim::kFound) result = sim::findLabel(label);
    if (result == sim::kFound) {
        // Goes in as the capacity and comes back as the number of bytes stored. The request in
        // buffer A is overwritten from here on, so its label must already be known.
        uint16_t length = kTelegramBufferSize;
        result = sim::getBinary(length, c.bufferA.data());
        // A syntax error can leave some new bytes in the buffer; length 0 marks them as void.
        c.bufferA.length = result == sim::kFound ? length : 0;
    } else {
        c.bufferA.length = 0;
    }
    return result;
}

// Stores the value little-endian in the low two bytes: 12000 (0x2EE0) becomes E0 2E 00 00. The
// upper bytes are not sign-extended, so -1 becomes FF FF 00 00.
void fourBytes(KavoContext& c, int16_t value) {
    uint8_t* a = c.bufferA.data();
    a[0] = uint8_t(value & 0xFF);
    a[1] = uint8_t((uint16_t(value) >> 8) & 0xFF);
    a[2] = a[3] = 0;
    c.bufferA.length = 4;
}

// A request/response exchange in one file: the label for buffer A, then its response.
bool exchange(Machine& m, const std::string& title, const char* requestBlock,
              const char* responseBlock, IfhError notFound, std::string* matched) {
    KavoContext& c = m.context;
    if (!openOrFail(m, title)) return false;
    std::string label;
    int32_t result = requestLabel(c, requestBlock, label);
    if (result == sim::kFound) {
        // Recorded before the response is looked up, so the label is remembered even if its
        // response turns out to be missing.
        if (matched) *matched = label;
        result = response(c, responseBlock, label);
    }
    sim::closeFile();
    if (result != sim::kFound) {
        c.error = searchError(result, notFound);
        c.bufferA.length = 0;
        return false;
    }
    // Success clears an earlier error here, whereas answerLabel leaves the context's error as it
    // was.
    c.error = 0;
    return true;
}

// The second half of exchange for callers that already know the label: buffer A is not read as a
// request, only filled. If the file cannot be opened, buffer A keeps its contents; if the search
// fails, response has already emptied it.
bool answerLabel(Machine& m, const std::string& title, const char* block, const std::string& label,
                 IfhError notFound) {
    KavoContext& c = m.context;
    if (!openOrFail(m, title)) return false;
    const int32_t result = response(c, block, label);
    sim::closeFile();
    if (result != sim::kFound) {
        c.error = searchError(result, notFound);
        return false;
    }
    return true;
}

SimState& simState(Machine& m) {
    return m.state.sim;
}

void simConnectM(Machine& m) {
    SimState& s = simState(m);
    s.rawRepeat = s.frequent = false;
    // The file is opened only to prove that it is there; nothing is read, and later operations
    // open it again for themselves.
    if (sim::openFile(kInterfaceTitle, kExtension) == sim::kFound) {
        sim::closeFile();
        m.context.bufferA.data()[0] = 2;
        m.context.bufferA.length = 1;
        s.connected = true;
    } else {
        s.connected = false;
        m.context.error = kSimulationError;
    }
}

void simDisconnectM(Machine& m) {
    simState(m).rawRepeat = simState(m).connected = false;
    m.context.bufferA.length = 0;
}

void simTypeM(Machine& m) {
    // Five bytes: the four letters and the terminating zero, which counts towards the length.
    std::memcpy(m.context.bufferA.data(), "KAVO", 5);
    m.context.bufferA.length = 5;
}

// Shared by the battery and ignition readings. An entry missing from its block is not told apart
// from other failures: both give error 27, and buffer A then keeps its former contents.
void voltage(Machine& m, const char* block, const char* label) {
    KavoContext& c = m.context;
    if (!openOrFail(m, kInterfaceTitle)) return;
    int16_t value = 0;
    const int32_t result = getItem(c, block, label, value);
    sim::closeFile();
    if (result == sim::kFound)
        fourBytes(c, value);
    else
        c.error = kSimulationError;
}

void simPowerSupplyM(Machine& m) {
    voltage(m, "POWERSUPPLY", "UBatt");
}
void simIgnitionM(Machine& m) {
    voltage(m, "IGNITION", "Ignition");
}

// Parameters have no effect on the simulation; setting them just ends frequent mode and empties
// the answer.
void simSetParameterM(Machine& m) {
    simState(m).frequent = false;
    m.context.bufferA.length = 0;
}

// The matched label is kept so that simRequTelegramFreqM can answer with the same response later.
void simSendTelegramM(Machine& m) {
    exchange(m, ecuTitle(m.context), "REQUEST", "RESPONSE", kNoResponseEcu, &labels().ecu);
}

void simSendTelegramFreqM(Machine& m) {
    // Frequent mode starts only after a complete exchange; a failed one leaves the flag unchanged.
    if (exchange(m, ecuTitle(m.context), "REQUEST", "RESPONSE", kNoResponseEcu, &labels().ecu))
        simState(m).frequent = true;
}

void simRequTelegramFreqM(Machine& m) {
    SimState& s = simState(m);
    // The first request outside frequent mode merely switches the mode on and succeeds with an
    // empty buffer; from the next call on, the response of the last matched ECU request is
    // delivered.
    if (!s.frequent) {
        m.context.bufferA.length = 0;
        m.context.error = 0;
        s.frequent = true;
        return;
    }
    answerLabel(m, ecuTitle(m.context), "RESPONSE", labels().ecu, kNoResponseEcu);
}

void simStopFreqTelegramM(Machine& m) {
    simState(m).frequent = false;
    m.context.bufferA.length = 0;
}

// Sets frequent mode on success, so a following simRequTelegramFreqM goes straight to a response.
// That response belongs to the last ECU label, which the key bytes do not change.
void simRequestKeyBytesM(Machine& m) {
    if (answerLabel(m, ecuTitle(m.context), "KEYBYTES", "Keybytes", kNoResponseEcu))
        simState(m).frequent = true;
}

// With no interface request recorded, the repeat succeeds with an empty buffer. Otherwise the
// response is read from the file again by its label, not taken from a stored copy.
void simRepeatLastMsgM(Machine& m) {
    if (labels().interface.empty()) {
        m.context.bufferA.length = 0;
        m.context.error = 0;
        return;
    }
    answerLabel(m, kInterfaceTitle, "RESPONSE", labels().interface, kNoResponseInterface);
}

void simRequestStateM(Machine& m) {
    // There is no request to match, as the label is fixed. It is recorded on success only, which
    // makes this answer available to simRepeatLastMsgM.
    if (answerLabel(m, kInterfaceTitle, "RESPONSE", "RequestState", kNoResponseInterface))
        labels().interface = "RequestState";
}

void simGetPortM(Machine& m) {
    KavoContext& c = m.context;
    // The port number is the first request byte, or 0 for an empty request; a byte of 3 looks up
    // the label "Port_3".
    const int port = c.bufferA.length ? c.bufferA.data()[0] : 0;
    if (!openOrFail(m, kInterfaceTitle)) return;
    int16_t value = 0;
    const int32_t result = getItem(c, "PORT", "Port_" + std::to_string(port), value);
    sim::closeFile();
    if (result == sim::kFound)
        fourBytes(c, value);
    else
        c.error = kSimulationError;
}

void simLoopTestM(Machine& m) {
    KavoContext& c = m.context;
    if (!openOrFail(m, kInterfaceTitle)) return;
    int16_t value = 0;
    const int32_t result = getItem(c, "LOOPTEST", "Looptest", value);
    sim::closeFile();
    if (result == sim::kFailed) {
        c.error = kSimulationError;
        return;
    }
    // An entry missing from its block counts as the value 1, giving the bytes 01 00. Unlike the
    // voltages, the answer is two bytes long.
    if (result == sim::kNotFound) value = 1;
    c.bufferA.data()[0] = uint8_t(value & 0xFF);
    c.bufferA.data()[1] = uint8_t((uint16_t(value) >> 8) & 0xFF);
    c.bufferA.length = 2;
}

void simVersionM(Machine& m) {
    // Replaces whatever error answerLabel chose, so a failure here is reported as 27 in every
    // case.
    if (!answerLabel(m, kInterfaceTitle, "VERSION", "Version", kSimulationError))
        m.context.error = kSimulationError;
}

void simRawModeM(Machine& m) {
    KavoContext& c = m.context;
    SimState& s = simState(m);
    if (!openOrFail(m, kInterfaceTitle)) return;
    std::string label;
    int32_t result = requestLabel(c, "REQUEST", label);
    if (result == sim::kFound) {
        // A label starting with "_" arms a follow-up: "_Init" is answered with its own response
        // and stores "XInit". The next request that matches a label without "_" is then answered
        // from "XInit" instead of its own label, once. Another "_" match before that replaces the
        // stored follow-up. Labels hold at least one character, so the first one can be read
        // without a check.
        if (label[0] == '_') {
            s.rawRepeat = true;
            labels().followUp = "X" + label.substr(1);
        } else {
            // Only the answer is swapped; the request itself must still match an entry of the
            // request block.
            if (s.rawRepeat) label = labels().followUp;
            s.rawRepeat = false;
        }
        result = response(c, "RESPONSE", label);
        // Recorded whether or not the response was found, and after the swap, so a repeat asks for
        // the label that was really used.
        labels().interface = label;
    }
    sim::closeFile();
    if (result != sim::kFound) {
        c.error = searchError(result, kNoResponseInterface);
        c.bufferA.length = 0;
    }
}

void simPlugInM(Machine& m) {
    KavoContext& c = m.context;
    if (!openOrFail(m, kInterfaceTitle)) return;
    // Probes for the block first, so that a file without plug-in entries gives "not implemented"
    // rather than a simulation error.
    int32_t result = sim::findBlock("PLUGIN_REQUEST");
    if (result != sim::kFound) {
        sim::closeFile();
        c.error = ifh::kCommandNotImplemented;
        return;
    }
    // The probe has moved past the block header, and requestLabel searches for that header again.
    sim::setFilePosition(0);
    std::string label;
    result = requestLabel(c, "PLUGIN_REQUEST", label);
    if (result == sim::kFound) result = response(c, "PLUGIN_RESPONSE", label);
    sim::closeFile();
    if (result != sim::kFound) {
        c.error = searchError(result, kPlugInError);
        c.bufferA.length = 0;
    }
}

// Ends both repeating modes but keeps the connection flag and the recorded labels.
void simReset(Machine& m) {
    simState(m).frequent = simState(m).rawRepeat = false;
    m.context.bufferA.length = 0;
}

void simClrTBuffer(Machine& m) {
    m.context.bufferA.length = 0;
}

// The entries carry no code of their own and are told apart by position alone, so their order must
// stay in step with the simulated operation codes.
constexpr Operation kSim[op::kSimulatedCount] = {simConnectM,
                                                 simDisconnectM,
                                                 simTypeM,
                                                 simPowerSupplyM,
                                                 simIgnitionM,
                                                 simSetParameterM,
                                                 simSendTelegramM,
                                                 simSendTelegramFreqM,
                                                 simRequTelegramFreqM,
                                                 simStopFreqTelegramM,
                                                 simRequestKeyBytesM,
                                                 simRepeatLastMsgM,
                                                 simRequestStateM,
                                                 simGetPortM,
                                                 simLoopTestM,
                                                 simVersionM,
                                                 simRawModeM,
                                                 simPlugInM,
                                                 simReset,
                                                 simClrTBuffer};

constexpr Step kEndStep{op::ctrlEnd, 0, 0};
constexpr Step sOpen[] = {{op::simConnectM, 1, 1}, kEndStep};
constexpr Step sClose[] = {{op::simDisconnectM, 0, 1}, kEndStep};
constexpr Step sType[] = {{op::simTypeM, 0, 1}, kEndStep};
constexpr Step sReset[] = {{op::simReset, 1, 1}, kEndStep};
constexpr Step sSetPar[] = {{op::simSetParameterM, 0, 1}, kEndStep};
constexpr Step sClear[] = {{op::simClrTBuffer, 1, 1}, kEndStep};
constexpr Step sKeyBytes[] = {{op::simRequestKeyBytesM, 1, 1}, kEndStep};
constexpr Step sSend[] = {{op::simSendTelegramM, 1, 1}, kEndStep};
constexpr Step sSendFreq[] = {{op::simSendTelegramFreqM, 1, 1}, kEndStep};
constexpr Step sRequFreq[] = {{op::simRequTelegramFreqM, 1, 1}, kEndStep};
constexpr Step sStopFreq[] = {{op::simStopFreqTelegramM, 1, 1}, kEndStep};
constexpr Step sLoop[] = {{op::simLoopTestM, 1, 1}, kEndStep};
constexpr Step sGetPort[] = {{op::simGetPortM, 1, 1}, kEndStep};
constexpr Step sBattery[] = {{op::simPowerSupplyM, 1, 1}, kEndStep};
constexpr Step sIgnition[] = {{op::simIgnitionM, 1, 1}, kEndStep};
constexpr Step sVersion[] = {{op::simVersionM, 1, 1}, kEndStep};
constexpr Step sState[] = {{op::simRequestStateM, 1, 1}, kEndStep};
constexpr Step sRaw[] = {{op::simRawModeM, 1, 1}, kEndStep};
// No handler runs here: the list consists of control steps and touches no simulation file.
constexpr Step sNotImplemented[] = {{op::ctrlSetSC, 16, 1}, kEndStep};
constexpr Step sRepeat[] = {{op::simRepeatLastMsgM, 1, 1}, kEndStep};
constexpr Step sPlugIn[] = {{op::simPlugInM, 1, 1}, kEndStep};
constexpr Step sReturn[] = {{op::ctrlReturn, 0, 1}};

// Indexed directly by program number: 9 gives sSend and thereby simSendTelegramM. Several numbers
// share a list. If kProgramCount grows, add entries here too, because the compiler fills absent
// ones with null pointers without an error.
constexpr const Step* kSimPrograms[kProgramCount] = {
    sOpen,     sClose,    sType,           sReset,          sSetPar,   sReset,    sClear,
    sKeyBytes, sKeyBytes, sSend,           sSendFreq,       sRequFreq, sStopFreq, sLoop,
    sClear,    sGetPort,  sBattery,        sIgnition,       sClear,    sClear,    sVersion,
    sState,    sRaw,      sNotImplemented, sNotImplemented, sRepeat,   sClear,    sNotImplemented,
    sPlugIn,   sReturn,   sReturn,         sReturn,         sReturn,   sReturn,   sReturn,
    sReturn,   sReturn,   sReturn,         sReturn};

}  // namespace

const Operation* simInterfaceTable() {
    return kSim;
}

const Step* simProgram(int16_t number) {
    // Negative numbers and those from kProgramCount upwards get sReturn, so the table is not read
    // out of bounds.
    return number >= 0 && number < kProgramCount ? kSimPrograms[number] : sReturn;
}

}  // namespace kavolib::interp

namespace kavolib::sim {

void getPowerState(int16_t* ubattCurrent, int16_t* ubattHistory, int16_t* ignitionCurrent,
                   int16_t* ignitionHistory) {
    admtrace::Scope scope("simultor", "simGetPowerState", false);
    KavoContext& c = *currentContext();
    // The outputs stay untouched if the file cannot be opened, so the caller has to preset them.
    if (openFile("kavo", ".sim") != kFound) return;
    struct Item {
        const char* block;
        const char* label;
        int16_t* out;
    } items[] = {{"POWERSUPPLY", "UBattCurrent", ubattCurrent},
                 {"POWERSUPPLY", "UBattHistory", ubattHistory},
                 {"IGNITION", "IgnitionCurrent", ignitionCurrent},
                 {"IGNITION", "IgnitionHistory", ignitionHistory}};
    for (const Item& item : items) {
        // Starts again for each item, since the search before it has moved on and the blocks may
        // stand in any order.
        setFilePosition(0);
        int16_t value = 0;
        // A missing item leaves its output as the caller set it and does not stop the others. The
        // pointers are written without a null check, so all four must be valid.
        if (interp::getItem(c, item.block, item.label, value) == kFound) *item.out = value;
    }
    closeFile();
}

}  // namespace kavolib::sim
