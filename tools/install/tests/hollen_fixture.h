// Test fixture for Hollen: a fresh install root per test, Hollen's log redirected into it,
// Corrimet bound (InitHollen) and the OS profile back at its default afterwards. Helpers make
// entries the way a caller would (C heap) and read files back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "hollen/log.h"
#include "hollen/os_profile.h"
#include "inf_files.h"
#include "module_folder.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"

namespace hollen_test {

namespace fs = std::filesystem;

inline char* heapText(const char* text) {
    return text ? strdup(text) : nullptr;
}

inline TDevInfo* newEntry(uint16_t type) {
    auto* e = static_cast<TDevInfo*>(std::calloc(1, sizeof(TDevInfo)));
    e->type = type;
    e->serialNumber = -1;
    return e;
}

inline TDevInfo* dpram(uint16_t type, uint32_t address, uint32_t size, uint32_t irq = 0,
                       uint32_t port = 0) {
    TDevInfo* e = newEntry(type);
    e->u.dpram.memAddress = address;
    e->u.dpram.memSize = size;
    e->irq = irq;
    e->ioPortBase = port;
    return e;
}

inline TDevInfo* usb(uint16_t type, uint32_t serial) {
    TDevInfo* e = newEntry(type);
    e->u.usb.serialNumber = serial;
    e->u.usb.channels = 2;
    return e;
}

inline TDevInfo* net(uint16_t type, const char* target, uint8_t isName = 0) {
    TDevInfo* e = newEntry(type);
    e->u.net.target = heapText(target);
    e->u.net.isName = isName;
    return e;
}

inline TDevInfo* blue(uint16_t type, const char* port, uint32_t serial) {
    TDevInfo* e = newEntry(type);
    e->u.blue.port = heapText(port);
    e->u.blue.serialNumber = serial;
    return e;
}

// Links the entries in order; the list owns them.
class List {
  public:
    List(std::initializer_list<TDevInfo*> entries) {
        TDevInfo** tail = &head_;
        for (TDevInfo* e : entries) {
            *tail = e;
            tail = &e->next;
        }
    }
    explicit List(TDevInfo* head = nullptr) : head_(head) {}
    ~List() { FreeDevInfos(head_); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    TDevInfo* head() const { return head_; }
    TDevInfo** out() { return &head_; }
    std::vector<TDevInfo*> entries() const {
        std::vector<TDevInfo*> all;
        for (TDevInfo* e = head_; e; e = e->next) all.push_back(e);
        return all;
    }

  private:
    TDevInfo* head_ = nullptr;
};

using testsupport::readFile;
using testsupport::writeFile;

inline fs::path dataFile(const std::string& name) {
    return fs::path(testsupport::testDataDir()) / name;
}

class HollenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(moduleFolder());
        hollen::processLog().setFolder(root_);
        hollen::setModuleFolder(moduleFolder());
        hollen::forgetClassInf();
        hollen::setOsProfile(hollen::OsProfile{});
        ASSERT_EQ(InitHollen(), 1);
    }
    void TearDown() override {
        hollen::setOsProfile(hollen::OsProfile{});
        hollen::setModuleFolder({});
    }

    // Hollen's module folder in this test: the driver sets, Lorvin and the installer folder.
    fs::path moduleFolder() const { return root_ / "driver"; }
    fs::path installerFolder() const { return moduleFolder() / "WIN2000"; }

    // Puts a copy of a file (a built library, a driver file) where Hollen looks for it.
    static void placeFile(const fs::path& from, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    }
    // Puts the Pennock stand-ins into the installer folder.
    void placeInstallers() const {
        for (const char* file : {"libpennock2k.so", "pennock9x.exe", "pennockdel.exe"})
            placeFile(fs::path(KAVO_PENNOCK_FOLDER) / file, installerFolder() / file);
    }
    // The installers' record, one call per line.
    std::vector<std::string> installerCalls() const {
        std::vector<std::string> lines;
        std::istringstream in(readFile(win::windowsDirectory() / "PENNOCK.LOG"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static void useOsClass(int32_t osClass) {
        hollen::OsProfile p;
        switch (osClass) {
            case 1:
                p.platformId = hollen::kPlatformWin32Windows, p.majorVersion = 4,
                p.minorVersion = 0;
                break;
            case 2:
                p.platformId = hollen::kPlatformWin32Nt, p.majorVersion = 4, p.minorVersion = 0;
                break;
            case 4:
                break;
            default:
                p.platformId = hollen::kPlatformWin32s, p.majorVersion = 3, p.minorVersion = 1;
                break;
        }
        hollen::setOsProfile(p);
        ASSERT_EQ(getWinOS(), osClass == 1 || osClass == 2 || osClass == 4 ? osClass : 0);
    }

    // Copies a fixture into the Windows directory under the given name.
    void installFixture(const std::string& fixture, const std::string& name) const {
        fs::copy_file(dataFile(fixture), win::windowsDirectory() / name,
                      fs::copy_options::overwrite_existing);
    }

    std::string logText() const { return readFile(root_ / "HWKAVO.log"); }

    testsupport::TempRoot tempRoot_{"hol"};
    const fs::path root_ = tempRoot_.path();
};

}  // namespace hollen_test
