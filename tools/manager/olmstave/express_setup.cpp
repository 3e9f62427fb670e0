// The Basic Setup page.
#include "express_setup.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "installed_list.h"
#include "setup_checks.h"
#include "startup_windows.h"
#include "status_messages.h"
#include "string_ids.h"
#include "tobrin/tobrin.h"

namespace olmstave {
namespace {

constexpr int32_t kSelectAdapterFirst = 21;
constexpr uint16_t kBufferTimeS = 20;
constexpr uint16_t kSwitchingTimeS = 30;
constexpr uint8_t kKeyLength = 26;  // 13 characters, counted twice

// One byte of a default record: the record number, the offset inside that record and the value
// that replaces the zero there.
struct DefaultByte {
    uint8_t id;
    size_t at;
    uint8_t value;
};
// The non-zero bytes of the default records; record 0's bytes 8-10 are three lower-case
// letters, record 8's bytes 3-8 the name "VCI-01".
constexpr DefaultByte kDefaults[] = {
    {0, 0, 0xC0},  {0, 1, 0xA8},   {0, 2, 0x88},   {0, 3, 0x0A},   {0, 6, 0x08},  {0, 7, 0x01},
    {0, 8, 'v'},   {0, 9, 'c'},    {0, 10, 'i'},   {0, 16, 0x4C},  {0, 17, 0x0C}, {0, 18, 0x02},
    {0, 20, 0x11}, {0, 21, 0x27},  {0, 28, 0xC1},  {0, 32, 0x33},  {0, 33, 0x66}, {0, 34, 0xF7},
    {0, 35, 0x10}, {1, 0, 0x73},   {1, 48, 0x80},  {3, 0, 0x03},   {3, 1, 0xFA},  {3, 75, 0x0D},
    {3, 76, 0x0D}, {3, 78, 0x78},  {3, 79, 0x05},  {3, 100, 0x58}, {3, 101, 0x02}, {3, 110, 0x50},
    {3, 116, 0x80}, {4, 10, 0x02}, {7, 3, 0x03},   {8, 0, 0x79},   {8, 1, 0xB1},  {8, 3, 'V'},
    {8, 4, 'C'},   {8, 5, 'I'},    {8, 6, '-'},    {8, 7, '0'},    {8, 8, '1'},
};

// A dotted IPv4 address, first octet first; nothing for another text.
std::optional<std::array<uint8_t, 4>> parseAddress(const std::string& text) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    std::array<uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &a.s_addr, 4);
    return bytes;
}

}  // namespace

// Starts from zeros in the record's full length and lays the table's bytes over them. A record
// without table entries, such as 9, stays all zero. The offsets are not checked here, so each
// table entry must lie within recordLength of its record.
std::vector<uint8_t> defaultSetupRecord(uint8_t id) {
    std::vector<uint8_t> record(recordLength(id), 0);
    for (const DefaultByte& b : kDefaults)
        if (b.id == id) record[b.at] = b.value;
    return record;
}

// Builds the controls and connects their events; the lists and texts stay empty until OnSetActive
// runs. The handlers capture this, so the page must stay at its address while they can be called,
// and the language library must outlive it.
CExpressSetup::CExpressSetup(ManagerContext& context, const LanguageLibrary* language,
                             std::function<void()> endSheet)
    : context_(context), language_(language), endSheet_(std::move(endSheet)) {
    title = "Basic Setup";
    resourceId = kBasicSetupDialog;
    add(ui::ControlKind::GroupBox, 1001, "Tester Network Adapter");
    ui::Control& adapters = add(ui::ControlKind::ComboBox, kAdapterCombo);
    adapters.group = 1001;
    adapters.on.selectionChange = [this] { OnSelChangeAdapter(); };
    add(ui::ControlKind::GroupBox, 1002, "Network Name (SSID)");
    ui::Control& ssid = add(ui::ControlKind::Edit, kBasicSsidEdit);
    ssid.group = 1002;
    ssid.edit.maxLength = int32_t(kMaxSsidLength);
    ssid.on.textChange = [this] { OnChangeSsid(); };
    onSetActive = [this] { return OnSetActive(); };
    onKillActive = [this] { return OnKillActive(); };
}

