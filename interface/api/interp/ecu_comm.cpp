// ECU communication parameters (DoSetEcuComm, DoGetEcuComm) and the hardware number query
// (DoGetHWNumber), the system-layer functions that do more than start one program.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "binding/siblings.h"
#include "config/configuration.h"
#include "interp/interpreter.h"
#include "interp/program_calls.h"
#include "interp/telegram_ops.h"
#include "trace/admin_trace.h"

namespace kavolib::interp {
namespace {

// Sizes, converts and stores ECU parameters in the current context, hands the matching telegram to
// the interpreter, and later returns the stored bytes and mode without touching the interface. The
// hardware query instead runs its program to the end by polling the status itself, then cuts a
// name, a serial number and two hexadecimal numbers out of the answer. The entry points check
// initialisation before they use the current context.
constexpr int32_t kSimulatedInterfaceClass = 1;
// With its terminator the copied text takes up to 1022 bytes, which the caller's buffer must hold.
constexpr std::size_t kMaxHwText = 1021;

// The value after `from` up to the next "-", read in `base`; 0xFFFFFFFF when absent.
uint32_t numberAt(const std::string& text, std::size_t from, int base) {
    // A start equal to the size passes: it points at the terminator, where strtoul reads no digits
    // and gives 0.
    if (from > text.size()) return 0xFFFFFFFFu;
    return uint32_t(std::strtoul(text.c_str() + from, nullptr, base));
}

}  // namespace

IfhError doSetEcuComm(int32_t mode, int32_t length, const uint8_t* parameters) {
    admtrace::Scope scope("system2", "DoSetEcuComm", true);
    if (!initialisedCheck()) return ifh::kInitialization;
    if (IfhError error = resumeCheck()) return error;
    KavoContext& c = *currentContext();
    const int32_t interfaceClass =
        isSimulated(c) ? kSimulatedInterfaceClass : int32_t(interfaceKind(c));
    const int32_t conceptNumber = parameters && length > 0 ? parameters[0] : 0;
    uint16_t telegramLength = 0, storedLength = 0;
    // This first pass gets null buffers and only yields the two lengths; the second pass fills
    // buffers of that size.
    if (int32_t error =
            bound::convertForSetEcuCom(interfaceClass, conceptNumber, parameters, length, nullptr,
                                       &telegramLength, nullptr, &storedLength))
        return IfhError(error);
    auto telegram = std::make_unique<uint8_t[]>(std::max<uint16_t>(telegramLength, 1));
    auto stored = std::make_unique<uint8_t[]>(std::max<uint16_t>(storedLength, 1));
    if (int32_t error = bound::convertForSetEcuCom(interfaceClass, conceptNumber, parameters,
                                                   length, telegram.get(), &telegramLength,
                                                   stored.get(), &storedLength))
        return IfhError(error);
    // The parameters are stored before the program starts, so doGetEcuComm returns them even when
    // startProgram then fails.
    c.ecuParameters = std::move(stored);
    c.ecuParameterLength = int16_t(storedLength);
    c.ecuCommMode = int16_t(mode);
    // startProgram copies the telegram into the context's buffer, so the local one may be freed on
    // return.
    return startProgram(kSetEcuComm, telegramLength, telegram.get());
}

IfhError doGetEcuComm(int16_t* mode, uint16_t* length, void* buffer) {
    admtrace::Scope scope("system2", "DoGetEcuComm", true);
    if (!initialisedCheck()) return ifh::kInitialization;
    if (IfhError error = resumeCheck()) return error;
    const KavoContext& c = *currentContext();
    const uint16_t stored = uint16_t(std::max<int16_t>(c.ecuParameterLength, 0));
    // On entry the length is the buffer's capacity; when it is too small, the outputs stay
    // untouched.
    if (*length < stored) return ifh::kBadEcuParameters;
    if (stored) std::memcpy(buffer, c.ecuParameters.get(), stored);
    *length = stored;
    *mode = c.ecuCommMode;
    return ifh::kNone;
}

IfhError doGetHWNumber(char* text, int32_t* serial, int32_t* hardwareA, int32_t* hardwareB) {
    admtrace::Scope scope("system2", "DoGetHWNumber", true);
    if (!text || !serial || !hardwareA || !hardwareB) return ifh::kInternal;
    // Cleared before the first step that can fail, so an error return leaves empty text and zeros.
    text[0] = 0;
    *serial = *hardwareA = *hardwareB = 0;
    if (!initialisedCheck()) return ifh::kInitialization;
    KavoContext& c = *currentContext();
    if (isSimulated(c)) {
        char type[64] = {};
        doGetConfigString("Type", type, int32_t(sizeof type));
        std::strcpy(text, type);
        return ifh::kNone;
    }
    const uint8_t request[] = {0x40, 0x00, 0x00};
    if (IfhError error = doProgram(kSendAndRecvInterfaceTel, 3, request)) return error;
    int16_t status = 1;
    // Status 1 means still running, and the polls move the program on, so this call blocks until
    // it ends.
    while (status == 1)
        if (IfhError error = doGetStatus(&status)) return error;
    if (status == 2) return doGetError();

    uint8_t result[kTelegramBufferSize];
    uint16_t length = kTelegramBufferSize;
    doGetResult(&length, result);
    // The length test also keeps the subtraction in the next line from wrapping below zero.
    if (length < 2 || result[0] == 5) return ifh::kInternal;
    const auto* end = static_cast<const uint8_t*>(std::memchr(result + 2, 0, length - 2u));
    if (!end) return ifh::kNone;
    const std::size_t first = std::size_t(end - (result + 2));
    std::memcpy(text, result + 2, std::min(first, kMaxHwText));
    text[std::min(first, kMaxHwText)] = 0;
    // Counts the bytes after the first text's terminator: with length 20 and the terminator at
    // index 9, 10 remain.
    const std::size_t behind = length - std::size_t(end - result) - 1;
    // Eight is two skipped bytes, the five-character prefix and at least one character of the
    // number.
    if (behind < 8) return ifh::kNone;
    const char* second = reinterpret_cast<const char*>(end + 1 + 2);
    const std::size_t secondMax = behind - 2;
    // The second text may lack a terminator, so its length is capped by the bytes left.
    const std::string secondText(second, strnlen(second, secondMax));
    if (secondText.size() < 5) return ifh::kNone;
    const std::string field = secondText.substr(5);  // behind "SNo: "
    *serial = int32_t(std::strtoul(field.c_str(), nullptr, 10));
    // For "12345-1A-2B" the serial is 12345, hardwareA 26 and hardwareB 43; a missing part leaves
    // its output at 0.
    const std::size_t dash1 = field.find('-');
    if (dash1 != std::string::npos) {
        const uint32_t a = numberAt(field, dash1 + 1, 16);
        if (a != 0xFFFFFFFFu) *hardwareA = int32_t(a);
        const std::size_t dash2 = field.find('-', dash1 + 1);
        if (dash2 != std::string::npos) {
            const uint32_t b = numberAt(field, dash2 + 1, 16);
            if (b != 0xFFFFFFFFu) *hardwareB = int32_t(b);
        }
    }
    return ifh::kNone;
}

}  // namespace kavolib::interp
