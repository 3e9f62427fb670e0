// CExpressSetup, the Basic Setup page (dialog 107): sets up an ad hoc WLAN link between the PC
// and the interface in one step. The user picks the PC's network adapter (1028) and a network
// name (1010); OK or Apply registers the WLAN interface in the installed-interface list,
// writes a complete default configuration of profile 1 with a fresh random WEP key into the
// interface (connection management off), activates it, and gives the PC's adapter a static
// address of the interface's subnet and an ad hoc WLAN profile with the same name and key.
//
// Profile 2 is written back only where the manager holds its content (read from the interface
// or loaded from a profile file): the interface never hands out records 1 and 2, and zeros
// would overwrite what it keeps there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "languages.h"
#include "manager_context.h"
#include "pc_network_setup.h"
#include "settings.h"
#include "sheet_pages.h"
#include "ui/windows.h"

namespace olmstave {

inline constexpr int32_t kBasicSetupDialog = 107;
inline constexpr int32_t kAdapterCombo = 1028;
inline constexpr int32_t kBasicSsidEdit = 1010;
inline constexpr const char* kVciConnectionName = "VCI WLAN Connection";

// The default content of a setup record (120 bytes for record 0, 126 for the others).
std::vector<uint8_t> defaultSetupRecord(uint8_t id);

class CExpressSetup : public ui::PropertyPage, public BasicSetupOps {
  public:
    // `endSheet` ends the property sheet (with result 0) once the set-up ran.
    CExpressSetup(ManagerContext& context, const LanguageLibrary* language,
                  std::function<void()> endSheet);

    bool OnSetActive();
    bool OnKillActive();
    void OnSelChangeAdapter();
    void OnChangeSsid();
    void UpdateControls();

    // Empty not allowed; false after string 22.
    bool CheckSsid();
    // The whole set-up; true when it ran to its end.
    bool ApplySetup();
    // Writes the [WLAN] values and fills profile 1's records from the defaults, the page's
    // SSID and `key`.
    void BuildDefaultRecords(const std::string& key);

    bool checkInput() override { return CheckSsid(); }
    void writeSettings() override { ApplySetup(); }

    bool administratorRightsMissing() const { return adminMissing_; }
    const WlanDefaults& defaults() const { return defaults_; }
    CPcNetworkSetup& pcNetwork() { return pc_; }

  private:
    int32_t showError(int32_t text, int32_t caption);

    ManagerContext& context_;
    const LanguageLibrary* language_;
    std::function<void()> endSheet_;
    CPcNetworkSetup pc_;
    WlanDefaults defaults_;
    bool adminMissing_ = true;
};

}  // namespace olmstave
