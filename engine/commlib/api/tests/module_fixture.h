// Test equipment of systems, modules, groups and items: a small data directory written per
// test (module types 20 and 21, simulator types 3 to 5, detection rules that answer a module
// type as a constant or read it from the recording data-link seam), a port on that seam, a
// system connected to it, and listeners that record the codes they hear.
//
// Tokens: 5 and 42 (USHORT, read and write), 300 (ULONG, read only), 7 (a command), 15 (the
// module type), 9 (in the token file only) and 0x80000001 (internal, USHORT).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "commlib/group.h"
#include "commlib/item.h"
#include "commlib/listeners.h"
#include "commlib/module.h"
#include "commlib/port.h"
#include "commlib/system.h"
#include "quelt/report_capture.h"
#include "recording_wnx.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"
#include "tvldata/compiled_files.h"
#include "tvldata/elements.h"
#include "tvldata/text_files.h"

namespace commlib_api_test {

constexpr uint32_t kInternal = 0x80000001u;

// The files of the directory, to change before writeFiles().
struct ModuleData {
    tvldata::TokenFile tokens;
    std::vector<tvldata::ModuleFile> modules;  // m20.qzc, m21.qzc, s3.qzc, s4.qzc, s5.qzc

    ModuleData() {
        using namespace tvldata;
        tokens.header = fileHeader("tokens", "build 1");
        // Rules 1 to 3 answer 20, 0 and 21; rule 4 reads one byte at name 0x44 (the script's
        // answer).
        tokens.elements = {
            uint16Constant(2, 20),   uint16Constant(2, 0),
            uint16Constant(2, 21),   uint8Constant(0, 1),
            uint32Constant(4, 0x44), operatorRecord(39, kEncType | kEncParam2, 1, {4, 5})};
        tokens.ruleElements = {1, 2, 3, 6};
        tokens.ruleKeys = {1, 2, 3, 4};
        tokens.attempts = {{0xFFFF, 0xFFFF, {{1, 0x10, 0, 0}}}};
        for (auto [token, type] : std::vector<std::pair<uint32_t, uint8_t>>{
                 {5, 2}, {7, 13}, {9, 2}, {15, 2}, {42, 2}, {300, 4}})
            tokens.tokens.push_back({token, type, 0, 0, 0, 0, 0});
        tokens.modules = {{20, "m20.qzc", 0}, {21, "m21.qzc", 0}};
        tokens.simulators = {{3, "s3.qzc", 0}, {4, "s4.qzc", 0}, {5, "s5.qzc", 0}};
        tokens.adapters = {{4, {{0x0F, 0, 1, 9600, 250000, 0, 0}, {0x0F, 2, 1, 9600, 9600, 0, 0}}}};
        modules = {module("m20.qzc", 20), module("m21.qzc", 21), module("s3.qzc", 20),
                   module("s4.qzc", 21), module("s5.qzc", 0)};
        // Behind module 20: module 21 at 0x21; behind simulator 3: simulator 4 at 5.
        modules[0].attempts = {{0xFFFF, 0xFFFF, {{3, 0x21, 0, 0}}}};
        modules[2].attempts = {{0xFFFF, 0xFFFF, {{4, 5, 0, 0}}}};
    }

    // A module file whose token 15 reads `type`.
    static tvldata::ModuleFile module(const std::string& name, uint16_t type) {
        using namespace tvldata;
        ModuleFile m;
        m.header = fileHeader("module", "build 1");
        m.fileName = name;
        m.moduleType = type;
        // 1 the type, 2 55, 3 42, 4 300, 5 a write that sends nothing.
        m.elements = {uint16Constant(2, type), uint16Constant(2, 55), uint16Constant(2, 42),
                      uint32Constant(4, 300), uint8Constant(0, 0)};
        auto token = [](uint32_t t, uint8_t mask, uint16_t read, std::vector<uint16_t> writes) {
            ModuleToken m;
            m.token = t;
            m.mask = mask;
            m.readExp = read;
            m.writeExps = std::move(writes);
            return m;
        };
        m.tokens = {token(5, 0x03, 2, {5}), token(7, 0x02, 0, {5}), token(15, 0x01, 1, {}),
                    token(42, 0x03, 3, {5}), token(300, 0x01, 4, {})};
        ModuleToken internal = token(kInternal, 0x09, 2, {});
        internal.type = 2;
        internal.size = 2;
        m.tokens.push_back(internal);
        DLInfo timeout;
        timeout.flags = 0x20 | 0x08;
        timeout.timeout = 300;
        timeout.versions[1][0] = 3;
        timeout.versions[1][1] = 4;
        m.dlInfo = {timeout};
        return m;
    }

    void write(const std::filesystem::path& dir) const {
        testsupport::writeFile(dir / "tokens.qzc", tokens.bytes());
        for (const auto& m : modules) testsupport::writeFile(dir / m.fileName, m.bytes());
    }
};

// Records the codes it hears (and the first parameter).
template <class Base>
class CodeRecorder : public Base {
  public:
    template <class Source>
    explicit CodeRecorder(Source* source) : Base(source) {
        this->tvlRegister();
    }
    std::vector<uint16_t> codes() {
        std::lock_guard lock(mutex_);
        return codes_;
    }
    size_t count(uint16_t code) {
        auto c = codes();
        return size_t(std::count(c.begin(), c.end(), code));
    }