int32_t CExpressSetup::showError(int32_t text, int32_t caption) {
    return context_.message(this, text, caption, ui::Buttons::Ok, ui::Icon::Error);
}

// Refuses activation during a self test. Otherwise the interface is opened before UpdateControls,
// which enables the fields only for an open one. A failed read is reported but does not keep the
// page from showing.
bool CExpressSetup::OnSetActive() {
    ManagerState& state = context_.state();
    state.activePage = kBasicSetupPage;
    if (state.selfTestRunning) return false;
    {
        ui::ScopedWaitCursor wait(context_.host());
        CVciAccess& access = context_.access();
        if (access.Open()) {
            if (int32_t m = access.ReadConfiguration()) showError(m, str::kError);
        }
    }
    state.basicSetupActive = true;
    state.advancedSetupActive = false;
    UpdateControls();
    return true;
}

// Empties the adapter list on leaving; UpdateControls fills it again on the next activation.
bool CExpressSetup::OnKillActive() {
    pc_.ClearAdapterList(control(kAdapterCombo));
    return true;
}

void CExpressSetup::OnSelChangeAdapter() {
    modified = true;
}

void CExpressSetup::OnChangeSsid() {
    modified = true;
    checkSsidEdit(context_, *this, control(kBasicSsidEdit), true);
}

void CExpressSetup::UpdateControls() {
    adminMissing_ = olmstave::administratorRightsMissing(context_, *this, adminMissing_);
    ui::Control& ssid = control(kBasicSsidEdit);
    ui::Control& adapters = control(kAdapterCombo);
    // hasAccess must be tested first, since the later terms call into the access object. Missing
    // administrator rights only disable the fields; they are still filled.
    const bool enable = context_.hasAccess() && context_.access().IsOpen() &&
                        context_.access().HasWlanModule();
    if (enable) {
        // ApplySetup later registers the interface with the address in this copy, and
        // BuildDefaultRecords starts from it.
        defaults_ = context_.settings().readWlanDefaults(context_.state().regionCode);
        ssid.text = defaults_.ssid.substr(0, kMaxSsidLength);
        pc_.FillAdapterList(adapters);
    }
    ssid.enabled = adapters.enabled = enable && !adminMissing_;
}

bool CExpressSetup::CheckSsid() {
    return checkSsidEdit(context_, *this, control(kBasicSsidEdit), false);
}

// Stores the entered SSID with the known addresses, then rebuilds profile 1 entirely from
// defaults, so nothing of its earlier setup survives. The key is passed in because the PC must get
// the same one.
void CExpressSetup::BuildDefaultRecords(const std::string& key) {
    const Settings& settings = context_.settings();
    WlanValues values;
    values.ipAddress = defaults_.ipAddress;
    values.gateway = defaults_.gateway;
    values.ssid = control(kBasicSsidEdit).text;
    settings.writeWlan(values);  // SSID2 goes: the Basic Setup knows one profile
    const std::string ssid = control(kBasicSsidEdit).text;
    // Read back after the write, so the records below are built from what the settings now hold.
    defaults_ = settings.readWlanDefaults(context_.state().regionCode);

    SetupRecords& records = context_.state().records;
    for (uint8_t id : kRecordIds) records.record(1, id) = defaultSetupRecord(id);

    std::vector<uint8_t>& r0 = records.record(1, 0);
    // A text that is no address keeps the default address rather than a made-up one.
    if (auto ip = parseAddress(defaults_.ipAddress)) std::copy(ip->begin(), ip->end(), &r0[0]);
    // A gateway that does not parse leaves bytes 12-15 zero, as the table has no entries for them.
    if (auto gw = parseAddress(defaults_.gateway)) std::copy(gw->begin(), gw->end(), &r0[12]);
    r0[6] = 8;

    std::vector<uint8_t>& r8 = records.record(1, 8);
    // Without this, a shorter SSID would keep the tail of the default name: "AB" would read
    // "ABI-01". The extra byte leaves a zero after an SSID of full length.
    std::fill(&r8[kSsidAt], &r8[kSsidAt + kMaxSsidLength + 1], 0);
    const size_t n = std::min(ssid.size(), kMaxSsidLength);
    std::copy_n(ssid.begin(), n, &r8[kSsidAt]);
    // The channel replaces the high four bits and the low four are kept with bit 0 set: channel 6
    // turns the default 0xB1 into 0x61. Only 0-15 fits; higher bits are lost in the cast.
    r8[1] = uint8_t((defaults_.radioChannel << 4) | 1 | (r8[1] & 0x0F));
    // Keeps bits 2-4 and sets bits 0 and 6; from the default zero this gives 0x41.
    r8[2] = uint8_t((r8[2] & 0x1C) | 0x41);
    r8[69] = 1;
    // Must stay in step with the length of the random key copied into record 9 below.
    r8[70] = kKeyLength;
    r8[71] = 0;

    std::vector<uint8_t>& r9 = records.record(1, 9);
    // The smaller length keeps the copy inside a short key; the bytes it does not reach are
    // already zero from the fresh record.
    std::copy_n(key.begin(), std::min(key.size(), kRandomKeyLength), &r9[kKeyAt]);
    r9[kKeyAt + kRandomKeyLength] = 0;
}

