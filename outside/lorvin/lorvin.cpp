// Lorvin stand-in: IsAdmin answers what LORVIN.INI in the Windows directory says and counts
// its calls there.
//
//   [IsAdmin] Result=<answer, default 1>  Calls=<number of calls so far>
#include <cstdint>
#include <string>

#include "win/ini_file.h"

namespace {

constexpr const char* kScript = "LORVIN.INI";

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t IsAdmin(void) {
    win::IniFile script(kScript);
    int32_t calls = script.getInt("IsAdmin", "Calls", 0);
    win::writePrivateProfileString("IsAdmin", "Calls", std::to_string(calls + 1).c_str(), kScript);
    return script.getInt("IsAdmin", "Result", 1);
}
