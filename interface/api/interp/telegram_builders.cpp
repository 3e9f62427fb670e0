// The telegram builders of the interface operations and the port operations that prepare
// their input. Every builder sends one telegram; the answer is read by pudrixTransmit.
#include <algorithm>
#include <cstring>

#include "admin/system_layer.h"
#include "base/byte_order.h"
#include "config/interface_kinds.h"
#include "dabbrel/dabbrel.h"
#include "hollen/dev_info.h"
#include "interp/driver_port.h"
#include "interp/operations.h"
#include "interp/telegram_ops.h"
#include "trace/interface_trace.h"

namespace kavolib::interp {

// Turns interface operations into telegrams for the driver port, each with a command byte, a zero
// sub byte, an optional three-byte preface and data. The builders reach the driver through
// sendTelegram, mostly by way of sendInput (buffer A as data) or sendBare (no data). Parameters,
// preface and toggles live in m.state.telegram between steps, so buildSetPar or buildSetTelPreface
// has to run before a send that relies on them. The port functions at the end mostly rewrite
// buffer A into the data that a later step sends. A step with nothing to send may set arg2
// instead.
AnswerArea& answerArea() {
    static AnswerArea area;
    return area;
}

const TDevSect* deviceKeys(const KavoContext& context) {
    return deviceOf(context);
}

uint16_t interfaceKind(const KavoContext& context) {
    return context.deviceInfo ? classifyType(context.deviceInfo->type).kind : kUnknownKind;
}

uint16_t realTypeClass(const KavoContext& context) {
    return context.deviceInfo ? classifyType(context.deviceInfo->type).realClass : kUnknownKind;
}

// The data of a telegram is buffer A or the telegram parameters; with its header it must fit
// the driver's telegram buffer whole, or the interface would get it cut without a word.
static_assert(TelegramBuffer::kRoom >= kTelegramHeaderSize + ProgramBuffer::kRoom);
static_assert(TelegramBuffer::kRoom >= kTelegramHeaderSize + kMaxParameters);

// The same bytes are built twice, in the driver's buffer and in a local copy that serves only the
// trace. Nothing here checks length, so data must be no longer than buffer A or the parameter
// block, the two sizes asserted above. Command 0x04 with preface 01 00 00 and data 03 00 09 gives
// 04 00 01 00 00 03 00 09, size 8.
void sendTelegram(Machine& m, uint8_t command, bool withPreface, const uint8_t* data,
                  uint16_t length) {
    DriverPort& driver = driverPort();
    driver.clearBuffer();
    uint8_t telegram[TelegramBuffer::kRoom];
    uint16_t size = 0;
    telegram[size++] = command;
    telegram[size++] = 0;
    const uint8_t header[2] = {command, 0};
    driver.putBuffer(header, 2);
    if (withPreface) {
        driver.putBuffer(m.state.telegram.preface.data(), 3);
        std::memcpy(telegram + size, m.state.telegram.preface.data(), 3);
        size += 3;
    }
    // sendBare passes a null pointer with length 0, and memcpy must not be given null even for
    // zero bytes.
    if (length) {
        driver.putBuffer(data, length);
        std::memcpy(telegram + size, data, length);
        size = uint16_t(size + length);
    }
    // Traced before sending, so the telegram is on record whatever sendBuffer returns.
    itrace::interfaceIn(telegram, size);
    setWaitingBit(m, driver.sendBuffer());
}

void sendInput(Machine& m, uint8_t command, bool withPreface) {
    sendTelegram(m, command, withPreface, m.context.bufferA.data(), m.context.bufferA.length);
}

namespace {

void sendBare(Machine& m, uint8_t command) {
    sendTelegram(m, command, false, nullptr, 0);
}

// Gives the word that buildSetPar splits into the first two preface bytes, low byte first: concept
// 1 gives FE FF, concept 3 gives 34 00. Concepts not listed give 0.
int16_t prefaceWordOf(int16_t conceptNumber) {
    switch (conceptNumber) {
        case 1:
            return int16_t(0xFFFE);
        case 2:
        case 4:
            return 1;
        case 3:
            return 0x34;
        case 5:
        case 6:
            return int16_t(0xFFFF);
        default:
            return 0;
    }
}

}  // namespace

// Clears only the preface. The stored parameters and preface word stay, so a later buildSetPar
// with a nonzero arg1 can restore both.
void buildReset(Machine& m) {
    m.state.telegram.preface = {0, 0, 0};
    sendBare(m, 0x01);
}
void buildResetPar(Machine& m) {
    m.state.telegram.preface = {0, 0, 0};
    sendBare(m, 0x02);
}
void buildResetClamp(Machine& m) {
    sendBare(m, 0x28);
}

// With arg1 0 the parameters are taken fresh from buffer A; with another value the stored ones are
// sent again.
void buildSetPar(Machine& m) {
    TelegramState& t = m.state.telegram;
    KavoContext& c = m.context;
    const int16_t a = m.block().arg1;
    if (a == 0) {
        t.conceptNumber = c.bufferA.length ? c.bufferA.data()[0] : 0;
        t.ecuMode = c.ecuCommMode;
        // Longer input is cut to kMaxParameters, which keeps the copy inside the parameter array.
        t.parameterLength = std::min<uint16_t>(c.bufferA.length, kMaxParameters);
        std::memcpy(t.parameters.data(), c.bufferA.data(), t.parameterLength);
        t.prefaceWord = prefaceWordOf(t.conceptNumber);
        t.prefaceByte2 = 0;
    }
    if (t.parameterLength) {
        // Rebuilt on a repeat too, since buildReset may have zeroed it. Concept 5 gives FF FF 00.
        // The preface is for later telegrams; this one goes out without it.
        t.preface = {uint8_t(t.prefaceWord & 0xFF), uint8_t((t.prefaceWord >> 8) & 0xFF),
                     t.prefaceByte2};
        sendTelegram(m, 0x03, false, t.parameters.data(), t.parameterLength);
        return;
    }
    if (a == 0) {
        // Fresh parameters that are empty: jumping by a (0) would repeat this step for ever,
        // so the program ends here with illegal parameters.
        c.error = ifh::kIllegalParameters;
        endProgram(m);
        m.block().arg2 = 0;
        return;
    }
    // Nothing is stored to repeat, so no telegram goes out and the step jumps by a.
    m.block().arg2 = a;
}

void buildSetTelPreface(Machine& m) {
    TelegramState& t = m.state.telegram;
    KavoContext& c = m.context;
    // Bytes missing from a short input become 0, and bytes after the third are ignored.
    for (std::size_t i = 0; i < 3; ++i)
        t.preface[i] = i < c.bufferA.length ? c.bufferA.data()[i] : 0;
    // Kept beside the preface so that a repeat in buildSetPar rebuilds the same three bytes: 34 00
    // 00 is stored as word 0x0034 and byte 0.
    t.prefaceWord = int16_t(t.preface[0] | (t.preface[1] << 8));
    t.prefaceByte2 = t.preface[2];
    // The input is used up; left in place, it would go out again as data of the next sendInput.
    c.bufferA.length = 0;
}

void buildSendTelegram(Machine& m) {
    sendInput(m, 0x04, true);
}
void buildSendTelegramFreq(Machine& m) {
    sendInput(m, 0x05, true);
}
void buildStopFreqTelegram(Machine& m) {
    sendBare(m, 0x06);
}
void buildRequestState(Machine& m) {
    sendBare(m, 0x07);
}
void buildRequestEnhancedState(Machine& m) {
    sendBare(m, 0x27);
}
void buildRequestIdent(Machine& m) {
    sendBare(m, 0x08);
}
void buildRepeatLastMsg(Machine& m) {
    sendBare(m, 0x09);
}
void buildRequestVersion(Machine& m) {
    sendBare(m, 0x0A);
}
void buildLoopTest(Machine& m) {
    sendBare(m, 0x0B);
}
void buildReadJumpers(Machine& m) {
    sendBare(m, 0x21);
}
void buildSetDigiOutput(Machine& m) {
    sendInput(m, 0x22);
}
void buildSetProgVoltage(Machine& m) {
    sendInput(m, 0x23);
}
void buildReadAnalogInput(Machine& m) {
    sendInput(m, 0x24);
}
void buildSwitchSiRelais(Machine& m) {
    sendInput(m, 0x26);
}
void buildGetExtendedVersion(Machine& m) {
    sendInput(m, 0x40);
}
void buildReadDigitalInputs(Machine& m) {
    sendInput(m, 0x34);
}
void buildSetDigitalOutputsExt(Machine& m) {
    sendInput(m, 0x35);
}
void buildReadAnalogInputsExt(Machine& m) {
    sendInput(m, 0x36);
}

// Shares command 0x40 with buildGetExtendedVersion, but sends a fixed data byte and leaves buffer
// A alone.
void buildGetSerialNumber(Machine& m) {
    const uint8_t one = 1;
    sendTelegram(m, 0x40, false, &one, 1);
}

void buildSetDebugTrace(Machine& m) {
    const TDevSect* device = deviceKeys(m.context);
    // Without a device, or with this bit clear, no telegram goes out and arg2 takes the value of
    // arg1.
    if (device && (device->comTrace & 0x10)) {
        const uint8_t one = 1;
        sendTelegram(m, 0x70, false, &one, 1);
        return;
    }
    m.block().arg2 = m.block().arg1;
}

// A call with arg1 0 only sets the toggle to 1. Later calls choose the telegram by the concept
// number that buildSetPar stored.
void buildKeybyteM(Machine& m) {
    TelegramState& t = m.state.telegram;
    KavoContext& c = m.context;
    if (m.block().arg1 == 0) {
        t.keybyteToggle = 1;
        m.fallThrough();
        return;
    }
    switch (t.conceptNumber) {
        case 2:
        case 4: {
            // The first preface byte is changed for this one telegram and put back after sending.
            // Buffer A is not restored: it keeps 03 00 09.
            const uint8_t saved = t.preface[0];
            t.preface[0] = 1;
            c.bufferA.data()[0] = 3;
            c.bufferA.data()[1] = 0;
            c.bufferA.data()[2] = 9;
            c.bufferA.length = 3;
            sendInput(m, 0x04, true);
            t.preface[0] = saved;
            m.fallThrough();
            break;
        }
        case 3:
            // Concept 3 alternates: after the toggle was set to 1, the first call sends 0x07, the
            // next sends buffer A with 0x05 and preface 34 00 00, then 0x07 again.
            if (t.keybyteToggle) {
                sendBare(m, 0x07);
            } else {
                const auto saved = t.preface;
                t.preface = {52, 0, 0};
                sendInput(m, 0x05, true);
                t.preface = saved;
            }
            m.fallThrough();
            break;
        default:
            break;  // jump by j
    }
    t.keybyteToggle = int16_t(t.keybyteToggle ? 0 : 1);
}

// Turns a port number into a one-bit mask: 3 gives 0x08, 7 gives 0x80. A number outside 0 to 7
// empties buffer A but is still stored, and portGetPort tests it for 8.
void portSetPortNr(Machine& m) {
    const int16_t a = m.block().arg1;
    m.block().port = a;
    if (a > 7 || a < 0) {
        m.context.bufferA.length = 0;
    } else {
        m.context.bufferA.length = 1;
        m.context.bufferA.data()[0] = uint8_t(1u << a);
    }
}

void portSetPort(Machine&) {}

void portGetPort(Machine& m) {
    KavoContext& c = m.context;
    uint8_t* a = c.bufferA.data();
    // Zeroed first, so bytes the driver does not fill read as 0.
    std::memset(a, 0, 4);
    driverPort().getBuffer(a, 4, 1, 2);
    driverPort().clearBuffer();
    c.bufferA.length = 4;
    // At most the first two bytes carry a value, for port 8 only the first; the length is 4 in
    // each case.
    if (m.block().port == 8) a[1] = 0;
    a[2] = 0;
    a[3] = 0;
}

// Works in two calls: a nonzero arg1 arranges buffer A, and arg1 0 sends it.
void portSetPortM(Machine& m) {
    KavoContext& c = m.context;
    uint8_t* a = c.bufferA.data();
    if (m.block().arg1 == 0) return buildSetDigiOutput(m);
    m.block().port = a[0];
    if (a[0] == 9) {
        c.bufferA.length = 2;
        a[0] = 0xFF;
    } else if (a[0] == 10) {
        c.bufferA.length = 2;
        // Byte 1 must move before it is overwritten: 0A 12 34 56 becomes 12 56.
        a[0] = a[1];
        a[1] = a[3];
    } else {
        m.block().flags = int16_t(m.block().flags | kIllegalPort);
    }
}

// Also two calls: a nonzero arg1 checks the port and sets portMode, and arg1 0 sends the matching
// request, or nothing when portMode is 0.
void portGetPortM(Machine& m) {
    KavoContext& c = m.context;
    TelegramState& t = m.state.telegram;
    if (m.block().arg1 != 0) {
        // Read as signed, so 0x80 to 0xFF come out negative and are refused as illegal.
        const int8_t port = int8_t(c.bufferA.data()[0]);
        m.block().port = port;
        if (port < 0 || port > 8) {
            t.portMode = 0;
            m.block().flags = int16_t(m.block().flags | kIllegalPort);
        } else if (port < 8) {
            t.portMode = 1;
            c.bufferA.length = 1;
            c.bufferA.data()[0] = uint8_t(1u << port);
        } else {
            t.portMode = 2;
        }
        return;
    }
    if (t.portMode == 1)
        buildReadAnalogInput(m);
    else if (t.portMode == 2)
        buildReadJumpers(m);
}

void portSetProgVM(Machine& m) {
    KavoContext& c = m.context;
    c.bufferA.length = 3;
    // The first two bytes stay as they are, and the third tells whether their little-endian word
    // is nonzero: E0 2E becomes E0 2E 01, 00 00 becomes 00 00 00.
    c.bufferA.data()[2] = base::readLe16(c.bufferA.data()) != 0 ? 1 : 0;
}

}  // namespace kavolib::interp
