// CExpertSetup, the Advanced Setup page (dialog 131): every WLAN setting of the interface,
// field by field, for the preferred profile (1) and, with connection management, the
// alternative profile (2). The page edits the shared setup record buffers, saves and loads
// them as configuration profile files, and on OK or Apply writes records 0, 3, 8 and 9 into
// the interface, sets the connection mode, activates the configuration and signals the tray
// program ("TrayNotifyEvent"). Only the interface is configured, not the PC.
//
// Keys: a hex key is stored as its bytes (half as many as its digits, byte 70 the digit count,
// byte 71 0); a passphrase as its characters (byte 70 twice their count, byte 71 1, 0 for WEP).
// With security 3, which the interface gets by other means, the cipher lists carry no codes and
// choosing from them keeps the codes read from the record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "languages.h"
#include "manager_context.h"
#include "profile_file.h"
#include "sheet_pages.h"
#include "ui/windows.h"
#include "win/named_objects.h"

namespace olmstave {

inline constexpr int32_t kAdvancedSetupDialog = 131;

namespace expert {
inline constexpr int32_t kSsid = 1016, kIpAddress = 1002, kSubnet = 1075, kGateway = 1060;
inline constexpr int32_t kEss = 1025, kIbss = 1026, kChannel = 1031, kSecurity = 1032;
inline constexpr int32_t kAuthentication = 1033, kEncryption = 1034, kHex = 1039;
inline constexpr int32_t kPassphrase = 1040, kKey = 1035, kRetypeKey = 1036;
inline constexpr int32_t kAutoFallback = 1037, kTxRate = 1038, kMtu = 1044, kArpCache = 1071;
inline constexpr int32_t kKeepAlive = 1045, kManagement = 1042, kProfile = 1074;
inline constexpr int32_t kSwitchingTime = 1077, kSaveProfile = 1017, kLoadProfile = 1001;
inline constexpr int32_t kDeleteProfile = 1056;
}  // namespace expert

// The mask text of list position n (32 - n leading one bits), each octet in three digits:
// 8 -> "255.255.255.000".
std::string subnetMaskText(int32_t hostBits);
// The message for a key that breaks the rules of its security, encryption and key type
// (13-19), 0 when it keeps them.
int32_t keyRuleMessage(uint8_t security, uint8_t encryption, uint8_t keyType,
                       const std::string& key);

class CExpertSetup : public ui::PropertyPage, public AdvancedSetupOps {
  public:
    CExpertSetup(ManagerContext& context, const LanguageLibrary* language);

    bool OnInitDialog();
    bool OnSetActive();
    void RefreshPage();
    void LoadPageFromRecords(uint8_t profile);
    void LoadPageFromProfileFile(uint8_t profile);
    bool StorePageToRecords();
    bool CheckEntries();
    bool ApplySetup();

    void OnSelChangeSecurity();
    void OnSelChangeEncryption();
    void OnSelChangeAuthentication();
    void OnClickedEss();
    void OnClickedIbss();
    void OnClickedHex();
    void OnClickedPassphrase();
    void OnKillFocusKey();
    void OnKillFocusRetypeKey();
    void OnSelChangeChannel();
    void OnSelChangeTxRate();
    void OnClickedAutoFallback();
    void OnChangeSsid();
    void OnEntryChanged();
    void OnSelChangeProfile();
    void OnClickedConnectionManagement();
    void OnKillFocusMtu();
    void OnKillFocusArpCache();
    void OnKillFocusKeepalive();
    void OnKillFocusSwitchingTime();
    void OnSaveProfile();
    void OnLoadProfile();
    void OnDeleteProfile();

    // The sheet's operations.
    bool connectionManagementOn() const override;
    int32_t switchingTime() const override;
    bool hasUnsavedChanges() const override { return modified; }
    void clearChanged() override { modified = false; }
    uint8_t activeProfile() const override;
    std::array<uint8_t, 4> activeProfileAddress() const override;
    bool checkChanges() override { return CheckEntries(); }
    KeyProblem keyProblem() const override;
    bool showsAlternativeProfile() const override { return activeProfile() == 2; }
    void showAlternativeProfile() override;
    bool checkAndWrite() override { return CheckEntries() && ApplySetup(); }

    bool administratorRightsMissing() const { return adminMissing_; }

  private:
    int32_t message(int32_t text, int32_t caption, ui::Icon icon,
                    ui::Buttons buttons = ui::Buttons::Ok);
    bool linkOpen() const;
    void fillManagementControls();
    void fillSecurityList();
    void fillCipherLists(bool selectFirst);
    void clearKeys();
    void setKeyFieldsEnabled(bool on);
    void showProfileControls();
    void checkKeyField(int32_t id, bool& valid, bool retype);
    void rangeCheck(int32_t id, int32_t low, int32_t high, int32_t text);
    int32_t number(int32_t id) const;
    void setNumber(int32_t id, int32_t value);
    std::string addressText(int32_t id) const;
    // A profile file from the save or the open dialog; nothing when cancelled.
    std::optional<std::filesystem::path> chooseProfileFile(bool save);

    ManagerContext& context_;
    const LanguageLibrary* language_;
    std::shared_ptr<win::NamedEvent> trayNotify_;

    // The displayed profile's values.
    uint8_t networkType_ = 1, security_ = 0, authentication_ = 0, encryption_ = 0;
    uint8_t keyType_ = 0, keyLength_ = 0, channel_ = 10, rate_ = 7, fallback_ = 1;
    uint8_t hostBits_ = 8, keepAlive_ = 0;
    uint16_t mtu_ = 1400, arpCache_ = 600;

    bool securityChanged_ = false;
    bool keyEntered_ = false;
    bool keyValid_ = false;
    bool retypeValid_ = false;
    bool keyDisplayReset_ = false;
    bool alternativeNewlyEnabled_ = false;
    bool adminMissing_ = true;
    bool loadedFromProfileFile_ = false;
    // The key fields' texts as the page last set them: focus loss checks only a changed one.
    std::string keySet_, retypeSet_;
};

}  // namespace olmstave
