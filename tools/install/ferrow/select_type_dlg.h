// Dialog 143: the interface type to install. The types offered are those the installer ini
// (ferrow.ini beside the program) lists in the section of this PC's OS class, each value a
// type name that Corrimet knows; other values are skipped. The ini, a missing section or one
// without known types leaves the dialog without a type, and only Cancel ends it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ui/ui_host.h"
#include "ui/windows.h"

namespace ferrow {

inline constexpr ui::ControlId kTypeCombo = 1030;
inline constexpr const char* kInstallerIni = "ferrow.ini";

// The installer ini's section for the OS class (and the real OS for class 4).
std::string installerIniSection(int32_t osClass, int32_t realOs);

class CSelectTypeDlg : public ui::Dialog {
  public:
    // `iniFile`: the installer ini.
    explicit CSelectTypeDlg(std::filesystem::path iniFile);

    int32_t DoModal(ui::UiHost& host);
    // The chosen type code, kept when the dialog ended with OK.
    uint32_t type() const { return type_; }

    // Adds the types of the section to the combo box; nothing when a name is empty.
    void FillInterfaceTypes(const std::string& section, const std::string& fileName);

  private:
    void OnOK();

    std::filesystem::path iniFile_;
    uint32_t type_ = 0;
};

}  // namespace ferrow
