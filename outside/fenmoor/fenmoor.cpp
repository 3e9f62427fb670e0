// Fenmoor stand-in: FenmoorIoCtl answers operation 100 as FENMOOR.INI in the Windows
// directory says and records every call there.
//
//   [FenmoorIoCtl] Result=<answer, default 1>  Status=<status, default 0>  Calls=<count>
//   [Call<n>]      Operation=<code>  Name=<the virtual name handed over, "" when none>
//
// Other operations are recorded and answered 0.
#include "fenmoor/fenmoor.h"

#include <cstring>
#include <string>

#include "win/ini_file.h"

namespace {

constexpr const char* kScript = "FENMOOR.INI";

std::string handedName(uint32_t inputLength, const void* buffer) {
    if (buffer == nullptr || inputLength < sizeof(const char*)) return {};
    const char* name = nullptr;
    std::memcpy(&name, buffer, sizeof name);
    return name ? std::string(name) : std::string();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t FenmoorIoCtl(uint32_t operation,
                                                                       uint32_t inputLength,
                                                                       void* buffer, uint32_t* size,
                                                                       uint32_t* status) {
    (void)size;
    win::IniFile script(kScript);
    const int32_t calls = script.getInt("FenmoorIoCtl", "Calls", 0) + 1;
    const std::string call = "Call" + std::to_string(calls);
    win::writePrivateProfileString("FenmoorIoCtl", "Calls", std::to_string(calls).c_str(), kScript);
    win::writePrivateProfileString(call.c_str(), "Operation", std::to_string(operation).c_str(),
                                   kScript);
    win::writePrivateProfileString(call.c_str(), "Name", handedName(inputLength, buffer).c_str(),
                                   kScript);
    if (operation != kFenmoorReadDeviceNumber) return 0;
    if (status) *status = uint32_t(script.getInt("FenmoorIoCtl", "Status", 0));
    return script.getInt("FenmoorIoCtl", "Result", 1);
}
