// The start-up checks of the interface's firmware and of its WLAN module's firmware, and the
// worker that updates them before the sheet opens.
//
// Interface firmware: the bundle's version (the file vci/version.txt in the program's folder)
// against the version the interface reports. A version text is read from its first decimal
// digit as "%2d.%2d.%3d" (missing parts 0) into ((first << 8) | second) << 16 | third; the
// interface gets the bundle's firmware when that number is the greater one. A bundle text
// without a digit counts as 0xFFFFFFFF (an interface that opens is always loaded), an interface
// that does not open as 0xFFFFFFFF (never loaded).
//
// Version file: 9 to 64 bytes. With a UTF-16 byte-order mark it is Unicode and taken whole;
// otherwise it is ANSI text cut to its first 9 characters. Any other file, or none, gives the
// text of string 25 ("No version information found !").
//
// WLAN module: "0x" and the module's four version characters must equal [WLANFIRMWARE]
// VERSION exactly; a module that does not tell its version (two tries) is updated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "settings.h"
#include "thread_base.h"

namespace olmstave {

class CVciAccess;

inline constexpr uint32_t kNoVersion = 0xFFFFFFFF;

// The number of a version text; `withoutDigit` when the text holds no decimal digit.
uint32_t versionNumber(const std::string& text, uint32_t withoutDigit);
// The bundle's version text; nothing when the file is missing or unusable.
std::optional<std::string> readBundleVersion(const std::filesystem::path& programFolder);
bool wlanUpdateNeeded(const std::optional<std::string>& moduleVersion,
                      const std::string& requiredVersion);

struct UpdatePlan {
    bool interfaceFirmware = false;
    bool wlanFirmware = false;
    bool any() const { return interfaceFirmware || wlanFirmware; }
};

// Opens the interface and decides which updates it needs. `bundleText` is the bundle's version
// text (string 25 when there is none).
UpdatePlan planStartupUpdates(CVciAccess& access, const Settings& settings,
                              const std::string& bundleText);

// The update worker: loads the interface firmware through the interface API and updates the
// WLAN module, as planned. It tells its progress as string numbers through `show` and its end
// through `ended` (both called on the worker's thread), and writes the WLAN update's result as
// LastUpdateError "0x%08x".
class CKavoLoadWorker : public CThreadBase {
  public:
    CKavoLoadWorker(CVciAccess& access, const Settings& settings,
                    std::filesystem::path programFolder, UpdatePlan plan,
                    std::function<void(int32_t)> show, std::function<void()> ended = {});
    ~CKavoLoadWorker() override;

    uint32_t Run() override;
    int32_t updateResult() const { return updateResult_; }

  private:
    CVciAccess& access_;
    const Settings& settings_;
    std::filesystem::path programFolder_;
    UpdatePlan plan_;
    std::function<void(int32_t)> show_;
    std::function<void()> ended_;
    int32_t updateResult_ = 0;
};

}  // namespace olmstave