  protected:
    void heard(uint16_t code) {
        std::lock_guard lock(mutex_);
        codes_.push_back(code);
    }

  private:
    std::mutex mutex_;
    std::vector<uint16_t> codes_;
};

class SystemRecorder : public CodeRecorder<tvlSystemListener> {
  public:
    using CodeRecorder::CodeRecorder;
    void evAddModule(uint16_t, uint32_t) override { heard(300); }
    void evClearModules() override { heard(301); }
    void evConnect(uint8_t) override { heard(302); }
    void evDestroy() override { heard(303); }
    void evDetect(TVLStatus status, uint32_t) override {
        heard(304);
        detectStatus = status;
    }
    void evDisconnect(uint8_t) override { heard(305); }
    void evPingModules(TVLStatus) override { heard(306); }
    void evRemoveModule(uint32_t) override { heard(307); }
    TVLStatus detectStatus = TVL_NO_ERROR;
};

class GroupRecorder : public CodeRecorder<tvlGroupListener> {
  public:
    using CodeRecorder::CodeRecorder;
    void evAddItem(uint32_t) override { heard(400); }
    void evCheckReadDeps(TVLStatus, uint16_t) override { heard(402); }
    void evClearItems() override { heard(403); }
    void evDestroy() override { heard(404); }
    void evRead(TVLStatus, uint32_t, uint16_t) override { heard(406); }
    void evRemoveItem(uint32_t) override { heard(407); }
    void evSortItems() override { heard(408); }
};

class ModuleRecorder : public CodeRecorder<tvlModuleListener> {
  public:
    using CodeRecorder::CodeRecorder;
    void evAddItem(uint32_t) override { heard(400); }
    void evSortItems() override { heard(408); }
    void evAddGroup() override { heard(501); }
    void evCheckWriteDeps(TVLStatus, uint16_t) override { heard(502); }
    void evClearGroups() override { heard(504); }
    void evComDisable() override { heard(505); }
    void evComEnable() override { heard(506); }
    void evDepEnable() override { heard(508); }
    void evDepopulate() override { heard(509); }
    void evDestroy() override { heard(510); }
    void evDLConfigChange() override { heard(511); }
    void evPopulate() override { heard(513); }
    void evRemoveGroup() override { heard(515); }
    void evWrite(TVLStatus status) override {
        heard(516);
        writeStatus = status;
    }
    TVLStatus writeStatus = TVL_NO_ERROR;
};

class ItemRecorder : public CodeRecorder<tvlItemListener> {
  public:
    using CodeRecorder::CodeRecorder;
    void evDesValueChange(const tvlValue&, uint16_t) override { heard(604); }
    void evDesValueClear(uint16_t, short written) override { heard(written ? 6051 : 605); }
    void evPriorityChange(uint16_t) override { heard(606); }
    void evRead(TVLStatus, uint32_t) override { heard(607); }
    void evValueChange(const tvlValue&, uint16_t, uint32_t, uint32_t) override { heard(608); }
    void evWrite(TVLStatus) override { heard(609); }
};

class ModuleTest : public ::testing::Test {
  protected:
    // Writes the files, opens the configuration, a port (`port` number, TESK adapter on
    // J1939 unless `protocol` says otherwise) and a system connected to it.
    void open(uint8_t port = 0, TVLProtType protocol = TVL_PROT_J1939_11) {
        data.write(folder_.path());
        config_ = makeConfig(folder_.path().string());
        ASSERT_EQ(config_->verify(), TVL_NO_ERROR);
        port_ = std::make_unique<tvlPort>(port, 0);
        if (port != 23) {
            ASSERT_EQ(port_->setDLA(TVL_DLA_TESK, protocol, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr),
                      TVL_NO_ERROR);
        }
        system_ = std::make_unique<tvlSystem>();
        system_->connect(*port_);
    }

    // Module 20 at 0x10 (added, not detected).
    tvlModule* module20() {
        tvlModule* m = nullptr;
        EXPECT_EQ(system_->addModule(20, 0x10, 0, &m), TVL_NO_ERROR);
        return m;
    }

    void service() { config_->service(); }

    void TearDown() override {
        system_.reset();
        port_.reset();
        config_.reset();
    }

    // The port mutexes are named objects of the install root: tests of other processes in the
    // build root would take the same ports.
    testsupport::TempRoot root_{"commlib-module-root"};
    ModuleData data;
    quelt::ReportCapture reports_;
    RecordingWnx wnx_;
    testsupport::TempFolder folder_{"commlib-module"};
    std::unique_ptr<tvlConfig> config_;
    std::unique_ptr<tvlPort> port_;
    std::unique_ptr<tvlSystem> system_;
};

}  // namespace commlib_api_test
