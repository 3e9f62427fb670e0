// The exports that use the WLAN module's console: entering and leaving it, and reading the
// module's firmware version from the fixed places of its answer to "VS".
#include "session.h"
#include "tobrin/tobrin.h"

using namespace tobrin;

namespace {

// "VS", a carriage return and the terminator the console gets with it.
constexpr uint8_t kVersionQuery[4] = {'V', 'S', '\r', 0};
// Where the answer holds the version's characters, in the order they are given back.
constexpr size_t kVersionPlaces[4] = {19, 20, 17, 18};

}  // namespace

TOBRIN_EXPORT int32_t EnterConfigMode() {
    CConfigChannel* c = session();
    return c && c->EnterModuleMode(kConsoleMode, 1) ? 0 : 1;
}

TOBRIN_EXPORT int32_t LeaveConfigMode() {
    if (CConfigChannel* c = session()) c->LeaveModuleMode();
    return 1;
}

TOBRIN_EXPORT int32_t GetFirmWareVersion(uint8_t* buffer) {
    CConfigChannel* c = session();
    if (!c || !buffer) return 5;
    if (!c->EnterModuleMode(kConsoleMode, 1)) return 5;
    c->BeginCommand(wlanHead(kModuleText), kLongHead);
    c->AppendBytes(kVersionQuery, sizeof kVersionQuery);
    if (!c->Transact(kRequestTimeoutMs) || !c->WaitForPrompt(kPromptTimeoutMs)) {
        c->LeaveModuleMode();
        return 5;
    }
    // A shorter answer leaves zero bytes in those places (the reply buffer is cleared).
    for (size_t i = 0; i < 4; ++i) buffer[i] = c->reply()[kVersionPlaces[i]];
    buffer[4] = 0;
    c->LeaveModuleMode();
    return 0;
}
