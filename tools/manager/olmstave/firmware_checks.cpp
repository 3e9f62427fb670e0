// Version texts, the start-up plan and the update worker.
#include "firmware_checks.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/text.h"
#include "string_ids.h"
#include "tobrin/tobrin.h"
#include "vci_access.h"
#include "win/path_case.h"

namespace olmstave {
namespace {

// Decides at start-up whether the interface firmware or the WLAN module's firmware must be
// replaced, and carries the replacement out on a worker. planStartupUpdates turns the two
// interface version texts into comparable numbers, checks the module's text against the settings,
// and returns both answers as an UpdatePlan. CKavoLoadWorker::Run then acts on that plan through
// the same CVciAccess, interface first. The worker holds the access object and the settings by
// reference, so both must outlive it.
constexpr size_t kVersionFileMin = 9;
constexpr size_t kVersionFileMax = 64;
constexpr size_t kAnsiVersionChars = 9;
constexpr size_t kFirmwareTextAt = 16;
constexpr size_t kFirmwareTextSize = 16;

}  // namespace

// Text before the first digit is skipped, so "V2.05.007" gives 2, 5 and 7 and the number
// 0x02050007. The field widths keep each part within its own bits, so a plain integer comparison
// orders versions correctly.
uint32_t versionNumber(const std::string& text, uint32_t withoutDigit) {
    size_t at = 0;
    while (at < text.size() && !std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == text.size()) return withoutDigit;
    int first = 0, second = 0, third = 0;
    std::sscanf(text.c_str() + at, "%2d.%2d.%3d", &first, &second, &third);
    return ((uint32_t(first) << 8 | uint32_t(second)) << 16) | uint32_t(third);
}

std::optional<std::string> readBundleVersion(const std::filesystem::path& programFolder) {
    const std::filesystem::path file = win::matchPathCase(programFolder / "vci" / "version.txt");
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < kVersionFileMin || bytes.size() > kVersionFileMax) return std::nullopt;
    // FF FE marks little-endian UTF-16. The size check above guarantees that both bytes exist, and
    // the loop ignores an odd last byte.
    if (uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        std::u16string wide;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const char16_t c = char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
            if (c == 0) break;
            wide += c;
        }
        return base::utf16ToAnsi(wide);
    }
    std::string text(bytes.begin(), bytes.end());
    text = text.substr(0, text.find('\0'));
    return text.substr(0, kAnsiVersionChars);
}

bool wlanUpdateNeeded(const std::optional<std::string>& moduleVersion,
                      const std::string& requiredVersion) {
    // This is a text comparison, not a numeric one: a module answering "0203" matches only
    // "0x0203", and the case of letters counts.
    return !moduleVersion || "0x" + *moduleVersion != requiredVersion;
}

UpdatePlan planStartupUpdates(CVciAccess& access, const Settings& settings,
                              const std::string& bundleText) {
    UpdatePlan plan;
    // No bundle number is greater than this start value, so an interface that does not open is
    // never planned for loading.
    uint32_t interfaceNumber = kNoVersion;
    if (access.Open()) {
        plan.wlanFirmware =
            wlanUpdateNeeded(access.ModuleFirmwareVersion(), settings.readWlanFirmware().version);
        uint8_t record[tobrin::kDeviceInfoSize] = {};
        std::string text;
        if (access.GetDeviceInfo(record)) {
            const char* at = reinterpret_cast<const char*>(record + kFirmwareTextAt);
            // The version text may fill all 16 bytes without a terminator, hence the bounded
            // length.
            text.assign(at, strnlen(at, kFirmwareTextSize));
        }
        // If the device information cannot be read, the text is empty and counts as 0, so any
        // bundle number above 0 plans an update.
        interfaceNumber = versionNumber(text, 0);
    }
    plan.interfaceFirmware = versionNumber(bundleText, kNoVersion) > interfaceNumber;
    return plan;
}

CKavoLoadWorker::CKavoLoadWorker(CVciAccess& access, const Settings& settings,
                                 std::filesystem::path programFolder, UpdatePlan plan,
                                 std::function<void(int32_t)> show, std::function<void()> ended)
    : access_(access),
      settings_(settings),
      programFolder_(std::move(programFolder)),
      plan_(plan),
      show_(std::move(show)),
      ended_(std::move(ended)) {}

CKavoLoadWorker::~CKavoLoadWorker() {
    // Called here while the members that Run uses still exist; by the time the base destructor
    // runs they are already gone.
    Destroy();
}

uint32_t CKavoLoadWorker::Run() {
    if (plan_.interfaceFirmware) {
        access_.Close();
        show_(str::kUpdatingVciSoftware);
        access_.LoadInterfaceFirmware();
    }
    access_.Open();
    if (plan_.wlanFirmware) {
        const WlanFirmwareValues files = settings_.readWlanFirmware();
        // The names are relative to the program's folder, in the system's own path form.
        const std::string folder = programFolder_.string() + "/";
        show_(str::kUpdatingWlanModule);
        updateResult_ = access_.UpdateWlanFirmware(base::utf8ToUtf16(folder + files.bootLoader),
                                                   base::utf8ToUtf16(folder + files.image));
        char text[16];
        // A negative result is written as its 32-bit pattern, for example -1 as 0xffffffff.
        std::snprintf(text, sizeof text, "0x%08x", uint32_t(updateResult_));
        settings_.writeLastUpdateError(text);
    }
    // The end callback is optional and calling an empty std::function throws, hence the test;
    // show_ has none and must be set whenever an update is planned.
    if (ended_) ended_();
    return 0;
}

}  // namespace olmstave
