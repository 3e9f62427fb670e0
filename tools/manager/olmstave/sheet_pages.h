// What the property sheet's OK/Apply flow asks of its pages. The pages themselves (Status Info,
// Basic Setup, Advanced Setup, Common Settings) are property pages that also offer these
// operations; the sheet knows them only through them. Each page sets the active-page flags of
// the shared state when it becomes the active page.
#pragma once

#include <array>
#include <cstdint>

#include "ui/windows.h"

namespace olmstave {

class BasicSetupOps {
  public:
    virtual ~BasicSetupOps() = default;
    // Checks the page's input and tells the user what is wrong; false: the sheet stays.
    virtual bool checkInput() = 0;
    // Writes the interface's and the PC's WLAN settings.
    virtual void writeSettings() = 0;
};

class AdvancedSetupOps {
  public:
    virtual ~AdvancedSetupOps() = default;
    virtual bool connectionManagementOn() const = 0;
    virtual int32_t switchingTime() const = 0;
    virtual bool hasUnsavedChanges() const = 0;
    virtual void clearChanged() = 0;
    // The address of record 0 of the active profile, and that profile (1 or 2).
    virtual uint8_t activeProfile() const = 0;
    virtual std::array<uint8_t, 4> activeProfileAddress() const = 0;
    // Checks the changed settings and tells the user what is wrong; false: the sheet stays.
    virtual bool checkChanges() = 0;
    // Key checks of a security type other than none.
    enum class KeyProblem { None, ChangedWithoutKey, AlternativeProfileWithoutKey };
    virtual KeyProblem keyProblem() const = 0;
    virtual bool showsAlternativeProfile() const = 0;
    // Shows profile 2 and reloads the page.
    virtual void showAlternativeProfile() = 0;
    // Checks and writes the settings to the interface; false: the sheet stays.
    virtual bool checkAndWrite() = 0;
};

class CommonSettingsOps {
  public:
    virtual ~CommonSettingsOps() = default;
    virtual bool qualityIndicatorChanged() const = 0;
    virtual bool qualityIndicatorOn() const = 0;
    virtual bool languageChanged() const = 0;
    virtual uint32_t chosenLanguage() const = 0;  // its LANG value
    virtual void clearLanguageChanged() = 0;
    virtual bool hasUnsavedChanges() const = 0;
    virtual void clearChanged() = 0;
    // Ends the page's worker threads; the sheet calls it before the interface goes.
    virtual void endWork() {}
};

// The four pages, in tab order; the sheet shows them and runs the flow over their operations.
struct SheetPages {
    ui::PropertyPage* statusInfo = nullptr;
    ui::PropertyPage* basicSetup = nullptr;
    ui::PropertyPage* advancedSetup = nullptr;
    ui::PropertyPage* commonSettings = nullptr;
    BasicSetupOps* basic = nullptr;
    AdvancedSetupOps* advanced = nullptr;
    CommonSettingsOps* common = nullptr;
};

}  // namespace olmstave