// A missing adapter choice or a failed registration ends the run before settings or records are
// touched. From then on each failure is shown and the remaining steps still run, so true means the
// sequence was completed, not that each step succeeded.
bool CExpressSetup::ApplySetup() {
    ui::Control& adapters = control(kAdapterCombo);
    if (adapters.selection < 0) {
        context_.message(this, kSelectAdapterFirst, str::kWarning, ui::Buttons::Ok,
                         ui::Icon::Error);
        return false;
    }
    CVciAccess& access = context_.access();
    if (int32_t m = registrationMessage(access.RegisterWlanInterface(defaults_.ipAddress, 1))) {
        showError(m, str::kError);
        return false;
    }
    // Made once per run and used for both the interface's records and the PC's connection, which
    // could not join with differing keys.
    const std::string key = MakeRandomKey();
    BuildDefaultRecords(key);

    ui::UiHost& host = context_.host();
    host.setWaitCursor(true);
    {
        CWaitDialog wait(host, language_, kWaitVciAndTesterDialog);
        access.SetConfigAkkuMgmt(kBufferTimeS, 1);
        SetupRecords& records = context_.state().records;
        for (uint8_t profile : {uint8_t(1), uint8_t(2)}) {
            for (uint8_t id : kRecordIds) {
                // Profile 1 was just rebuilt in full; of profile 2 only the records already held
                // are written.
                if (profile == 2 && !records.held(2, id)) continue;
                const std::vector<uint8_t>& r = records.record(profile, id);
                if (int32_t m = statusMessage(CommandKind::WriteRecord,
                                              SetSetupRecord(id, profile, r.data(),
                                                             uint16_t(r.size()))))
                    showError(m, str::kError);
            }
        }
        if (int32_t m = statusMessage(CommandKind::SetMode, SetConnectionMode(0, kSwitchingTimeS)))
            showError(m, str::kError);
        // Activation follows the record writes and the mode, so that it applies to the complete
        // new setup.
        if (int32_t m = statusMessage(CommandKind::Activate, ActivateWLANConfiguration()))
            showError(m, str::kError);

        const WlanDefaults again = context_.settings().readWlanDefaults(context_.state().regionCode);
        const size_t dot = again.ipAddress.rfind('.');
        if (dot != std::string::npos) {
            const std::string pcAddress = again.ipAddress.substr(0, dot + 1) + "1";
            pc_.ConfigurePcForVci(adapters, kVciConnectionName, pcAddress, kPcSubnetMask,
                                  again.gateway, control(kBasicSsidEdit).text, key);
        }
    }
    host.setWaitCursor(false);
    // Called last, when the block above has already closed the wait dialog and the cursor is
    // restored. The callback may be empty.
    if (endSheet_) endSheet_();
    return true;
}

}  // namespace olmstave
