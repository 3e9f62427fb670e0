// The hardware installer's application: start-up order, command-line modes and exit codes.
// Start-up runs to its end and the program ends right after it; nothing is left open.
//
//   "Setup" (exact)             update the drivers, then, when no interface is configured,
//                               let the user add one and apply it
//   "SetupSilent" (any case)    update the drivers only
//   "Uninstall" (any case)      remove the drivers and the three INI files, say when a
//                               restart is needed
//   "UninstallSilent"           the same without messages
//   anything else               update the drivers, then the main dialog
//
// Exit codes: 0 nothing further to do (also every refused start), 41 the drivers changed and
// the PC must be restarted first, 42 the configuration was applied and needs a restart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "ui/ui_host.h"

namespace ferrow {

inline constexpr int32_t kExitRestartBeforeSetup = 41;
inline constexpr int32_t kExitRestartAfterApply = 42;

enum class Mode { normal, setup, setupSilent, uninstall, uninstallSilent };

// The mode of the command-line text (leading blanks removed).
Mode modeOf(const std::string& commandLine);

class CInstallerApp {
  public:
    // `programFolder`: the program's folder with its trailing separator; Corrimet and the
    // installer ini are looked for there.
    CInstallerApp(ui::UiHost& host, std::string commandLine, std::filesystem::path programFolder);

    // Start-up and exit; the program's exit code.
    int32_t Run();

    bool InitInstance();
    int32_t ExitInstance();

    int32_t exitCode = 0;

  private:
    void RunUninstall();
    void RunSetup();

    ui::UiHost& host_;
    std::string commandLine_;
    std::filesystem::path programFolder_;
    bool boundCorrimet_ = false;
};

// The program's folder as Ferrow finds it: the folder of "ferrow.exe" (the running program).
std::filesystem::path programFolder();

}  // namespace ferrow
