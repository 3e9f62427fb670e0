// The Advanced Setup page.
#include "expert_setup.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <cstdio>
#include <system_error>

#include "base/byte_order.h"
#include "installed_list.h"
#include "setup_checks.h"
#include "startup_windows.h"
#include "status_messages.h"
#include "string_ids.h"
#include "tobrin/tobrin.h"

namespace olmstave {
namespace {

using namespace expert;

// String numbers of this page's messages. The numbers 14 to 19 are used too, written directly in
// keyRuleMessage for wrong key lengths.
constexpr int32_t kKeysDoNotMatch = 12;
constexpr int32_t kNotHex = 13;
constexpr int32_t kSsidNotValid = 22;
constexpr int32_t kChannelAllowed = 27;
constexpr int32_t kDeleteProfileQuestion = 28;
// The texts lie in runs: channel c is at 33 + c - 1, so channel 14 takes 46 and the eight rates
// follow from 47 to 54, with the security names after them.
constexpr int32_t kFirstChannelString = 33;
constexpr int32_t kFirstRateString = 47;
constexpr int32_t kFirstSecurityString = 55;
// The second profile's name is the next string, 96, just before the range messages.
constexpr int32_t kPreferredProfileString = 95;
constexpr int32_t kArpRange = 97, kMtuRange = 98, kKeepAliveRange = 99;
// Both the longest key text the edits accept, in characters, and the size of the key area in
// record 9, in bytes.
constexpr size_t kKeyRoom = 64;
// Shown in place of a stored key. It is also kept as the last seen text of the key fields, so that
// leaving them untouched does not count as typing a key.
constexpr const char* kHiddenKey = "******";
// A cipher entry without a code (security 3).
constexpr int64_t kNoCode = -1;

bool hexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that hexDigit accepts. Digits sort below the letters, and setting bit 0x20
// turns capitals into small letters: 'B' becomes 'b', which gives 1 + 10 = 11.
uint8_t hexValue(char c) {
    if (c <= '9') return uint8_t(c - '0');
    return uint8_t((c | 0x20) - 'a' + 10);
}

// Every control of the page but the static texts and group boxes.
constexpr int32_t kInputs[] = {kSsid,      kIpAddress, kSubnet,    kGateway,       kEss,
                               kIbss,      kChannel,   kSecurity,  kAuthentication, kEncryption,
                               kHex,       kPassphrase, kKey,      kRetypeKey,     kAutoFallback,
                               kTxRate,    kMtu,       kArpCache,  kKeepAlive,     kManagement,
                               kProfile,   kSwitchingTime, kSaveProfile, kLoadProfile,
                               kDeleteProfile};

}  // namespace

// The mask has its lowest hostBits bits clear, each part written with three digits: 8 gives
// 255.255.255.000. Expects 0 or more.
std::string subnetMaskText(int32_t hostBits) {
    // Shifting a 32-bit value by 32 is undefined in C++, so the mask for 32 host bits is set to
    // zero by hand.
    const uint32_t mask = hostBits >= 32 ? 0 : ~uint32_t(0) << hostBits;
    char text[20];
    std::snprintf(text, sizeof text, "%03u.%03u.%03u.%03u", mask >> 24, (mask >> 16) & 0xFF,
                  (mask >> 8) & 0xFF, mask & 0xFF);
    return text;
}

// Returns 0 when the key fits, otherwise the number of the message to show. Hex lengths count
// digits, two for each key byte: encryption 1 takes 10 digits or 5 characters, encryption 2 takes
// 26 or 13. Securities 2 and 3 share one rule, and security 0 accepts anything.
int32_t keyRuleMessage(uint8_t security, uint8_t encryption, uint8_t keyType,
                       const std::string& key) {
    const size_t n = key.size();
    const bool hex = keyType == 0;
    const auto hexMessage = [&](size_t length, int32_t lengthMessage) {
        // The length comes first: a key that is both too short and not hex gets the length
        // message.
        if (n != length) return lengthMessage;
        // At most 65 characters are looked at.
        const std::string_view head(key.data(), std::min<size_t>(n, 65));
        return std::all_of(head.begin(), head.end(), hexDigit) ? 0 : kNotHex;
    };
    if (security == 1 && encryption == 1) return hex ? hexMessage(10, 14) : (n == 5 ? 0 : 15);
    if (security == 1 && encryption == 2) return hex ? hexMessage(26, 16) : (n == 13 ? 0 : 17);
    if (security == 2 || security == 3)
        return hex ? hexMessage(64, 18) : (n >= 8 && n <= 63 ? 0 : 19);
    return 0;
}

// Builds the controls and ties their events to the handlers. The lists and values come later, from
// OnInitDialog and RefreshPage. The handlers hold this page's address, so the object must not move
// once it is built.
CExpertSetup::CExpertSetup(ManagerContext& context, const LanguageLibrary* language)
    : context_(context), language_(language) {
    title = "Advanced Setup";
    resourceId = kAdvancedSetupDialog;
    add(ui::ControlKind::Static, 1000,
        "NOTE: Only the VCI will be configurated, the tester needs to be configurated by the "
        "standard windows applications");
    const auto in = [this](ui::ControlKind kind, int32_t id, const char* label, int32_t group) {
        ui::Control& c = add(kind, id);
        c.label = label;
        c.group = group;
        // The lambda's deduced return type drops references. Wrapping the control keeps the caller
        // working on the page's own control instead of a copy.
        return std::ref(c);
    };
    add(ui::ControlKind::GroupBox, 1090, "Wireless Network Configuration");
    ui::Control& ssid = in(ui::ControlKind::Edit, kSsid, "Network Name (SSID):", 1090);
    ssid.edit.maxLength = int32_t(kMaxSsidLength);
    ssid.on.textChange = [this] { OnChangeSsid(); };
    in(ui::ControlKind::IpAddress, kIpAddress, "IP-Address:", 1090).get().on.textChange =
        [this] { OnEntryChanged(); };
    in(ui::ControlKind::ComboBox, kSubnet, "Subnetmask:", 1090).get().on.selectionChange =
        [this] { OnEntryChanged(); };
    in(ui::ControlKind::IpAddress, kGateway, "Default Gateway:", 1090).get().on.textChange =
        [this] { OnEntryChanged(); };
    ui::Control& ess = add(ui::ControlKind::RadioButton, kEss, "ESS (Infrastructure)");
    ess.group = 1090, ess.radioGroup = 1;
    ess.on.click = [this] { OnClickedEss(); };
    ui::Control& ibss = add(ui::ControlKind::RadioButton, kIbss, "IBSS (Adhoc)");
    ibss.group = 1090, ibss.radioGroup = 1, ibss.sameRow = true;
    ibss.on.click = [this] { OnClickedIbss(); };
    in(ui::ControlKind::ComboBox, kChannel, "Channel:", 1090).get().on.selectionChange =
        [this] { OnSelChangeChannel(); };

    add(ui::ControlKind::GroupBox, 1091, "Wireless Network Security");
    in(ui::ControlKind::ComboBox, kSecurity, "Security:", 1091).get().on.selectionChange =
        [this] { OnSelChangeSecurity(); };
    in(ui::ControlKind::ComboBox, kAuthentication, "Authentication:", 1091)
        .get()
        .on.selectionChange = [this] { OnSelChangeAuthentication(); };
    in(ui::ControlKind::ComboBox, kEncryption, "Encryption:", 1091).get().on.selectionChange =
        [this] { OnSelChangeEncryption(); };
    // The second radio group: with its own number, choosing a key type leaves the choice of ESS or
    // IBSS alone.
    ui::Control& hex = add(ui::ControlKind::RadioButton, kHex, "Hex");
    hex.group = 1091, hex.radioGroup = 2, hex.label = "Key Type:";
    hex.on.click = [this] { OnClickedHex(); };
    ui::Control& pass = add(ui::ControlKind::RadioButton, kPassphrase, "Passphrase (ASCII)");
    pass.group = 1091, pass.radioGroup = 2, pass.sameRow = true;
    pass.on.click = [this] { OnClickedPassphrase(); };
    ui::Control& key = in(ui::ControlKind::Edit, kKey, "Key:", 1091);
    key.edit.maxLength = int32_t(kKeyRoom);
    key.on.focusLost = [this] { OnKillFocusKey(); };
    ui::Control& retype = in(ui::ControlKind::Edit, kRetypeKey, "Retype Key:", 1091);
    retype.edit.maxLength = int32_t(kKeyRoom);
    retype.on.focusLost = [this] { OnKillFocusRetypeKey(); };

    add(ui::ControlKind::GroupBox, 1092, "Advanced Settings");
    in(ui::ControlKind::CheckBox, kAutoFallback, "Auto fallback:", 1092).get().on.click =
        [this] { OnClickedAutoFallback(); };
    in(ui::ControlKind::ComboBox, kTxRate, "Tx Data Rate:", 1092).get().on.selectionChange =
        [this] { OnSelChangeTxRate(); };
    // The loss handler comes as a member pointer and is captured by value, because the control
    // calls it long after this constructor has returned.
    const auto numberEdit = [&](int32_t id, const char* label, int32_t group,
                                void (CExpertSetup::*lost)()) {
        ui::Control& c = in(ui::ControlKind::Edit, id, label, group);
        c.edit.number = true;
        c.on.textChange = [this] { OnEntryChanged(); };
        c.on.focusLost = [this, lost] { (this->*lost)(); };
    };
    numberEdit(kMtu, "MTU Size:", 1092, &CExpertSetup::OnKillFocusMtu);
    numberEdit(kArpCache, "ARP Cache (sec.):", 1092, &CExpertSetup::OnKillFocusArpCache);
    numberEdit(kKeepAlive, "TCP Keepalive Time (sec.):", 1092, &CExpertSetup::OnKillFocusKeepalive);

    add(ui::ControlKind::GroupBox, 1093, "Connection Management");
    add(ui::ControlKind::CheckBox, kManagement, "Enable/Disable").group = 1093;
    control(kManagement).on.click = [this] { OnClickedConnectionManagement(); };
    in(ui::ControlKind::ComboBox, kProfile, "Profile:", 1093).get().on.selectionChange =
        [this] { OnSelChangeProfile(); };
    numberEdit(kSwitchingTime, "Profile switching time (sec.):", 1093,
               &CExpertSetup::OnKillFocusSwitchingTime);
    add(ui::ControlKind::Button, kSaveProfile, "Save Profile").on.click = [this] {
        OnSaveProfile();
    };
    ui::Control& load = add(ui::ControlKind::Button, kLoadProfile, "Load Profile");
    load.sameRow = true;
    load.on.click = [this] { OnLoadProfile(); };
    ui::Control& del = add(ui::ControlKind::Button, kDeleteProfile, "Delete Profile");
    del.sameRow = true;
    del.on.click = [this] { OnDeleteProfile(); };

    // OnInitDialog is not hooked here: OnSetActive calls it as long as the tray event has not been
    // made.
    onSetActive = [this] { return OnSetActive(); };
}

int32_t CExpertSetup::message(int32_t text, int32_t caption, ui::Icon icon, ui::Buttons buttons) {
    return context_.message(this, text, caption, buttons, icon);
}

bool CExpertSetup::linkOpen() const {
    return context_.hasAccess() && context_.access().IsOpen();
}

// Returns -1 for an empty field, for text that is no number, for a value that overflows and for
// trailing characters: "12a" stops before the a and gives -1. Callers treat a negative result as
// no value.
int32_t CExpertSetup::number(int32_t id) const {
    const std::string& text = find(id)->text;
    int32_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return -1;
    return value;
}

void CExpertSetup::setNumber(int32_t id, int32_t value) {
    control(id).text = std::to_string(value);
}

std::string CExpertSetup::addressText(int32_t id) const {
    const auto& a = find(id)->address;
    char text[20];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return text;
}

// ---- First display and activation ----

bool CExpertSetup::OnInitDialog() {
    // The event doubles as the sign that the page is initialised: OnSetActive calls here again
    // while it is null.
    trayNotify_ = trayEvent(kTrayNotifyEvent);
    if (!trayNotify_) return false;
    const ManagerState& state = context_.state();
    // Without a known range for the region code, channels 1 to 14 are offered.
    const auto [low, high] = regionChannels(state.regionCode).value_or(std::pair{1, 14});
    ui::Control& channels = control(kChannel);
    // The lists are cleared before filling because CheckEntries can run this method a second time,
    // which would double the entries.
    channels.clearItems();
    // The channel number goes along as item data, since a region need not start at channel 1 and
    // the position would then differ from the channel.
    for (int32_t c = low; c <= high; ++c)
        channels.addItem(context_.string(kFirstChannelString + c - 1), c);
    ui::Control& rates = control(kTxRate);
    rates.clearItems();
    for (int32_t r = 0; r < 8; ++r) rates.addItem(context_.string(kFirstRateString + r));
    ui::Control& masks = control(kSubnet);
    masks.clearItems();
    // An entry's position is its number of host bits, so the selection can be stored in record 0
    // as it stands: position 8 is 255.255.255.000.
    for (int32_t n = 0; n <= 32; ++n) masks.addItem(subnetMaskText(n));
    ui::Control& profiles = control(kProfile);
    profiles.clearItems();
    profiles.addItem(context_.string(kPreferredProfileString));
    profiles.addItem(context_.string(kPreferredProfileString + 1));
    fillManagementControls();
    return true;
}

// Sets the box, the profile list and the time field from the state. Profile 1 is entry 0 and
// profile 2 entry 1; the clamp turns any other profile number into one of the two.
void CExpertSetup::fillManagementControls() {
    const ManagerState& state = context_.state();
    const bool on = state.connectionManagement != 0;
    control(kProfile).enabled = control(kSwitchingTime).enabled = on;
    control(kProfile).selection = on ? std::clamp(state.activeProfile - 1, 0, 1) : 0;
    control(kManagement).check = on ? 1 : 0;
}

// Runs at each activation: it marks the page in the state, initialises it if needed, opens the
// interface, reads its configuration and shows it.
bool CExpertSetup::OnSetActive() {
    ManagerState& state = context_.state();
    state.activePage = kAdvancedSetupPage;
    state.basicSetupActive = false;
    state.advancedSetupActive = true;
    // The page refuses activation while a self test runs, before it touches the interface.
    if (state.selfTestRunning) return false;
    // Without the tray event the page is shown, but the interface is neither opened nor read.
    if (!trayNotify_ && !OnInitDialog()) return true;
    ui::ScopedWaitCursor wait(context_.host());
    CVciAccess& access = context_.access();
    // If the link cannot be opened the refresh still follows, and then disables the inputs.
    if (access.Open()) {
        if (int32_t m = access.ReadConfiguration()) message(m, str::kError, ui::Icon::Error);
    }
    RefreshPage();
    return true;
}

// ---- Showing a profile ----

uint8_t CExpertSetup::activeProfile() const {
    // Any value but 2 counts as profile 1, so the record lookups get 1 or 2 whatever the state
    // holds.
    return context_.state().activeProfile == 2 ? 2 : 1;
}

// Unpacks records 0, 3 and 8 into the page's members; StorePageToRecords packs the same bits back,
// so the two must change together. The highest places read are byte 101 of record 3 and byte 71 of
// record 8. The controls follow in showProfileControls, apart from the switching time.
void CExpertSetup::LoadPageFromRecords(uint8_t profile) {
    ManagerState& state = context_.state();
    keyDisplayReset_ = false;
    // With the box unchecked, the state's switch and the shown time stay as they are.
    if (control(kManagement).check) {
        state.connectionManagement = uint8_t(state.connectionManagementWord & 0xFF);
        control(kSwitchingTime).text = std::to_string(state.switchingTimeWord);
    }
    const std::vector<uint8_t>& r0 = state.records.record(profile, 0);
    const std::vector<uint8_t>& r3 = state.records.record(profile, 3);
    const std::vector<uint8_t>& r8 = state.records.record(profile, 8);
    hostBits_ = r0[6];
    keepAlive_ = r0[7];
    // Bit 0 is the network type and the upper four bits the channel: 0x61 is type 1 on channel 6.
    networkType_ = r8[1] & 1;
    channel_ = uint8_t(r8[1] >> 4);
    // Two bits of security, three of authentication, three of encryption, from the lowest up. 0x66
    // gives security 2, authentication 1 and encryption 3, which the lists show as PSK and TKIP.
    security_ = r8[2] & 3;
    authentication_ = (r8[2] >> 2) & 7;
    encryption_ = uint8_t(r8[2] >> 5);
    // Bits 3 to 5 hold the rate and bit 6 the fallback: 0x58 is rate 3 with fallback on.
    rate_ = (r8[0] >> 3) & 7;
    fallback_ = (r8[0] >> 6) & 1;
    keyLength_ = r8[70];
    keyType_ = r8[71];
    mtu_ = base::readLe16(&r3[78]);
    arpCache_ = base::readLe16(&r3[100]);
}

// Used after a profile file has replaced the records. RefreshPage must follow to bring the rest of
// the values into the controls.
void CExpertSetup::LoadPageFromProfileFile(uint8_t profile) {
    ManagerState& state = context_.state();
    // What the user changed before the load no longer counts; otherwise keyProblem would ask for a
    // key that the loaded records already bring along.
    keyEntered_ = securityChanged_ = alternativeNewlyEnabled_ = false;
    LoadPageFromRecords(profile);
    // Taken here whatever the management box shows, since the box still reflects the state before
    // the load.
    state.connectionManagement = uint8_t(state.connectionManagementWord & 0xFF);
    control(kSwitchingTime).text = std::to_string(state.switchingTimeWord);
    if (security_ != 0) {
        control(kKey).text = control(kRetypeKey).text = kHiddenKey;
        keySet_ = retypeSet_ = kHiddenKey;
    }
}

// The last seen texts are cleared along with the fields, so that leaving an empty field is not
// taken for an entry.
void CExpertSetup::clearKeys() {
    control(kKey).text.clear();
    control(kRetypeKey).text.clear();
    keySet_.clear();
    retypeSet_.clear();
}

void CExpertSetup::setKeyFieldsEnabled(bool on) {
    control(kKey).enabled = control(kRetypeKey).enabled = on;
}

// Type 1 networks offer securities 0 and 1, others 0 to 2. Security 3 has no entry in either case,
// so a profile that uses it shows no selection. Callers select again after this.
void CExpertSetup::fillSecurityList() {
    ui::Control& list = control(kSecurity);
    list.clearItems();
    const int32_t count = networkType_ == 1 ? 2 : 3;
    for (int32_t s = 0; s < count; ++s) list.addItem(context_.string(kFirstSecurityString + s), s);
}

// Fills both lists to suit security_ and networkType_, which must be set before the call. The item
// data are the codes that go into record 8. With selectFirst the first entries are selected and
// their codes taken over; without it the members stay and showProfileControls selects by them.
void CExpertSetup::fillCipherLists(bool selectFirst) {
    ui::Control& auth = control(kAuthentication);
    ui::Control& enc = control(kEncryption);
    auth.clearItems();
    enc.clearItems();
    const bool adHoc = networkType_ == 1;
    auth.enabled = enc.enabled = true;
    switch (security_) {
        case 0:
            auth.addItem(context_.string(kFirstSecurityString), 0);
            enc.addItem(context_.string(kFirstSecurityString), 0);
            auth.enabled = enc.enabled = false;
            setKeyFieldsEnabled(false);
            break;
        case 1:
            auth.addItem("Open/None", 0);
            auth.addItem("Shared", 1);
            enc.addItem("64 bits", 1);
            enc.addItem("128 bits", 2);
            setKeyFieldsEnabled(true);
            break;
        case 2:
            // Securities 2 and 3 have no entries for a type 1 network: both lists stay empty and
            // the key fields keep their state.
            if (adHoc) break;
            auth.addItem("Pre-Shared Key (PSK)", 1);
            enc.addItem("TKIP", 3);
            enc.addItem("TKIP+WEP", 4);
            setKeyFieldsEnabled(true);
            break;
        default:
            if (adHoc) break;
            // Entries of security 3 carry no code, so choosing one leaves the member values
            // unchanged.
            auth.addItem("Pre-Shared Key (PSK)", kNoCode);
            for (const char* cipher : {"CCMP", "TKIP+WEP", "TKIP", "CCMP+WEP", "CCMP+TKIP"})
                enc.addItem(cipher, kNoCode);
            setKeyFieldsEnabled(true);
            break;
    }
    if (selectFirst) {
        auth.selection = auth.items.empty() ? -1 : 0;
        enc.selection = enc.items.empty() ? -1 : 0;
        // Skipped for security 3, where kNoCode would be cut down to a byte and stored as if it
        // were a code.
        if (security_ != 3) {
            authentication_ = uint8_t(auth.itemData(0));
            encryption_ = uint8_t(enc.itemData(0));
        }
    }
}

// Needs the members loaded and the lists filled, since it looks the selections up in them. The
// addresses and the SSID come straight from the records.
void CExpertSetup::showProfileControls() {
    const ManagerState& state = context_.state();
    const uint8_t p = activeProfile();
    const std::vector<uint8_t>& r0 = state.records.record(p, 0);
    const std::vector<uint8_t>& r8 = state.records.record(p, 8);
    control(kIpAddress).setAddress({r0[0], r0[1], r0[2], r0[3]});
    control(kIpAddress).addressBlank = false;
    // Record 0 may hold more than 32 host bits, for which the list has no entry.
    control(kSubnet).selection = hostBits_ <= 32 ? hostBits_ : -1;
    control(kGateway).setAddress({r0[12], r0[13], r0[14], r0[15]});
    control(kGateway).addressBlank = false;
    std::string ssid;
    // The name ends at the first zero byte, or at the full length when there is none.
    for (size_t i = kSsidAt; i < kSsidAt + kMaxSsidLength && r8[i] != 0; ++i)
        ssid.push_back(char(r8[i]));
    control(kSsid).text = ssid;
    checkRadio(networkType_ == 1 ? kIbss : kEss);
    checkRadio(keyType_ == 1 ? kPassphrase : kHex);
    ui::Control& channels = control(kChannel);
    // Found by item data, not position. A stored channel outside the region's range leaves the
    // list without a selection.
    channels.selection = -1;
    for (int32_t i = 0; i < int32_t(channels.items.size()); ++i)
        if (channels.itemData(i) == channel_) channels.selection = i;
    // The channel can be chosen for type 1 networks alone.
    if (networkType_ == 0) channels.enabled = false;
    ui::Control& securityList = control(kSecurity);
    securityList.selection = security_ < securityList.items.size() ? security_ : -1;
    ui::Control& auth = control(kAuthentication);
    ui::Control& enc = control(kEncryption);
    if (security_ == 3) {
        // No codes in the lists: the places of the interface's codes.
        auth.selection = authentication_ >= 1 && authentication_ - 1 < int32_t(auth.items.size())
                             ? authentication_ - 1
                             : -1;
        // Encryption codes 3 to 7 map to places 0 to 4: 3 selects CCMP and 7 selects CCMP+TKIP.
        // Lower codes select nothing.
        enc.selection = encryption_ >= 3 && encryption_ - 3 < int32_t(enc.items.size())
                            ? encryption_ - 3
                            : -1;
    } else {
        auth.selection = enc.selection = -1;
        for (int32_t i = 0; i < int32_t(auth.items.size()); ++i)
            if (auth.itemData(i) == authentication_) auth.selection = i;
        for (int32_t i = 0; i < int32_t(enc.items.size()); ++i)
            if (enc.itemData(i) == encryption_) enc.selection = i;
    }
    control(kAutoFallback).check = fallback_;
    // The rate can be chosen just while fallback is off, and a list already disabled stays
    // disabled.
    control(kTxRate).enabled = control(kTxRate).enabled && fallback_ == 0;
    control(kTxRate).selection = rate_;
    setNumber(kMtu, mtu_);
    setNumber(kKeepAlive, keepAlive_);
    setNumber(kArpCache, arpCache_);
    // A secured profile shows the placeholder, which checkKeyField then does not take for an
    // entry. A second profile just switched on has no key to stand for, so its fields stay empty.
    if (security_ != 0 && !alternativeNewlyEnabled_ && !keyDisplayReset_) {
        control(kKey).text = control(kRetypeKey).text = kHiddenKey;
        keySet_ = retypeSet_ = kHiddenKey;
    } else {
        clearKeys();
    }
}

// Shows the active profile anew, in a fixed order: management controls, members from the records,
// enabling, lists, then values and selections. Entries not yet stored in the records are lost.
void CExpertSetup::RefreshPage() {
    securityChanged_ = false;
    adminMissing_ = olmstave::administratorRightsMissing(context_, *this, adminMissing_);
    // Without a link nothing is known of a WLAN module: the page shows nothing to edit.
    if (!linkOpen() || !context_.access().HasWlanModule()) {
        for (int32_t id : kInputs) control(id).enabled = false;
        return;
    }
    // Must come before LoadPageFromRecords, which reads the management box set here.
    fillManagementControls();
    LoadPageFromRecords(activeProfile());
    {
        // The profile list and switching time are missing here because fillManagementControls has
        // set them; the key fields are left to fillCipherLists.
        for (int32_t id : {kSsid, kChannel, kSecurity, kAuthentication, kEncryption, kGateway,
                           kEss, kIbss, kHex, kPassphrase, kSubnet, kSaveProfile, kLoadProfile,
                           kDeleteProfile, kManagement, kAutoFallback, kTxRate, kMtu, kKeepAlive,
                           kArpCache})
            control(id).enabled = true;
        // The second profile uses the first one's address, which StorePageToRecords copies over,
        // so it can be edited in profile 1 alone.
        control(kIpAddress).enabled = activeProfile() == 1;
        control(kSecurity).clearItems();
        control(kAuthentication).clearItems();
        control(kEncryption).clearItems();
        if (!loadedFromProfileFile_) clearKeys();
        setNumber(kSwitchingTime, context_.state().switchingTimeWord);
        fillSecurityList();
        // False keeps the codes just read from the records; showProfileControls selects the
        // matching entries.
        fillCipherLists(false);
    }
    showProfileControls();
    // Has to be last: the steps above enable controls again.
    if (adminMissing_)
        for (int32_t id : kInputs) control(id).enabled = false;
}

// ---- Handlers ----

void CExpertSetup::OnSelChangeSecurity() {
    securityChanged_ = true;
    // Positions in the list equal the security codes. The value is read before the list is
    // rebuilt, and the choice is then set again; no selection counts as 0.
    security_ = uint8_t(std::max(control(kSecurity).selection, 0));
    fillSecurityList();
    control(kSecurity).selection = security_;
    // Authentication and encryption fall back to the first entries of the new security: choosing 2
    // sets codes 1 and 3.
    fillCipherLists(true);
    modified = keyDisplayReset_ = true;
    // The old key need not fit the new security's length rule, so it has to be typed again.
    clearKeys();
}

void CExpertSetup::OnSelChangeEncryption() {
    const ui::Control& enc = control(kEncryption);
    if (enc.selection >= 0 && enc.itemData(enc.selection) != kNoCode)
        encryption_ = uint8_t(enc.itemData(enc.selection));
    // The key goes with the encryption, whose length rule differs: 10 hex digits for code 1, 26
    // for code 2. OnSelChangeAuthentication leaves the key alone, as keyRuleMessage does not
    // depend on it.
    securityChanged_ = modified = keyDisplayReset_ = true;
    clearKeys();
}

void CExpertSetup::OnSelChangeAuthentication() {
    const ui::Control& auth = control(kAuthentication);
    if (auth.selection >= 0 && auth.itemData(auth.selection) != kNoCode)
        authentication_ = uint8_t(auth.itemData(auth.selection));
    modified = true;
}

void CExpertSetup::OnClickedEss() {
    if (!linkOpen()) return;
    networkType_ = 0;
    control(kChannel).enabled = false;
    fillSecurityList();
    // The security is kept, since this network type offers more entries than the other. Security 3
    // is not in the list and leaves it without a selection.
    control(kSecurity).selection = security_ < 3 ? security_ : -1;
    securityChanged_ = modified = keyDisplayReset_ = true;
    clearKeys();
}

void CExpertSetup::OnClickedIbss() {
    if (!linkOpen()) return;
    networkType_ = 1;
    // Type 1 networks offer fewer securities, so all three codes start again at 0. This has to
    // precede fillCipherLists, which fills by security_.
    security_ = authentication_ = encryption_ = 0;
    control(kChannel).enabled = true;
    fillSecurityList();
    control(kSecurity).selection = 0;
    fillCipherLists(true);
    securityChanged_ = modified = keyDisplayReset_ = true;
    clearKeys();
}

void CExpertSetup::OnClickedHex() {
    // A key typed as hex is judged by other rules as a passphrase, and the reverse, so changing
    // the type drops it.
    clearKeys();
    if (!linkOpen()) return;
    keyType_ = 0;
    modified = true;
}

void CExpertSetup::OnClickedPassphrase() {
    clearKeys();
    if (!linkOpen()) return;
    keyType_ = 1;
    modified = true;
}

void CExpertSetup::checkKeyField(int32_t id, bool& valid, bool retype) {
    valid = false;
    // Holds the text the page itself put into the field, or the last one checked. A field that
    // still shows the placeholder is therefore not an entry.
    std::string& lastSet = retype ? retypeSet_ : keySet_;
    const std::string& text = control(id).text;
    if (text == lastSet) return;
    lastSet = text;
    // The retyped key is not judged on its own while the first one is not valid; the message then
    // points at the first.
    if (retype && !keyValid_) {
        message(str::kKeyNotValid, str::kError, ui::Icon::Error);
    } else if (int32_t m = keyRuleMessage(security_, encryption_, keyType_, text)) {
        message(m, str::kError, ui::Icon::Error);
    } else {
        valid = true;
    }
    // Set for a refused text too, so that CheckEntries stops the storing instead of silently
    // keeping the old key.
    keyEntered_ = modified = true;
}

void CExpertSetup::OnKillFocusKey() {
    checkKeyField(kKey, keyValid_, false);
}

void CExpertSetup::OnKillFocusRetypeKey() {
    checkKeyField(kRetypeKey, retypeValid_, true);
}

void CExpertSetup::OnSelChangeChannel() {
    message(kChannelAllowed, str::kWarning, ui::Icon::Warning);
    const ui::Control& channels = control(kChannel);
    if (channels.selection >= 0) channel_ = uint8_t(channels.itemData(channels.selection));
    modified = true;
}

void CExpertSetup::OnSelChangeTxRate() {
    // The rates are filled in code order, so the position is the code, 0 to 7.
    rate_ = uint8_t(std::max(control(kTxRate).selection, 0));
    modified = true;
}

void CExpertSetup::OnClickedAutoFallback() {
    if (!linkOpen()) return;
    fallback_ = control(kAutoFallback).check ? 1 : 0;
    control(kTxRate).enabled = fallback_ == 0;
    modified = true;
}

void CExpertSetup::OnChangeSsid() {
    modified = true;
    checkSsidEdit(context_, *this, control(kSsid), true);
}

void CExpertSetup::OnEntryChanged() {
    modified = true;
}

void CExpertSetup::OnSelChangeProfile() {
    // Has to come before the active profile changes, because StorePageToRecords writes to the
    // records of the profile that is active.
    StorePageToRecords();
    context_.state().activeProfile = uint8_t(std::max(control(kProfile).selection, 0) + 1);
    modified = true;
    RefreshPage();
}

// Switching on keeps the shown profile and marks the second one as lacking a key, which keyProblem
// reports. Switching off returns to profile 1.
void CExpertSetup::OnClickedConnectionManagement() {
    ManagerState& state = context_.state();
    modified = true;
    if (control(kManagement).check) {
        state.connectionManagement = 1;
        control(kProfile).enabled = control(kSwitchingTime).enabled = true;
        alternativeNewlyEnabled_ = securityChanged_ = true;
    } else {
        state.connectionManagement = 0;
        control(kProfile).enabled = control(kSwitchingTime).enabled = false;
        // Set before the refresh, which picks the records to show by this value.
        state.activeProfile = 1;
        control(kProfile).selection = 0;
        alternativeNewlyEnabled_ = false;
        RefreshPage();
    }
}

// Checks when a field loses the focus, and not on an unmodified page. An entry that is no number
// comes as -1, below every lower limit used here. The text is not corrected; the focus goes back
// to it.
void CExpertSetup::rangeCheck(int32_t id, int32_t low, int32_t high, int32_t text) {
    if (!modified) return;
    const int32_t value = number(id);
    if (value >= low && value <= high) return;
    message(text, str::kError, ui::Icon::Information);
    control(id).setFocus(0, 6);
}

void CExpertSetup::OnKillFocusMtu() {
    rangeCheck(kMtu, 512, 1400, kMtuRange);
}
void CExpertSetup::OnKillFocusArpCache() {
    // The upper limit is the largest value that fits the two bytes in record 3.
    rangeCheck(kArpCache, 0, 65535, kArpRange);
}
void CExpertSetup::OnKillFocusKeepalive() {
    rangeCheck(kKeepAlive, 0, 65, kKeepAliveRange);
}
void CExpertSetup::OnKillFocusSwitchingTime() {
    rangeCheck(kSwitchingTime, 4, 60, str::kSwitchingTimeRange);
}

// ---- Checks and storing ----

bool CExpertSetup::CheckEntries() {
    int32_t position = 0;
    if (!IsValidSsid(control(kSsid).text, position, false)) {
        message(kSsidNotValid, str::kWarning, ui::Icon::Error);
        return false;
    }
    // A key that was not retouched is not checked: the fields then hold the placeholder, not the
    // key itself.
    if (security_ != 0 && keyEntered_) {
        if (!keyValid_ || !retypeValid_) {
            message(kKeysDoNotMatch, str::kError, ui::Icon::Error);
            OnInitDialog();
            modified = false;
            return false;
        }
        // Compares as many characters as are stored.
        if (control(kKey).text.substr(0, kKeyRoom) != control(kRetypeKey).text.substr(0, kKeyRoom)) {
            message(kKeysDoNotMatch, str::kError, ui::Icon::Error);
            modified = false;
            return false;
        }
    }
    keyDisplayReset_ = false;
    // Once the second profile has a key, keyProblem need not ask for it any more.
    if (alternativeNewlyEnabled_ && activeProfile() == 2 && keyEntered_)
        alternativeNewlyEnabled_ = false;
    return true;
}

// Packs the controls and members into the active profile's records, the counterpart of
// LoadPageFromRecords. Returns false when CheckEntries refuses the page; the records are then
// untouched, though the two connection management words have already been set.
bool CExpertSetup::StorePageToRecords() {
    ManagerState& state = context_.state();
    state.connectionManagementWord = state.connectionManagement;
    const int32_t time = number(kSwitchingTime);
    // A time that is no number or does not fit 16 bits leaves the previous one in place.
    if (state.connectionManagement && time >= 0 && time <= 0xFFFF)
        state.switchingTimeWord = uint16_t(time);
    if (!CheckEntries()) return false;

    const uint8_t p = activeProfile();
    std::vector<uint8_t>& r0 = state.records.record(p, 0);
    std::vector<uint8_t>& r3 = state.records.record(p, 3);
    std::vector<uint8_t>& r8 = state.records.record(p, 8);
    std::vector<uint8_t>& r9 = state.records.record(p, 9);
    const auto address = control(kIpAddress).address;
    const auto gateway = control(kGateway).address;
    std::copy(address.begin(), address.end(), &r0[0]);
    r0[6] = uint8_t(std::max(control(kSubnet).selection, 0));
    std::copy(gateway.begin(), gateway.end(), &r0[12]);
    const int32_t keepAlive = number(kKeepAlive), mtu = number(kMtu), arp = number(kArpCache);
    // An entry that is no number keeps the value loaded from the records. Larger ones are cut to
    // what the field can hold: 300 becomes 255 here.
    if (keepAlive >= 0) keepAlive_ = uint8_t(std::min(keepAlive, 255));
    if (mtu >= 0) mtu_ = uint16_t(std::min(mtu, 0xFFFF));
    if (arp >= 0) arpCache_ = uint16_t(std::min(arp, 0xFFFF));
    r0[7] = keepAlive_;
    base::writeLe16(&r3[78], mtu_);
    base::writeLe16(&r3[100], arpCache_);

    // The mask 0x78 covers bits 3 to 6, and the rest of the byte is kept. Rate 3 with fallback
    // adds 0x18 and 0x40, together 0x58.
    r8[0] = uint8_t((r8[0] & ~0x78) | (rate_ & 7) << 3 | (fallback_ & 1) << 6);
    // Bits 1 to 3 are not the page's and are kept. Channel 6 with type 1 gives 0x61 when they are
    // zero.
    r8[1] = uint8_t((r8[1] & 0x0E) | (networkType_ & 1) | channel_ << 4);
    // Security 2, authentication 1 and encryption 3 give 2 + 4 + 0x60 = 0x66.
    r8[2] = uint8_t((security_ & 3) | (authentication_ & 7) << 2 | encryption_ << 5);
    // Clears one byte beyond the longest name, so that even a full-length SSID is followed by a
    // zero and no rest of a longer old one remains.
    std::fill(&r8[kSsidAt], &r8[kSsidAt + kMaxSsidLength + 1], 0);
    const std::string& ssid = control(kSsid).text;
    std::copy_n(ssid.begin(), std::min(ssid.size(), kMaxSsidLength), &r8[kSsidAt]);
    r8[69] = encryption_;
    // Without security the old key is wiped from the record, not just left unused.
    if (security_ == 0) {
        r8[70] = 0;
        std::fill(&r9[kKeyAt], &r9[kKeyAt + kKeyRoom], 0);
    }
    // Without a newly typed key, record 9 and its length stay as they are, so the placeholder does
    // not replace the stored key.
    if (keyEntered_) {
        const std::string key = control(kKey).text.substr(0, kKeyRoom);
        std::fill(&r9[kKeyAt], &r9[kKeyAt + kKeyRoom], 0);
        if (keyType_ == 1) {
            // The length is counted in hex digits for both key types: a passphrase of 13
            // characters is stored as 26, the same as 26 digits typed in hex.
            r8[70] = uint8_t(2 * key.size());
            std::copy(key.begin(), key.end(), &r9[kKeyAt]);
        } else {
            r8[70] = uint8_t(key.size());
            // Two digits make one byte: "1A2B" is stored as 0x1A, 0x2B, and 26 digits fill 13
            // bytes.
            for (size_t i = 0; i + 1 < key.size(); i += 2)
                r9[kKeyAt + i / 2] = uint8_t(hexValue(key[i]) << 4 | hexValue(key[i + 1]));
        }
        keyEntered_ = false;
        // Security 1 is stored with key type 0 even for a typed passphrase, so the page shows Hex
        // once the records are loaded again.
        r8[71] = security_ == 1 ? 0 : keyType_;
    }
    // Keeps the second profile on the first one's address, which is why RefreshPage locks the
    // field for profile 2.
    if (state.connectionManagement && p == 1)
        std::copy(address.begin(), address.end(), &state.records.record(2, 0)[0]);
    return true;
}

// Registers the address, stores the page in the records, saves the settings, writes the records to
// the interface and activates them. False means that registration or the page's check failed,
// before anything was written to the interface.
bool CExpertSetup::ApplySetup() {
    ManagerState& state = context_.state();
    const std::string ip = addressText(kIpAddress);
    const std::string gateway = addressText(kGateway);
    CVciAccess& access = context_.access();
    // Comes first, so that a failed registration leaves the records and the settings as they were.
    if (int32_t m = registrationMessage(access.RegisterWlanInterface(ip, 1))) {
        message(m, str::kError, ui::Icon::Error);
        return false;
    }
    if (!StorePageToRecords()) return false;

    ui::UiHost& host = context_.host();
    // Switched off by hand further down, so no return may be added in between.
    host.setWaitCursor(true);
    // Reads the records and not the edit, which shows one profile only. StorePageToRecords has
    // already put the new name there.
    const auto ssidOf = [&state](uint8_t profile) {
        const std::vector<uint8_t>& r8 = state.records.record(profile, 8);
        std::string ssid;
        for (size_t i = kSsidAt; i < kSsidAt + kMaxSsidLength && r8[i] != 0; ++i)
            ssid.push_back(char(r8[i]));
        return ssid;
    };
    WlanValues values;
    values.ipAddress = ip;
    values.gateway = gateway;
    values.ssid = ssidOf(1);
    if (state.connectionManagement) values.ssid2 = ssidOf(2);
    context_.settings().writeWlan(values);
    {
        CWaitDialog wait(host, language_, kWaitVciDialog);
        const auto write = [this, &state](uint8_t profile) {
            // These are the four records that StorePageToRecords changes. A failed write is
            // reported, and the remaining ones are still sent.
            for (uint8_t id : {0, 3, 8, 9}) {
                const std::vector<uint8_t>& r = state.records.record(profile, id);
                if (int32_t m = statusMessage(CommandKind::WriteRecord,
                                              SetSetupRecord(id, profile, r.data(),
                                                             uint16_t(r.size()))))
                    message(m, str::kError, ui::Icon::Error);
            }
        };
        write(1);
        uint8_t mode = 0;
        // The second profile is written just with connection management on; mode 1 then goes with
        // the switching time.
        if (state.connectionManagement) {
            write(2);
            mode = 1;
        }
        if (int32_t m = statusMessage(CommandKind::SetMode,
                                      SetConnectionMode(mode, state.switchingTimeWord)))
            message(m, str::kError, ui::Icon::Error);
        // Activation follows the records and the mode, so that the interface takes up the complete
        // new setup.
        if (int32_t m = statusMessage(CommandKind::Activate, ActivateWLANConfiguration()))
            message(m, str::kError, ui::Icon::Error);
        // Signalled after the activation, so the listener does not act on the old configuration.
        if (trayNotify_) trayNotify_->set();
    }
    host.setWaitCursor(false);
    return true;
}

// ---- Profile files ----

std::optional<std::filesystem::path> CExpertSetup::chooseProfileFile(bool save) {
    ui::FileDialogOptions dialog;
    dialog.save = save;
    dialog.owner = this;
    dialog.defaultExtension = kProfileExtension;
    dialog.filter = kProfileFilter;
    dialog.fileMustExist = !save;
    return context_.host().fileDialog(dialog);
}

void CExpertSetup::OnSaveProfile() {
    const auto file = chooseProfileFile(true);
    if (!file) return;
    ui::ScopedWaitCursor wait(context_.host());
    // The file is written from the records, so the page's entries have to get there first.
    StorePageToRecords();
    const ManagerState& state = context_.state();
    saveProfileFile(*file, state.records,
                    ProfileWords{state.connectionManagementWord, state.switchingTimeWord});
}

void CExpertSetup::OnLoadProfile() {
    const auto file = chooseProfileFile(false);
    if (!file) return;
    modified = true;
    ManagerState& state = context_.state();
    // A copy: the state's two words are replaced just when the file has been loaded.
    ProfileWords words{state.connectionManagementWord, state.switchingTimeWord};
    if (!loadProfileFile(*file, state.records, words)) return;
    state.connectionManagementWord = words.connectionManagement;
    state.switchingTimeWord = words.switchingTime;
    LoadPageFromProfileFile(activeProfile());
    // Without connection management there is one profile. LoadPageFromProfileFile has just set
    // this value from the file, and the refresh picks the profile by it.
    if (state.connectionManagement == 0) state.activeProfile = 1;
    // Holds for this one refresh, which otherwise clears the key fields while it fills the lists.
    loadedFromProfileFile_ = true;
    RefreshPage();
    loadedFromProfileFile_ = false;
}

void CExpertSetup::OnDeleteProfile() {
    const auto file = chooseProfileFile(false);
    if (!file) return;
    if (message(kDeleteProfileQuestion, str::kWarning, ui::Icon::None, ui::Buttons::OkCancel) !=
        ui::IDOK)
        return;
    // With an error code the call does not throw when the file cannot be removed; the result is
    // not reported.
    std::error_code ec;
    std::filesystem::remove(*file, ec);
}

// ---- The sheet's operations ----

bool CExpertSetup::connectionManagementOn() const {
    return find(kManagement)->check != 0;
}

// Gives -1 when the field holds no whole number.
int32_t CExpertSetup::switchingTime() const {
    return number(kSwitchingTime);
}

// Taken from the records, so an address just typed appears here after StorePageToRecords.
std::array<uint8_t, 4> CExpertSetup::activeProfileAddress() const {
    const std::vector<uint8_t>& r0 = context_.state().records.record(activeProfile(), 0);
    return {r0[0], r0[1], r0[2], r0[3]};
}

// The missing key of a newly enabled second profile goes before a changed security without a key.
// Without security no key is needed, whatever else has changed.
AdvancedSetupOps::KeyProblem CExpertSetup::keyProblem() const {
    if (security_ == 0) return KeyProblem::None;
    if (alternativeNewlyEnabled_) return KeyProblem::AlternativeProfileWithoutKey;
    if (securityChanged_ && !keyEntered_) return KeyProblem::ChangedWithoutKey;
    return KeyProblem::None;
}

// Unlike OnSelChangeProfile this does not store the page first: entries for profile 1 that should
// last have to be in the records before the call.
void CExpertSetup::showAlternativeProfile() {
    context_.state().activeProfile = 2;
    control(kProfile).selection = 1;
    RefreshPage();
}

}  // namespace olmstave
