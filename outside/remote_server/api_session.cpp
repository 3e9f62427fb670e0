// A client's session on the server stand-in (api_session.h). Requests are read field by
// field with their lengths checked against the payload; answers follow the client's
// layouts: classic answers start with the result word, interpreter answers carry the
// program's final status, result and power state in 20 bytes before the result data.
#include "api_session.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "frame_io.h"
#include "kavolib/kavolib.h"

namespace remote_server {
namespace {

// Answers one client's requests by turning each payload into calls on the interface API and
// packing what comes back. The session owns a single API handle, opened by opcode 85 and ended by
// opcode 86, by a new 85 or by the destructor. Routing goes by the opcode in the first two bytes:
// 87 to 120 start a program and poll it to its end, while the remaining ones are answered from a
// direct call. A request that fails a check gets result word 51 and its call is not made.
constexpr int16_t kIllegalParameters = 51;
constexpr int16_t kNoResponse = 12;

std::vector<uint8_t> result(int16_t value) {
    std::vector<uint8_t> out;
    put16(out, 0, uint16_t(value));
    return out;
}

// A counted text of the request (count at `countAt`, text at `textAt`), NUL-terminated
// within its count; false when it runs past the request.
bool text(const std::vector<uint8_t>& r, std::size_t countAt, std::size_t textAt, std::string* out,
          std::size_t* end = nullptr) {
    // A count field outside the request reads as 0 here, so the size check on the next line is
    // what turns that case into a refusal.
    const uint16_t n = le16(r, countAt);
    if (countAt + 2 > r.size() || textAt + n > r.size()) return false;
    const char* begin = reinterpret_cast<const char*>(r.data() + textAt);
    *out = std::string(begin, strnlen(begin, n));
    // The end follows the declared count, not the first NUL, because the next field starts there.
    // With text at 36, a count of 4 and bytes "AB\0\0", the text is "AB" and the end is 40.
    if (end) *end = textAt + n;
    return true;
}

// Bytes between the old end and `at` become zero when the vector grows. An empty block skips the
// copy, so `data` may then be null.
void appendBytes(std::vector<uint8_t>& out, std::size_t at, const void* data, std::size_t n) {
    if (out.size() < at + n) out.resize(at + n);
    if (n) std::memcpy(out.data() + at, data, n);
}

// The calls whose request carries a byte block (count at 2, bytes from 4), and the least
// block each export reads whatever count it is given: KavoSetPort takes a 5-byte record,
// KavoGetPort its port byte, KavoSetProgVoltage and KavoSwitchRelais a 16-bit value.
std::optional<std::size_t> leastBlock(uint16_t opcode) {
    // An empty optional means that the opcode has no counted block and interpreter() reads its
    // fields itself; 0 means that a block is expected but may be empty.
    switch (opcode) {
    case 92: case 94: case 95: case 106: case 114: case 118: case 119: return 0;
    case 99: return 5;
    case 100: return 1;
    case 103: case 104: return 2;
    default: return std::nullopt;
    }
}

}  // namespace

ApiSession::~ApiSession() { end(); }

// Resetting the handle makes a repeated call harmless: serve() may end the session before its
// destructor does so again.
void ApiSession::end() {
    if (handle_ >= 0) KavoEnd(handle_);
    handle_ = -1;
}

std::vector<uint8_t> ApiSession::answer(const std::vector<uint8_t>& request) {
    // Reading before the size check is fine, since le16 gives 0 for a payload shorter than two
    // bytes.
    const uint16_t opcode = le16(request, 0);
    if (request.size() < 2) return result(kIllegalParameters);
    if (opcode == 85) return superInit(request);
    if (opcode == 86) {
        // Ending a session that has no open handle counts as success and answers 0.
        const int16_t r = handle_ >= 0 ? KavoEnd(handle_) : int16_t(0);
        handle_ = -1;
        return result(r);
    }
    if (opcode >= 87 && opcode <= 120) return interpreter(opcode, request);
    // Classic requests need eight bytes before their arguments, which start at offset 8. An
    // argument missing beyond that reads as 0 through le16 and le32.
    if (request.size() < 8) return result(kIllegalParameters);
    return classic(opcode, request);
}

std::vector<uint8_t> ApiSession::superInit(const std::vector<uint8_t>& r) {
    std::string unit, application;
    std::size_t end = 36;
    // The order of the checks matters: the first text() call sets `end`, which the second uses as
    // the start of the application. A unit count of 4 puts the application at 40.
    if (r.size() < 36 || !text(r, 32, 36, &unit, &end) || !text(r, 34, end, &application))
        return result(kIllegalParameters);
    if (!options_.unit.empty()) unit = options_.unit;
    if (!options_.application.empty()) application = options_.application;
    // A second init on the same connection replaces the context, so the old handle is ended before
    // KavoInit writes the new one.
    if (handle_ >= 0) KavoEnd(handle_);
    handle_ = -1;
    return result(KavoInit(&handle_, unit.c_str(), application.empty() ? nullptr : application.c_str()));
}

std::vector<uint8_t> ApiSession::classic(uint16_t opcode, const std::vector<uint8_t>& r) {
    const int32_t h = handle_;
    std::vector<uint8_t> out = result(0);
    std::string name, value;
    switch (opcode) {
    case 14: return result(KavoGetError(h));
    case 15: {
        int16_t detail = 0;
        out = result(KavoGetErrorEx(h, &detail));
        put16(out, 2, uint16_t(detail));
        return out;
    }
    case 19:
        if (!text(r, 12, 16, &name)) break;
        return result(KavoSetConfigLong(h, name.c_str(), int32_t(le32(r, 8))));
    case 20: {
        if (!text(r, 8, 12, &name)) break;
        int32_t v = 0;
        out = result(KavoGetConfigLong(h, name.c_str(), &v));
        // Two zero bytes keep the 32-bit value at offset 4; the same gap is left in the other
        // answers that carry such values.
        put16(out, 2, 0);
        put32(out, 4, uint32_t(v));
        return out;
    }
    case 21: {
        const uint16_t n = le16(r, 8);
        // The two counts sit side by side at 8 and 10, and the value's text follows the name's. A
        // name count of 3 puts the value at 15.
        if (!text(r, 8, 12, &name) || !text(r, 10, 12 + n, &value)) break;
        return result(KavoSetConfigString(h, name.c_str(), value.c_str()));
    }
    case 22: {
        if (!text(r, 8, 12, &name)) break;
        char buffer[1024] = {};
        out = result(KavoGetConfigString(h, name.c_str(), buffer, int32_t(sizeof buffer)));
        // The count includes the terminating NUL, and the search stops one byte short of the
        // buffer's end, so it never exceeds 1024. "abc" gives a count of 4 and an answer of 8
        // bytes.
        const std::size_t n = strnlen(buffer, sizeof buffer - 1) + 1;
        put16(out, 2, uint16_t(n));
        appendBytes(out, 4, buffer, n);
        return out;
    }
    case 26: return result(KavoLoad(h, int32_t(le16(r, 8))));
    case 29: {
        uint8_t buffer[1024] = {};
        // The client's capacity is capped at the local buffer, because this length tells the call
        // how much room it has.
        uint16_t length = std::min<uint16_t>(le16(r, 8), sizeof buffer);
        int16_t mode = 0;
        out = result(KavoGetEcuComm(h, &mode, &length, buffer));
        put16(out, 2, uint16_t(mode));
        put16(out, 4, length);
        appendBytes(out, 6, buffer, length);
        return out;
    }
    case 46:
    case 47: {
        int32_t status = 1;
        out = result(opcode == 46 ? KavoComTrcActivate(h, &status) : KavoComTrcDeactivate(h, &status));
        put16(out, 2, 0);
        put32(out, 4, uint32_t(status));
        return out;
    }
    case 63: return result(KavoBreak(h));
    case 64: {
        char buffer[256] = {};
        out = result(KavoGetSoftwareVersionString(h, buffer));
        const std::size_t n = strnlen(buffer, sizeof buffer - 1) + 1;
        put16(out, 2, uint16_t(n));
        appendBytes(out, 4, buffer, n);
        return out;
    }
    case 66: {
        int16_t v[4] = {};
        out = result(KavoGetPowerState(h, &v[0], &v[1], &v[2], &v[3]));
        for (std::size_t i = 0; i < 4; ++i) put16(out, 2 + 2 * i, uint16_t(v[i]));
        return out;
    }
    case 77: {
        char buffer[1024] = {};
        int32_t serial = 0, a = 0, b = 0;
        out = result(KavoGetHWNumber(h, buffer, &serial, &a, &b));
        put16(out, 2, 0);
        put32(out, 4, uint32_t(serial));
        put32(out, 8, uint32_t(a));
        put32(out, 12, uint32_t(b));
        const std::size_t n = strnlen(buffer, sizeof buffer - 1) + 1;
        put16(out, 16, uint16_t(n));
        put16(out, 18, 0);
        appendBytes(out, 20, buffer, n);
        return out;
    }
    default: break;
    }
    return result(kIllegalParameters);
}

std::vector<uint8_t> ApiSession::interpreter(uint16_t opcode, const std::vector<uint8_t>& r) {
    const int32_t h = handle_;
    const uint16_t n = le16(r, 2);
    std::vector<uint8_t> block;
    // A block that runs past the request or is shorter than the export reads is refused
    // before the call.
    const auto least = leastBlock(opcode);
    // Both the declared count and the bytes present must suffice. Opcode 99 with a count of 5
    // needs a request of at least 9 bytes; with a count of 4 it is refused however long the
    // request is.
    const bool blockFits = !least || (r.size() >= 4 + std::size_t(n) && n >= *least);
    if (least && blockFits) block.assign(r.begin() + 4, r.begin() + 4 + n);
    auto* data = block.empty() ? nullptr : block.data();
    const int32_t count = int32_t(block.size());
    int16_t start = kIllegalParameters;
    // A refused block selects 0, which matches no case, so `start` keeps 51 and no program is
    // started.
    switch (blockFits ? opcode : uint16_t(0)) {
    case 87: start = KavoOpen(h); break;
    case 88: start = KavoClose(h); break;
    case 89: start = KavoReset(h); break;
    case 90: {
        const uint16_t length = le16(r, 4);
        // The parameter bytes start at 6, behind the mode at 2 and their length at 4; a length
        // beyond the request leaves `start` at 51.
        if (r.size() < 6 + std::size_t(length)) break;
        std::vector<uint8_t> parameters(r.begin() + 6, r.begin() + 6 + length);
        start = KavoSetEcuComm(h, int16_t(le16(r, 2)), length, parameters.data());
        break;
    }
    case 91: start = KavoCancelEcuComm(h); break;
    case 93: start = KavoGetEcuIdData(h); break;
    case 96: start = KavoRequestEcuTelFrequent(h); break;
    case 97: start = KavoStopEcuTelFrequent(h); break;
    case 98: start = KavoLoopTest(h); break;
    case 101: start = KavoGetBatteryVoltage(h); break;
    case 102: start = KavoGetIgnitionVoltage(h); break;
    case 105: start = KavoGetInterfaceVersion(h); break;
    case 111: start = KavoRequestEcuIdData(h); break;
    case 112: start = KavoGetHandlerType(h); break;
    case 113: start = KavoGetInterfaceState(h); break;
    case 116: start = KavoRepeatLastInterfaceTel(h); break;
    case 117: start = KavoSilenceInterface(h); break;
    case 92: start = KavoSetTelParameter(h, count, data); break;
    case 94: start = KavoSendEcuTel(h, count, data); break;
    case 95: start = KavoSendEcuTelFrequent(h, count, data); break;
    case 106: start = KavoSendAndRecvInterfaceTel(h, count, data); break;
    case 114: start = KavoSendInterfaceTel(h, count, data); break;
    case 118: start = KavoDownload(h, count, data); break;
    case 119: start = KavoControl(h, count, data); break;
    case 99: start = KavoSetPort(h, count, data); break;
    case 100: start = KavoGetPort(h, count, data); break;
    case 103:
    case 104: {
        // Indexing the block needs no further check, as leastBlock demands two bytes for these
        // opcodes. Bytes 0x34 0x12 give 0x1234.
        int16_t value = int16_t(block[0] | block[1] << 8);
        start = opcode == 103 ? KavoSetProgVoltage(h, count, &value) : KavoSwitchRelais(h, count, &value);
        break;
    }
    case 107:
    case 109:
        if (r.size() < 4) break;
        start = opcode == 107 ? KavoReadDigitalInputs(h, r[2], r[3]) : KavoReadAnalogInputs(h, r[2], r[3]);
        break;
    case 108:
        if (r.size() < 5) break;
        start = KavoSetDigitalOutputs(h, r[2], r[3], r[4]);
        break;
    case 110: {
        std::string path;
        if (text(r, 2, 4, &path)) start = KavoOpenEx(h, path.c_str());
        break;
    }
    case 115: start = KavoWaitForInterfaceTel(h, int32_t(le32(r, 4))); break;
    case 120: start = KavoGetExtendedVersion(h, le16(r, 2)); break;
    default: break;
    }

    // Run the program to its end; then its status, result and power state.
    std::vector<uint8_t> out(20, 0);
    put16(out, 0, uint16_t(start));
    // Status 1 means keep polling and 0 means that a result can be fetched, so the initial 2 keeps
    // a program that did not start out of both paths.
    int16_t status = 2, statusResult = 0;
    if (start == 0) {
        statusResult = KavoGetStatus(h, &status);
        // The limit bounds the repeats after the first call: the default of 100000 allows 100001
        // calls. A program still at status 1 is then reported with result 12.
        for (uint32_t i = 0; i < options_.statusPollLimit && statusResult == 0 && status == 1; ++i)
            statusResult = KavoGetStatus(h, &status);
        if (status == 1) statusResult = kNoResponse;
    }
    put16(out, 2, uint16_t(statusResult));
    put16(out, 4, uint16_t(status));
    // Unless the program started and ended with status 0, bytes 6 to 19 stay zero and the answer
    // is exactly 20 bytes long.
    if (start == 0 && statusResult == 0 && status == 0) {
        uint8_t data[1024];
        uint16_t length = sizeof data;
        const int16_t code = KavoGetResult(h, &length, data);
        int16_t v[4] = {};
        const int16_t power = KavoGetPowerState(h, &v[0], &v[1], &v[2], &v[3]);
        put16(out, 6, uint16_t(code));
        // The length goes out as 0 when fetching the result failed, matching the missing data
        // behind byte 20.
        put16(out, 8, code == 0 ? length : 0);
        put16(out, 10, uint16_t(power));
        for (std::size_t i = 0; i < 4; ++i) put16(out, 12 + 2 * i, uint16_t(v[i]));
        if (code == 0) appendBytes(out, 20, data, length);
    }
    return out;
}

}  // namespace remote_server
