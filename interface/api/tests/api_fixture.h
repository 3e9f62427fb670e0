// Test fixture of the interface API: a fresh install root per test (the software
// configuration DABBREL.INI and the interface lists live in its Windows directory), helpers
// that write those files, a library folder of links to the built siblings (with some left
// out or replaced by doubles), and the end of the library after every test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "binding/library_binding.h"
#include "kavolib/kavolib.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"
#include "win/library.h"

namespace api_test {

namespace fs = std::filesystem;
using testsupport::readFile;

// The native files of the seven siblings, in binding order.
inline const std::vector<std::string>& siblingFiles() {
    static const std::vector<std::string> files = {
        "libhovrel.so", "libcorrimet.so", win::nativeLibraryNames(KAVOLIB_HOLLEN_FILE).front(),
        "libdabbrel.so", "libgaskil.so", "libjastle.so", "libostrel.so"};
    return files;
}

// A software configuration as DABBREL.INI text: units (one letter each, by convention) with
// their applications and each application's extra keys ("Simulation=1\n"), the system
// section's extra keys, the maps {unit, virtual name} and the firmware sets (whole sections
// text after [FIRMWARE]).
struct DeviceSpec {
    std::string name;
    std::string keys;
};
struct UnitSpec {
    std::string name;
    std::vector<DeviceSpec> devices;
    int32_t autoload = 0;
};

inline std::string configText(const std::vector<UnitSpec>& units, const std::string& system = {},
                              const std::vector<std::pair<std::string, std::string>>& maps = {},
                              const std::string& firmware = {}) {
    std::ostringstream out;
    out << "[SYSTEM]\n" << system << "[UNITS]\nNoOfUnits=" << units.size() << "\n";
    for (std::size_t u = 0; u < units.size(); ++u) {
        out << "[UNIT" << u + 1 << "]\nName=" << units[u].name << "\nAutoload="
            << units[u].autoload << "\nNoOfDevices=" << units[u].devices.size() << "\n";
        for (std::size_t d = 0; d < units[u].devices.size(); ++d)
            out << "[UNIT" << u + 1 << "_DEVICE" << d + 1 << "]\nName=" << units[u].devices[d].name
                << "\n" << units[u].devices[d].keys;
    }
    out << "[MAPS]\nNoOfMaps=" << maps.size() << "\n";
    for (std::size_t m = 0; m < maps.size(); ++m)
        out << "[MAP" << m + 1 << "]\nUnit=" << maps[m].first << "\nDevice=" << maps[m].second
            << "\n";
    out << firmware;
    return out.str();
}

class ApiTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(win::windowsDirectory()); }

    void TearDown() override {
        KavoAdmEnd();
        kavolib::setLibraryFolder(std::nullopt);
    }

    // KavoAdmInit and KavoAdmActivate, both succeeding.
    void startActivated() {
        ASSERT_EQ(0, KavoAdmInit());
        ASSERT_EQ(0, KavoAdmActivate());
    }

    void writeWindowsFile(const std::string& name, const std::string& text) {
        std::ofstream(win::windowsDirectory() / name, std::ios::binary) << text;
    }

    // The software configuration (DABBREL.INI) as INI text.
    void writeConfig(const std::string& text) { writeWindowsFile("DABBREL.INI", text); }

    // A folder of links to the built siblings; `missing` files are left out, `replaced` map a
    // sibling file to another library file. The API then loads from that folder only.
    fs::path useLibraryFolder(const std::set<std::string>& missing = {},
                              const std::map<std::string, fs::path>& replaced = {}) {
        const fs::path folder = root_ / "lib";
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const std::string& file : siblingFiles()) {
            if (missing.count(file)) continue;
            auto it = replaced.find(file);
            const fs::path target = it != replaced.end() ? it->second : testsupport::buildLibraryDir() / file;
            fs::create_symlink(target, folder / file);
        }
        kavolib::setLibraryFolder(folder);
        return folder;
    }

    testsupport::TempRoot tempRoot_{"api"};
    const fs::path root_ = tempRoot_.path();
};

}  // namespace api_test
