// A plug-in as a host sees it: a copy of its library in a folder of the test's own install root
// (so its SARABEL.INI, log and trace lie there), loaded by path, with its five exports bound.
// Unloading it at the end destroys its plug-in object. A fixture names the built library and
// the file name its copy gets by default.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "plugintest/popped_value.h"
#include "sarabel/plugin_api.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "win/library.h"

namespace plugintest {

class PluginCopy : public ::testing::Test {
  protected:
    static constexpr uint32_t kVersion = 0x101;

    PluginCopy(std::filesystem::path library, std::string fileName, uint32_t version = kVersion)
        : library_(std::move(library)), fileName_(std::move(fileName)), version_(version) {}
    ~PluginCopy() override { unload(); }

    std::filesystem::path folder() const { return root_ / "plugin"; }
    std::string file(const std::string& name) const {
        return testsupport::readFile(folder() / name);
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(folder() / name); }

    void writeIni(const std::string& text) {
        testsupport::writeFile(folder() / "SARABEL.INI", text);
    }

    // The copy, for a host that loads it itself.
    std::filesystem::path copyPlugin(std::string fileName = {}) {
        if (fileName.empty()) fileName = fileName_;
        std::filesystem::create_directories(folder());
        std::filesystem::copy_file(library_, folder() / fileName);
        return folder() / fileName;
    }
    void load(const std::string& fileName = {}) { loadFile(copyPlugin(fileName)); }
    // Loads the copy an earlier load() made, as a host does that unloaded it before.
    void loadAgain(const std::string& fileName = {}) {
        loadFile(folder() / (fileName.empty() ? fileName_ : fileName));
    }
    void loadFile(const std::filesystem::path& copy) {
        module_ = win::loadLibrary(copy.string());
        ASSERT_NE(module_, nullptr);
        entry_ = bind<sarabel::EntryFunction>(sarabel::kEntryName);
        init_ = bind<sarabel::InitFunction>(sarabel::kInitName);
        push_ = bind<sarabel::PushFunction>(sarabel::kPushName);
        pop_ = bind<sarabel::PopFunction>(sarabel::kPopName);
        run_ = bind<sarabel::RunFunction>(sarabel::kRunName);
    }
    void unload() {
        if (module_ != nullptr) win::freeLibrary(module_);
        module_ = nullptr;
    }

    int32_t init() { return init_(version_); }
    int32_t init(uint32_t version) { return init_(version); }
    int32_t run(uint32_t id) { return run_(id); }
    int32_t pushLong(uint32_t value) { return push_(sarabel::kTypeUInt32, &value, 4); }
    int32_t pushText(const std::string& text) {
        return push_(sarabel::kTypeBytes, text.c_str(), -1);
    }

    using Popped = PoppedValue;
    Popped pop(int32_t typeCode) {
        Popped p;
        p.result = pop_(typeCode, p.bytes, &p.length);
        return p;
    }

    testsupport::TempRoot root_{"plugcopy"};
    sarabel::EntryFunction entry_ = nullptr;
    sarabel::InitFunction init_ = nullptr;
    sarabel::PushFunction push_ = nullptr;
    sarabel::PopFunction pop_ = nullptr;
    sarabel::RunFunction run_ = nullptr;

  private:
    template <class F>
    F bind(const char* name) {
        void* address = win::getProcAddress(module_, name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<F>(address);
    }

    std::filesystem::path library_;
    std::string fileName_;
    uint32_t version_;
    win::ModuleHandle module_ = nullptr;
};

}  // namespace plugintest
