// Tillen, the application-to-interface assignment tool, as a view-model: it shows every
// installed interface with its identification and the applications (units of the interface
// API's software configuration) assigned to it, lets the user give applications to an
// interface, and writes the maps on OK. Started with the command-line text "Setup" (an
// installer) it first repairs the maps without a dialog and shows the dialog only when two or
// more interfaces are installed.
//
// Tillen owns no file: the configuration is Dabbrel's (DABBREL.INI), the installed list
// Hollen's, and both are held only from the dialog's start to OK or Cancel. Nothing is
// written except by OK and by setup mode; every failure shows its message and writes
// nothing. Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libraries.h"
#include "ui/ui_host.h"

namespace tillen {

// Controls and numbers of the dialogs.
inline constexpr int32_t kMainDialog = 102;
inline constexpr int32_t kAssignDialog = 136;
inline constexpr int32_t kAboutDialog = 100;
inline constexpr int32_t kInterfaceList = 1002;
inline constexpr int32_t kAssignButton = 1014;
inline constexpr int32_t kTypeEdit = 1016;
inline constexpr int32_t kIdentificationEdit = 1017;
inline constexpr int32_t kApplicationList = 1019;
inline constexpr int32_t kStrAbout = 101;
inline constexpr int32_t kCmdAbout = 0x10;
inline constexpr int32_t kIcon = 128;
inline constexpr int32_t kPicture = 135;
// The number of the texts and pictures that are never addressed.
inline constexpr int32_t kStatic = -1;

class Tillen {
  public:
    Tillen(ui::UiHost& host, Libraries& libraries);
    ~Tillen();
    Tillen(const Tillen&) = delete;
    Tillen& operator=(const Tillen&) = delete;

    // Binds the libraries and runs setup mode for the text "Setup"; then shows the main
    // dialog. False when the program ends without a dialog (a failed binding, setup mode
    // done); the user has been told of any problem.
    bool start(const std::string& commandLine);

    // The main dialog while it is shown; it closes on OK or Cancel.
    ui::Dialog& mainDialog() { return main_; }
    bool closed() const { return closed_; }
    bool modified() const { return modified_; }

    // The user's actions on the main dialog.
    void assignApplication();
    void save();
    void cancel();
    void showAbout();

  private:
    void createMainDialog(bool setup);
    bool readConfiguration();
    void fillList();
    void sizeColumns();
    void setModified(bool on);
    // Repairs the maps without a dialog; true when the dialog is to follow.
    bool runSetupMode();
    void checkDeviceNumber();
    void releaseData();
    void close();
    void error(const ui::Window* owner, const std::string& text);

    ui::UiHost& host_;
    Libraries& libraries_;
    std::string programFolder_;     // with its trailing separator
    std::string programDirectory_;  // without it
    ui::Dialog main_;
    TKavoSWConfig* config_ = nullptr;
    TDevInfo* installed_ = nullptr;
    int32_t interfaceCount_ = 0;
    std::vector<TDevInfo*> rows_;  // the entry of each row, null for "Any KAVO"
    bool setup_ = false;
    bool modified_ = false;
    bool closed_ = false;
};

}  // namespace tillen
