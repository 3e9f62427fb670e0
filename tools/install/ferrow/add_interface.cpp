// Adding and changing an interface: the procedure behind "Add KAVO ...", "KAVO Settings ..."
// and setup mode. For each type it decides what can be configured on this OS class, runs the
// type's settings dialog, builds and names the new entry, asks a Bluetooth interface for its
// identity, and puts the entry into `interfaces` with Hollen's AddKAVO, which refuses
// clashing resources. In change mode the existing entry is out of the list while its dialog
// runs (its own resources count as free) and goes back whenever the change does not happen.
// Nothing is written here.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "base/text.h"
#include "bluetooth_port_dlg.h"
#include "card_dialogs.h"
#include "corrimet_link/corrimet_link.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "installer_dlg.h"
#include "interface_label.h"
#include "network_dlg.h"
#include "os_version.h"
#include "select_type_dlg.h"

namespace ferrow {

using namespace kavo;

namespace {

// Builds one TDevInfo entry for a type and passes its ownership on. AddOrChangeInterface fills a
// Procedure, the state shared by the steps of one run, and picks a path by type and OS class:
// settings dialog, Bluetooth, fixed window or notice. An entry belongs to its path until AddKAVO
// accepts it; from then on the list holds it, and after a refusal the path frees it. A return of 1
// does not prove that an entry was added: a cancelled settings dialog and a notice give 1 too,
// while a clash gives 0.
constexpr int32_t kStringBluetoothReminder = 102;

constexpr uint32_t kIsaIoPorts[] = {0x240, 0x244, 0x280, 0x284, 0x300, 0x304, 0x340, 0x344};
constexpr uint32_t kIsaIrqs[] = {5, 9, 10, 11, 12, 3};
constexpr uint32_t kPcCardIrqs[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 2, 3, 4};
constexpr uint32_t kPcCardWindow = 0x1000;

enum SettingsDialogId { kDialogIoPort = 129, kDialogIsaCard = 130, kDialogPcCard = 131,
                        kDialogNetwork = 132 };

struct FixedWindow {
    uint16_t type;
    uint32_t address;
    uint32_t size;
};
// Some windows overlap: 0xDA000 to 0xDAFFF lies inside 0xD8000 to 0xDBFFF (0xD8000 + 0x4000 - 1),
// and two types share 0xD8000. Nothing here checks that; it is left to AddKAVO when the entry goes
// into the list.
constexpr FixedWindow kFixedWindows[] = {
    {kTypeIsaJorvastOsper, 0xD8000, 0x4000},
    {kTypeIsaJorvastRolt, 0xD8000, 0x4000},
    {kTypeIsaDrumeth, 0xDA000, 0x1000},
    {kTypeIsaFelwick, 0xD0000, 0x3000},
};

const FixedWindow* fixedWindowOf(uint16_t type) {
    for (const FixedWindow& w : kFixedWindows)
        if (w.type == type) return &w;
    return nullptr;
}

bool isNoticeType(uint16_t type) {
    return isPcCard(type) || type == kTypePci;
}

// Also false when Corrimet is not bound, even for null, so the code here relies on Corrimet being
// loaded first.
bool isEmpty(const char* text) {
    return corrimet_link::callIsPSZEmptyOrNULL(text) != 0;
}

TDevInfo* newEntry(uint16_t type) {
    auto* e = static_cast<TDevInfo*>(std::calloc(1, sizeof(TDevInfo)));
    e->type = type;
    return e;
}

// Whether the list holds an entry of either type.
bool holdsType(TDevInfo* list, uint16_t first, uint16_t second) {
    TDevInfo* found = nullptr;
    return FindDevInfoType(first, list, &found) || FindDevInfoType(second, list, &found);
}

}  // namespace

// Lives for one AddOrChangeInterface call. `existing` is set only in change mode, so testing it
// tells a path whether an old entry has to be taken out, put back or freed.
struct CInstallerDlg::Procedure {
    uint16_t type = 0;
    EditMode mode = EditMode::add;
    TDevInfo* existing = nullptr;
    int32_t osClass = 0;
    std::string typeName;
    std::string errorText;
    // True when the old comment equals the generated one. It is then generated again from the
    // changed settings, while any other comment stays as the dialog returns it.
    bool keepDefaultName = false;
};

int32_t CInstallerDlg::AddInterface() {
    CSelectTypeDlg select(programFolder_ / kInstallerIni);
    if (select.DoModal(host_) != ui::IDOK) return 0;
    return AddOrChangeInterface(uint16_t(select.type()), EditMode::add, nullptr);
}

int32_t CInstallerDlg::AddOrChangeInterface(uint16_t type, EditMode mode, TDevInfo* existing) {
    Procedure p;
    p.type = type;
    p.mode = mode;
    p.existing = mode == EditMode::change ? existing : nullptr;
    p.osClass = getWinOS();
    p.typeName = corrimet_link::callGetKavoTypeName2(type);
    p.errorText = mode == EditMode::add ? "KAVO could not be added" : "KAVO could not be changed";
    if (p.existing != nullptr) {
        char* defaultName = nullptr;
        if (CreateAltName(p.existing, &defaultName) && !isEmpty(defaultName) &&
            !isEmpty(p.existing->altName))
            p.keepDefaultName = std::strcmp(defaultName, p.existing->altName) == 0;
        corrimet_link::callDeAlloc(defaultName);
    }

    const int32_t os = p.osClass;
    switch (type) {
        case kTypeNet:
            return runSettingsDialog(p, kDialogNetwork, kTypeNet);
        case kTypeRoltVciNet:
            return runSettingsDialog(p, kDialogNetwork, kTypeRoltVciNet);
        case kTypeGlimmetBlue:
            return runBluetooth(p, kTypeGlimmetBlue, kTypeTravetBlue, "Glimmet", kTypeGlimmetBlue,
                                true);
        case kTypeGorsandBlue:
            return runBluetooth(p, kTypeGorsandBlue, kTypeGorsandUsb, "VaskGorsand",
                                kTypeGorsandBlue, true);
        case kTypeIsaWp7:
            if (os == 1 || os == 2) return runSettingsDialog(p, kDialogIsaCard, kTypeIsaWp7);
            if (os == 4) return runSettingsDialog(p, kDialogIoPort, kTypeIsaWp7);
            return 0;
        case kTypeTravetUsb:
        case kTypeGlimmetUsb:
            return os == 4 ? runUsbWithBluetooth(p) : 0;
        case kTypeTravetBlue:
            if (os != 4) return 0;
            if (mode == EditMode::add) return 1;
            message(p.errorText, "Info");
            return 0;
    }
    if (fixedWindowOf(type)) return addFixedWindow(p);
    // OS class 2 is not caught here, which lets the three PC card types reach their dialog below.
    // A type and class that nothing has caught by the end gives 0 without a message.
    if (isNoticeType(type) && (os == 1 || os == 4)) return showNotice(p);
    if ((type == kTypePcCard || type == kTypePcCardC || type == kTypePcCard2) && os == 2)
        return runSettingsDialog(p, kDialogPcCard, type);
    return 0;
}

// `dialogId` picks the dialog and the values it offers; `resultType` is stamped on the entry. A
// successful change frees `p.existing`, so the caller's pointer to the old entry must not be used
// afterwards.
int32_t CInstallerDlg::runSettingsDialog(Procedure& p, int32_t dialogId, uint16_t resultType) {
    std::unique_ptr<SettingsDialog> dialog;
    switch (dialogId) {
        case kDialogIoPort:
            dialog = std::make_unique<CIoPortDlg>();
            dialog->SetIoPortList(kIsaIoPorts, int32_t(std::size(kIsaIoPorts)));
            break;
        case kDialogIsaCard:
            dialog = std::make_unique<CIsaCardDlg>();
            dialog->SetIoPortList(kIsaIoPorts, int32_t(std::size(kIsaIoPorts)));
            dialog->SetIrqList(kIsaIrqs, int32_t(std::size(kIsaIrqs)));
            dialog->SetMemoryRange(0xC0000, 0xE0000, 0x4000, 0x4000);
            break;
        case kDialogPcCard:
            dialog = std::make_unique<CPcCardDlg>();
            dialog->SetIrqList(kPcCardIrqs, int32_t(std::size(kPcCardIrqs)));
            dialog->SetMemoryRange(0xC0000, 0xE0000, 0x2000, 0x1000);
            break;
        default:
            dialog = std::make_unique<CNetworkDlg>();
            break;
    }
    dialog->SetTypeName(p.typeName.c_str());
    TDevInfo* clash = nullptr;
    if (p.existing != nullptr) {
        dialog->SetExisting(p.existing);
        // RemoveKAVO takes the entry out of the list without freeing it, as the dialog and
        // putExistingBack still need it. It must run before SetList, or the dialog would see the
        // entry's own resources as taken.
        RemoveKAVO(p.existing, &interfaces);
    }
    auto putExistingBack = [&] {
        if (p.existing != nullptr) AddKAVO(p.existing, &interfaces, &clash);
    };
    dialog->SetList(interfaces);
    TDevInfo* result = nullptr;
    if (dialog->DoModal(host_) != ui::IDOK || !dialog->GetResult(&result)) {
        putExistingBack();
        return 1;
    }
    std::optional<ui::ScopedWaitCursor> wait;
    if (resultType == kTypeRoltVciNet) wait.emplace(host_);
    result->type = resultType;
    // The card takes two adjoining windows of 0x1000 each: memory at 0xD0000 puts the attribute
    // memory at 0xD1000, 0x2000 in all. A new card gets -1 as its serial number, a changed one
    // keeps its own.
    if (dialogId == kDialogPcCard) {
        result->u.dpram.memSize = kPcCardWindow;
        result->attribMemAddress = result->u.dpram.memAddress + kPcCardWindow;
        result->attribMemSize = kPcCardWindow;
        result->serialNumber = p.existing != nullptr ? p.existing->serialNumber : -1;
    }
    // A default name is rebuilt from the new settings, and a new entry other than a PC card is
    // named by nameNewEntry. In the remaining cases the name stays as the dialog gave it.
    if (p.keepDefaultName) {
        corrimet_link::callDeAlloc(result->altName);
        result->altName = nullptr;
        CreateAltName(result, &result->altName);
    } else if (p.mode == EditMode::add && dialogId != kDialogPcCard) {
        nameNewEntry(result, nullptr);
    }
    clash = nullptr;
    if (!AddKAVO(result, &interfaces, &clash)) {
        wait.reset();
        // The message comes first because putExistingBack passes the same `clash` variable to
        // AddKAVO again. The refused `result` is not in the list, so it is freed here.
        conflictMessage(p, clash);
        FreeOneDevInfo(result);
        putExistingBack();
        return 0;
    }
    // The old entry is freed only now that the new one is in the list; until here a refusal would
    // still need it back.
    if (p.existing != nullptr) FreeOneDevInfo(p.existing);
    result->callerFlag = 1;
    return 1;
}

// `askChange` is false when the caller has already refused change mode, as runUsbWithBluetooth
// does. `resultType` may differ from p.type, and `expectedName` is what the device must answer,
// letter case aside.
int32_t CInstallerDlg::runBluetooth(Procedure& p, uint16_t pairFirst, uint16_t pairSecond,
                                    const char* expectedName, uint16_t resultType,
                                    bool askChange) {
    if (askChange && p.mode == EditMode::change) {
        message(p.errorText, "Info");
        return 0;
    }
    // Where IsWinXpSp2 is false, a listed entry of either type in the pair blocks a new one: a
    // kTypeGorsandUsb entry also blocks adding kTypeGorsandBlue.
    if (holdsType(interfaces, pairFirst, pairSecond) && !IsWinXpSp2()) {
        message("Only one Bluetooth device is supported", "Warning", ui::Buttons::Ok,
                ui::Icon::Error);
        return 0;
    }
    if (message(host_.string(kStringBluetoothReminder), "Warning", ui::Buttons::OkCancel) !=
        ui::IDOK)
        return 0;
    CBluetoothPortDlg portDialog(host_);
    portDialog.SetTypeName(p.typeName.c_str());
    portDialog.SetList(interfaces);
    TDevInfo* result = nullptr;
    if (portDialog.DoModal(host_) != ui::IDOK || !portDialog.GetResult(&result)) return 1;
    result->type = resultType;

    std::optional<ui::ScopedWaitCursor> wait(std::in_place, host_);
    char* virtName = nullptr;
    CreateVirtName(result, &virtName);
    char deviceName[kMaxProbeAnswerText + 1] = {};
    uint32_t serialNumber = 0;
    // The device has to answer now, with 0 as the result: the answer supplies both the name
    // checked below and the serial number stored in the entry.
    const int32_t probe = GetKavoSerNoBySysMode2K(result->u.blue.port, deviceName, &serialNumber);
    // The buffer has one byte more than kMaxProbeAnswerText, so this ends the text even if the
    // probe filled all the rest.
    deviceName[kMaxProbeAnswerText] = '\0';
    // Only for failures before nameNewEntry. It frees `virtName`, which nameNewEntry takes over,
    // so the clash branch further down frees just `result`. The wait cursor ends first so that the
    // message box is not shown under it.
    auto fail = [&](const std::string& text, const char* caption) {
        wait.reset();
        message(text, caption);
        corrimet_link::callDeAlloc(virtName);
        FreeOneDevInfo(result);
        return 0;
    };
    if (probe != 0) return fail("no connection to Bluetooth device or wrong COM port !", "Info");
    if (!base::ansiEqualNoCase(deviceName, expectedName)) {
        const char* model = resultType == kTypeGlimmetBlue   ? "Glimmet"
                            : resultType == kTypeGorsandBlue ? "KAVOGorsand"
                                                             : "Travet";
        return fail(std::string("found device is no ") + model + " hardware !", "Info");
    }
    result->u.blue.serialNumber = serialNumber;
    nameNewEntry(result, virtName);
    TDevInfo* clash = nullptr;
    if (!AddKAVO(result, &interfaces, &clash)) {
        wait.reset();
        conflictMessage(p, clash);
        FreeOneDevInfo(result);
        return 0;
    }
    result->callerFlag = 1;
    bluetoothJustAdded = true;
    return 1;
}

int32_t CInstallerDlg::runUsbWithBluetooth(Procedure& p) {
    if (p.mode == EditMode::change) {
        message(p.errorText, "Info");
        return 0;
    }
    // A No leaves the list as it is and only tells the user to plug the device in later. A Yes
    // adds a kTypeTravetBlue entry, not one of p.type.
    if (message("Travet with Bluetooth option ?", "Info", ui::Buttons::YesNo) != ui::IDYES) {
        message(ui::formatText("Please plug the %s when this setup is finished", p.typeName),
                "Info");
        return 1;
    }
    return runBluetooth(p, kTypeTravetBlue, kTypeGlimmetBlue, "Travet", kTypeTravetBlue, false);
}

int32_t CInstallerDlg::addFixedWindow(Procedure& p) {
    if (p.mode == EditMode::change) {
        message("This KAVO can not be edited", "Info");
        return 1;
    }
    // Not null here: AddOrChangeInterface takes this path only after fixedWindowOf has found the
    // type.
    const FixedWindow& window = *fixedWindowOf(p.type);
    TDevInfo* entry = newEntry(p.type);
    entry->u.dpram.memAddress = window.address;
    entry->u.dpram.memSize = window.size;
    entry->serialNumber = -1;
    CreateAltName(entry, &entry->altName);
    TDevInfo* clash = nullptr;
    if (!AddKAVO(entry, &interfaces, &clash)) {
        conflictMessage(p, clash);
        FreeOneDevInfo(entry);
        return 0;
    }
    entry->callerFlag = 1;
    return 1;
}

int32_t CInstallerDlg::showNotice(Procedure& p) {
    const char* text = p.mode == EditMode::add
                           ? "Please insert the %s when this setup is finished"
                           : "Please use the Windows device manager to change the ressources\r\n"
                             "of the %s when this setup is finished";
    message(ui::formatText(text, p.typeName), "Info");
    return 1;
}

// A new entry's comment: the name the name map keeps under its virtual name, else the
// default name. Takes over `virtName` (made here when none is given).
void CInstallerDlg::nameNewEntry(TDevInfo* entry, char* virtName) {
    if (virtName == nullptr) CreateVirtName(entry, &virtName);
    TNameMapIni* record = nullptr;
    if (virtName != nullptr && ReadNameMapIni(&record) && record != nullptr &&
        record->maps != nullptr) {
        TNameMap* found = nullptr;
        if (FindVirtNameMap(record->maps, virtName, &found) && found != nullptr &&
            !isEmpty(found->altName)) {
            corrimet_link::callDeAlloc(entry->altName);
            // The text is moved, not copied: clearing the record's pointer keeps FreeNameMapIni
            // from freeing what the entry now owns.
            entry->altName = found->altName;
            found->altName = nullptr;
        }
    }
    if (record != nullptr) FreeNameMapIni(record);
    corrimet_link::callDeAlloc(virtName);
    // Reached with no name when the map cannot be read or has no match. A name that is allocated
    // but empty is freed before the default replaces it.
    if (isEmpty(entry->altName)) {
        corrimet_link::callDeAlloc(entry->altName);
        entry->altName = nullptr;
        CreateAltName(entry, &entry->altName);
    }
}

// Reads `clash`, so it must run before the list changes again. If no label can be made, the plain
// error text is shown without a reason.
void CInstallerDlg::conflictMessage(const Procedure& p, const TDevInfo* clash) {
    std::string label;
    std::string text = p.errorText;
    if (FormatInterfaceLabel(clash, label))
        text += "\r\nbecause it conflicts with the following KAVO:\r\n" + label;
    message(text, "Error");
}

}  // namespace ferrow
