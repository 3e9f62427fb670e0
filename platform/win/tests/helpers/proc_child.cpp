// A child for the process tests. Modes:
//   exit N              ends with exit code N
//   env NAME VALUE      ends with 0 when $NAME equals VALUE, else 1
//   cwd DIR             ends with 0 when the working folder is DIR, else 1
//   pause               waits until a signal ends it
//   version M N B P SP  ends with 0 when the system version is M.N.B on platform P with the
//                       service-pack text SP, else 1
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "win/system_version.h"

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
    if (mode == "env" && argc > 3) {
        const char* v = std::getenv(argv[2]);
        return v != nullptr && std::strcmp(v, argv[3]) == 0 ? 0 : 1;
    }
    if (mode == "cwd" && argc > 2)
        return std::filesystem::equivalent(std::filesystem::current_path(), argv[2]) ? 0 : 1;
    if (mode == "version" && argc > 6) {
        const win::OsVersionInfoEx v = win::systemVersion();
        return v.majorVersion == std::strtoul(argv[2], nullptr, 10) &&
                       v.minorVersion == std::strtoul(argv[3], nullptr, 10) &&
                       v.buildNumber == std::strtoul(argv[4], nullptr, 10) &&
                       v.platformId == std::strtoul(argv[5], nullptr, 10) && v.csdVersion == argv[6]
                   ? 0
                   : 1;
    }
    if (mode == "pause") {
        for (;;) ::pause();
    }
    return 100;
}
