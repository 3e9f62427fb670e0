// Tillen on a fresh install root with the real Corrimet, Hollen and Dabbrel bound by name:
// the software configuration is tests/data/tillen/units.ini (units A without an application
// text, B "DEMO" and _ "Gorsand tool") with the maps a test gives; interfaces come from
// NETKAVO.INI (KNET_<target>), HWKAVO.INI and the simulated USB driver.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hollen/log.h"
#include "hollen/os_profile.h"
#include "libraries.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "tillen_app.h"
#include "ui/scripted_ui_host.h"
#include "usb_plug.h"
#include "win/ini_file.h"
#include "win/install_root.h"

namespace tillen_test {

namespace fs = std::filesystem;
using Map = std::pair<std::string, std::string>;  // (unit, device)

inline ui::Resources tillenResources() {
    ui::Resources resources;
    resources.setString(tillen::kStrAbout, "Inf&o about KAVO API Configurator...");
    return resources;
}

class TillenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(win::windowsDirectory());
        hollen::processLog().setFolder(root_);
    }
    void TearDown() override {
        usb_.reset();
        hollen::resetOsProfile();
    }

    fs::path configFile() const { return win::windowsDirectory() / "DABBREL.INI"; }

    // DABBREL.INI: the units and these maps.
    void writeConfig(const std::vector<Map>& maps) {
        std::string text = testsupport::readFile(fs::path(testsupport::testDataDir()) / "tillen/units.ini");
        text += "[MAPS]\nNoOfMaps=" + std::to_string(maps.size()) + "\n";
        for (std::size_t i = 0; i < maps.size(); ++i)
            text += "[MAP" + std::to_string(i + 1) + "]\nUnit=" + maps[i].first +
                    "\nDevice=" + maps[i].second + "\n";
        testsupport::writeFile(configFile(), text);
    }
    // The maps DABBREL.INI holds now.
    std::vector<Map> savedMaps() const {
        win::IniFile file("DABBREL.INI");
        std::vector<Map> maps;
        const int32_t count = file.getInt("MAPS", "NoOfMaps", 0);
        for (int32_t i = 1; i <= count; ++i) {
            const std::string section = "MAP" + std::to_string(i);
            maps.emplace_back(file.getString(section, "Unit"), file.getString(section, "Device"));
        }
        return maps;
    }

    // Network interfaces KNET_<target> in NETKAVO.INI.
    void installNetwork(const std::vector<std::string>& targets) {
        std::string text =
            "[DESCRIPTION]\nVersion=1\n[KAVO]\nNoOfKAVOs=" + std::to_string(targets.size()) + "\n";
        for (std::size_t i = 0; i < targets.size(); ++i)
            text += "[KAVO" + std::to_string(i + 1) + "]\nType=KAVOnet\nTarget=" + targets[i] +
                    "\nIsName=0\n";
        testsupport::writeFile(win::windowsDirectory() / "NETKAVO.INI", text);
    }
    // USB interfaces (product id, serial number) on the simulated driver.
    void plugUsb(std::initializer_list<std::pair<uint16_t, uint32_t>> devices) {
        usb_ = install_test::plugUsb(devices);
        ASSERT_TRUE(usb_);
    }

    // The shown main dialog's list: each row's four texts.
    std::vector<std::vector<std::string>> rows(tillen::Tillen& app) {
        std::vector<std::vector<std::string>> out;
        for (const ui::ListItem& item : app.mainDialog().control(tillen::kInterfaceList).items) {
            std::vector<std::string> row{item.text};
            row.insert(row.end(), item.subItems.begin(), item.subItems.end());
            out.push_back(row);
        }
        return out;
    }
    // Selects the row whose identification column contains `text`.
    void selectRow(tillen::Tillen& app, const std::string& text) {
        ui::Control& list = app.mainDialog().control(tillen::kInterfaceList);
        for (std::size_t i = 0; i < list.items.size(); ++i)
            if (!list.items[i].subItems.empty() &&
                list.items[i].subItems[0].find(text) != std::string::npos)
                list.selection = int32_t(i);
        ASSERT_GE(list.selection, 0) << text;
    }

    // Dialog 136 answers: picks the items with these texts and presses OK (then Cancel when
    // the dialog stayed open). `offered` receives the items it showed.
    void answerAssignDialog(std::vector<std::string> pick,
                            std::vector<std::string>* offered = nullptr) {
        host_.onModal = [pick, offered](ui::Window& window) {
            EXPECT_EQ(window.resourceId, tillen::kAssignDialog);
            ui::Control& list = window.control(tillen::kApplicationList);
            if (offered) {
                offered->clear();
                for (const ui::ListItem& item : list.items) offered->push_back(item.text);
            }
            for (const std::string& text : pick) list.selections.push_back(list.findItem(text));
            std::sort(list.selections.begin(), list.selections.end());
            window.command(ui::IDOK);
            if (!window.ended()) window.command(ui::IDCANCEL);
            return window.result();
        };
    }

    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : host_.boxes()) texts.push_back(box.text);
        return texts;
    }

    testsupport::TempRoot tempRoot_{"til"};
    const fs::path root_ = tempRoot_.path();
    ui::ScriptedUiHost host_{tillenResources()};
    tillen::Libraries libraries_;
    std::unique_ptr<usbsim::UsbSimServer> usb_;
};

}  // namespace tillen_test
