// The installer's start-up and modes (contract in installer_app.h).
#include "installer_app.h"

#include "base/text.h"
#include "corrimet_link/corrimet_link.h"
#include "hollen/hollen.h"
#include "installer_dlg.h"
#include "win/install_root.h"

namespace ferrow {
namespace {

constexpr uint32_t kFolderRoom = 256;

// Removed from the Windows directory by uninstall, in this order.
constexpr const char* kInstalledIniFiles[] = {"NETKAVO.INI", "HWKAVO.INI", "NAMEMAPKAVO.INI"};

}  // namespace

Mode modeOf(const std::string& commandLine) {
    const std::size_t start = commandLine.find_first_not_of(' ');
    const std::string text = start == std::string::npos ? std::string() : commandLine.substr(start);
    // "Setup" must match in exact case, unlike the other three words: "setup" gives the normal
    // mode, "SETUPSILENT" the silent one. Only leading spaces are skipped, so trailing text also
    // leads to the normal mode.
    if (text == "Setup") return Mode::setup;
    if (base::ansiEqualNoCase(text, "SetupSilent")) return Mode::setupSilent;
    if (base::ansiEqualNoCase(text, "Uninstall")) return Mode::uninstall;
    if (base::ansiEqualNoCase(text, "UninstallSilent")) return Mode::uninstallSilent;
    return Mode::normal;
}

std::filesystem::path programFolder() {
    char folder[kFolderRoom];
    corrimet_link::getModuleDirectory("ferrow.exe", folder, kFolderRoom);
    return folder;
}

CInstallerApp::CInstallerApp(ui::UiHost& host, std::string commandLine,
                             std::filesystem::path folder)
    : host_(host), commandLine_(std::move(commandLine)), programFolder_(std::move(folder)) {}

int32_t CInstallerApp::Run() {
    // The return value is not needed: ExitInstance has to run after every early return too, as it
    // unloads the library and delivers the exit code.
    InitInstance();
    return ExitInstance();
}

// Always false: the framework runs no message loop after it.
bool CInstallerApp::InitInstance() {
    if (!corrimet_link::isCorrimetLoaded()) {
        std::string folder = programFolder_.string();
        if (!folder.empty() && folder.back() != '/') folder += '/';
        if (!corrimet_link::loadCorrimet(folder.c_str(), corrimet_link::NameSet::tools)) {
            host_.message(nullptr, "Error loading corrimet.dll", "Error");
            return false;
        }
        // Set only when the library was loaded here, so ExitInstance leaves alone one that was
        // already loaded by someone else.
        boundCorrimet_ = true;
    }
    // Rights are checked before Hollen is initialised and before any driver or file is changed.
    if (!IsAdmin()) {
        host_.message(nullptr, "Administrator rights required!", "Error");
        return false;
    }
    if (!InitHollen()) {
        host_.message(nullptr, "Error initialising hollen.dll", "Error");
        return false;
    }
    const Mode mode = modeOf(commandLine_);
    // Uninstalling branches off before UpdateDrivers, so drivers about to be removed are not
    // updated first.
    if (mode == Mode::uninstall || mode == Mode::uninstallSilent) {
        RunUninstall();
        return false;
    }
    int32_t restart = 0;
    UpdateDrivers(&restart);
    // A pending restart stops every remaining mode before any interface is configured. Only the
    // normal mode shows a message; the setup modes report it through the exit code alone.
    if (restart) {
        if (mode == Mode::normal) host_.message(nullptr, kRebootMessage, "Info");
        exitCode = kExitRestartBeforeSetup;
        return false;
    }
    // Silent setup consists of the driver update above and opens no dialog.
    if (mode == Mode::setupSilent) return false;
    if (mode == Mode::setup) {
        RunSetup();
        return false;
    }
    CInstallerDlg dialog(host_, programFolder_);
    // A needed reboot counts only when the dialog was closed with OK.
    if (dialog.DoModal() == ui::IDOK && dialog.rebootNeeded) exitCode = kExitRestartAfterApply;
    return false;
}

int32_t CInstallerApp::ExitInstance() {
    if (boundCorrimet_) corrimet_link::unloadCorrimet();
    boundCorrimet_ = false;
    return exitCode;
}

void CInstallerApp::RunUninstall() {
    int32_t restart = 0;
    UninstallDrivers(&restart);
    if (restart) {
        if (modeOf(commandLine_) != Mode::uninstallSilent)
            host_.message(nullptr, "Please reboot", "Info");
        // There is no return here: the INI files below are removed even when a restart is pending.
        exitCode = kExitRestartBeforeSetup;
    }
    for (const char* name : kInstalledIniFiles) {
        // A file that is missing or can't be deleted does not stop the removal of the others.
        std::error_code ignored;
        std::filesystem::remove(win::windowsDirectory() / name, ignored);
    }
}

void CInstallerApp::RunSetup() {
    ReviveKAVOs();
    TDevInfo* configured = nullptr;
    const int32_t count = GetKAVOsUnfiltered(&configured);
    // This first list serves only for the count and is released at once; the dialog gets a fresh
    // one below.
    FreeDevInfos(configured);
    // Any count other than zero ends setup, so the guided first interface is offered only when
    // none is configured.
    if (count != 0) return;
    CInstallerDlg dialog(host_, programFolder_, true);
    GetKAVOsUnfiltered(&dialog.interfaces);
    // The dialog object is used without DoModal: its add and apply steps are called directly. If
    // no interface is added, nothing is applied and the exit code stays unchanged.
    if (!dialog.AddInterface()) return;
    dialog.ApplyConfiguration();
    if (dialog.rebootNeeded) exitCode = kExitRestartAfterApply;
}

}  // namespace ferrow
