// The settings part that the installer's interface dialogs share (CInterfaceSettings), and the
// frame of such a dialog: the read-only "KAVO Type:" box, OK and Cancel, and a modal run that
// initialises the controls first.
//
// The caller sets the lists, the existing entry and the type name, runs the dialog and takes
// the result entry with GetResult before the dialog goes. The list and the existing entry stay
// the caller's; a result not taken is freed with the dialog. A result entry comes from the C
// heap that Hollen shares (calloc, texts through Corrimet), so Hollen's AddKAVO can take it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hollen/dev_info.h"
#include "ui/ui_host.h"
#include "ui/windows.h"

namespace ferrow {

// Control numbers the settings dialogs share.
inline constexpr ui::ControlId kTypeNameBox = 1031;

class CInterfaceSettings {
  public:
    CInterfaceSettings() = default;
    virtual ~CInterfaceSettings();
    CInterfaceSettings(const CInterfaceSettings&) = delete;
    CInterfaceSettings& operator=(const CInterfaceSettings&) = delete;

    virtual void SetList(TDevInfo* list) { list_ = list; }
    // Hands the result over (false when the dialog built none); in change mode the existing
    // entry's altName is copied into it first.
    virtual bool GetResult(TDevInfo** entry);
    virtual void SetExisting(TDevInfo* entry) { existing_ = entry; }
    virtual void SetIrqList(const uint32_t* irqs, int32_t count);
    virtual void SetIoPortList(const uint32_t* ports, int32_t count);
    virtual void SetMemoryRange(uint32_t first, uint32_t end, uint32_t windowSize, uint32_t step);
    virtual void SetTypeName(const char* name) { typeName_ = name ? name : ""; }

  protected:
    // A fresh zeroed entry as the result, replacing one built before.
    TDevInfo* newResult();
    void freeResult();

    TDevInfo* list_ = nullptr;
    TDevInfo* result_ = nullptr;
    TDevInfo* existing_ = nullptr;
    std::vector<uint32_t> ioPorts_;
    std::vector<uint32_t> irqs_;
    uint32_t memFirst_ = 0;
    uint32_t memEnd_ = 0;  // excluded
    uint32_t memWindowSize_ = 0;
    uint32_t memStep_ = 0;
    std::string typeName_ = "???";
    // The result's first union word holds a text (target or port) that FreeOneDevInfo frees
    // only once the caller has set a network or Bluetooth type.
    bool textResult_ = false;
};

// A dialog with the settings part: caption "KAVO settings" unless the dialog says otherwise,
// the type name box, OK (default) and Cancel.
class SettingsDialog : public ui::Dialog, public CInterfaceSettings {
  public:
    SettingsDialog(int32_t resourceId, std::string caption);

    // Initialises the controls and runs the dialog modally; IDOK or IDCANCEL.
    int32_t DoModal(ui::UiHost& host);

  protected:
    // Fills the controls; the type name box is shown already.
    virtual void OnInitDialog() {}
    // OK: build the result and end the dialog, or keep it open.
    virtual void OnOK() = 0;
    virtual void OnCancel() { endDialog(ui::IDCANCEL); }
    // Adds the OK and Cancel buttons; call last when building the controls.
    void addButtons();
};

// "0x%x - 0x%x" of a resource range.
std::string rangeText(uint32_t first, uint32_t last);

}  // namespace ferrow
