// INI-file helpers over the platform's private-profile functions.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "corrimet/corrimet.h"
#include "win/error.h"
#include "win/ini_file.h"

namespace {

// Writes 32-bit numbers into INI files as decimal or hexadecimal text and empties such files. Both
// number writers differ only in the format they pass to the shared helper, which refuses a null
// section, key or path.
int32_t writeValue(const char* section, const char* key, const char* format, uint32_t value,
                   const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr) return 0;
    // The longest texts, "4294967295" and "0xFFFFFFFF", need 11 bytes with the terminator.
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return win::writePrivateProfileString(section, key, text, path) ? 1 : 0;
}

}  // namespace

extern "C" int32_t ClearPrivateProfileIni(const char* path) {
    if (IsPSZEmptyOrNULL(path)) return 0;
    // There is no O_CREAT, so a missing file is reported as success below without being created.
    int fd = ::open(win::profilePath(path).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 1 : 0;
    ::close(fd);
    return 1;
}

extern "C" int32_t WritePrivateProfileDWORD_Dez(const char* section, const char* key,
                                                uint32_t value, const char* path) {
    return writeValue(section, key, "%u", value, path);
}

// "0x" and upper-case digits: the form the system's profile integer reader reads back.
extern "C" int32_t WritePrivateProfileDWORD_Hex(const char* section, const char* key,
                                                uint32_t value, const char* path) {
    return writeValue(section, key, "0x%X", value, path);
}
