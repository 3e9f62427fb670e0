// Pennock2k stand-in: the installer library of Windows 2000 and later. Each function records
// its call and answers from the script (defaults: success, no restart).
#include <cstdint>
#include <cstdio>
#include <string>

#include "script.h"

// Exports installer functions under plain C names, so they can be looked up by name. Each logs its
// arguments before reading its answer from the script, so a call scripted to fail is still
// recorded.
#define PENNOCK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Building a std::string from a null pointer is undefined, so null is logged as a visible word.
std::string text(const char* value) {
    return value ? value : "(null)";
}

// A flag of 0 leaves the caller's variable alone, so a restart requested by an earlier call
// survives.
void reportRestart(const char* section, int32_t* restart) {
    int32_t flag = pennock::scriptInt(section, "Restart", 0);
    if (restart && flag) *restart = flag;
}

}  // namespace

PENNOCK_EXPORT int32_t installer2(const char* inf, const char* hardwareId, uint32_t window,
                                  int32_t* restart) {
    pennock::record("installer2", {text(inf), text(hardwareId), std::to_string(window)});
    reportRestart("installer2", restart);
    return pennock::scriptInt("installer2", "Result", 0);
}

PENNOCK_EXPORT int32_t FindOEMInf(const char* hardwareId, uint32_t size, char* buffer) {
    pennock::record("FindOEMInf", {text(hardwareId), std::to_string(size)});
    int32_t result = pennock::scriptInt("FindOEMInf", "Result", 0);
    std::string inf = pennock::scriptText("FindOEMInf", "Inf", "C:\\WINDOWS\\inf\\oem7.inf");
    // The buffer is filled only on success. A short one gets a cut, terminated path: size 10
    // yields the first 9 characters.
    if (result == 0 && buffer && size) std::snprintf(buffer, size, "%s", inf.c_str());
    return result;
}

PENNOCK_EXPORT int32_t RemoveHW(const char* hardwareId) {
    pennock::record("RemoveHW", {text(hardwareId)});
    return pennock::scriptInt("RemoveHW", "Result", 0);
}

PENNOCK_EXPORT int32_t InstallKavoDrivers2(uint32_t window, const char* folder, uint32_t mask,
                                           int32_t* restart) {
    char maskText[16];
    std::snprintf(maskText, sizeof maskText, "0x%x", mask);
    pennock::record("InstallKavoDrivers2", {std::to_string(window), text(folder), maskText});
    reportRestart("InstallKavoDrivers2", restart);
    // The default here is 1, not 0 as in the other functions.
    return pennock::scriptInt("InstallKavoDrivers2", "Result", 1);
}

PENNOCK_EXPORT int32_t RemoveKAVODrivers(void) {
    pennock::record("RemoveKAVODrivers", {});
    return pennock::scriptInt("RemoveKAVODrivers", "Result", 0);
}
