// Test fixture for the hardware installer: Hollen's fresh install root (hollen_fixture.h) with
// Lorvin in Hollen's folder, a scripted user interface that runs each modal window through
// the handler the test sets for its dialog number, and helpers that read dialogs and the tree.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corrimet_link/corrimet_link.h"
#include "hollen_fixture.h"
#include "installer_dlg.h"
#include "ui/scripted_ui_host.h"
#include "usb_plug.h"
#include "win/registry.h"
#include "win/system_version.h"
#include "testsupport/build_paths.h"

namespace ferrow_test {

using namespace hollen_test;

// The folder the program ships with its installer ini and string table.
inline fs::path programFolder() {
    return fs::path(KAVO_FERROW_SOURCE_DIR);
}

class FerrowTest : public HollenTest {
  protected:
    void SetUp() override {
        HollenTest::SetUp();
        placeFile(KAVO_LORVIN_LIBRARY, moduleFolder() / "liblorvin.so");
        host_.onModal = [this](ui::Window& window) { return runModal(window); };
    }
    void TearDown() override {
        if (bound_) corrimet_link::unloadCorrimet();
        usb_.reset();
        HollenTest::TearDown();
    }

    // The installer's own binding of Corrimet, as its start-up makes it.
    void bindCorrimet() {
        const std::string folder = testsupport::buildLibraryDir().string() + "/";
        ASSERT_EQ(corrimet_link::loadCorrimet(folder.c_str(), corrimet_link::NameSet::tools), 1);
        bound_ = true;
    }

    // What the user does in the modal window with that number; without a handler the window
    // is cancelled. A handler that leaves the window open has it cancelled afterwards.
    void onDialog(int32_t id, std::function<void(ui::Window&)> handler) {
        handlers_[id] = std::move(handler);
    }
    int32_t runModal(ui::Window& window) {
        modals_.push_back(window.resourceId);
        auto it = handlers_.find(window.resourceId);
        if (it != handlers_.end() && it->second) it->second(window);
        if (!window.ended()) window.command(ui::IDCANCEL);
        if (!window.ended()) window.endDialog(ui::IDCANCEL);
        return window.result();
    }

    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : host_.boxes()) texts.push_back(box.text);
        return texts;
    }

    // Plugs interfaces into the simulated USB driver.
    void plug(std::initializer_list<std::pair<uint16_t, uint32_t>> devices) {
        usb_ = install_test::plugUsb(devices);
        ASSERT_NE(usb_, nullptr);
    }

    // The system version every process of the root sees (the installer's own checks).
    static void useSystemVersion(uint32_t platform, uint32_t major, uint32_t minor,
                                 uint16_t servicePack = 2) {
        win::OsVersionInfoEx v;
        v.platformId = platform, v.majorVersion = major, v.minorVersion = minor;
        v.servicePackMajor = servicePack;
        v.csdVersion = "Service Pack " + std::to_string(servicePack);
        ASSERT_EQ(win::setSystemVersion(v), 0u);
    }

    // A serial port of the root, with the friendly name the system keeps for it.
    static void addComPort(const std::string& port, const char* friendlyName = nullptr) {
        fs::create_directories(win::installRoot() / "dev");
        writeFile(win::installRoot() / "dev" / port, "");
        if (friendlyName == nullptr) return;
        win::RegKey key;
        ASSERT_EQ(win::RegKey::create(win::RegHive::LocalMachine,
                                      std::string("SYSTEM\\CurrentControlSet\\Enum\\Ports\\") + port,
                                      key),
                  0u);
        key.setString("FriendlyName", friendlyName);
    }

    ui::ScriptedUiHost host_{ui::Resources::load(programFolder() / "ferrow.res")};
    std::map<int32_t, std::function<void(ui::Window&)>> handlers_;
    std::vector<int32_t> modals_;
    std::unique_ptr<usbsim::UsbSimServer> usb_;
    bool bound_ = false;
};

// The texts of a list or combo box.
inline std::vector<std::string> itemTexts(const ui::Control& box) {
    std::vector<std::string> texts;
    for (const ui::ListItem& item : box.items) texts.push_back(item.text);
    return texts;
}

// Selects the item with that data (the item must exist).
inline void pick(ui::Window& window, ui::ControlId id, int64_t data) {
    ui::Control& box = window.control(id);
    for (std::size_t i = 0; i < box.items.size(); ++i)
        if (box.items[i].data == data) box.selection = int32_t(i);
}

// The tree as lines: a root item as it stands, an item below it indented by two blanks.
inline std::vector<std::string> treeLines(const ui::Control& tree) {
    std::vector<std::string> lines;
    for (const ui::TreeItem& item : tree.treeItems)
        lines.push_back((item.parent ? "  " : "") + item.text);
    return lines;
}

// The entries of a list, in order.
inline std::vector<TDevInfo*> entriesOf(TDevInfo* list) {
    std::vector<TDevInfo*> all;
    for (; list; list = list->next) all.push_back(list);
    return all;
}

}  // namespace ferrow_test
