// The scripted FTP update (contract in jastle/jastle.h): argument checks first, then the
// result a test or the demo wrote into JASTLE.INI; every scripted call is recorded there.
#include <filesystem>
#include <string_view>

#include "jastle/jastle.h"
#include "win/ini_file.h"
#include "win/install_root.h"

namespace {

constexpr const char* kScript = "JASTLE.INI";
constexpr int16_t kUnreachable = -1;
constexpr int16_t kUpdateFailed = 0;
constexpr int16_t kFirmwareMissing = -2;

bool isEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

bool firmwareExists(const char* path) {
    std::error_code ec;
    return std::filesystem::exists(win::toNativePath(path), ec);
}

// The section's scripted result, after recording the call in it.
int16_t scripted(std::string_view section, const char* target, const char* path) {
    win::IniFile script(kScript);
    script.setString(section, "LastTarget", target);
    script.setString(section, "LastPath", path);
    script.setInt(section, "Calls", script.getInt(section, "Calls", 0) + 1);
    return static_cast<int16_t>(script.getInt(section, "Result", kUnreachable));
}

}  // namespace

extern "C" int16_t DoUpdateFtp(const char* target, const char* firmwarePath) {
    if (isEmpty(target)) return kUnreachable;
    if (isEmpty(firmwarePath) || !firmwareExists(firmwarePath)) return kUpdateFailed;
    return scripted("DoUpdateFtp", target, firmwarePath);
}

extern "C" int16_t CheckVersionFtp(const char* target, const char* firmwarePath) {
    if (isEmpty(target)) return kUnreachable;
    if (isEmpty(firmwarePath) || !firmwareExists(firmwarePath)) return kFirmwareMissing;
    return scripted("CheckVersionFtp", target, firmwarePath);
}
