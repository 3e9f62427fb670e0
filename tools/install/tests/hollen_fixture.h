// Test fixture for Hollen: a fresh install root per test, Hollen's log redirected into it,
// Corrimet bound (InitHollen) and the OS profile back at its default afterwards. Helpers make
// entries the way a caller would (C heap) and read files back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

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

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline fs::path dataFile(const std::string& name) {
    return fs::path(KAVO_TEST_DATA_DIR) / name;
}

class HollenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';  // parameterised tests carry slashes in their names
        root_ =
            fs::temp_directory_path() / ("kavo-hollen-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        win::setInstallRoot(root_);
        hollen::processLog().setFolder(root_);
        hollen::setOsProfile(hollen::OsProfile{});
        ASSERT_EQ(InitHollen(), 1);
    }
    void TearDown() override {
        hollen::setOsProfile(hollen::OsProfile{});
        fs::remove_all(root_);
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

    fs::path root_;
};

}  // namespace hollen_test
